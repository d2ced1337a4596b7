// The reflash run's rules: the speeds offered and the one preselected, the
// port list, the flashing tool's path, and the argument vector it gets.
#include "tests/support/TempDir.h"
#include "tools/core/Reflash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

// Checks the reflash rules as plain functions, with no dialog, module or started program. The
// speed and port functions supply what can be chosen and which entry is preselected, with -1 for
// none. CheckToolPath and BuildLaunch report a refusal as a non-empty error text, so an empty one
// means the input was accepted.
TEST(ReflashRules, SpeedListAndPreselection) {
    const std::vector<std::string>& s = reflash::Speeds();
    EXPECT_NE(std::find(s.begin(), s.end(), "57600"), s.end());
    EXPECT_EQ(std::find(s.begin(), s.end(), "57300"), s.end()); // no such line speed
    struct Case {
        const char* speed;
        int entry;
    };
    // A shortened text can still find an entry: "1" gives 3, the entry of 115200, although 19200
    // at entry 0 starts with 1 too. A text longer than the entry, such as 1152000, finds nothing.
    const Case cases[] = {{"115200", 3}, {"921600", 6}, {"19200", 0}, {"57600", 2},
                          {"9600", -1},  {"", -1},      {"1", 3},     {"1152000", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(reflash::FindSpeedEntry(s, c.speed), c.entry) << c.speed;
    for (const char* ok : {"115200", "9600", "1"})
        EXPECT_TRUE(reflash::IsSpeedText(ok)) << ok;
    // Zero in any length, eight digits, a sign, the letter O and a trailing newline are all
    // refused.
    for (const char* bad : {"", "0", "000", "115200 -x", "12345678", "-9600", "96OO", "9600\n"})
        EXPECT_FALSE(reflash::IsSpeedText(bad)) << bad;
}

TEST(ReflashRules, PortChoiceOffersUsbTheListAndAnExistingCurrentPort) {
    const std::vector<std::string> names = {"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyACM0"};
    const std::vector<std::string> desc = {"ten", "two", "acm"};
    struct Case {
        const char* what;
        bool usb;
        const char* current;
        bool exists;
        std::vector<std::string> ports;
        int selected;
    };
    // Ports come out by number, so ttyUSB2 precedes ttyUSB10, and USB goes last when asked for. A
    // current port that exists but is not listed is added, here at the front; one that does not
    // exist is left out and entry 0 is selected.
    const Case cases[] = {
        {"current listed",
         true,
         "/dev/ttyUSB10",
         true,
         {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "USB"},
         2},
        {"current absent",
         false,
         "/dev/ttyUSB7",
         false,
         {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10"},
         0},
        {"current exists, not listed",
         false,
         "/dev/pts/3",
         true,
         {"/dev/pts/3", "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10"},
         0},
    };
    for (const Case& c : cases) {
        const reflash::PortChoice pc = reflash::BuildPortChoice(names, desc, c.usb, c.current, c.exists);
        EXPECT_EQ(pc.ports, c.ports) << c.what;
        EXPECT_EQ(pc.selected, c.selected) << c.what;
        // Descriptions run parallel to the ports, so an added entry needs one as well.
        ASSERT_EQ(pc.descriptions.size(), pc.ports.size());
    }
    EXPECT_EQ(reflash::BuildPortChoice({}, {}, false, "", false).selected, -1);
}

TEST(ReflashRules, ToolPathMustBeAnAbsoluteExecutableFile) {
    TempDir dir;
    const std::string tool = dir.File("flash-tool");
    TempDir::WriteFile(tool, "#!/bin/true\n");
    ::chmod(tool.c_str(), 0700);
    const std::string plain = dir.File("not-executable");
    TempDir::WriteFile(plain, "data");
    ::chmod(plain.c_str(), 0600);
    struct Case {
        std::string path;
        bool ok;
    };
    // The directory is refused even though directories normally carry execute permission.
    const Case cases[] = {
        {tool, true},   {"", false},       {"flash-tool", false},       {"./flash-tool", false},
        {plain, false}, {dir.path, false}, {dir.File("missing"), false}};
    for (const Case& c : cases)
        EXPECT_EQ(reflash::CheckToolPath(c.path).empty(), c.ok) << c.path;

    // The argument vector carries each word as it is: blanks and quotes in
    // the file name stay inside its one argument.
    const std::string fw = dir.File("my \"fw\" file; rm -rf x.bin");
    const std::vector<std::string> offered = {"USB", "/dev/ttyUSB0"};
    reflash::Launch l = reflash::BuildLaunch(tool, fw, "/dev/ttyUSB0", "921600", offered);
    ASSERT_TRUE(l.error.empty()) << l.error;
    EXPECT_EQ(l.program, tool);
    EXPECT_EQ(l.args, (std::vector<std::string>{fw, "/dev/ttyUSB0", "921600"}));
    // From here each call spoils one input: a port that is not among those offered, a speed with
    // an extra word, an empty speed, a tool that is not executable.
    EXPECT_FALSE(reflash::BuildLaunch(tool, fw, "/dev/ttyUSB0 --erase", "921600", offered).error.empty());
    EXPECT_FALSE(reflash::BuildLaunch(tool, fw, "USB", "921600 --erase", offered).error.empty());
    EXPECT_FALSE(reflash::BuildLaunch(tool, fw, "USB", "", offered).error.empty());
    EXPECT_FALSE(reflash::BuildLaunch(plain, fw, "USB", "115200", offered).error.empty());
    // The same call with nothing spoiled succeeds, which shows that the USB port did not cause the
    // refusals above.
    EXPECT_TRUE(reflash::BuildLaunch(tool, fw, "USB", "115200", offered).error.empty());
}

/*
 * Covers start-up arguments at two levels: the parsing, display, help and restart functions are
 * called directly, and the built program is run as a child without a display. InitInstance runs
 * under a message recorder and captured stderr, so a refusal can be checked in both places. The
 * child runs go through RunWithoutDisplay, which merges the child's two output streams and tells a
 * normal exit from death by a signal. Status 2 means refused words, 1 a missing display and 0
 * printed help.
 */
#include "app/KestrixHalyardApp.h"
#include "app/core/CommandLine.h"
#include "platform/MessageBox.h"
#include "tests/app/BuiltToolExec.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

// The three expected strings share one type, so a row with two of them swapped still compiles;
// keep the order port, speed, autoConnect.
struct CommandLineCase {
    std::vector<std::string> args;
    std::string port, speed, autoConnect;
    bool ok;
};

TEST(CommandLine, TableOfArgumentCounts) {
    // The speed defaults to 115200 for a single word, but "COM5 CONNECT" leaves it empty. The
    // connect words match in any case and come back in capitals. An unknown third word such as
    // "later" is dropped without an error, while four words fail and leave all three strings
    // empty.
    const CommandLineCase cases[] = {
        {{}, "", "", "", true},
        {{"connect"}, "", "115200", "CONNECT", true},
        {{"Connect_No_At"}, "", "115200", "CONNECT_NO_AT", true},
        {{"/dev/ttyUSB3"}, "/dev/ttyUSB3", "115200", "", true},
        {{"COM5", "CONNECT"}, "COM5", "", "CONNECT", true},
        {{"COM3", "CONNECT_NO_AT"}, "COM3", "", "CONNECT_NO_AT", true},
        {{"COM7", "9600"}, "COM7", "9600", "", true},
        {{"COM7", "9600", "connect"}, "COM7", "9600", "CONNECT", true},
        {{"COM7", "9600", "later"}, "COM7", "9600", "", true},
        {{"CONNECTX"}, "CONNECTX", "115200", "", true}, // whole-word match only
        {{"a", "b", "c", "d"}, "", "", "", false},
    };
    for (const auto& c : cases) {
        CommandLine r = ParseCommandLineArgs(c.args);
        // The trace shows just the word count, which rows share: 1 stands for four of them, so the
        // compared values tell which row failed.
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.autoConnect, c.autoConnect);
    }
}

TEST(CommandLine, FourWordsShowUsageAndEndWithoutWindow) {
    msg::Recorder rec;
    CKestrixHalyardApp app;
    // Only one stderr capture can be open at a time, so it is closed right after the call, before
    // an ASSERT could leave the test early.
    testing::internal::CaptureStderr();
    int status = app.InitInstance({"COM1", "115200", "CONNECT", "extra"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Usage : [port] [speed]  - Wrong parameter number");
    EXPECT_NE(err.find("Usage : [port] [speed]  - Wrong parameter number"), std::string::npos);
    // The words are refused as a whole: COM1 is a usable port here, yet it is not stored.
    EXPECT_TRUE(app.m_strPort.empty());
}

TEST(CommandLine, DisplayIsJudgedFromTheEnvironmentAlone) {
    struct Case {
        DisplayEnv env;
        bool available;
    };
    // Without a platform name either display variable is enough. "xcb" needs the X display and
    // "wayland" the Wayland one, and the other variable does not help. In a list one workable
    // entry will do: "wayland;xcb" with ":0" passes through xcb. Options after a colon do not hide
    // the name, and offscreen, minimal and vnc need no display.
    const Case cases[] = {
        {{"", "", ""}, false},
        {{"", ":0", ""}, true},
        {{"", "", "wayland-0"}, true},
        {{"xcb", "", ""}, false},
        {{"xcb", ":1", ""}, true},
        {{"xcb", "", "wayland-0"}, false},
        {{"wayland", ":0", ""}, false},
        {{"wayland-egl", "", "wayland-0"}, true},
        {{"wayland;xcb", ":0", ""}, true},
        {{"wayland;xcb", "", ""}, false},
        {{"xcb:dpi=96", "", ""}, false},
        {{"offscreen", "", ""}, true},
        {{"minimal", "", ""}, true},
        {{"vnc:size=800x600", "", ""}, true},
        {{" ", "", ""}, false},
    };
    for (const auto& c : cases) {
        // The brackets make blanks visible: the last row reads "[ ] [] []", the first "[] [] []".
        SCOPED_TRACE("[" + c.env.platform + "] [" + c.env.display + "] [" + c.env.waylandDisplay + "]");
        EXPECT_EQ(DisplayAvailable(c.env), c.available);
    }
    // The toolkit's own argument names the platform before the environment.
    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    EXPECT_EQ(ReadDisplayEnv({"-platform", "offscreen", "COM1"}).platform, "offscreen");
    EXPECT_EQ(ReadDisplayEnv({"COM1"}).platform, "xcb");
}

namespace {

// The initial values are also the answer when no pipe can be made: status -1 equals no expected
// status, so the calling test fails.
struct RunResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    int signal = 0;
    std::string err; // what it printed, on stderr and stdout
};

// Runs the built tool with `args` in an environment without any display.
RunResult RunWithoutDisplay(const std::vector<std::string>& args, const char* platform) {
    std::vector<std::string> env = EnvironmentWithoutDisplay();
    // A null platform adds no entry at all, which differs from adding an empty value.
    if (platform != nullptr) env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
    // Built before the fork, so that the strings are copied and arranged in the parent and the
    // child has little left to do before it runs the program.
    BuiltToolExec exec(args, std::move(env));

    RunResult r;
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], 1);
        ::dup2(pipeFd[1], 2);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        exec.Exec();
    }
    ::close(pipeFd[1]);
    char buf[4096];
    ssize_t n;
    // read() returns 0 once all copies of the write end are closed, so the parent had to close its
    // own first or this loop would hang. Reading to the end before waitpid() keeps a child that
    // prints more than the pipe holds from blocking forever.
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
        r.err.append(buf, size_t(n));
    ::close(pipeFd[0]);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    // An exit with 2 gives status 2 and signal 0; an abort leaves status at -1 and sets signal to
    // SIGABRT.
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    return r;
}

} // namespace

// The built program on a machine without a display: a wrong command line
// gets its usage on stderr and exit status 2, never an abort in the toolkit.
TEST(CommandLine, WithoutADisplayTheProgramPrintsWhyAndEnds) {
    struct Case {
        std::vector<std::string> args;
        const char* platform;
        int status;
        const char* text;
    };
    // The word count is judged before the display: four or five words end with 2 although no
    // display exists, while none or one get as far as the display check and end with 1.
    const Case cases[] = {
        {{"a", "b", "c", "d"}, nullptr, 2, "Usage : [port] [speed]  - Wrong parameter number"},
        {{"a", "b", "c", "d"}, "xcb", 2, "Usage : [port] [speed]  - Wrong parameter number"},
        {{"/dev/ttyUSB0", "115200", "CONNECT", "x", "y"}, "wayland", 2, "Usage : [port]"},
        {{}, nullptr, 1, "no display"},
        {{"/dev/ttyUSB0"}, "xcb", 1, "no display"},
    };
    for (const auto& c : cases) {
        // The null platform is replaced by a word because adding a null pointer to a std::string
        // is undefined.
        SCOPED_TRACE(std::to_string(c.args.size()) + " args, platform " +
                     (c.platform ? c.platform : "unset"));
        const RunResult r = RunWithoutDisplay(c.args, c.platform);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

// "--help" and "-h" print what the words take and end with 0, with or
// without a display; any other option is refused (never taken for a port).
TEST(CommandLine, HelpIsPrintedAndOtherOptionsAreRefused) {
    EXPECT_TRUE(WantsHelp({"--help"}));
    EXPECT_TRUE(WantsHelp({"/dev/ttyUSB0", "-h"}));
    EXPECT_FALSE(WantsHelp({"/dev/ttyUSB0", "115200", "CONNECT"}));
    // An empty expected string means that no option was found. A dash followed by digits, or a
    // dash alone, does not count as one.
    struct {
        std::vector<std::string> args;
        const char* unknown;
    } options[] = {
        {{"--hlep"}, "--hlep"},
        {{"/dev/ttyUSB0", "-x"}, "-x"},
        {{"/dev/ttyUSB0", "115200", "CONNECT"}, ""},
        {{"/dev/ttyUSB0", "-9600"}, ""}, // a (refused) speed, not an option
        {{"-"}, ""},
    };
    for (const auto& o : options)
        EXPECT_EQ(UnknownOption(o.args), o.unknown) << o.args[0];

    for (const char* word : {"--help", "-h"}) {
        // The cast gives both list elements the type const char*; a bare nullptr beside a literal
        // would not compile.
        for (const char* platform : {static_cast<const char*>(nullptr), "offscreen"}) {
            const RunResult r = RunWithoutDisplay({word}, platform);
            EXPECT_EQ(r.status, 0) << word << r.err;
            EXPECT_NE(r.err.find("Usage: quva [port] [speed] [CONNECT|CONNECT_NO_AT]"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("CONNECT_NO_AT"), std::string::npos);
            EXPECT_NE(r.err.find("ATCommands_LogFile"), std::string::npos);
        }
    }

    msg::Recorder rec;
    CKestrixHalyardApp app;
    testing::internal::CaptureStderr();
    const int status = app.InitInstance({"--port", "/dev/ttyUSB0"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    ASSERT_EQ(rec.Count(), 1u);
    // rfind() with position 0 can match only at the start, so this checks the first line and
    // leaves the rest of the text free.
    EXPECT_EQ(rec.Texts()[0].rfind("Unknown option: --port\n", 0), 0u) << rec.Texts()[0];
    EXPECT_NE(err.find("Unknown option: --port"), std::string::npos);
    EXPECT_TRUE(app.m_strPort.empty());
}

// An instance started by a restart gets "--after-restart <pid>" in front of
// the engineer's words: it is taken off before the words are counted.
TEST(CommandLine, TheRestartPairIsTakenOffBeforeTheWordsAreCounted) {
    struct Case {
        std::vector<std::string> args;
        long pid;
        std::vector<std::string> rest;
    };
    // The pair counts only in front and with a number made of digits alone. Otherwise the result
    // is 0 and the words stay as they were, as with "12a".
    const Case cases[] = {
        {{"--after-restart", "123"}, 123, {}},
        {{"--after-restart", "77", "/dev/ttyUSB0", "9600", "CONNECT"},
         77,
         {"/dev/ttyUSB0", "9600", "CONNECT"}},
        {{"/dev/ttyUSB0", "--after-restart", "5"}, 0, {"/dev/ttyUSB0", "--after-restart", "5"}},
        {{"--after-restart", "12a"}, 0, {"--after-restart", "12a"}},
        {{"--after-restart"}, 0, {"--after-restart"}},
    };
    for (const auto& c : cases) {
        // TakeRestartWait() edits the vector it is given, so it gets a copy of the constant row.
        std::vector<std::string> args = c.args;
        EXPECT_EQ(TakeRestartWait(args), c.pid) << c.args.size();
        EXPECT_EQ(args, c.rest) << c.args.size();
    }
    // The program itself: three words after the pair are fine (no usage).
    const RunResult r = RunWithoutDisplay({"--after-restart", "999999999", "a", "b", "c"}, nullptr);
    // Five words less the pair leave three, which is allowed, so the run reaches the display check
    // and ends with 1 instead of 2.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

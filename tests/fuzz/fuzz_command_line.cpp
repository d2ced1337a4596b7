// The program's command line, as a user, a script or a restart writes it.
//
// Input: the words, separated by the byte 0x01; the first byte's bit 0 puts
// the restart's "--after-restart" in front of them.
// Properties: the restart pair is taken only when it is whole (the option,
// then digits) and gives a process id that is not negative; the words are
// read as port, speed and connect word, kept as typed, and more than three
// are refused; the connect word is one of the two, in upper case; the help
// and an unknown option are found exactly where a word asks for them; the
// display check agrees with a plain model.
#include "app/core/CommandLine.h"
#include "platform/StrUtil.h"
#include "terminal/core/Handover.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

namespace {

bool IsConnectWord(const std::string& w) {
    const std::string u = str::Upper(w);
    return u == "CONNECT" || u == "CONNECT_NO_AT";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(bytes);
    std::vector<std::string> args;
    if ((flags & 1) != 0) args.push_back(handover::kAfterRestartOption);
    if (!bytes.empty())
        for (std::string_view w : fuzz::Split(bytes))
            args.emplace_back(w);

    const std::vector<std::string> given = args;
    const long pid = TakeRestartWait(args);
    const bool pair =
        given.size() >= 2 && given[0] == handover::kAfterRestartOption && str::IsDigits(given[1]);
    if (pair) {
        FUZZ_CHECK(pid >= 0);
        FUZZ_CHECK(std::vector<std::string>(given.begin() + 2, given.end()) == args);
    } else {
        FUZZ_CHECK(pid == 0 && args == given);
    }

    bool help = false;
    for (const std::string& a : args)
        help = help || a == "--help" || a == "-h";
    FUZZ_CHECK(WantsHelp(args) == help);

    const std::string unknown = UnknownOption(args);
    if (!unknown.empty()) {
        FUZZ_CHECK(unknown[0] == '-' && unknown.size() > 1 && !str::IsDigits(unknown.substr(1)));
        FUZZ_CHECK(std::find(args.begin(), args.end(), unknown) != args.end());
        FUZZ_CHECK(UnknownOptionText(unknown).find(unknown) != std::string::npos);
    } else {
        for (const std::string& a : args)
            FUZZ_CHECK(a.size() <= 1 || a[0] != '-' || str::IsDigits(a.substr(1)));
    }

    const CommandLine c = ParseCommandLineArgs(args);
    FUZZ_CHECK(c.ok == (args.size() <= 3));
    FUZZ_CHECK(c.autoConnect.empty() || c.autoConnect == "CONNECT" || c.autoConnect == "CONNECT_NO_AT");
    if (c.ok && !args.empty()) {
        const std::string& lastWord = args.back();
        FUZZ_CHECK(c.autoConnect == (IsConnectWord(lastWord) ? str::Upper(lastWord) : std::string()));
        if (args.size() >= 2) FUZZ_CHECK(c.port == args[0]);
        if (args.size() == 3) FUZZ_CHECK(c.speed == args[1]);
        if (args.size() == 2) FUZZ_CHECK(c.speed == (IsConnectWord(args[1]) ? std::string() : args[1]));
        if (args.size() == 1)
            FUZZ_CHECK(c.speed == "115200" && c.port == (IsConnectWord(args[0]) ? "" : args[0]));
    }
    if (!c.ok) FUZZ_CHECK(c.port.empty() && c.speed.empty() && c.autoConnect.empty());

    // The display check, on the first three words as platform, DISPLAY and
    // WAYLAND_DISPLAY.
    DisplayEnv env;
    if (args.size() > 0) env.platform = args[0];
    if (args.size() > 1) env.display = args[1];
    if (args.size() > 2) env.waylandDisplay = args[2];
    bool model = false;
    if (str::Trim(env.platform).empty()) {
        model = !env.display.empty() || !env.waylandDisplay.empty();
    } else {
        for (std::string_view entry : fuzz::Split(env.platform, ';')) {
            const std::string name = str::Trim(std::string(entry.substr(0, entry.find(':'))));
            if (name == "xcb")
                model = model || !env.display.empty();
            else if (name.rfind("wayland", 0) == 0)
                model = model || !env.waylandDisplay.empty();
            else if (!name.empty())
                model = true;
        }
    }
    FUZZ_CHECK(DisplayAvailable(env) == model);
    return 0;
}

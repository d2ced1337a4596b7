#include "CommandLine.h"

#include "Handover.h"
#include "StrUtil.h"

#include <cstdlib>

static bool IsConnectWord(const std::string& a) {
    std::string w = str::Upper(a);
    return w == "CONNECT" || w == "CONNECT_NO_AT";
}

long TakeRestartWait(std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != handover::kAfterRestartOption || !str::IsDigits(args[1])) return 0;
    const long pid = str::ToLong(args[1]);
    args.erase(args.begin(), args.begin() + 2);
    return pid;
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

std::string UnknownOption(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a.size() > 1 && a[0] == '-' && !str::IsDigits(a.substr(1))) return a;
    return {};
}

std::string UnknownOptionText(const std::string& option) {
    return "Unknown option: " + option + "\n\n" + kHelpText;
}

CommandLine ParseCommandLineArgs(const std::vector<std::string>& args) {
    CommandLine c;
    switch (args.size()) {
    case 0:
        break;
    case 1:
        if (IsConnectWord(args[0]))
            c.autoConnect = str::Upper(args[0]);
        else
            c.port = args[0];
        c.speed = "115200";
        break;
    case 2:
        c.port = args[0];
        if (IsConnectWord(args[1]))
            c.autoConnect = str::Upper(args[1]);
        else
            c.speed = args[1];
        break;
    case 3:
        c.port = args[0];
        c.speed = args[1];
        if (IsConnectWord(args[2])) c.autoConnect = str::Upper(args[2]);
        break;
    default:
        c.ok = false;
        break;
    }
    return c;
}

DisplayEnv ReadDisplayEnv(const std::vector<std::string>& args) {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v != nullptr ? v : "");
    };
    DisplayEnv e{env("QT_QPA_PLATFORM"), env("DISPLAY"), env("WAYLAND_DISPLAY")};
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-platform" || args[i] == "--platform") e.platform = args[i + 1];
    return e;
}

bool DisplayAvailable(const DisplayEnv& env) {
    if (str::Trim(env.platform).empty()) return !env.display.empty() || !env.waylandDisplay.empty();
    for (long pos = 0;;) {
        const std::string entry = str::Tokenize(env.platform, ";", pos);
        if (pos < 0) return false; // no name in the list can be used
        const std::string name = str::Trim(entry.substr(0, entry.find(':')));
        if (name == "xcb") {
            if (!env.display.empty()) return true;
        } else if (str::StartsWith(name, "wayland")) {
            if (!env.waylandDisplay.empty()) return true;
        } else if (!name.empty()) {
            return true; // offscreen, minimal, vnc, eglfs, linuxfb, ...
        }
    }
}

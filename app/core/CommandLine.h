// The command line: [port] [speed] [CONNECT|CONNECT_NO_AT], at most three words.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    std::string port;        // empty: the saved port
    std::string speed;       // empty: the saved speed
    std::string autoConnect; // "CONNECT", "CONNECT_NO_AT" or empty
    bool ok = true;          // false: too many words, the program must end
};

constexpr const char* kUsageText = "Usage : [port] [speed]  - Wrong parameter number";

// What "--help" or "-h" prints (on stdout; the program then ends with 0).
constexpr const char* kHelpText =
    "Usage: quva [port] [speed] [CONNECT|CONNECT_NO_AT]\n"
    "\n"
    "  port           the module's serial port, a device path such as /dev/ttyUSB0,\n"
    "                 /dev/ttyACM0 or /dev/serial/by-id/..., or FTDI(SPI) for the SPI\n"
    "                 bridge. Without it, the port chosen in the Settings dialog.\n"
    "                 A port that does not exist is kept as the chosen one only\n"
    "                 once a connect to it succeeded.\n"
    "  speed          the line speed in bit/s (default 115200 when only a port or\n"
    "                 only CONNECT is given, else the speed chosen in Settings).\n"
    "  CONNECT        connect at start and open the AT Terminal.\n"
    "  CONNECT_NO_AT  the same without the initial AT commands (no identification\n"
    "                 of the module); this choice is kept for later connects.\n"
    "\n"
    "The words are matched in any letter case. Settings are kept in\n"
    "$XDG_CONFIG_HOME/Kestrix/Tidewell.ini; command files and the log\n"
    "(ATCommands_LogFile*.log) in $XDG_DATA_HOME/Kestrix/QUVA/DATA/.\n";

// True when the words ask for the help ("--help" or "-h" anywhere).
bool WantsHelp(const std::vector<std::string>& args);
// The first word that looks like an option ("-x", "--xyz") and is none of
// ours, "" when none: no port or speed begins with "-". Asked once the
// toolkit has taken its own options away.
std::string UnknownOption(const std::vector<std::string>& args);
// The box and stderr text for it.
std::string UnknownOptionText(const std::string& option);

// An instance started by a restart gets "--after-restart <pid>" in front of
// the words. Removes that pair from `args` and returns the pid (0 when the
// words do not begin with it).
long TakeRestartWait(std::vector<std::string>& args);

// args: the arguments after the program name. The two words are matched
// whole and in any letter case; ports and speeds are kept as typed.
CommandLine ParseCommandLineArgs(const std::vector<std::string>& args);

// What decides whether the windows can be shown, read before anything of the
// window system is started.
struct DisplayEnv {
    std::string platform;       // "-platform" argument, else QT_QPA_PLATFORM
    std::string display;        // DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
};

// Reads the environment (and a "-platform" argument of the toolkit).
DisplayEnv ReadDisplayEnv(const std::vector<std::string>& args);

// True when the platform that would be used can show windows: xcb needs
// DISPLAY, wayland needs WAYLAND_DISPLAY, the others (offscreen, vnc, eglfs,
// ...) need no server; no platform named: one of the two servers. A list
// ("wayland;xcb", each name possibly with ":options") needs one usable name.
bool DisplayAvailable(const DisplayEnv& env);

constexpr const char* kNoDisplayText =
    "QUVA: no display to show its windows on (DISPLAY is not set). Start it in a desktop session, "
    "or set QT_QPA_PLATFORM=offscreen for a run without a screen.";

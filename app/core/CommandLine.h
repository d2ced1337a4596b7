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

// args: the arguments after the program name. The two words are matched
// whole and in any letter case; ports and speeds are kept as typed.
CommandLine ParseCommandLineArgs(const std::vector<std::string>& args);

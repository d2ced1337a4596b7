// The bytes a Hex view shows, in its order: its "xx " entries, without the
// time stamps and line breaks around them.
#pragma once

#include <cctype>
#include <sstream>
#include <string>

inline std::string HexViewBytes(const std::string& view) {
    std::string out;
    std::istringstream in(view);
    std::string token;
    while (in >> token) {
        if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) ||
            !std::isxdigit(static_cast<unsigned char>(token[1])))
            continue;
        out.push_back(static_cast<char>(std::stoi(token, nullptr, 16)));
    }
    return out;
}

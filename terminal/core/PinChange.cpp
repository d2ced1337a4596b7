#include "terminal/core/PinChange.h"
#include "platform/StrUtil.h"

#include <string>

namespace {

// A SIM PIN: 4 to 8 digits.
bool Digits(std::string_view s) {
    return s.size() >= 4 && s.size() <= 8 && str::IsDigits(s);
}

// On views: the PIN gets no copy.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string_view Unquoted(std::string_view s) {
    s = Trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

} // namespace

bool ParseSimPinChange(std::string_view command, secret::LockedPin& newPin) {
    std::string_view line = Trim(command);
    if (str::StartsWithNoCase(line, "AT+CPWD=")) {
        std::string_view rest = line.substr(8);
        std::string_view fields[3];
        for (int i = 0; i < 3; ++i) {
            const std::size_t comma = rest.find(',');
            if ((comma == std::string_view::npos) != (i == 2)) return false;
            fields[i] = Unquoted(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        if (!(str::CompareNoCase(fields[0], "SC") == 0) || !Digits(fields[2])) return false;
        return newPin.Assign(fields[2]);
    }
    if (str::StartsWithNoCase(line, "ATD")) line = Trim(line.substr(3));
    if (!line.empty() && line.back() == ';') line.remove_suffix(1);
    if (line.substr(0, 5) != "**04*" || line.empty() || line.back() != '#') return false;
    line = line.substr(5, line.size() - 6); // <old>*<new>*<new>
    const std::size_t a = line.find('*');
    const std::size_t b = a == std::string_view::npos ? a : line.find('*', a + 1);
    if (b == std::string_view::npos || line.find('*', b + 1) != std::string_view::npos) return false;
    const std::string_view fresh = line.substr(a + 1, b - a - 1);
    if (!Digits(line.substr(0, a)) || !Digits(fresh) || fresh != line.substr(b + 1)) return false;
    return newPin.Assign(fresh);
}

#include "messaging/core/PhoneNumber.h"

namespace phone {

bool IsValidPhoneNumber(std::string_view number) {
    if (number.empty()) return false;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        const bool digit = c >= '0' && c <= '9';
        const bool ok = i == 0 ? (digit || c == '+' || c == '*' || c == '#') : (digit || c == '-');
        if (!ok) return false;
    }
    return true;
}

std::string StripSeparators(std::string_view number) {
    std::string out;
    for (char c : number)
        if (c != ' ' && c != '_' && c != '-') out += c;
    return out;
}

int TypeOfNumber(std::string_view number) {
    return number.find('+') != std::string_view::npos ? 145 : 129;
}

} // namespace phone

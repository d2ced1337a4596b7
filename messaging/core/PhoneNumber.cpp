#include "PhoneNumber.h"

namespace phone {

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

bool IsValidNumber(std::string_view number) {
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        const bool ok = IsDigit(c) || (i == 0 ? (c == '+' || c == '*' || c == '#') : c == '-');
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

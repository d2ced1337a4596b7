#include "PhoneNumber.h"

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

} // namespace phone

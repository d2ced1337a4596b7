// The one telephone-number rule of every dialog that takes a number (SMS,
// calls, phonebook, consumption alerts): the first character is a digit or
// one of "+", "*", "#", every further character a digit or "-". A number
// that breaks it is refused with kPhoneNumberLettersText. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace phone {

inline constexpr const char* kPhoneNumberLettersText = "The telephone number must not have letters";

// False for an empty number too (callers that word that case apart test it
// first).
bool IsValidPhoneNumber(std::string_view number);
// The number without blanks, underscores and hyphens (the separators an
// engineer types between groups of digits).
std::string StripSeparators(std::string_view number);
// The type of number of AT+CMGS and AT+CPBW: 145 (international) when the
// number holds a "+", else 129.
int TypeOfNumber(std::string_view number);

} // namespace phone

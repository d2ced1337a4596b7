// The one telephone-number rule of the messaging dialogs (SMS pages,
// phonebook, call list) and the preparations around it.
#pragma once

#include <string>
#include <string_view>

namespace phone {

// What every dialog shows for a number the rule refuses.
inline constexpr const char* kNumberHasLetters = "The telephone number must not have letters";

// The first character a digit or one of "+", "*", "#"; every further one a
// digit or "-". An empty number passes: the callers that need one say so.
bool IsValidNumber(std::string_view number);
// The number without blanks, underscores and hyphens (the separators an
// engineer types between groups of digits).
std::string StripSeparators(std::string_view number);
// The type of number of AT+CMGS and AT+CPBW: 145 (international) when the
// number holds a "+", else 129.
int TypeOfNumber(std::string_view number);

} // namespace phone

// A SIM PIN changed through the terminal: "AT+CPWD="SC","<old>","<new>""
// (3GPP TS 27.007) or the supplementary-service string
// "ATD**04*<old>*<new>*<new>#" (3GPP TS 22.030; also typed without "ATD").
// When the module answers OK, the tool offers to store the new PIN.
#pragma once

#include "platform/SecretPin.h"

#include <string_view>

// True when `command` (a typed line, its CR or LF at the end allowed)
// changes the SIM PIN to a new PIN of 4 to 8 digits; `newPin` then holds it.
bool ParseSimPinChange(std::string_view command, secret::LockedPin& newPin);

// The SIM PIN step's parsing and fixed texts (the rule itself is in
// SimPinGuard.h).
//
// Where the module tells the attempts left (AT+CPINR, 3GPP TS 27.007), the
// last one is never spent by an automatic attempt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The SIM PIN's attempts left in a reply to "AT+CPINR": the line
// "+CPINR: SIM PIN,<attempts>[,<default attempts>]" (the code also in double
// quotes); nothing when no such line holds a number.
std::optional<int> ParsePinAttemptsLeft(std::string_view reply);

// The box when the PIN was not sent because the SIM has `attemptsLeft`
// attempts left (1 or 0).
std::string PinLastAttemptText(int attemptsLeft);

// Texts of the boxes.
inline constexpr const char* kPinRefusedBox = "SIM PIN not accepted by the module.";
inline constexpr const char* kPinUnusableBox = "SIM PIN not sent: it must be 4 to 8 digits.";

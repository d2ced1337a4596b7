// How the URC directives read their lines: the keyword forms of the arming
// directives, their fields in single-row and multi-row form, the URC text and
// follow-up rules, the time-out, and the slot selector of the stop and zero
// directives. Pure functions over the text of the lines; every input (typed,
// from a command file, from a follow-up) is taken as it comes, and a missing
// part reads as empty.
#pragma once

#include "urc/core/UrcSlotTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace urc {

// The arming keywords, tested in this order (the counting forms first: the
// plain keyword is not a prefix of them, but the table keeps the order).
inline constexpr std::string_view kWaitCountForUrc = "ZQ##WAIT&COUNT_FOR_URC";
inline constexpr std::string_view kWaitForUrc = "ZQ##WAIT_FOR_URC";
inline constexpr std::string_view kWaitCount4Urc = "ZQ##WAIT&COUNT_4_URC";
inline constexpr std::string_view kWait4Urc = "ZQ##WAIT_4_URC";
// The stop and zero keywords are 23 characters long; their argument starts
// after one more separator character.
inline constexpr std::size_t kSelectorOffset = 24;

// The labels of the four rows of the multi-row form, in their order.
inline constexpr std::string_view kRowLabels[4] = {"URC:", "Timeout:", "OnURC:", "OnTimeout:"};

struct ArmingForm {
    bool multiRow = false;
    std::size_t keywordLength = 0;
};
// The form of an arming line, by the keyword at its start (exact case).
std::optional<ArmingForm> ArmingFormOf(std::string_view line);

// Single-row form: the keyword, one character that is skipped whatever it
// is, then URC~Timeout~OnURC~OnTimeout. A run of "~" counts as one, so an
// empty field vanishes and the later ones move forward; each field is
// stripped of white space; fields that are not there read as empty.
UrcArmFields SingleRowFields(std::string_view line, std::size_t keywordLength);

// Multi-row form: the texts of the items that follow the directive item, in
// their order. Each row is its label followed at once by the value (not
// stripped); reading stops at the first row that is missing or carries
// another label, and every field from there on is empty.
UrcArmFields MultiRowFields(const std::vector<std::string>& rows);

// True when the field's first and last characters are both a double quote
// (a field of one double quote alone counts).
bool IsQuoted(std::string_view field);
// The URC text of a quoted field: the quotes removed, a leading "<CR-LF>"
// turned into CR LF and, only then, a trailing one too. Nothing for an
// unquoted field.
std::optional<std::string> UrcTextOf(std::string_view field);
// A follow-up line: a quoted field without its two quotes, else empty (the
// arming refuses a follow-up given without its quotes).
std::string_view FollowUpOf(std::string_view field);

// The time-out in milliseconds: "<n>ms", "<n>s", "<n>m" or "<n>" (units in
// exact case; the number read as atoi does: "10S" is 10, "1.5s" is 1000).
// Computed in 64 bits, saturating.
std::int64_t TimeoutMs(std::string_view field);
// The interval of the slot's timer: 0 (no timer) for a time-out of 0; a
// time-out below 0 or above the largest timer interval (0x7FFFFFFF ms, about
// 24.8 days) waits that longest interval.
std::uint32_t TimerIntervalMs(std::int64_t timeoutMs);

// The selector of "ZQ##STOPWAITING_FOR_URC" and "ZQ##ZEROCOUNTER_FOR_URC":
// everything after the first 24 characters of the line.
//   "text"  a URC text with the "<CR-LF>" rule, nothing trimmed;
//   #n      (trimmed; n the last character, 1-9 or A-C) the text of slot #n;
//           another last character makes the trimmed argument itself the text;
//   ALL     every slot;
//   else    nothing.
UrcSelector ParseSelector(std::string_view line);

// The terminal's texts.
std::string MissingFieldText();
std::string InsertedText(std::string_view field);
std::string DuplicateText(std::string_view field);
std::string FullText(std::string_view slot1Text);
std::string NotQuotedText(std::string_view field);
std::string EmptyTextText(std::string_view field);
// "URC <field> not inserted in list: write its OnURC line <followUp> in
// double quotes" (`label` "OnURC" or "OnTimeout").
std::string FollowUpNotQuotedText(std::string_view field, std::string_view label, std::string_view followUp);
std::string DetectedText(int slot);
std::string DetectedCountText(int slot, std::int32_t counter);
std::string TimerExpiredText(int slot);
// One line of the listing for a slot (without the name), e.g.
// "\"RING\" (+) (30s) (2)"; empty for a free slot.
std::string ListDescription(const UrcWaitSlot& slot);

} // namespace urc

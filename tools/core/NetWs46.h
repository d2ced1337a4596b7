// Network mode (AT+WS46) and IoT technology (AT#WS46) replies.
//
// A test reply lists the values the module offers in parentheses, as single
// values and ranges ("+WS46: (12,22,25,28-31)", "#WS46: (0-2)"); a range
// offers every value in it. A read reply gives the value that is set
// ("+WS46: 25"). Each parser takes the reply as the exchange returns it
// (the text after the echo) and finds its line by the label.
#pragma once

#include "tools/core/NetTables.h"

#include <optional>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::string_view kWs46Label = "+WS46: ";
inline constexpr std::string_view kIoTWs46Label = "#WS46: ";

// The values of `table` (in its order) that the test reply's `label` line
// offers; nothing when no such line came.
std::optional<std::vector<int>> ParseOfferedValues(std::string_view reply, std::string_view label,
                                                   const std::vector<ModeRow>& table);

// The value that the read reply's `label` line gives; nothing when no such
// line came. A line without a number reads as -1.
std::optional<long long> ParseCurrentValue(std::string_view reply, std::string_view label);

// The entry to show selected for the current `value` among `offered` (the
// combo box's values in order): its index; 0 when the value is one of
// `table` but not offered (-1 when nothing is offered); -1 (none) when it is
// none of `table`.
int CurrentEntry(long long value, const std::vector<int>& offered, const std::vector<ModeRow>& table);

} // namespace net

// Small text helpers the network analyzer's parsers share.
//
// Replies are 8-bit bytes that come from outside: every helper takes a view
// with its length, never looks past its end and never throws. A reply is
// read line by line; a line ends at CR or LF (a CR LF pair, a lone CR and a
// lone LF all end one), and empty lines are skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// What the analyzer shows for a value that did not come.
inline constexpr std::string_view kNone = "- - -";

// The non-empty lines of `text`, in order, without their line ends.
std::vector<std::string_view> Lines(std::string_view text);
// The rest of the first line that begins with `prefix` (nothing when no line
// does).
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view prefix);
// `s` without the blanks (spaces) at its start and end.
std::string_view TrimBlanks(std::string_view s);
// `s` cut to at most `max` bytes.
std::string Cut(std::string_view s, std::size_t max);
// Every `from` in `s` replaced by `to` (`from` must not be empty).
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// The decimal number at the start of `s`: blanks skipped, an optional sign,
// then the digits up to the first other byte. Saturates far beyond any
// channel or mode number instead of overflowing. Nothing when no digit
// follows.
std::optional<long long> LeadingNumber(std::string_view s);
// True when `text` contains `part`.
inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
// True when `s` begins with `prefix`.
inline bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace net

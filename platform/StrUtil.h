// Byte-string helpers.
//
// Text in this program is 8-bit bytes held in std::string. These helpers give
// the forgiving semantics the rest of the code relies on: every offset and
// count is clamped into the string (negative counts give an empty result, an
// offset past the end gives an empty result), nothing throws, nothing wraps.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace str {

// First n bytes (n < 0 gives "", n > size gives the whole string).
std::string Left(std::string_view s, long n);
// Bytes from `first` to the end (first < 0 counts as 0).
std::string Mid(std::string_view s, long first);
// At most `count` bytes from `first`.
std::string Mid(std::string_view s, long first, long count);
// Text after the first n bytes; the same as Mid(s, n).
inline std::string After(std::string_view s, long n) {
    return Mid(s, n);
}

// Position of `what` at or after `start`, or -1. A start past the end finds nothing.
long Find(std::string_view s, std::string_view what, long start = 0);
long Find(std::string_view s, char c, long start = 0);
// Position of the last `c`, or -1.
long ReverseFind(std::string_view s, char c);

// Next token of `s` starting at `pos`, skipping runs of separator bytes.
// Returns the token and moves `pos` past it; when no token is left, returns ""
// and sets `pos` to -1. A `pos` that is negative or past the end yields "" and -1.
std::string Tokenize(std::string_view s, std::string_view separators, long& pos);

// ASCII case-insensitive comparison: <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);

// Remove the given bytes (default: blank, tab, CR, LF) from one or both ends.
std::string TrimLeft(std::string_view s, std::string_view chars = " \t\r\n");
std::string TrimRight(std::string_view s, std::string_view chars = " \t\r\n");
std::string Trim(std::string_view s, std::string_view chars = " \t\r\n");

// Replace every non-overlapping `from` by `to`; returns the number replaced.
// An empty `from` replaces nothing.
int Replace(std::string& s, std::string_view from, std::string_view to);

// printf-style formatting into a std::string of any length.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list ap);

// atoi/atol semantics: leading blanks, optional sign, digits; stops at the
// first other byte; 0 when there are no digits. Saturates instead of overflowing.
long ToLong(std::string_view s);
inline int ToInt(std::string_view s) {
    long v = ToLong(s);
    return v > 2147483647L ? 2147483647 : (v < -2147483647L - 1 ? -2147483647 - 1 : static_cast<int>(v));
}
// True when `s` is one or more decimal digits and nothing else.
bool IsDigits(std::string_view s);

// Bounded copy into a fixed char array, always NUL-terminated (like strncpy_s
// with truncation). Returns the number of bytes copied.
size_t CopyBounded(char* dst, size_t dstSize, std::string_view src);

// The UTF-8 character that begins at `s[i]`: true with its code point in `cp`
// and `i` moved past it. False, with `i` unchanged, when the bytes there are
// no UTF-8 (a stray continuation byte, a cut sequence, an over-long form, a
// surrogate, a value past U+10FFFF).
bool NextUtf8(std::string_view s, size_t& i, char32_t& cp);

// The characters of a UTF-16 `text` beyond Latin-1 (U+0100 on), each once,
// in the order they come (a surrogate pair as one).
std::u16string BeyondLatin1(std::u16string_view text);
// Characters named for a message: each as "U+20AC", a printable Latin-1
// one also as itself ("\"\xE1\" (U+00E1)"); the first eight, then how many
// more.
std::string NameCharacters(std::u16string_view chars);

} // namespace str

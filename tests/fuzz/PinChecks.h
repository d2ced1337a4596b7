// What the masking of PINs, PUKs and passwords must leave of them in text
// the tool shows: checks shared by the fuzz targets that look at such text.
// They read the text on their own, by the rules the masker follows, so a
// masker that misses a secret field fails them.
#pragma once

#include "tests/fuzz/FuzzSupport.h"

#include <string_view>

namespace fuzz {

inline bool StartsWithNoCase(std::string_view s, size_t at, std::string_view what) {
    if (at + what.size() > s.size()) return false;
    for (size_t i = 0; i < what.size(); ++i) {
        const char c = s[at + i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != what[i]) return false;
    }
    return true;
}

inline bool IsDigitByte(char c) {
    return c >= '0' && c <= '9';
}

// The first value after every "+CPIN=" (any case) holds no digit: the text
// between its double quotes, or else the bytes up to a ',', ';', '"', '~' or
// line end, blanks between digits included ("12 34" is one PIN to the
// module). A '?' first is the syntax question and carries nothing.
inline void CheckNoPin(std::string_view shown) {
    static constexpr std::string_view kCmd = "+CPIN=";
    const size_t n = shown.size();
    for (size_t p = 0; p < n; ++p) {
        if (!StartsWithNoCase(shown, p, kCmd)) continue;
        size_t i = p + kCmd.size();
        while (i < n && (shown[i] == ' ' || shown[i] == '\t'))
            ++i;
        if (i < n && shown[i] == '?') continue;
        if (i < n && shown[i] == '"') {
            for (++i; i < n && shown[i] != '"' && shown[i] != '\r' && shown[i] != '\n'; ++i)
                FUZZ_CHECK(!IsDigitByte(shown[i]));
            continue;
        }
        for (; i < n; ++i) {
            const char c = shown[i];
            if (std::string_view(",;\"~\r\n").find(c) != std::string_view::npos) break;
            if (c == ' ' || c == '\t') {
                size_t j = i;
                while (j < n && (shown[j] == ' ' || shown[j] == '\t'))
                    ++j;
                if (j < n && IsDigitByte(shown[j])) {
                    i = j - 1;
                    continue;
                }
                break;
            }
            FUZZ_CHECK(!IsDigitByte(c));
        }
    }
}

// The fields of every service string that changes or unblocks a PIN
// ("**04*old*new*new#", 042, 05, 052: a '*' or '#' after no digit, '*' or
// '#', at most two of them, the code, '*') hold no digit.
inline void CheckNoServicePin(std::string_view shown) {
    const size_t n = shown.size();
    auto mark = [](char c) { return c == '*' || c == '#'; };
    for (size_t p = 0; p < n; ++p) {
        if (!mark(shown[p]) || (p > 0 && (mark(shown[p - 1]) || IsDigitByte(shown[p - 1])))) continue;
        size_t i = p;
        while (i < n && mark(shown[i]) && i - p < 3)
            ++i;
        if (i - p > 2) continue;
        const size_t code = i;
        while (i < n && IsDigitByte(shown[i]))
            ++i;
        const std::string_view c = shown.substr(code, i - code);
        if (i >= n || shown[i] != '*' || !(c == "04" || c == "042" || c == "05" || c == "052")) continue;
        for (++i; i < n && (IsDigitByte(shown[i]) || shown[i] == '*'); ++i)
            FUZZ_CHECK(!IsDigitByte(shown[i]));
    }
}

} // namespace fuzz

#include "platform/StrUtil.h"

#include <climits>
#include <cstdio>
#include <vector>

namespace str {

namespace {
long Size(std::string_view s) {
    return static_cast<long>(s.size());
}
char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

std::string Left(std::string_view s, long n) {
    if (n <= 0) return {};
    if (n >= Size(s)) return std::string(s);
    return std::string(s.substr(0, static_cast<size_t>(n)));
}

std::string Mid(std::string_view s, long first) {
    if (first < 0) first = 0;
    if (first >= Size(s)) return {};
    return std::string(s.substr(static_cast<size_t>(first)));
}

std::string Mid(std::string_view s, long first, long count) {
    if (first < 0) first = 0;
    if (count <= 0 || first >= Size(s)) return {};
    return std::string(s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

long Find(std::string_view s, std::string_view what, long start) {
    if (start < 0) start = 0;
    if (start > Size(s)) return -1;
    size_t p = s.find(what, static_cast<size_t>(start));
    return p == std::string_view::npos ? -1 : static_cast<long>(p);
}

long Find(std::string_view s, char c, long start) {
    return Find(s, std::string_view(&c, 1), start);
}

long ReverseFind(std::string_view s, char c) {
    size_t p = s.rfind(c);
    return p == std::string_view::npos ? -1 : static_cast<long>(p);
}

std::string Tokenize(std::string_view s, std::string_view separators, long& pos) {
    if (pos < 0 || pos >= Size(s)) {
        pos = -1;
        return {};
    }
    size_t b = s.find_first_not_of(separators, static_cast<size_t>(pos));
    if (b == std::string_view::npos) {
        pos = -1;
        return {};
    }
    size_t e = s.find_first_of(separators, b);
    if (e == std::string_view::npos) e = s.size();
    pos = static_cast<long>(e) + 1;
    return std::string(s.substr(b, e - b));
}

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(LowerChar(a[i]));
        unsigned char y = static_cast<unsigned char>(LowerChar(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && CompareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = UpperChar(c);
    return r;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = LowerChar(c);
    return r;
}

std::string TrimLeft(std::string_view s, std::string_view chars) {
    size_t b = s.find_first_not_of(chars);
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string TrimRight(std::string_view s, std::string_view chars) {
    size_t e = s.find_last_not_of(chars);
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string Trim(std::string_view s, std::string_view chars) {
    return TrimLeft(TrimRight(s, chars), chars);
}

int Replace(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return 0;
    int n = 0;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t p = s.find(from, pos);
        if (p == std::string::npos) break;
        out.append(s, pos, p - pos);
        out.append(to);
        pos = p + from.size();
        ++n;
    }
    if (n == 0) return 0;
    out.append(s, pos, std::string::npos);
    s.swap(out);
    return n;
}

std::string FormatV(const char* fmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, ap2);
    va_end(ap2);
    if (n < 0) return {};
    if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string r = FormatV(fmt, ap);
    va_end(ap);
    return r;
}

long ToLong(std::string_view s) {
    size_t i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (v > (LONG_MAX - d) / 10) return neg ? LONG_MIN : LONG_MAX;
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

size_t CopyBounded(char* dst, size_t dstSize, std::string_view src) {
    if (dst == nullptr || dstSize == 0) return 0;
    size_t n = src.size() < dstSize - 1 ? src.size() : dstSize - 1;
    for (size_t i = 0; i < n; ++i)
        dst[i] = src[i];
    dst[n] = '\0';
    return n;
}

bool NextUtf8(std::string_view s, size_t& i, char32_t& cp) {
    if (i >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        const auto n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) return false;
        c = (c << 6) | (n & 0x3F);
    }
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    cp = c;
    i += len;
    return true;
}

std::u16string BeyondLatin1(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] <= 0xFF) continue;
        std::size_t n = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            n = 2;
        const std::u16string_view c = text.substr(i, n);
        if (out.find(c) == std::u16string::npos) out += c;
        i += n - 1;
    }
    return out;
}

namespace {

// One character: "U+20AC"; a printable Latin-1 one also as itself.
std::string NameOne(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    if ((c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF))
        return std::string("\"") + static_cast<char>(c) + "\" (" + code + ")";
    return code;
}

} // namespace

std::string NameCharacters(std::u16string_view chars) {
    constexpr int kNamed = 8;
    std::vector<std::string> names;
    int more = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 &&
            chars[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00u);
            ++i;
        }
        if (static_cast<int>(names.size()) < kNamed)
            names.push_back(NameOne(c));
        else
            ++more;
    }
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out += k + 1 == names.size() && more == 0 ? " and " : ", ";
        out += names[k];
    }
    if (more > 0) out += " and " + std::to_string(more) + (more == 1 ? " more" : " more characters");
    return out;
}

} // namespace str

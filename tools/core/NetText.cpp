#include "tools/core/NetText.h"

namespace net {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
        if (i > begin) lines.push_back(text.substr(begin, i - begin));
        begin = i + 1;
    }
    return lines;
}

std::optional<std::string_view> LineAfter(std::string_view text, std::string_view prefix) {
    for (std::string_view line : Lines(text))
        if (StartsWith(line, prefix)) return line.substr(prefix.size());
    return std::nullopt;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::string Cut(std::string_view s, std::size_t max) {
    return std::string(s.substr(0, max));
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    if (from.empty()) return std::string(s);
    std::size_t at = 0;
    for (;;) {
        const std::size_t hit = s.find(from, at);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(s.substr(at));
    return out;
}

std::optional<long long> LeadingNumber(std::string_view s) {
    constexpr long long kCeiling = 1'000'000'000'000LL;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (value < kCeiling) value = value * 10 + (s[i] - '0');
    return negative ? -value : value;
}

} // namespace net

#include "tools/core/NetWs46.h"

#include "tools/core/NetText.h"

namespace net {

namespace {

struct Range {
    long long first, last;
};

// The values and ranges of a list such as "(12,22,25,28-31)". Tokens that
// are neither are passed over.
std::vector<Range> ListedRanges(std::string_view list) {
    std::vector<Range> ranges;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string_view::npos) end = list.size();
        std::string_view token = list.substr(at, end - at);
        // Parentheses only group; blanks only separate.
        while (!token.empty() && (token.front() == '(' || token.front() == ' '))
            token.remove_prefix(1);
        while (!token.empty() && (token.back() == ')' || token.back() == ' '))
            token.remove_suffix(1);
        const std::size_t dash = token.find('-', 1);
        const auto first = LeadingNumber(token.substr(0, dash));
        if (first) {
            if (dash == std::string_view::npos) {
                ranges.push_back({*first, *first});
            } else if (const auto last = LeadingNumber(token.substr(dash + 1))) {
                ranges.push_back({*first, *last});
            }
        }
        at = end + 1;
    }
    return ranges;
}

} // namespace

std::optional<std::vector<int>> ParseOfferedValues(std::string_view reply, std::string_view label,
                                                   const std::vector<ModeRow>& table) {
    const auto line = LineAfter(reply, label);
    if (!line) return std::nullopt;
    const std::vector<Range> ranges = ListedRanges(*line);
    std::vector<int> offered;
    for (const ModeRow& row : table)
        for (const Range& r : ranges)
            if (row.value >= r.first && row.value <= r.last) {
                offered.push_back(row.value);
                break;
            }
    return offered;
}

std::optional<long long> ParseCurrentValue(std::string_view reply, std::string_view label) {
    const auto line = LineAfter(reply, label);
    if (!line) return std::nullopt;
    return LeadingNumber(*line).value_or(-1);
}

int CurrentEntry(long long value, const std::vector<int>& offered, const std::vector<ModeRow>& table) {
    bool inTable = false;
    for (const ModeRow& row : table)
        inTable = inTable || row.value == value;
    if (!inTable) return -1;
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i] == value) return static_cast<int>(i);
    // Not offered: the first entry, when there is one.
    return offered.empty() ? -1 : 0;
}

} // namespace net

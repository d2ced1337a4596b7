#include "tools/core/NetRegistration.h"

#include "tools/core/NetText.h"

namespace net {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<int> ParseCregState(std::string_view reply) {
    bool seen = false;
    for (std::string_view line : Lines(reply)) {
        if (!StartsWith(line, "+CREG: ")) continue;
        seen = true;
        const std::string_view v = line.substr(7);
        // The read form: a one-digit <n>, a comma, a one-digit <stat>, then
        // the end or further fields. An unsolicited line ("+CREG: 1" or
        // "+CREG: 1,"D8A0",...") has no digit after its first comma.
        if (v.size() >= 3 && IsDigit(v[0]) && v[1] == ',' && IsDigit(v[2]) && (v.size() == 3 || v[3] == ','))
            return v[2] - '0';
    }
    if (!seen) return std::nullopt;
    return kRegistrationUnknown;
}

std::string CopnTable(std::string_view reply) {
    std::string table;
    for (std::string_view line : Lines(reply)) {
        if (!StartsWith(line, "+COPN: ")) continue;
        table.append(line);
        table.append("\r\n");
    }
    return table;
}

std::string CopnLookup(std::string_view table, std::string_view mccMnc) {
    const std::string key = "\"" + std::string(mccMnc) + "\",\"";
    for (std::string_view line : Lines(table)) {
        if (!StartsWith(line, "+COPN: ")) continue;
        std::string_view v = TrimBlanks(line.substr(7));
        if (!StartsWith(v, key)) continue;
        v.remove_prefix(key.size());
        // The name ends at the line's last double quote (a name may hold one).
        const std::size_t close = v.rfind('"');
        if (close == std::string_view::npos) continue;
        return Cut(v.substr(0, close), kSimOperatorMax);
    }
    return std::string(kNone);
}

CopsRead ParseCopsRead(std::string_view reply) {
    CopsRead r;
    const auto line = LineAfter(reply, "+COPS: ");
    if (!line) return r;
    r.found = true;
    std::string_view v = *line;
    const std::size_t modeEnd = v.find(',');
    r.automatic = TrimBlanks(v.substr(0, modeEnd)) != "1";
    if (modeEnd == std::string_view::npos) return r;
    v.remove_prefix(modeEnd + 1);
    const std::size_t formatEnd = v.find(',');
    if (formatEnd == std::string_view::npos) return r;
    v.remove_prefix(formatEnd + 1);

    std::string_view name;
    if (!v.empty() && v.front() == '"') {
        const std::size_t close = v.find('"', 1);
        if (close == std::string_view::npos) return r; // cut short: no operator
        name = v.substr(1, close - 1);
        v.remove_prefix(close + 1);
    } else {
        const std::size_t end = v.find(',');
        name = TrimBlanks(v.substr(0, end));
        v.remove_prefix(end == std::string_view::npos ? v.size() : end);
    }
    if (name.empty()) return r;
    r.registered = true;
    r.operatorName = Cut(name, kNetworkOperatorMax);

    v = TrimBlanks(v);
    if (v.empty()) {
        r.technology = TechnologyWithoutAcT();
    } else if (v.front() == ',') {
        if (const auto act = LeadingNumber(v.substr(1))) r.technology = TechnologyOfAcT(*act);
    }
    return r;
}

} // namespace net

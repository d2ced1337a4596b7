#include "tools/core/NetOperatorScan.h"

#include "tools/core/NetTables.h"
#include "tools/core/NetText.h"

#include <optional>

namespace net {

namespace {

// Reads the entries of a scan one token at a time. Every step checks what
// is left, so a cut entry ends the reading instead of stepping past the end.
class EntryReader {
public:
    explicit EntryReader(std::string_view s) : m_s(s) {}

    bool AtEntry() {
        SkipBlanks();
        return Peek('(');
    }

    std::optional<OperatorRow> Entry() {
        OperatorRow row;
        if (!Take('(')) return std::nullopt;
        const auto status = Number();
        if (!status || !Take(',')) return std::nullopt;
        row.m_nStatus = static_cast<int>(*status);
        const auto longName = Quoted();
        if (!longName || !Take(',')) return std::nullopt;
        row.m_strLongName = Cut(*longName, kOperatorTextMax);
        // The short name may be left out (two commas) or be empty quotes.
        if (!Peek(',')) {
            const auto shortName = Quoted();
            if (!shortName) return std::nullopt;
            row.m_strShortName = Cut(*shortName, kOperatorTextMax);
        }
        if (!Take(',')) return std::nullopt;
        const auto numeric = Quoted();
        if (!numeric) return std::nullopt;
        row.m_strNumeric = Cut(*numeric, kOperatorTextMax);
        if (Take(',')) {
            const auto act = Number();
            if (!act) return std::nullopt;
            row.m_nAcT = static_cast<int>(*act);
        }
        if (!Take(')')) return std::nullopt;
        Take(','); // the separator before the next entry
        return row;
    }

private:
    // Some modules put blanks after the commas.
    void SkipBlanks() {
        while (!m_s.empty() && m_s.front() == ' ')
            m_s.remove_prefix(1);
    }
    bool Peek(char c) {
        SkipBlanks();
        return !m_s.empty() && m_s.front() == c;
    }
    bool Take(char c) {
        if (!Peek(c)) return false;
        m_s.remove_prefix(1);
        return true;
    }
    // A small non-negative number (a status or a technology).
    std::optional<long long> Number() {
        SkipBlanks();
        std::size_t n = 0;
        while (n < m_s.size() && n < 6 && m_s[n] >= '0' && m_s[n] <= '9')
            ++n;
        if (n == 0 || (n < m_s.size() && m_s[n] >= '0' && m_s[n] <= '9')) return std::nullopt;
        const auto v = LeadingNumber(m_s.substr(0, n));
        m_s.remove_prefix(n);
        return v;
    }
    std::optional<std::string_view> Quoted() {
        if (!Take('"')) return std::nullopt;
        const std::size_t close = m_s.find('"');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view text = m_s.substr(0, close);
        m_s.remove_prefix(close + 1);
        return text;
    }

    std::string_view m_s;
};

bool Sendable(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

} // namespace

std::vector<OperatorRow> ParseCopsScan(std::string_view reply, int currentAcT) {
    std::vector<OperatorRow> rows;
    const auto line = LineAfter(reply, "+COPS: ");
    if (!line) return rows;
    EntryReader reader(*line);
    while (reader.AtEntry()) {
        auto row = reader.Entry();
        if (!row) break;
        if (row->m_nAcT != -1 && currentAcT != -1 && row->m_nStatus == 2 && row->m_nAcT != currentAcT)
            row->m_nStatus = 1;
        rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<std::string> OperatorColumns(const OperatorRow& row) {
    std::string name = row.m_strLongName;
    if (!row.m_strShortName.empty()) name += " (" + row.m_strShortName + ")";
    return {std::string(StatusText(row.m_nStatus)), Cut(name, kOperatorTextMax), row.m_strNumeric,
            std::string(AcTText(row.m_nAcT))};
}

std::string SelectOperatorCommand(const OperatorRow& row) {
    if (!Sendable(row.m_strLongName)) return {};
    std::string command = "AT+COPS=1,0,\"" + row.m_strLongName + "\"";
    if (row.m_nAcT != -1) {
        command += ',';
        command += std::to_string(row.m_nAcT);
    }
    command += '\r';
    return command;
}

} // namespace net

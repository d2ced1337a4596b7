#include "tools/core/NetMoni.h"

#include "tools/core/NetText.h"

#include <array>

namespace net {

namespace {

constexpr std::string_view kMoniPrefix = "#MONI: ";

// The blank-separated fields of `s` (runs of blanks count as one).
std::vector<std::string_view> Fields(std::string_view s) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        const std::size_t begin = i;
        while (i < s.size() && s[i] != ' ')
            ++i;
        if (i > begin) fields.push_back(s.substr(begin, i - begin));
    }
    return fields;
}

std::string Field(std::string_view s) {
    return Cut(s, kCellFieldMax);
}

std::string NameField(std::string_view s) {
    return Cut(s, kCellNameFieldMax);
}

// The lines of the table: from the first "#MONI: " line on, as long as the
// lines are "#MONI: " lines (without that prefix).
std::vector<std::string_view> TableLines(std::string_view reply) {
    std::vector<std::string_view> rows;
    for (std::string_view line : Lines(reply)) {
        if (StartsWith(line, kMoniPrefix))
            rows.push_back(line.substr(kMoniPrefix.size()));
        else if (!rows.empty())
            break;
    }
    return rows;
}

std::string TableText(const std::vector<std::string_view>& lines) {
    std::string text;
    for (std::string_view line : lines) {
        if (!text.empty()) text += "\r\n";
        text += kMoniPrefix;
        text += line;
        if (text.size() >= kMoniTextMax) break;
    }
    return Cut(text, kMoniTextMax);
}

// Where `label` begins in `s` at or after `from` as a label of its own (at
// the start or after a blank); npos when it does not.
std::size_t FindLabel(std::string_view s, std::string_view label, std::size_t from) {
    for (std::size_t at = s.find(label, from); at != std::string_view::npos; at = s.find(label, at + 1))
        if (at == 0 || s[at - 1] == ' ') return at;
    return std::string_view::npos;
}

// Reads the labelled values of a 3G row: `before` receives the text in front
// of the first label, values[i] the text after labels[i] up to the next
// label (the last one up to the end). False when a label is missing.
template <std::size_t N>
bool ReadLabelled(std::string_view row, const std::array<std::string_view, N>& labels,
                  std::string_view* before, std::array<std::string_view, N>* values) {
    std::array<std::size_t, N> at{};
    std::size_t from = 0;
    for (std::size_t i = 0; i < N; ++i) {
        at[i] = FindLabel(row, labels[i], from);
        if (at[i] == std::string_view::npos) return false;
        from = at[i] + labels[i].size();
    }
    *before = TrimBlanks(row.substr(0, at[0]));
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t begin = at[i] + labels[i].size();
        const std::size_t end = i + 1 < N ? at[i + 1] : row.size();
        (*values)[i] = TrimBlanks(row.substr(begin, end - begin));
    }
    return true;
}

void ParseGsmRows(const std::vector<std::string_view>& lines, MoniTable& table) {
    if (!StartsWith(lines.front(), "Cell  BSIC  LAC")) {
        table.formatOk = false;
        return;
    }
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const bool first = n == 1;
        const std::vector<std::string_view> f = Fields(lines[n]);
        if (f.size() < (first ? 10u : 8u)) break;
        CellRow row;
        row.cell = Field(f[0]);
        row.bsic = Field(f[1]);
        row.lac = Field(f[2]);
        row.cellId = Field(f[3]);
        row.arfcn = Field(f[4]);
        row.power = Field(ReplaceAll(f[5], "dbm", "dBm"));
        row.c1 = Field(f[6]);
        row.c2 = Field(f[7]);
        if (first) {
            row.ta = Field(f[8]);
            row.rxQual = Field(f[9]);
            // The PLMN is the rest of the line, blanks inside it included.
            const std::string_view line = lines[n];
            const std::size_t after = static_cast<std::size_t>(f[9].data() + f[9].size() - line.data());
            row.plmn = NameField(TrimBlanks(line.substr(after)));
        }
        table.gsm.push_back(std::move(row));
    }
}

void ParseUmtsRows(const std::vector<std::string_view>& lines, const std::string& text, MoniTable& table) {
    for (std::string_view label : {"#MONI:", "PSC:", "RSCP:", "LAC:"})
        if (!Contains(text, label)) {
            table.formatOk = false;
            return;
        }
    static constexpr std::array<std::string_view, 9> kFirstLabels = {
        "PSC:", "RSCP:", "LAC:", "Id:", "EcIo:", "UARFCN:", "PWR:", "DRX:", "SCR:"};
    static constexpr std::array<std::string_view, 5> kLaterLabels = {
        "PSC:", "RSCP:", "EcIo:", "UARFCN:", "SCR:"};
    for (std::size_t n = 0; n < lines.size(); ++n) {
        UmtsCellRow row;
        std::string_view before;
        if (n == 0) {
            std::array<std::string_view, 9> v;
            if (!ReadLabelled(lines[n], kFirstLabels, &before, &v)) break;
            row.netName = NameField(before);
            row.psc = Field(v[0]);
            row.rscp = Field(v[1]);
            row.lac = Field(v[2]);
            row.id = Field(v[3]);
            row.ecIo = Field(v[4]);
            row.uarfcn = Field(v[5]);
            row.pwr = Field(ReplaceAll(v[6], "dbm", "dBm"));
            row.drx = Field(v[7]);
            row.scr = Field(v[8]);
        } else {
            std::array<std::string_view, 5> v;
            if (!ReadLabelled(lines[n], kLaterLabels, &before, &v)) break;
            row.psc = Field(v[0]);
            row.rscp = Field(v[1]);
            row.ecIo = Field(v[2]);
            row.uarfcn = Field(v[3]);
            row.scr = Field(v[4]);
        }
        table.umts.push_back(std::move(row));
    }
}

} // namespace

std::optional<std::string> MoniServingText(std::string_view reply) {
    const auto data = LineAfter(reply, kMoniPrefix);
    if (!data) return std::nullopt;
    std::string_view text = *data;
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        text = text.substr(0, text.find('"'));
    }
    if (TrimBlanks(text).empty()) return std::string(kNone);
    // The page has always shown the data after a blank.
    return Cut(" " + std::string(text), kMoniTextMax);
}

std::string ServingLine(std::string_view moniText) {
    return Cut("Serving Cell: " + ReplaceAll(moniText, "dbm", "dBm"), kServingLineMax);
}

std::string AccessTechnologyLine(std::string_view accessTech, std::string_view generation) {
    return Cut("Access Technology Selected: " + std::string(accessTech) + "    ( " + std::string(generation) +
                   " )",
               kAccessLineMax);
}

int TechnologyCode(std::string_view generation) {
    const std::string_view two = generation.substr(0, 2);
    if (two == "2G") return 1;
    if (two == "3G") return 2;
    if (two == "4G") return 3;
    return 4;
}

MoniTable ParseMoniTable(std::string_view reply, int techCode) {
    MoniTable table;
    const std::vector<std::string_view> lines = TableLines(reply);
    if (lines.empty()) return table;
    table.found = true;
    table.text = TableText(lines);
    if (techCode == 1)
        ParseGsmRows(lines, table);
    else if (techCode == 2)
        ParseUmtsRows(lines, table.text, table);
    return table;
}

std::vector<CellColumn> CellColumns(int code, bool uraColumn) {
    if (code == 1)
        return {{"Cell", 60}, {"BSIC", 70}, {"LAC", 65}, {"CellId", 50}, {"ARFCN", 50}, {"Power", 65},
                {"C1", 40},   {"C2", 40},   {"TA", 50},  {"RxQual", 50}, {"PLMN", 100}};
    if (code == 2) {
        std::vector<CellColumn> columns = {{"NetName", 75}, {"PSC", 65},  {"RSCP", 60},   {"LAC", 45},
                                           {"Id", 65},      {"EcIo", 45}, {"UARFCN", 65}, {"PWR", 65},
                                           {"DRX", 45},     {"SCR", 45}};
        if (uraColumn) columns.push_back({"URA", 100});
        return columns;
    }
    std::vector<CellColumn> columns;
    for (int width : {60, 70, 65, 50, 50, 50, 50, 50})
        columns.push_back({kNone, width});
    return columns;
}

std::vector<std::string> RowTexts(const CellRow& r) {
    return {r.cell, r.bsic, r.lac, r.cellId, r.arfcn, r.power, r.c1, r.c2, r.ta, r.rxQual, r.plmn};
}

std::vector<std::string> RowTexts(const UmtsCellRow& r) {
    return {r.netName, r.psc, r.rscp, r.lac, r.id, r.ecIo, r.uarfcn, r.pwr, r.drx, r.scr};
}

} // namespace net

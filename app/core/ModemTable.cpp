/*
 * Parses table text into rows and finds the row for a USB port. Add checks each line and brings
 * the ids into the form the port scan delivers, so that Match can compare them as plain strings.
 * Rows keep the order in which they were added and the first fit wins, so text that should take
 * precedence must be added first.
 */
#include "app/core/ModemTable.h"

#include "platform/StrUtil.h"

namespace {

// The length limit matters to Add: it keeps the zero padding count from going below zero and the
// interface number small enough for stol.
bool IsHex(std::string_view s, size_t maxLen) {
    if (s.empty() || s.size() > maxLen) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The next blank-separated word of `line` from `pos`.
std::string Word(const std::string& line, size_t& pos) {
    // At the end of the line this yields an empty word, which the hex checks in Add reject.
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
        ++pos;
    return line.substr(start, pos - start);
}

} // namespace

void ModemTable::Add(std::string_view text, const std::string& source, std::vector<std::string>* problems) {
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string line = str::Trim(text.substr(pos, eol - pos));
        // For a last line without a line feed this goes one past the end, which ends the loop.
        pos = eol + 1;
        // Counted before blank lines and comments are skipped, so reported numbers match the text.
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        auto complain = [&](const std::string& why) {
            if (problems != nullptr)
                problems->push_back(str::Format("%s:%d: %s", source.c_str(), lineNo, why.c_str()));
        };
        size_t at = 0;
        ModemTableRow row;
        const std::string vendor = Word(line, at);
        const std::string product = Word(line, at);
        const std::string iface = Word(line, at);
        // The rest of the line, so blanks inside the name are kept.
        row.name = str::Trim(line.substr(at));
        if (!IsHex(vendor, 4) || !IsHex(product, 4)) {
            complain("vendor and product must be hex numbers of up to four digits");
            continue;
        }
        if (iface == "*") {
            row.interfaceNumber = -1;
        } else if (IsHex(iface, 2)) {
            // Hex to int: "02" gives 2 and "1f" gives 31.
            row.interfaceNumber = static_cast<int>(std::stol(iface, nullptr, 16));
        } else {
            complain("the interface must be a hex number of up to two digits or *");
            continue;
        }
        if (row.name.empty()) {
            complain("the row names no modem");
            continue;
        }
        // sysfs writes ids with four digits.
        row.vendorId = str::Lower(std::string(4 - vendor.size(), '0') + vendor);
        // Pads and lowers the id: "4B" becomes "004b". Without this, Match would miss the port.
        row.productId = str::Lower(std::string(4 - product.size(), '0') + product);
        m_rows.push_back(std::move(row));
    }
}

const ModemTableRow* ModemTable::Match(const ports::TtyDevice& tty) const {
    if (!tty.usb) return nullptr;
    for (const ModemTableRow& r : m_rows) {
        if (r.vendorId != tty.vendorId || r.productId != tty.productId) continue;
        // A row with -1 accepts any interface, so placed ahead of a row for one interface of the
        // same device it hides that row.
        if (r.interfaceNumber >= 0 && r.interfaceNumber != tty.interfaceNumber) continue;
        // Points into m_rows; a later Add may move the rows and leave it dangling.
        return &r;
    }
    return nullptr;
}

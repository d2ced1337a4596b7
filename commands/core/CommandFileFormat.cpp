/*
 * Turns single lines of the command files into marks and text, and turns labels and commands back
 * into lines. The parsers work by position: MarkAt tests the three characters at an offset, and
 * the text begins behind the marks that counted. The formatters write the marks in one fixed order
 * and keep a line feed from splitting a line. The two check functions reject edits that the
 * parsers could not read back as the same item.
 */
#include "commands/core/CommandFileFormat.h"

#include "platform/StrUtil.h"

namespace cmdfile {

std::string CustomFileName(int n) {
    return str::Format("ATCommands_Custom%d.txt", n);
}

std::string BackupFileName(int n, int k) {
    return str::Format("ATCommands_Custom%d_%d.txt", n, k);
}

bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string TrimLeadingWs(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsLineSpace(s[i]))
        ++i;
    return std::string(s.substr(i));
}

namespace {

// The mark that stands at `pos`: 'B', 'I', 'D' or 0.
char MarkAt(std::string_view s, size_t pos) {
    // The length test comes first, so callers may probe offsets past the end of a short line and
    // simply get 0.
    if (pos + 3 > s.size() || s[pos] != '<' || s[pos + 2] != '>') return 0;
    switch (s[pos + 1]) {
    case 'B':
    case 'b':
        return 'B';
    case 'I':
    case 'i':
        return 'I';
    case 'D':
    case 'd':
        return 'D';
    default:
        return 0;
    }
}

// Walks the run of marks from the front. In "<B><D>Net" the test for D passes the B at 0 and finds
// D at 3.
bool LineHasMark(const std::string& line, char x) {
    std::string t = TrimLeadingWs(line);
    char m0 = MarkAt(t, 0);
    if (m0 == x) return true;
    if (m0 == 0) return false;
    char m1 = MarkAt(t, 3);
    if (m1 == x) return true;
    // A repeated kind ends the run: in "<B><B><D>x" only the first mark counts and the rest is
    // label text.
    if (m1 == 0 || m1 == m0) return false;
    return MarkAt(t, 6) == x;
}

void EscapeLineFeeds(std::string& s) {
    str::Replace(s, "\n", "<LF>");
}

} // namespace

bool LineHasBoldMark(std::string line) {
    return LineHasMark(line, 'B');
}
bool LineHasDisabledMark(std::string line) {
    return LineHasMark(line, 'D');
}
bool LineHasItalicMark(std::string line) {
    return LineHasMark(line, 'I');
}

std::vector<std::string> SplitLines(std::string_view text, char delim) {
    std::vector<std::string> out;
    size_t start = 0;
    // Testing against the size leaves out a piece behind a final delimiter: "a,b," cut at commas
    // gives "a" and "b", while ",," gives two empty pieces.
    while (start < text.size()) {
        size_t end = text.find(delim, start);
        if (end == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            break;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

ParsedLine ParseCustomLine(std::string_view raw) {
    ParsedLine r;
    std::string line;
    line.reserve(raw.size());
    // CRs go wherever they stand, not just at the end, so a CR inside a label does not survive a
    // reload.
    for (char c : raw)
        if (c != '\r') line.push_back(c);
    size_t i = 0;
    while (i < line.size() && IsLineSpace(line[i]))
        ++i;
    if (i == line.size()) return r; // empty or white space only: no item
    std::string_view p(line);
    p.remove_prefix(i);

    if (p[0] == ';') {
        r.kind = LineKind::Command;
        char m1 = MarkAt(p, 1);
        // The second place counts only behind a first mark: a plain text whose
        // fourth to sixth characters look like a mark keeps them.
        char m2 = m1 != 0 ? MarkAt(p, 4) : 0;
        auto pair = [&](char a, char b) { return (m1 == a && m2 == b) || (m1 == b && m2 == a); };
        // Offset of the text: 1 behind the ";", 4 behind one mark, 7 behind two. ";<d><b>AT" is
        // bold and disabled, with "AT" taken from 7.
        size_t start = 1;
        if ((m1 == 'B' || m2 == 'B') && pair('B', 'D')) {
            r.bold = r.disabled = true;
            start = 7;
        } else if (m1 == 'B' || m2 == 'B') {
            r.bold = true;
            start = 4;
        } else if ((m1 == 'I' || m2 == 'I') && pair('I', 'D')) {
            r.italic = r.disabled = true;
            start = 7;
        } else if (m1 == 'I' || m2 == 'I') {
            r.italic = true;
            start = 4;
        } else if (m1 == 'D') {
            r.disabled = true;
            start = 4;
        }
        r.text = std::string(p.substr(start));
        return r;
    }

    r.kind = LineKind::Root;
    std::string t(p);
    r.bold = LineHasBoldMark(t);
    r.italic = LineHasItalicMark(t);
    r.disabled = LineHasDisabledMark(t);
    // The marks that counted stand without a gap at the front, so their number gives the length to
    // cut: "<B><D>Net" has two, and the label starts at 6.
    size_t skip = 3 * (size_t(r.bold) + size_t(r.italic) + size_t(r.disabled));
    r.text = t.substr(skip);
    return r;
}

BaseLine ParseBaseLine(std::string_view raw) {
    BaseLine r;
    std::string t = TrimLeadingWs(raw);
    size_t at = 0;
    if (str::StartsWith(t, ";;")) {
        r.level = 3;
        at = 2;
    } else if (str::StartsWith(t, ";")) {
        r.level = 2;
        at = 1;
    }
    char m = MarkAt(t, at);
    bool styled = false;
    if (m == 'B') {
        r.bold = styled = true;
    } else if (m == 'I' && r.level > 1) {
        // Italic needs level 2 or 3; a root that begins with "<I>" keeps those characters in its
        // text.
        r.italic = styled = true;
    }
    // The disabled mark is looked for behind a bold or italic one, or in its place. ";;<B><D>X"
    // has at = 2, finds D at 5 and takes the text from 8.
    size_t dpos = styled ? at + 3 : at;
    if (MarkAt(t, dpos) == 'D') r.disabled = true;
    size_t start = at + (styled ? 3 : 0) + (r.disabled ? 3 : 0);
    r.text = t.substr(start);
    return r;
}

std::string FormatRootLine(std::string_view label, bool bold, bool italic, bool disabled) {
    std::string s;
    s.reserve(label.size() + 9);
    if (bold) s += "<B>";
    if (italic) s += "<I>";
    if (disabled) s += "<D>";
    s += label;
    EscapeLineFeeds(s);
    return s;
}

std::string FormatCommandLine(std::string_view text, bool bold, bool italic, bool disabled) {
    std::string s = "\t;";
    s.reserve(text.size() + 11);
    if (disabled) s += "<d>";
    if (italic) s += "<i>";
    if (bold) s += "<b>";
    // CRs are dropped before line feeds are escaped, so a CR LF pair inside the text becomes a
    // single "<LF>".
    for (char c : text)
        if (c != '\r') s.push_back(c);
    EscapeLineFeeds(s);
    return s;
}

std::string NewRootLabel(int n, int slot) {
    // With slots 0 to 15 the number differs for each file and slot: file 1, slot 3 gives 16 + 3 =
    // 19, written as "13".
    return str::Format("new item %02X", (16 * n + slot) & 0xFF);
}

std::string FormatNewRootLine(int n, int slot) {
    return "<B>" + NewRootLabel(n, slot);
}

std::string DefaultCustomContent(int n) {
    return str::Format("<B>File %d Test 0\r\n", n) +
           "\t;<b>AT\r\n\t;<b>AT+CGMM\r\n\t;<b>AT+CGMR\r\n\t;<b>AT+COPS?\r\n";
}

std::string ReplaceControlTokens(std::string text) {
    // No token contains any of the bytes put in, so a later pass cannot match across a replacement
    // made earlier.
    for (const ControlToken& t : kControlTokens)
        str::Replace(text, t.token, t.bytes);
    return text;
}

namespace {
std::string CheckCommonText(std::string_view text) {
    // A NUL in the file would end what ParseCustomFile shows, hiding this item and those after it.
    if (text.find('\0') != std::string_view::npos) return "A label or command cannot hold a NUL byte.";
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return "A label or command cannot hold a line break; write <CR> or <LF> instead.";
    return {};
}
} // namespace

std::string CheckRootLabel(std::string_view label) {
    std::string r = CheckCommonText(label);
    if (!r.empty()) return r;
    // The reader strips leading white space before it classifies a line, so the check must look
    // behind it too: "  ;AT" would come back as a command.
    std::string t = TrimLeadingWs(label);
    if (t.empty()) return "A root label cannot be empty or made of blanks only.";
    if (t[0] == ';') return "A root label cannot begin with \";\": the file would read it back as a command.";
    return {};
}

std::string CheckCommandText(std::string_view text) {
    // An empty command passes, since the ";" in front still makes its line an item when read back.
    return CheckCommonText(text);
}

std::string UpperForSearch(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Lower and upper case lie 0x20 apart in both ranges, so 0xE4 becomes 0xC4. 0xF7 is the
        // division sign, not a letter; 0xDF and 0xFF have no capital in Latin-1 and stay. The
        // length never changes, so positions found in the result fit the original text.
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) ch = static_cast<char>(c - 0x20);
    }
    return out;
}

} // namespace cmdfile

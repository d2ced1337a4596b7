#include "commands/core/CommandFileModel.h"

#include <algorithm>
#include <cstdio>

namespace cmdfile {

CommandFileText DecodeCommandFile(std::string_view bytes) {
    CommandFileText out;
    const bool le = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xFE;
    const bool be = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                    static_cast<unsigned char>(bytes[1]) == 0xFF;
    if (le || be) {
        out.utf16 = true;
        if (bytes.size() % 2 != 0) {
            out.refused = "it begins as UTF-16 text, but ends in the middle of a character";
            return out;
        }
        out.text.reserve(bytes.size() / 2 - 1);
        size_t line = 1;
        for (size_t i = 2; i < bytes.size(); i += 2) {
            const unsigned a = static_cast<unsigned char>(bytes[i]);
            const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
            const unsigned unit = le ? (b << 8 | a) : (a << 8 | b);
            if (unit > 0xFF) {
                char code[32];
                std::snprintf(code, sizeof code, "U+%04X", unit);
                out.refused = "it is UTF-16 text, and line " + std::to_string(line) + " holds " +
                              (unit >= 0xD800 && unit <= 0xDFFF ? std::string("a character beyond U+FFFF")
                                                                : std::string("the character ") + code) +
                              ", which the tool's 8-bit (Latin-1) texts cannot hold";
                out.text.clear();
                return out;
            }
            if (unit == '\n') ++line;
            out.text += static_cast<char>(unit);
        }
    } else {
        out.text.assign(bytes);
    }
    const size_t nul = out.text.find('\0');
    if (nul != std::string::npos)
        out.nulLine = 1 + static_cast<size_t>(
                              std::count(out.text.begin(), out.text.begin() + static_cast<long>(nul), '\n'));
    return out;
}

CustomFileDoc ParseCustomFile(std::string_view bytes) {
    CustomFileDoc doc;
    // A NUL ends what is shown. Keep the whole line that holds it (and all
    // after it) as the tail, so the bytes come back exactly on save.
    size_t visibleEnd = bytes.size();
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) {
        size_t lf = nul == 0 ? std::string_view::npos : bytes.rfind('\n', nul - 1);
        visibleEnd = lf == std::string_view::npos ? 0 : lf + 1;
        doc.tailFromNul = true;
    }
    std::string_view visible = bytes.substr(0, visibleEnd);

    // A first quick pass sizes every list exactly: a file of many thousand
    // lines then costs no repeated growth of large vectors.
    std::vector<size_t> perRoot;
    {
        size_t leading = 0;
        for (size_t p = 0; p < visible.size();) {
            size_t lf = visible.find('\n', p);
            size_t end = lf == std::string_view::npos ? visible.size() : lf;
            size_t i = p;
            while (i < end && IsLineSpace(visible[i]))
                ++i;
            if (i < end) {
                if (visible[i] == ';')
                    ++(perRoot.empty() ? leading : perRoot.back());
                else if (perRoot.size() == size_t(kRootSlots))
                    break;
                else
                    perRoot.push_back(0);
            }
            p = end + 1;
        }
        doc.leading.reserve(leading);
        doc.roots.reserve(perRoot.size());
    }

    size_t pos = 0;
    while (pos < visible.size()) {
        size_t lf = visible.find('\n', pos);
        size_t next = lf == std::string_view::npos ? visible.size() : lf + 1;
        std::string_view piece =
            visible.substr(pos, (lf == std::string_view::npos ? visible.size() : lf) - pos);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (!piece.empty()) {
            ParsedLine pl = ParseCustomLine(piece);
            if (pl.kind == LineKind::Root) {
                if (doc.roots.size() == size_t(kRootSlots)) {
                    doc.tailFromRootLimit = true;
                    visibleEnd = pos;
                    break;
                }
                RootEntry r;
                if (doc.roots.size() < perRoot.size()) r.commands.reserve(perRoot[doc.roots.size()]);
                r.label = std::move(pl.text);
                r.bold = pl.bold;
                r.italic = pl.italic;
                r.disabled = pl.disabled;
                doc.roots.push_back(std::move(r));
            } else if (pl.kind == LineKind::Command) {
                CommandEntry c{std::move(pl.text), pl.bold, pl.italic, pl.disabled};
                if (doc.roots.empty())
                    doc.leading.push_back(std::move(c));
                else
                    doc.roots.back().commands.push_back(std::move(c));
            }
        }
        pos = next;
    }
    if (visibleEnd < bytes.size()) doc.keptTail = std::string(bytes.substr(visibleEnd));
    return doc;
}

std::string SerializeCustomFile(const CustomFileDoc& doc) {
    std::string out;
    size_t guess = doc.keptTail.size();
    for (const auto& r : doc.roots) {
        guess += r.label.size() + 11;
        for (const auto& c : r.commands)
            guess += c.text.size() + 11;
    }
    out.reserve(guess);
    auto command = [&out](const CommandEntry& c) {
        out += FormatCommandLine(c.text, c.bold, c.italic, c.disabled);
        out += "\r\n";
    };
    for (const auto& c : doc.leading)
        command(c);
    for (const auto& r : doc.roots) {
        out += FormatRootLine(r.label, r.bold, r.italic, r.disabled);
        out += "\r\n";
        for (const auto& c : r.commands)
            command(c);
    }
    out += doc.keptTail;
    return out;
}

std::vector<BaseLine> ParseBaseFile(std::string_view bytes) {
    std::vector<BaseLine> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t lf = bytes.find('\n', pos);
        size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string_view line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(ParseBaseLine(line));
        pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
    }
    return lines;
}

} // namespace cmdfile

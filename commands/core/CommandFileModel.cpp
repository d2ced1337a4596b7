/*
 * Converts whole command files between bytes and item lists. DecodeCommandFile comes first for
 * files in other encodings or with other line ends: it yields Latin-1 text, or a reason for
 * refusing the file, and NoRewriteReason names what speaks against writing such a file back.
 * ParseCustomFile splits text into roots and commands and keeps with each item the exact bytes it
 * came from. SerializeCustomFile reuses those bytes for items that still match them and formats
 * the others, so an unedited document comes back byte for byte. The base file has a simpler parser
 * that keeps no source bytes.
 */
#include "commands/core/CommandFileModel.h"

#include "platform/StrUtil.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace cmdfile {

namespace {

std::string CharacterBeyond(unsigned code) {
    char text[32];
    std::snprintf(text, sizeof text, "U+%04X", code);
    return text;
}

std::string BeyondLatin1(const char* encoding, size_t line, const std::string& what) {
    return std::string("it is ") + encoding + " text, and line " + std::to_string(line) + " holds " + what +
           ", which the tool's 8-bit (Latin-1) texts cannot hold";
}

void DecodeUtf16(std::string_view bytes, bool le, CommandFileText& out) {
    if (bytes.size() % 2 != 0) {
        out.refused = "it begins as UTF-16 text, but ends in the middle of a character";
        return;
    }
    // The caller has seen the two-byte mark, so the size is at least 2 and the subtraction cannot
    // wrap; the mark itself is not counted.
    out.text.reserve(bytes.size() / 2 - 1);
    size_t line = 1;
    for (size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
        // Little-endian "41 00" and big-endian "00 41" both give 0x0041.
        const unsigned unit = le ? (b << 8 | a) : (a << 8 | b);
        // Units up to 0xFF equal their Latin-1 byte and can be narrowed as they are. 0xD800 to
        // 0xDFFF are halves of surrogate pairs, which have no code of their own to show, so the
        // message describes them in words.
        if (unit > 0xFF) {
            out.refused = BeyondLatin1("UTF-16", line,
                                       unit >= 0xD800 && unit <= 0xDFFF ? std::string("a character beyond U+FFFF")
                                                                        : "the character " + CharacterBeyond(unit));
            out.text.clear();
            return;
        }
        if (unit == '\n') ++line;
        out.text += static_cast<char>(unit);
    }
}

void DecodeUtf8(std::string_view bytes, CommandFileText& out) {
    out.text.reserve(bytes.size() - 3);
    size_t line = 1;
    // The loop has no step of its own: NextUtf8 moves i past each character it reads. It starts at
    // 3, behind the byte-order mark.
    for (size_t i = 3; i < bytes.size();) {
        char32_t cp = 0;
        if (!str::NextUtf8(bytes, i, cp)) {
            out.refused = "it begins as UTF-8 text (with a byte-order mark), but line " + std::to_string(line) +
                          " holds bytes that are not UTF-8";
            // Text decoded so far is dropped, so a refused file never shows its first half.
            out.text.clear();
            return;
        }
        if (cp > 0xFF) {
            out.refused = BeyondLatin1("UTF-8", line, "the character " + CharacterBeyond(unsigned(cp)));
            out.text.clear();
            return;
        }
        if (cp == '\n') ++line;
        out.text += static_cast<char>(cp);
    }
}

} // namespace

CommandFileText DecodeCommandFile(std::string_view bytes) {
    CommandFileText out;
    auto startsWith = [bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < mark.size()) return false;
        size_t i = 0;
        // Bytes are compared as unsigned, because a plain char may be negative and would then
        // never equal 0xFF or 0xEF.
        for (unsigned char m : mark)
            if (static_cast<unsigned char>(bytes[i++]) != m) return false;
        return true;
    };
    if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF})) {
        out.encoding = "UTF-16";
        DecodeUtf16(bytes, static_cast<unsigned char>(bytes[0]) == 0xFF, out);
        if (!out.refused.empty()) return out;
    } else if (startsWith({0xEF, 0xBB, 0xBF})) {
        out.encoding = "UTF-8";
        DecodeUtf8(bytes, out);
        if (!out.refused.empty()) return out;
    } else {
        out.text.assign(bytes);
    }
    // CR counts as a line end only when the text has no line feed at all; a stray CR in an
    // ordinary file is left alone. This must run before the NUL search, whose line number is a
    // count of line feeds.
    if (out.text.find('\n') == std::string::npos && out.text.find('\r') != std::string::npos) {
        out.crLineEnds = true;
        std::replace(out.text.begin(), out.text.end(), '\r', '\n');
    }
    const size_t nul = out.text.find('\0');
    // Lines count from 1, which leaves 0 to mean that there is no NUL. With a NUL behind "a", LF,
    // "b", one line feed precedes it and the result is 2.
    if (nul != std::string::npos)
        out.nulLine = 1 + static_cast<size_t>(
                              std::count(out.text.begin(), out.text.begin() + static_cast<long>(nul), '\n'));
    return out;
}

std::string NoRewriteReason(const CommandFileText& decoded) {
    // The first reason that applies is the one given, so a UTF-16 file with a NUL is reported for
    // the NUL. An empty result means that none applies.
    if (decoded.nulLine != 0) return "holds a NUL byte on line " + std::to_string(decoded.nulLine);
    if (!decoded.encoding.empty()) return "is saved as " + decoded.encoding + " text";
    if (decoded.crLineEnds) return "ends its lines with a carriage return alone (CR, no line feed)";
    return {};
}

namespace {

// The item a source line still stands for: its line reads back as `kind`
// with these texts and marks.
bool SourceSays(const SourceLine& src, LineKind kind, const std::string& text, bool bold, bool italic,
                bool disabled) {
    if (!src.read) return false;
    // Parsing the stored line again takes the place of a "changed" flag: an edit that is later
    // undone matches once more, and the original bytes are written.
    const ParsedLine pl = ParseCustomLine(src.line);
    return pl.kind == kind && pl.text == text && pl.bold == bold && pl.italic == italic &&
           pl.disabled == disabled;
}

} // namespace

CustomFileDoc ParseCustomFile(std::string_view bytes) {
    CustomFileDoc doc;
    // A NUL ends what is shown. Keep the whole line that holds it (and all
    // after it) as the tail, so the bytes come back exactly on save.
    size_t visibleEnd = bytes.size();
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) {
        // Searches back from the NUL for the start of its line. In "A", CR, LF, ";B", NUL the NUL
        // is at 5 and the line feed at 2, so the visible part ends at 3. A NUL at 0 is handled
        // apart because nul - 1 would wrap.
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
            // Must sort lines the way ParseCustomLine does: blank, ";" or root. The counts are
            // used only to reserve memory, so a wrong one would cost speed, not items.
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
    size_t blankFrom = 0; // where the blank lines in front of the next item begin
    while (pos < visible.size()) {
        size_t lf = visible.find('\n', pos);
        size_t next = lf == std::string_view::npos ? visible.size() : lf + 1;
        std::string_view piece =
            visible.substr(pos, (lf == std::string_view::npos ? visible.size() : lf) - pos);
        std::string_view end = visible.substr(pos + piece.size(), next - pos - piece.size());
        // Just one CR belongs to the line end. A line ending in CR CR LF keeps the first CR in its
        // source line, so the bytes are still complete.
        if (!piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
            end = visible.substr(pos + piece.size(), next - pos - piece.size());
        }
        ParsedLine pl = ParseCustomLine(piece);
        // The 17th root starts the kept tail, along with everything after it. Blank lines in front
        // of it fall into `trailing`, because blankFrom still points at them.
        if (pl.kind == LineKind::Root && doc.roots.size() == size_t(kRootSlots)) {
            doc.tailFromRootLimit = true;
            visibleEnd = pos;
            break;
        }
        if (pl.kind != LineKind::Skip) {
            SourceLine src;
            src.read = true;
            src.before = std::string(visible.substr(blankFrom, pos - blankFrom));
            src.line = std::string(piece);
            src.end = std::string(end);
            // Moves on only for real items, so skipped lines pile up and go into `before` of the
            // next item.
            blankFrom = next;
            if (pl.kind == LineKind::Root) {
                RootEntry r;
                if (doc.roots.size() < perRoot.size()) r.commands.reserve(perRoot[doc.roots.size()]);
                r.label = std::move(pl.text);
                r.bold = pl.bold;
                r.italic = pl.italic;
                r.disabled = pl.disabled;
                r.source = std::move(src);
                doc.roots.push_back(std::move(r));
            } else {
                CommandEntry c{std::move(pl.text), pl.bold, pl.italic, pl.disabled, std::move(src)};
                // Commands above the first root have no parent and are kept in a list of their
                // own, which is written first again.
                if (doc.roots.empty())
                    doc.leading.push_back(std::move(c));
                else
                    doc.roots.back().commands.push_back(std::move(c));
            }
        }
        pos = next;
    }
    if (!doc.tailFromRootLimit) visibleEnd = visible.size();
    // Offsets into `visible` are valid in `bytes` too, since both begin at 0. Sources, trailing
    // and tail together cover the input without gap or overlap, which the unchanged write-back
    // depends on.
    doc.trailing = std::string(bytes.substr(blankFrom, visibleEnd - blankFrom));
    if (visibleEnd < bytes.size()) doc.keptTail = std::string(bytes.substr(visibleEnd));
    return doc;
}

std::string SerializeCustomFile(const CustomFileDoc& doc) {
    std::string out;
    size_t guess = doc.trailing.size() + doc.keptTail.size();
    for (const auto& r : doc.roots) {
        guess += r.label.size() + r.source.before.size() + 11;
        for (const auto& c : r.commands)
            guess += c.text.size() + c.source.before.size() + 11;
    }
    out.reserve(guess);
    // A line read last in its file without a line end gets one when more follows.
    auto lineStart = [&out] {
        if (!out.empty() && out.back() != '\n') out += "\r\n";
    };
    auto put = [&](const SourceLine& src, bool same, const std::string& formatted) {
        lineStart();
        // Blank lines in front of an item are written even when the item itself was edited.
        out += src.before;
        if (same) {
            out += src.line;
            out += src.end;
        } else {
            out += formatted;
            // An edited line keeps a lone LF if it had one; new items, and a last line that had no
            // end, get CR LF.
            out += src.end == "\n" ? "\n" : "\r\n";
        }
    };
    auto command = [&](const CommandEntry& c) {
        const bool same = SourceSays(c.source, LineKind::Command, c.text, c.bold, c.italic, c.disabled);
        put(c.source, same, same ? std::string() : FormatCommandLine(c.text, c.bold, c.italic, c.disabled));
    };
    for (const auto& c : doc.leading)
        command(c);
    for (const auto& r : doc.roots) {
        const bool same = SourceSays(r.source, LineKind::Root, r.label, r.bold, r.italic, r.disabled);
        put(r.source, same, same ? std::string() : FormatRootLine(r.label, r.bold, r.italic, r.disabled));
        for (const auto& c : r.commands)
            command(c);
    }
    // Nothing is added when no bytes follow, so a file whose last line has no end does not gain
    // one by being saved.
    if (!doc.trailing.empty() || !doc.keptTail.empty()) lineStart();
    out += doc.trailing;
    out += doc.keptTail;
    return out;
}

// Every line gives an entry, blank ones included: "A", an empty line and "B" give three, the
// second a root with empty text. A line feed at the very end adds none.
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

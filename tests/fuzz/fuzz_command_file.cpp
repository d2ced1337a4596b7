// Command files as read from the data folder: a custom file through its
// document and back, and the base file line by line.
//
// Input: the bytes of one file.
// Properties: a custom file's document writes the file back byte for byte,
// and that reads back to the same document; no text of the document can
// split or end a line; kept tails keep their bytes; every base-file line is
// one entry. The decoding of a file (UTF-16 or UTF-8 with its byte-order
// mark, or the bytes themselves) gives the file's own characters or refuses
// it whole, gives CR-only line ends as lines, and names the line of the
// first NUL byte.
#include "commands/core/CommandFileFormat.h"
#include "commands/core/CommandFileModel.h"
#include "platform/StrUtil.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

using namespace cmdfile;

namespace {

bool HoldsLineBreakOrNul(const std::string& s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

void CheckTexts(const CustomFileDoc& doc) {
    FUZZ_CHECK(doc.roots.size() <= size_t(kRootSlots));
    for (const auto& c : doc.leading)
        FUZZ_CHECK(!HoldsLineBreakOrNul(c.text));
    for (const auto& r : doc.roots) {
        FUZZ_CHECK(!HoldsLineBreakOrNul(r.label));
        for (const auto& c : r.commands)
            FUZZ_CHECK(!HoldsLineBreakOrNul(c.text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::Bytes(data, size);

    const CommandFileText decoded = DecodeCommandFile(bytes);
    const bool bom16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                             (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    const bool bom8 = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    FUZZ_CHECK((decoded.encoding == "UTF-16") == bom16);
    FUZZ_CHECK((decoded.encoding == "UTF-8") == bom8);
    if (!decoded.refused.empty()) {
        FUZZ_CHECK((bom16 || bom8) && decoded.text.empty());
    } else {
        // The characters before the line ends were made lines.
        std::string chars;
        if (bom16) {
            const bool le = bytes[0] == '\xFF';
            FUZZ_CHECK(bytes.size() % 2 == 0);
            for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
                FUZZ_CHECK(bytes[i + (le ? 1 : 0)] == '\0');
                chars += bytes[i + (le ? 0 : 1)];
            }
        } else if (bom8) {
            for (size_t i = 3; i < bytes.size();) {
                char32_t cp = 0;
                FUZZ_CHECK(str::NextUtf8(bytes, i, cp) && cp <= 0xFF);
                chars += static_cast<char>(cp);
            }
        } else {
            chars.assign(bytes);
        }
        const bool crOnly = chars.find('\n') == std::string::npos && chars.find('\r') != std::string::npos;
        FUZZ_CHECK(decoded.crLineEnds == crOnly);
        if (crOnly) std::replace(chars.begin(), chars.end(), '\r', '\n');
        FUZZ_CHECK(decoded.text == chars);
    }
    const size_t nul = decoded.text.find('\0');
    FUZZ_CHECK(decoded.nulLine ==
               (nul == std::string::npos
                    ? 0
                    : 1 + static_cast<size_t>(std::count(
                              decoded.text.begin(), decoded.text.begin() + static_cast<long>(nul), '\n'))));

    const CustomFileDoc doc = ParseCustomFile(bytes);
    CheckTexts(doc);
    // The kept tail is the input's own end, byte for byte.
    FUZZ_CHECK(bytes.size() >= doc.keptTail.size());
    FUZZ_CHECK(bytes.substr(bytes.size() - doc.keptTail.size()) == doc.keptTail);
    FUZZ_CHECK(doc.keptTail.empty() || doc.tailFromNul || doc.tailFromRootLimit);
    if (doc.tailFromNul) FUZZ_CHECK(doc.keptTail.find('\0') != std::string::npos);

    // Unchanged, the document is the file, byte for byte.
    const std::string written = SerializeCustomFile(doc);
    FUZZ_CHECK(written == bytes);
    const CustomFileDoc again = ParseCustomFile(written);
    FUZZ_CHECK(again == doc);
    // Written in the written shape (no line read from a file), it reads back
    // the same.
    CustomFileDoc made = doc;
    auto forget = [](auto& entry) { entry.source = SourceLine{}; };
    for (auto& c : made.leading)
        forget(c);
    for (auto& r : made.roots) {
        forget(r);
        for (auto& c : r.commands)
            forget(c);
    }
    const std::string shaped = SerializeCustomFile(made);
    FUZZ_CHECK(ParseCustomFile(shaped) == doc || doc.tailFromNul || doc.tailFromRootLimit);

    // Base file: one entry per line; a last line without its end counts.
    const std::vector<BaseLine> base = ParseBaseFile(bytes);
    const size_t lineFeeds = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    const size_t expected = lineFeeds + (bytes.empty() || bytes.back() == '\n' ? 0 : 1);
    FUZZ_CHECK(base.size() == expected);
    for (const BaseLine& l : base) {
        FUZZ_CHECK(l.level >= 1 && l.level <= 3);
        FUZZ_CHECK(l.text.find('\n') == std::string::npos);
    }

    // The checks an edited text passes before it is stored.
    const std::string text(bytes);
    if (CheckRootLabel(text).empty()) {
        // An accepted label reads back as a root with that label.
        ParsedLine pl = ParseCustomLine(FormatRootLine(text, false, false, false));
        FUZZ_CHECK(pl.kind == LineKind::Root);
    }
    if (CheckCommandText(text).empty()) {
        ParsedLine pl = ParseCustomLine(FormatCommandLine(text, false, false, false));
        FUZZ_CHECK(pl.kind == LineKind::Command);
        // A text that itself begins like a mark ("<b>...") is read as marked:
        // the file format has no escape for it.
        const bool markLike = text.size() >= 3 && text[0] == '<' && text[2] == '>';
        if (!markLike) FUZZ_CHECK(pl.text == text);
    }
    FUZZ_CHECK(UpperForSearch(text).size() == text.size());
    return 0;
}

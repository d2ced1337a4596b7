// A custom command file as a document, and the base file as a list of lines.
//
// Parsing follows what the tree shows: at most 16 roots per custom file, and
// the text ends at a NUL byte. What is not shown is not dropped: the bytes from
// the 17th root line on (or from the start of the line that holds a NUL) are
// kept verbatim in `keptTail` and written back after the roots, so a save
// never loses lines that the tree could not show. Every item keeps the line
// it was read from (SourceLine): a document written without a change is the
// file it was read from, byte for byte.
#pragma once

#include "commands/core/CommandFileFormat.h"

#include <string>
#include <string_view>
#include <vector>

namespace cmdfile {

// Equal entries hold the same texts and marks; where they were read from
// does not count.
struct CommandEntry {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool disabled = false;
    SourceLine source = {};
    bool operator==(const CommandEntry& o) const {
        return text == o.text && bold == o.bold && italic == o.italic && disabled == o.disabled;
    }
};

struct RootEntry {
    std::string label;
    bool bold = false;
    bool italic = false;
    bool disabled = false;
    std::vector<CommandEntry> commands;
    SourceLine source = {};
    bool operator==(const RootEntry& o) const {
        return label == o.label && bold == o.bold && italic == o.italic && disabled == o.disabled &&
               commands == o.commands;
    }
};

struct CustomFileDoc {
    // Commands in front of the file's first root. They are shown under the
    // root loaded just before (another file's) and written back here.
    std::vector<CommandEntry> leading;
    std::vector<RootEntry> roots; // at most kRootSlots
    // Blank lines after the last item (in front of the kept tail).
    std::string trailing;
    // Bytes not loaded, kept as they are and appended after the roots.
    std::string keptTail;
    bool tailFromRootLimit = false; // more than 16 roots
    bool tailFromNul = false;       // a NUL byte
    bool operator==(const CustomFileDoc&) const = default;
};

// A command file's bytes as the tool's 8-bit text. A file that begins with a
// byte-order mark is read in the encoding it names: UTF-16 (FF FE
// little-endian, FE FF big-endian) or UTF-8 (EF BB BF). Each character up to
// U+00FF becomes its Latin-1 byte and the mark is dropped; a character beyond
// that, or bytes that are not of the encoding, refuse the file (`refused`
// says why, naming the line). Any other file is its bytes.
// A text whose lines end with CR alone (no LF anywhere, a CR somewhere) is
// given with LF line ends, so that it reads as its lines.
struct CommandFileText {
    std::string text;
    std::string encoding; // "UTF-16" or "UTF-8" for a file read through its byte-order mark, else ""
    bool crLineEnds = false;
    std::string refused; // not empty: the file cannot be used; `text` is empty
    size_t nulLine = 0;  // the first line (from 1) of `text` that holds a NUL byte; 0: none
};
CommandFileText DecodeCommandFile(std::string_view bytes);

// Why the tree does not rewrite a file read as `decoded`, for a message
// ("is saved as UTF-16 text", "holds a NUL byte on line 3"); "" when it may.
std::string NoRewriteReason(const CommandFileText& decoded);

CustomFileDoc ParseCustomFile(std::string_view bytes);
// The document's lines in order, then the trailing blank lines and the kept
// tail. An item whose source line still reads as that item is written as it
// was read (with the blank lines in front of it); any other item in the
// written shape, ended by CR LF (or by its source line's own line end).
std::string SerializeCustomFile(const CustomFileDoc& doc);

// Base file lines, split at LF with one trailing CR removed (CR LF and a lone
// LF both end a line; a last line without a line end counts).
std::vector<BaseLine> ParseBaseFile(std::string_view bytes);

} // namespace cmdfile

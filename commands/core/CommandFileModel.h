// A custom command file as a document, and the base file as a list of lines.
//
// Parsing follows what the tree shows: at most 16 roots per custom file, and
// the text ends at a NUL byte. What is not shown is not dropped: the bytes from
// the 17th root line on (or from the start of the line that holds a NUL) are
// kept verbatim in `keptTail` and written back after the roots, so a save
// never loses lines that the tree could not show.
#pragma once

#include "commands/core/CommandFileFormat.h"

#include <string>
#include <string_view>
#include <vector>

namespace cmdfile {

struct CommandEntry {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool disabled = false;
    bool operator==(const CommandEntry&) const = default;
};

struct RootEntry {
    std::string label;
    bool bold = false;
    bool italic = false;
    bool disabled = false;
    std::vector<CommandEntry> commands;
    bool operator==(const RootEntry&) const = default;
};

struct CustomFileDoc {
    // Commands in front of the file's first root. They are shown under the
    // root loaded just before (another file's) and written back here.
    std::vector<CommandEntry> leading;
    std::vector<RootEntry> roots; // at most kRootSlots
    // Bytes not loaded, kept as they are and appended after the roots.
    std::string keptTail;
    bool tailFromRootLimit = false; // more than 16 roots
    bool tailFromNul = false;       // a NUL byte
    bool operator==(const CustomFileDoc&) const = default;
};

// A command file's bytes as the tool's 8-bit text. A file that begins with a
// UTF-16 byte-order mark (FF FE: little-endian, FE FF: big-endian) is read
// as UTF-16: each character up to U+00FF becomes its Latin-1 byte, the mark
// is dropped. A UTF-16 file with a character beyond that, a surrogate pair or
// an odd number of bytes is refused (`refused` says why, naming the line).
// Any other file is its bytes.
struct CommandFileText {
    std::string text;
    bool utf16 = false;
    std::string refused; // not empty: the file cannot be used; `text` is empty
    size_t nulLine = 0;  // the first line (from 1) of `text` that holds a NUL byte; 0: none
};
CommandFileText DecodeCommandFile(std::string_view bytes);

CustomFileDoc ParseCustomFile(std::string_view bytes);
// Lines in the written shape, each ended by CR LF, then the kept tail.
std::string SerializeCustomFile(const CustomFileDoc& doc);

// Base file lines, split at LF with one trailing CR removed (CR LF and a lone
// LF both end a line; a last line without a line end counts).
std::vector<BaseLine> ParseBaseFile(std::string_view bytes);

} // namespace cmdfile

// Line grammar of the command files.
//
// The command tree is stored in plain 8-bit text files in the data folder:
// one read-only base file and three custom files that the program rewrites.
// Every line ends with CR LF. A line is a root (a group label) or, after a
// ";", a command under the latest root; the base file has a third level
// (";;"). Three marks of three characters may stand in front of a text:
// "<B>" bold, "<I>" italic, "<D>" disabled, each also in lower case.
//
// Reading and writing are not symmetric: the reader accepts marks in several
// places and orders, the writer writes one canonical shape (roots with
// upper-case marks B, I, D; commands as TAB ";" with lower-case marks d, i, b)
// for the lines it makes: new items, and items whose text or marks changed.
// A line read from a file that still says what its item holds is written back
// as it was read (see SourceLine), so a save changes only the lines of what
// was edited.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmdfile {

inline constexpr int kCustomFiles = 3;
inline constexpr int kRootSlots = 16;

inline constexpr const char* kBaseFileName = "ATCommands_Base.txt";
inline constexpr const char* kLegacyCustomFileName = "ATCommands_Custom.txt";
// "ATCommands_Custom0.txt" .. "ATCommands_Custom2.txt".
std::string CustomFileName(int n);
// "ATCommands_CustomN_K.txt", the K-th backup of custom file N.
std::string BackupFileName(int n, int k);

// Text colours of the tree, as 0x00BBGGRR values.
inline constexpr unsigned kColorCustom[kCustomFiles] = {0x800000u, 0xC00080u, 0xC04000u};
inline constexpr unsigned kColorBase = 0x000000u;
inline constexpr unsigned kColorDisabled = 0xC0C0C0u;

// White space stripped in front of a line before it is classified:
// blank, tab, CR, LF, vertical tab, form feed.
bool IsLineSpace(char c);
std::string TrimLeadingWs(std::string_view s);

// Mark tests on a root line (leading white space is ignored). A mark counts
// when it stands first; second, behind a mark of one of the two other kinds;
// or third, behind the two other kinds in either order.
bool LineHasBoldMark(std::string line);
bool LineHasDisabledMark(std::string line);
bool LineHasItalicMark(std::string line);

// The text cut at every `delim`; no piece after a final delimiter, none for "".
std::vector<std::string> SplitLines(std::string_view text, char delim);

enum class LineKind { Skip, Root, Command };

// Where an item came from in its file, byte for byte: the blank lines in
// front of it (white space only: the reader gives them no item), its line,
// and that line's end. An item made in the tree has none (`read` false).
struct SourceLine {
    bool read = false;
    std::string before; // whole lines, each with its line end
    std::string line;   // without its line end
    std::string end;    // "\r\n", "\n", or "" for a last line without one
    bool operator==(const SourceLine&) const = default;
};

struct ParsedLine {
    LineKind kind = LineKind::Skip;
    bool bold = false;
    bool italic = false;
    bool disabled = false;
    std::string text; // root label or command text, marks removed
};

// One line of a custom file, without its line end. Every CR is removed and
// leading white space stripped; an empty or white-space-only line is Skip.
ParsedLine ParseCustomLine(std::string_view line);

struct BaseLine {
    int level = 1; // 1 root, 2 ";" item, 3 ";;" item
    bool bold = false;
    bool italic = false;
    bool disabled = false;
    std::string text;
};

// One line of the base file (without its line end). An empty line is a root
// with empty text.
BaseLine ParseBaseLine(std::string_view line);

// Lines as written, without the line end. A line feed inside a label or text
// is written as "<LF>" so that it cannot split the line; a command line loses
// every CR, a root label keeps its CRs (they are dropped again when read).
std::string FormatRootLine(std::string_view label, bool bold, bool italic, bool disabled);
std::string FormatCommandLine(std::string_view text, bool bold, bool italic, bool disabled);
// "<B>new item XX", XX = 16 * n + slot in upper-case hex.
std::string FormatNewRootLine(int n, int slot);
// The label a new root gets ("new item XX").
std::string NewRootLabel(int n, int slot);

// Contents of custom file n when it is created: five lines, 70 bytes.
std::string DefaultCustomContent(int n);

// "<CTRL-Z>", "<ESC>", "<CR>", "<LF>", then their lower-case forms, become
// the bytes 0x1A, 0x1B, CR and LF; mixed-case forms stay. Used for tree and
// sequencer items that carry the tokens, both for the input line and when
// they are sent.
std::string ReplaceControlTokens(std::string text);
// The control tokens and the bytes they stand for, in the order
// ReplaceControlTokens replaces them.
struct ControlToken {
    std::string_view token;
    std::string_view bytes;
};
inline constexpr ControlToken kControlTokens[] = {{"<CTRL-Z>", "\x1A"}, {"<ESC>", "\x1B"},    {"<CR>", "\r"},
                                                  {"<LF>", "\n"},       {"<ctrl-z>", "\x1A"}, {"<esc>", "\x1B"},
                                                  {"<cr>", "\r"},       {"<lf>", "\n"}};

// Checks of an edited text before it is stored. Empty result = accepted;
// otherwise the reason, for a message box.
std::string CheckRootLabel(std::string_view label);
std::string CheckCommandText(std::string_view text);

// Upper case for search: ASCII and the Latin-1 letters.
std::string UpperForSearch(std::string_view s);

} // namespace cmdfile

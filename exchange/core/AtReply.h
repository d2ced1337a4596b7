// How a module's reply is read: which lines are final result codes, where a
// reply ends, and the echo of the command in front of it.
//
// A final result code is a whole line: "OK", "ERROR", "+CME ERROR: n",
// "+CMS ERROR: n" (and "0", "4" from a module in numeric mode). The same
// letters inside a line (a contact named "OK", an echoed command, a URC)
// never end a reply. Lines end at CR or LF; the functions take the reply
// exactly as read (8-bit bytes), never throw, and never read past the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace atreply {

// The final result codes that end a reply.
enum class ResultCodes {
    Verbose, // "OK", "ERROR", "+CME ERROR: n", "+CMS ERROR: n"
    Numeric, // "0", "4" and the two error forms
    Either,  // both, while the module's reply mode is not known
};

// True when `line` (without its line end) is a final result code.
bool IsFinalResultLine(std::string_view line, ResultCodes codes);
// True when `line` is a final result code that reports a failure: "ERROR",
// "4", "+CME ERROR..." or "+CMS ERROR...".
bool IsErrorResultLine(std::string_view line, ResultCodes codes);
// The number n of "+CME ERROR: n" or "+CMS ERROR: n"; -1 for any other line
// (also for a module that words its errors instead of numbering them).
int ErrorCode(std::string_view line);

enum class ReplyEnd {
    Open,            // no final result line yet
    Final,           // a final result line and its line end arrived
    FinalAwaitingLf, // a verbose final line whose CR came but not yet its LF
};

// The first final result line found from `from` on (which must be the start
// of a line). A line counts once its CR (or LF) has arrived; a verbose final
// line is complete with its CR LF (or when other bytes follow its CR), a
// numeric one with its CR. With `errorsOnly`, lines that report success are
// passed over (a wait for a text of its own that an "OK" must not end).
struct FinalLine {
    ReplyEnd state = ReplyEnd::Open;
    std::size_t begin = std::string_view::npos; // first byte of the line
    std::size_t end = std::string_view::npos;   // one past its line end (state Final)
    bool error = false;                         // the line reports a failure
};
FinalLine FindFinalLine(std::string_view text, std::size_t from, ResultCodes codes, bool errorsOnly = false);
// Where a reply stands (FindFinalLine from its start).
ReplyEnd ReplyEndState(std::string_view reply, ResultCodes codes);

// The bytes without NULs (a module may send some before a reply).
std::string WithoutNuls(std::string_view raw);
// A reply as the parsers take it: NUL bytes dropped, and when the echoed
// `command` occurs in it, whatever came before the echo too (a late byte of
// an earlier answer, an unsolicited line), so that the reply-line offsets
// hold.
std::string ReplyForParsing(std::string_view raw, std::string_view command);
// The number of bytes at the end of `text` that are the beginning of
// `command`: an echo that is still arriving (0 when none).
std::size_t PendingEchoLength(std::string_view text, std::string_view command);

} // namespace atreply

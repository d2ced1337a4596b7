// How a module's reply is read: which lines are final result codes, where a
// reply ends, and the echo of the command in front of it.
//
// A final result code is a whole line, one of the table kFinalResults below:
// "OK", "ERROR", "+CME ERROR: n", "+CMS ERROR: n" end every reply; the words
// of a call's progress ("CONNECT", "NO CARRIER", "BUSY", "NO ANSWER",
// "NO DIALTONE") end only the reply of a command that can draw them (a
// dial, an answer, a return to the data state: see DrawsCallProgress).
// Elsewhere they are the module's own lines (a call that ended meanwhile).
// A module in numeric mode gives the same codes as digits ("0", "4", "3"...).
// The same letters inside a line (a contact named "OK", an echoed command, a
// URC) never end a reply. Lines end at CR or LF; the functions take the reply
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

// What a final result code says.
enum class FinalKind {
    None,       // no final result (the reply did not end on one)
    Ok,         // "OK" (0)
    Connect,    // "CONNECT", "CONNECT <text>" (1): a dial reached its data state
    NoCarrier,  // "NO CARRIER" (3)
    Error,      // "ERROR" (4)
    NoDialTone, // "NO DIALTONE" (6)
    Busy,       // "BUSY" (7)
    NoAnswer,   // "NO ANSWER" (8)
    CmeError,   // "+CME ERROR: n" (no numeric form)
    CmsError,   // "+CMS ERROR: n" (no numeric form)
};

// One final result code. "RING" (2) is no final result: the module sends it
// on its own.
struct FinalResult {
    std::string_view verbose; // the word
    char numeric;             // its digit in numeric mode ('\0': none)
    FinalKind kind;
    bool failure;      // the command failed: a WAIT or IF takes its error branch
    bool callProgress; // ends only the reply of a command that can draw it
    bool withText;     // the word may be followed by text ("CONNECT 9600", "+CME ERROR: 10")
};
inline constexpr FinalResult kFinalResults[] = {
    {"OK", '0', FinalKind::Ok, false, false, false},
    {"CONNECT", '1', FinalKind::Connect, false, true, true},
    {"NO CARRIER", '3', FinalKind::NoCarrier, true, true, false},
    {"ERROR", '4', FinalKind::Error, true, false, false},
    {"NO DIALTONE", '6', FinalKind::NoDialTone, true, true, false},
    {"BUSY", '7', FinalKind::Busy, true, true, false},
    {"NO ANSWER", '8', FinalKind::NoAnswer, true, true, false},
    {"+CME ERROR", '\0', FinalKind::CmeError, true, false, true},
    {"+CMS ERROR", '\0', FinalKind::CmsError, true, false, true},
};

// The entry `line` (without its line end) is, in the reply mode `codes`;
// null when it is none. Call-progress words count only with `callProgress`.
const FinalResult* FindFinalResult(std::string_view line, ResultCodes codes, bool callProgress = false);
// True when `line` is a final result code in its numeric form (one digit).
bool IsNumericResultLine(std::string_view line);
// A final result line as a message quotes it: without its line end, and a
// numeric code with its word ("4 (ERROR)", "0 (OK)"); any other line as it is.
std::string NamedResult(std::string_view line);
// True when `line` is a final result code in its verbose form.
bool IsVerboseResultLine(std::string_view line);

// True when `line` (without its line end) is a final result code.
bool IsFinalResultLine(std::string_view line, ResultCodes codes, bool callProgress = false);
// True when `command` (as written, its CR included or not) can be answered
// with a call's progress: a dial ("ATD..."), an answer ("ATA") or a return
// to the data state ("ATO"), also behind other basic commands ("ATE1D123;").
bool DrawsCallProgress(std::string_view command);
// True when `command` may switch the module's result codes between words
// and digits: "ATV0", "ATV1", "ATZ", "AT&F" (also among other basic
// commands, "ATE1V0").
bool MaySwitchResultForm(std::string_view command);
// What a command, once answered with success, switched among the basic
// settings that decide how its replies read: the echo ("E0", "E1"), the
// form of the result codes ("V0": digits, "V1": words), or all of them back
// to a stored profile ("Z", "&F": not known any more).
struct BasicSwitches {
    int echo = -1;    // 1 on, 0 off, -1 not switched
    int numeric = -1; // 1 digits, 0 words, -1 not switched
    bool reset = false;
};
BasicSwitches SwitchesOf(std::string_view command);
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
    FinalKind kind = FinalKind::None;
};
// With `callProgress` the words of a call's progress end the reply too.
FinalLine FindFinalLine(std::string_view text, std::size_t from, ResultCodes codes, bool errorsOnly = false,
                        bool callProgress = false);

// The bytes without NULs (a module may send some before a reply).
std::string WithoutNuls(std::string_view raw);
// A reply as the parsers take it: NUL bytes dropped, and when the echoed
// `command` occurs in it, whatever came before the echo too (a late byte of
// an earlier answer, an unsolicited line), so that the reply-line offsets
// hold.
std::string ReplyForParsing(std::string_view raw, std::string_view command);

// --- input after a prompt (the text of AT+CMGS) --------------------------------

// The bytes that end an input: Ctrl-Z sends it, ESC drops it.
inline constexpr char kInputSend = 0x1A;
inline constexpr char kInputCancel = 0x1B;

// How far the module's echo of an input `body` (its Ctrl-Z or ESC last)
// reaches in `text`, looked for from `from` (right after the prompt's ">").
// The echo, when the module gives one, comes first and byte for byte, with
// these liberties: the prompt's blank may come before it, a CR of the body
// may come back with an LF and a new prompt, an LF as CR LF, and the closing
// Ctrl-Z or ESC may not come back at all. An echo that breaks off before the
// body's end is taken for none (the module does not echo; what came is its
// answer). Nothing of the body's echo may end the reply: a text "OK" or
// "ERROR" is the message, not the module's answer.
struct BodyEcho {
    std::size_t end = 0;  // the reply proper begins here
    bool pending = false; // what came so far is all echo: judge nothing past `end` yet
};
BodyEcho MatchBodyEcho(std::string_view text, std::size_t from, std::string_view body);

} // namespace atreply

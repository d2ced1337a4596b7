// Recognition of the "ZQ##" script directives.
//
// A line (already trimmed on the left) is a directive line when it begins
// with "ZQ##". A keyword matches when the line begins with exactly the
// keyword's bytes (case-sensitive); what follows it is the argument text.
// The keywords are compared in a fixed order and the first one that matches
// wins. "ZQ##RECONNECT_AT" is the only keyword that is a prefix of other
// literals: its sixteen speed forms are compared once the line has matched
// it. A directive that takes no words (DirectiveTakesWords) has nothing
// after its literal but blanks (and a period suffix); the interpreter refuses
// a line that goes on.
//
// Qt-free; the interpreter (DirectiveEngine) and the tests use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Window command ids the interpreter dispatches. Handlers of the terminal
// run them later, in posting order, on the GUI thread.
namespace cmdid {
inline constexpr int ID_DIRECTIVE_IF = 32851;
inline constexpr int ID_SCRIPT_RECONNECT = 32852;
inline constexpr int ID_DIRECTIVE_WAIT_FOR_OK = 32853;
inline constexpr int ID_DIRECTIVE_ACTIVE_STOPWATCH = 32854;
inline constexpr int ID_DIRECTIVE_DEACTIVE_STOPWATCH = 32855;
inline constexpr int ID_DIRECTIVE_STOPWATCH_WAIT_OK = 32856;
inline constexpr int ID_DIRECTIVE_STOPWATCH_WAIT_STRING = 32859;
inline constexpr int ID_DIRECTIVE_WAIT_FOR_URC = 32864;
inline constexpr int ID_DIRECTIVE_STOPWAITING_FOR_URC = 32866;
inline constexpr int ID_DIRECTIVE_LIST_WAITED_URC = 32867;
inline constexpr int ID_DIRECTIVE_WAIT_FOR_STRING = 32878;
inline constexpr int ID_SCRIPT_CONNECT = 32882;
inline constexpr int ID_SEQ_EXECUTE_ITEM = 32883;
inline constexpr int ID_DIRECTIVE_WAIT_COUNT_FOR_URC = 32885;
inline constexpr int ID_DIRECTIVE_ZEROCOUNTER_FOR_URC = 32886;
} // namespace cmdid

enum class DirectiveId {
    None,
    Sleep1000,
    Sleep3000,
    SleepAndRunSeq,
    Connect,
    ModuleNotConnected,
    ReconnectAt,
    ChangeCom,
    StartLogging,
    StopLogging,
    TextVsHex,
    InputHex,
    ShowDialogsAt,
    HideDialogsAt,
    ShowAlwaysCustomDlg,
    DontShowAlwaysCustomDlg,
    HexView,
    TimeStamp,
    LocalEcho,
    LocalEchoTimeStamp,
    DtrLowDtrHigh,
    BndGetLteBands,
    BndSetLteBands,
    Iif,
    If,
    WaitForOk,
    Wait4Ok,
    StopwatchWaitOk,
    StopwatchWaitString,
    WaitCountForUrc,
    WaitForUrc,
    WaitCount4Urc,
    Wait4Urc,
    WaitForString,
    Wait4String,
    StopWaitingForUrc,
    ZeroCounterForUrc,
    ListWaitedUrc,
    RestartGirl,
    RestartBoy,
    RestartZovra,
    RunZovra,
    ListIterationVariables,
    SetIterationVariable,
    ClearIterationVariables,
    Iterate,
    DoIter,
    SetMyT,
    ShowMyT,
    DoLoop,
    EndLoop,
    RunSeq,
    BlindRunSeq,
    Comment,
    ActiveStopwatch,
    DeactiveStopwatch,
    ClearOutputScreen,
};

// One keyword literal of the table, in comparison order.
struct DirectiveKeyword {
    const char* text; // the literal, e.g. "ZQ##SLEEP_1000" or "ZQ##HEX_VIEW YES"
    DirectiveId id;
    int value; // YES/1 forms: 1, NO/0 forms: 0; -1 elsewhere
};

// The 87 literals compared after the "ZQ##" test, in their fixed order
// (index 0 is literal number 1).
const std::vector<DirectiveKeyword>& DirectiveKeywords();

// The keyword of a directive (the first literal of its family, without a
// YES/NO or speed form): "ZQ##RECONNECT_AT", "ZQ##HEX_VIEW", ...
std::string DirectiveName(DirectiveId id);

struct DirectiveMatch {
    DirectiveId id = DirectiveId::None;
    int number = 0;     // 1-based position of the matched literal in the table
    int value = -1;     // 1 / 0 for the YES/NO families, -1 otherwise
    std::string speed;  // "ZQ##RECONNECT_AT": the listed speed matched, or ""
    long argOffset = 0; // arguments are the text after this many bytes
    long literalEnd = 0; // the matched literal (with its YES/NO or speed form) ends here
    bool IsDirective() const { return id != DirectiveId::None; }
};

// Recognises the directive a left-trimmed line begins with. A line that does
// not begin with "ZQ##", or whose keyword no directive has, gives id None.
DirectiveMatch RecognizeDirective(std::string_view line);

// False for the directives that take nothing after their literal: the
// sleeps, the switches and their YES/NO forms, a listed speed of
// "ZQ##RECONNECT_AT", the multi-row forms (their fields are tree rows), and
// the others whose table entry has no arguments.
bool DirectiveTakesWords(const DirectiveMatch& m);

// The text after the first `offset` bytes (clamped: "" when the line is shorter).
std::string DirectiveArgs(std::string_view line, long offset);

// Splits "~"-separated directive fields: a run of "~" counts as one separator
// (so an empty field is written as two double quotes), each field is trimmed
// of blanks and an enclosing pair of double quotes is removed.
std::vector<std::string> SplitDirectiveFields(std::string_view text);

// The root name a run directive names: the text after `offset` bytes split at
// commas (runs count as one), the first or the second name, trimmed of blanks
// and then of double quotes. With `wholeRest` the whole text after the offset
// is the name. Missing names give "".
std::string DirectiveRootName(std::string_view line, long offset, bool second, bool wholeRest);

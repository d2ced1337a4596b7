// Send/Execute: the one road by which a line reaches the module.
//
// SendExecutePlanner turns the state of the terminal at the moment the
// engineer (or the tree, the sequencer, a follow-up) runs a line into a plan:
// the log record, the local and hex echoes, the bytes to write and what
// happens to the input line. Directive lines go through the interpreter on
// the way. The terminal window applies the plan; nothing here touches a
// widget or the channel.
#pragma once

#include "platform/SecretPin.h"
#include "terminal/core/DirectiveEngine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sendexec {

// The hex input and the line may hold a PIN, PUK or password (as pairs or
// as bytes): the helpers below that take them fill a secret::Text, or give a
// part of their input, never a plain string.

// Hex text of the hex input to bytes: the whole of ::HexTextToBytes (pairs
// of hex digits at every third place), without a size limit, into `out`.
// False (and `out` empty) when a pair is incomplete or holds a character
// that is not a hex digit.
bool HexTextToBytes(std::string_view text, secret::Text& out);

// Each byte as two lower-case hex digits and a blank ("41 54 ").
secret::Text BytesToHexText(std::string_view bytes);

// The reverse of cmdfile::ReplaceControlTokens, for storing an input line
// with control bytes as a tree item.
std::string ControlBytesToTokens(std::string_view text);

// Placeholder replacement: every "<APN>" / "<MyNum>" (case-sensitive) when
// the option is on and the setting is not empty. Returns true when the line
// changed.
bool ReplacePlaceholders(secret::Text& line, bool autoApn, const std::string& apn, bool autoMyNum,
                         const std::string& myNum);

// A line copied from the Text view may begin with the time-stamp column
// ("hh:mm:ss.mmm- " or 14 blanks). Returns true, and removes the column,
// when it does.
bool StripTimeStampColumn(secret::Text& line);

// Period suffix of a command or root text: "[myT]", or "[" with 2 to 6
// characters and "ms]" whose leading number is not 0.
struct PeriodSuffix {
    enum Kind { None, MyT, Ms } kind = None;
    int ms = 0;      // the number of an "ms]" suffix
    long start = -1; // position of the "["
};
PeriodSuffix FindPeriodSuffix(std::string_view text);

// Removes a period suffix together with the blanks before it (at most five
// before "[myT]", one before "ms]"); the command's own characters are never
// cut ("AT+CSQ [myT]" gives "AT+CSQ"). Send/Execute and the sequencer both
// use it.
std::string RemovePeriodSuffix(std::string_view text);
// The same as the part of `text` that is left (no copy: the text may hold a
// PIN, PUK or password).
std::string_view WithoutPeriodSuffix(std::string_view text);

// Every character shown as an asterisk (line ends are kept).
std::string MaskSecret(std::string_view text);

// A hex text ("41 54 2b ...", a pair at every third place) with the pairs of
// the bytes that ident::MaskPinCommands would mask shown as "**".
std::string MaskPinHex(std::string_view hex);

} // namespace sendexec

// Where the line came from. Control tokens are turned into bytes only for
// tree and sequencer items that carry them (an item with its own font).
enum class SendOrigin { Typed, Tree, Sequencer, FollowUp };

struct SendClock {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct SendInput {
    // Both may hold a PIN, PUK or password: they wipe themselves.
    secret::Text inputLine; // text of the input line
    secret::Text hexLine;   // text of the hex input
    SendOrigin origin = SendOrigin::Typed;
    bool itemHasOwnFont = false;

    // Settings of the main dialog.
    bool autoEnterApn = false;
    std::string apn;
    bool autoCheckMyNum = false;
    std::string myNum;
    bool showAlways = false;  // Local Echo
    bool showTimeOut = false; // time stamp on the local echo
    bool hexView = false;     // the Hex view receives the hex echo

    // Terminal state.
    bool textVsHex = false;
    bool lineFromOutput = false; // copied from the Text view by a double click
    bool ctrlKeySend = false;    // an Ins button's control-key send: no local echo
    bool usernamePrompt = false; // the module just asked "Username:"
    bool passwordPrompt = false; // the module just asked "Password:"
    bool channelOpen = false;
    SendClock clock;
};

// What the terminal does with one execution, in this order: input-line
// updates were already made through the sink during planning; then the log
// record, the logging switch, the hex echo, the local echo, the write, the
// input line, the dispatched commands.
struct SendPlan {
    DirectiveResult directive; // match.id None for lines that are no directive
    bool log = false;
    std::string logLine; // record text without the date (">>>:  at+cgmr\n")
    bool stopLoggingAfter = false;
    bool showHexEcho = false;
    std::string hexEcho;
    bool showLocalEcho = false; // Text view, italic blue
    std::string localEcho;
    bool write = false;
    ::secret::Text bytes; // what is written (it may hold a PIN, PUK or password)
    bool clearInput = false; // empty the current line and the input line
    // A directive that ran keeps its text in the input line, selected: Enter
    // runs it again, and what is typed next replaces it instead of being
    // glued to it.
    bool selectInput = false;
    bool focusInput = false;
    ::secret::Text currentLine; // the current line after the execution
    // The line carries a secret (a PIN, PUK or password field, or the answer
    // to a password prompt): what is shown and logged of it is masked, and
    // the plan's copies of the line (bytes, currentLine, the dispatched
    // commands' lines) wipe themselves.
    bool secret = false;
    // Why the line was refused when the refusal is Send/Execute's own (a hex
    // input that is no pairs); it was printed in the terminal too.
    std::string note;
};

// Input-line changes made while the plan is made (placeholders, a stripped
// time stamp), applied at once as they happen.
class ISendInputSink {
public:
    virtual ~ISendInputSink() = default;
    // The texts may hold a PIN, PUK or password (as bytes or as hex pairs).
    virtual void SetInputLine(std::string_view text) = 0;
    virtual void SetHexInput(std::string_view text) = 0;
};

class SendExecutePlanner {
public:
    // `engine` may be null: "ZQ##" lines are then sent as text.
    SendExecutePlanner(DirectiveEngine* engine, ISendInputSink& sink) : m_engine(engine), m_sink(sink) {}

    SendPlan Plan(const SendInput& in);

private:
    DirectiveEngine* m_engine;
    ISendInputSink& m_sink;
};

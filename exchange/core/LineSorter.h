// LineSorter: where each line the module sends goes, decided once.
//
// The bytes of a port are read by one thread only (the port's reader, see
// PortReader.h). It hands them here as it reads them, cut wherever the reads
// cut them; the sorter splits them into lines (at CR or LF) and gives each
// line to exactly one place:
//   - the running request (the command a writer wrote and waits for): its
//     echo, the lines that carry its answer, its final result (one of
//     atreply::kFinalResults, in the form the module answers in; the words
//     of a call's progress only where the command draws them), the text it
//     waits for, its prompt for input and the echo of that input;
//   - a call, while one is watched: the words that end it ("NO CARRIER",
//     "BUSY", ...) wherever they come, except a bare number that answers
//     an S-register read of the running request ("ATS7?" answered "3" in
//     numeric form is the register's value: one such line per read);
//   - an earlier command that ended without its final result: its late
//     answer (see "Owed answers" below);
//   - everything else is unsolicited.
// What is shown (Text view, Hex view, log) is every byte as read, in the
// order read, except the lines of a request that asked not to be shown.
//
// The verdicts do not depend on how the bytes were cut into reads: a line is
// judged when its line end (or the byte that decides it: a prompt's ">", the
// last byte of an awaited text) has come, and the shown bytes come out in
// the same order whatever the cut. The only inputs besides the bytes are the
// requests (Begin, Input, End, each at a place in the stream); no verdict
// depends on the time.
//
// What the sorter learns as it reads, for every later request: whether the
// module echoes (a reply with its command's echo: on; a reply whose answer
// and final result came without it: off; ATE0 and ATE1 answered "OK"), and
// in which form it words its results (the digits of ATV0 or the words of
// ATV1). ATZ and AT&F answered, a start-up or power line ("RDY") make both
// unknown again. An echo that is not known is never waited for.
//
// Rules for a line of a request (after its echo when the module is known to
// echo, else from its write on):
//   - a line that ends with the command is its echo (a module may put bytes
//     of its own in front of it, also bytes written before the command:
//     "spandspAT");
//   - a line that names itself ("+CREG: ...", "#MONI: ...") with a name none
//     of the command's own (any command of the line, "AT+CREG?;+CGREG?",
//     regardless of case, "+" and "#" alike) is unsolicited; so are the
//     whole-line indications of the table (RING, start-up and power lines),
//     the registration lines in their unsolicited form ("+CREG: 5" while
//     "AT+CREG?" waits for "+CREG: 0,5"), GNSS sentences, and the second
//     line of a message delivered in its URC ("+CMT:", "+CBM:", "+CDS:" with
//     its PDU); a line that holds the awaited text never is;
//   - a prompt for input is a ">" that is the first thing of the request's
//     own after its echo (or after its write, with no echo): a line that
//     begins with ">" anywhere else is text; whole unsolicited lines between
//     the prompt and the echo of the input are unsolicited;
//   - a command that declares its answer (Rule::answers, as a window's
//     commands do: "+CCID:", "+ICCID:" or hex digits for "AT+CCID") has
//     only the lines of those forms: any other (a vendor's "PB DONE" or
//     "^XBOOT", which no table can list) is unsolicited, shown and logged
//     even while the request is hidden;
//   - nothing before the echo of a module known to echo is the request's;
//   - its final result line ends it: that is the only way an answered
//     request ends (a time-out is for a module that did not answer).
//
// Owed answers. A request that ended without a final result of its own
// (timed out, cancelled) owes it; one whose final result was read (also a
// success that did not end a wait for a text), or during which the module
// restarted, owes nothing. A debt outlives at most the one request that
// follows it, and a restart. Its final result is told from the running
// request's by the bytes only: read before the request's write, or before
// the echo of a module known to echo, or after lines that carry a name of
// the owed command and none of the running one's, it pays the debt (the
// debt's ATE0, ATV1, ATZ then count as answered); a line that carries the
// running command's name shows the module answers that one (the debt is
// gone). Where nothing tells them apart (no echo, a bare final result after
// the write), the running request takes it and says so (Collected::earlier).
// Qt-free and channel-free; not thread-safe (PortReader guards it).
#pragma once

#include "exchange/core/AtReply.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reading {

using Clock = std::chrono::steady_clock;

// What is known of the module's echo.
enum class Echo { Unknown, On, Off };

// Where a line went.
enum class Place {
    Request,     // the running request's
    Call,        // a watched call's word
    Owed,        // the late final result of a command that ended without it
    Unsolicited, // anything else
};

// One form a line of a command's answer takes, as the command declares it
// (Rule::answers).
struct AnswerForm {
    enum class Kind {
        Named,  // it names itself `name` ("+ICCID: ..."; "+" and "#" alike, case ignored)
        Digits, // decimal digits and nothing else (an IMEI)
        Hex,    // hex digits and nothing else (an ICCID that ends in "F", a PDU)
        Text,   // it names nothing and begins with no "+", "#", "^"... (a maker's name, a version)
        Any,    // any line (the list of "ATI": nothing better can be said)
    };
    Kind kind = Kind::Any;
    std::string name; // Named: the name with its mark ("+ICCID")
    // Not empty: only the line right after a line of the answer that names
    // itself so ("+CMGL": the PDU after each entry's header).
    std::string after;

    static AnswerForm Named(std::string name) { return {Kind::Named, std::move(name), {}}; }
    static AnswerForm Of(Kind kind, std::string after = {}) { return {kind, {}, std::move(after)}; }
    bool operator==(const AnswerForm&) const = default;
};
using AnswerForms = std::vector<AnswerForm>;

// The running request: what was written and what it waits for.
struct Rule {
    std::string command;            // as written, its line end included
    std::vector<std::string> names; // more names its answer lines may carry ("+ABC" of an IF's text)
    // Not empty: the reply ends when this text has come (an error result ends
    // it too, a success result does not).
    std::string expect;
    bool show = true;        // its lines are shown
    bool echo = true;        // look for the echo (false: the module was found not to echo)
    bool strict = false;     // nothing before the echo counts, and no fallback at the time-out
    bool eitherForm = false; // results in either form end it (the form may switch, or is not known)
    // Set: the command declares what its answer is (a window's command,
    // whose lines are parsed as data): a line in none of these forms is
    // unsolicited, whatever else it looks like ("PB DONE" during "AT+CGSN").
    // Empty: no line but the final result. Not set: the rules above.
    std::optional<AnswerForms> answers;
    // Its answer always has a line ahead of a success result (the SIM state
    // query's "+CPIN:"): a bare success result read before any line of its
    // own, while an answer is owed, is the owed one's.
    bool answerLine = false;
    bool prompt = false;     // a prompt for input (a line that begins with ">") opens an input
    bool typedInput = false; // the input comes from the terminal, piece by piece, up to Ctrl-Z or ESC
    bool secret = false;     // holds a secret: the sorter's own copies are wiped
    std::size_t limit = 1 << 20;
    long long timeoutMs = 0; // how long an answer that did not come is owed after the end (see End)
};

// What a request collected. Offsets are into `text`.
struct Collected {
    std::string raw;   // the request's bytes as read (NULs too)
    std::string text;  // raw without NULs
    std::string other; // what else was read while it ran (shown as unsolicited)
    std::size_t echoEnd = std::string::npos;     // past the echo
    std::size_t promptAt = std::string::npos;    // its prompt's ">"
    std::size_t bodyEchoEnd = std::string::npos; // past the echo of the input
    std::size_t expectAt = std::string::npos;    // where the awaited text begins
    atreply::FinalLine final;                    // the final result line (state Final)
    // The final result that ended it may have been the late answer of the
    // command before (nothing in the bytes told them apart: see above).
    bool earlier = false;
    bool prompted = false;                       // the prompt came
    bool inputDropped = false;                   // the terminal's input ended with ESC
    bool overflow = false;                       // it outgrew its limit
    bool done = false;                           // it ended (final, awaited text, ESC, overflow)
};

// One line as sorted (for tests and diagnostics; see Sorted::lines).
struct Line {
    Place place = Place::Unsolicited;
    std::string text; // without NULs and line end
    atreply::FinalKind kind = atreply::FinalKind::None;
    bool operator==(const Line&) const = default;
};

// What one read gave.
struct Sorted {
    std::string shown;                         // to show and log, in the order read
    std::vector<atreply::FinalKind> callWords; // for the watched call, in order
    bool moved = false;                        // the request reached its prompt or its end
    bool recordLines = false;                  // set by the caller: fill `lines`
    std::vector<Line> lines;
};

class LineSorter {
public:
    // A line without a line end is judged as it stands once it is this long.
    static constexpr std::size_t kMaxLine = 64 * 1024;
    // The room a secret request's reply gets at its start when its limit is
    // larger than a line (a PIN's answer is a few lines).
    static constexpr std::size_t kSecretRoom = 1024;
    // How long a command that ended without its final result owes it at most,
    // and at least.
    static constexpr long long kMaxOwedMs = 180000;
    static constexpr long long kMinOwedMs = 1000;

    // --- what is known of the module --------------------------------------
    Echo EchoState() const { return m_echo; }
    void SetEcho(Echo e) { m_echo = e; }
    // Verbose or Numeric once known, Either before.
    atreply::ResultCodes Form() const { return m_form; }
    void SetForm(atreply::ResultCodes f) { m_form = f; }
    // A call is watched: its words go to it.
    void SetCallWatched(bool on) { m_callWatched = on; }
    // A command that ended without its final result (`command`: as written,
    // "" when not known); `dial`: a call's words answer it too. `until` is
    // how long anyone waits for it (see Owing): the sorting does not look at
    // the time.
    void Owe(Clock::time_point until, bool dial, std::string_view command = {});
    // An answer is owed, and `now` is within the time given for it.
    bool Owing(Clock::time_point now) const;
    Clock::time_point OwedUntil() const;
    // Bytes sorted so far.
    std::uint64_t Position() const { return m_pos; }

    // --- the request --------------------------------------------------------
    // A request begins; what was read before stream position `from` (bytes
    // already sorted, and those unread at the write) is not its answer.
    void Begin(Rule rule, std::uint64_t from);
    bool Active() const { return m_req.has_value(); }
    // The request's input is open and not ended yet.
    bool TakesInput() const { return m_req && m_req->input && !m_req->inputClosed; }
    const Collected& Request() const { return m_req->c; }
    const Rule& RequestRule() const { return m_req->rule; }
    // The input a request's prompt opened, as written (a message and its
    // Ctrl-Z; the terminal's pieces as they go). Its end (Ctrl-Z, ESC) closes
    // the input: its echo is then told from the answer. What that decides is
    // handed out by the next read (TakePending). True when the request ended.
    bool Input(std::string_view bytes);
    // The request's final result line ended with a CR, and its LF (or any
    // other byte) has not come yet: it ends with the next byte.
    bool AwaitingLf() const { return m_awaitingLf; }
    // No byte came after that CR for a while (a module that ends its lines
    // with CR alone): the request ends now.
    void Settle();
    // The request's time ran out: a module that did not echo after all
    // (switched where no request saw it) is judged from the first byte, and a
    // final result of the other form ends it (unless strict). True when it
    // ended so.
    bool Finish();
    // The request ends. One that did not end on its own owes its final
    // result for its own time-out again (within kMinOwedMs and kMaxOwedMs)
    // when `owe`.
    Collected End(Clock::time_point now, bool owe);

    // --- reading ---------------------------------------------------------------
    // Sorts the bytes read (in order).
    void Feed(std::string_view bytes, Clock::time_point now, Sorted& out);

    // What the sorter decided outside a read (Input, End): the next read
    // hands it out first; this hands it out now.
    void TakePending(Sorted& out);
    // A line has begun and not ended (its bytes are held for its end).
    bool HoldsOpenLine() const { return m_contentAt != std::string::npos && m_heldShown < m_held.size(); }
    // The line still arriving is shown as far as it came (the module paused
    // in its middle): what follows goes on it.
    void ReleaseOpen(Sorted& out);

private:
    struct Req {
        Rule rule;
        std::uint64_t from = 0;
        std::string echo;               // the command without its line end
        std::vector<std::string> names; // upper case, without "+", "#"...
        bool callProgress = false;
        int numbers = 0;        // bare-number lines its S-register reads still have to come
        AnswerForms forms;      // rule.answers with the names as `names` holds them
        std::string lastName;   // the name of the last line given to it ("" none)
        bool echoSeen = false;
        std::string beforeEcho; // lines of its time before the echo (the fallback judges them)
        std::string expectTail; // the last bytes since judging began, to find `expect` in
        bool input = false;     // its input is open (after the prompt)
        std::string inputText;  // what came since the prompt's ">", NULs taken out
        std::string body;       // the input written
        bool inputClosed = false;
        bool inputUrc = false;  // an unsolicited line came between the prompt and the input's echo
        bool answered = false;  // a line of its own came after its echo (or its write)
        bool finalRead = false; // a final result of its own was read (it owes nothing)
        bool restarted = false; // the module restarted while it ran (it owes nothing)
        atreply::BasicSwitches debtSwitches; // what the debt it may have taken the answer of switched
        Collected c;
    };
    // What a line of the request is besides its answer.
    enum class Role { Plain, Echo, Final };

    void Step(char c, Sorted& out);
    void InputStep(char c, Sorted& out);
    void TryEndInputEcho(Sorted& out);
    bool ExpectStep(char c);
    void ExpectCame(Sorted& out);
    void EndLine(Sorted& out);
    // Hands the held bytes to `place`; for the request, where the line's
    // content begins in its text.
    std::size_t Deliver(Place place, atreply::FinalKind kind, Sorted& out);
    void ReleaseHeld(Sorted& out);
    void Show(Sorted& out, std::string_view bytes);
    bool MayShowHeld() const;
    void CheckOpenLine(Sorted& out);
    Place Classify(std::string_view text, atreply::FinalKind& kind, Role& role);
    Place Outside(std::string_view text, atreply::FinalKind& kind);
    bool PaysOwed(std::string_view text, atreply::FinalKind& kind, bool& dial);
    bool CallWord(std::string_view text, atreply::FinalKind& kind, atreply::ResultCodes codes) const;
    bool TakesNumber(std::string_view text);
    Place Indebted(std::string_view text, atreply::FinalKind& kind, Role& role);
    void Pay(bool ok);
    void Restarted(bool debtsToo);
    void TakeInputUrc(Sorted& out);
    bool InputUrcMayCome() const;
    bool IsUnsolicited(std::string_view text) const;
    // A line of a request whose command declared its answer.
    Place Declared(std::string_view text);
    bool Judging() const;      // a request runs that has not ended
    bool ForRequest() const;   // the open line may be the running request's
    bool MayJudge() const;     // its answer may begin: after the echo, or without one
    bool EchoRequired() const; // its echo must come first
    atreply::ResultCodes FormFor() const;
    void Complete(Sorted& out);
    void Learn();
    void ClearHeld();

    Echo m_echo = Echo::Unknown;
    atreply::ResultCodes m_form = atreply::ResultCodes::Either;
    bool m_callWatched = false;
    struct Owed {
        Clock::time_point until;
        bool dial = false;
        std::vector<std::string> names; // of its answer lines
        atreply::BasicSwitches switches; // what it switched, once answered
        int crossed = 0;                 // requests begun since it ended
        bool answering = false;          // lines of its answer came (its final result is next)
    };
    std::deque<Owed> m_owed;

    std::uint64_t m_pos = 0;
    // The line being read: held bytes (empty line ends in front, then its
    // content), how many of them were shown already, where its content
    // begins (npos: none yet) and at which stream position.
    std::string m_held;
    std::size_t m_heldShown = 0;
    std::size_t m_showSkip = 0;         // bytes to be read again that were shown already
    std::size_t m_contentAt = std::string::npos;
    std::uint64_t m_contentFrom = 0;
    std::string m_text;                 // its content without NULs
    bool m_crEnded = false;             // the last byte was the CR that ended a line
    bool m_lastShown = true;            // that line was shown
    bool m_lastRequest = false;         // it went to the request that still runs
    bool m_lastOther = false;           // it came while the request ran and was not its
    bool m_lastBeforeEcho = false;      // it came before the request's echo
    bool m_heldBeforeEcho = false;      // the line being delivered came before the echo
    bool m_secondLine = false;          // the next line is a URC's second line
    bool m_lineEarlier = false;         // the line being delivered may be an earlier command's (shown)
    bool m_awaitingLf = false;          // see AwaitingLf
    Sorted m_pending;                   // see TakePending
    std::optional<Req> m_req;
};

// The answer names of every command of `command` ("AT+CREG?;+CGREG?" gives
// "CREG" and "CGREG"), upper case, without their "+", "#", "$"...
std::vector<std::string> AnswerNames(std::string_view command);
// How many S-registers the basic commands of `command` read ("ATS7?" one,
// "ATE0S0?S7?" two): each is answered with a bare number.
int SRegisterReads(std::string_view command);
// The name a line carries ("CREG" of "+CREG: 0,1"; "" for none): a "+",
// "#", "$", "%" or "^", a letter and letters, digits or "_" up to ":".
std::string LineName(std::string_view line);
// The line is a registration report in its unsolicited form: "+CREG: 5",
// "+CEREG: 1,"1A2B",..." against the answer's "+CREG: <n>,<stat>[,...]".
bool IsRegistrationUrcForm(std::string_view line);

} // namespace reading

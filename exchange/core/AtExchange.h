// AtExchange: THE way to talk to the module.
//
// Every feature that writes an AT command and then needs its answer (the
// connect sequence, the script's IF and WAIT directives, a line typed in the
// terminal, SMS, phonebook, calls, the network analyzer, bands, consumption,
// module files) goes through one AtExchange::Exchange call per command:
//
//   1. hold: take the exchange lock (its wait keeps a place in the lock's
//      line, and a cancel ends it): one operation has the module at a time;
//   2. begin the request with the port's reader (PortReader.h) and write the
//      command;
//   3. wait until the reader has sorted the reply's end: its final result
//      line after the echo (one of atreply::kFinalResults: "OK", "ERROR",
//      "+CME ERROR: n", "+CMS ERROR: n"; for a dial, an answer or "ATO" also
//      "CONNECT", "BUSY", "NO CARRIER", "NO ANSWER", "NO DIALTONE"; the digits
//      of a module in numeric mode) or an expected text, the time-out
//      (counted from the write), a cancel or the loss of the port;
//   4. end the request, run the caller's `whileHeld` step, let the lock go.
//
// The exchange reads nothing itself and prints nothing: the reader shows and
// logs every byte in the order read (the request's lines unless it asks not
// to be shown), and a URC, a watched call's word or the late answer of an
// earlier command never becomes part of the reply.
//
// A command that opens an input (AT+CMGS: the module answers "> " and takes
// a message up to Ctrl-Z) is one exchange too: the request's `body` is
// written once the prompt has come, and the reply is judged after the
// module's echo of it, all under the one hold.
//
// Exchange blocks its thread for up to the time-out. The GUI thread never
// calls it: it hands its requests to an ExchangeRunner (its worker runs
// them and queues each reply back). Qt-free.
#pragma once

#include "exchange/core/AtReply.h"
#include "exchange/core/PortReader.h"
#include "platform/SecretPin.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CChannel;
class CCriticalSection;

// Prints bytes in the terminal (Text view, Hex view, log). Called on the
// exchanging thread: it must not wait for the GUI thread.
using TerminalPrinter = std::function<void(std::string_view)>;

enum class AtOutcome {
    Ok,        // the final result reported success ("OK", a dial's "CONNECT")
    Error,     // "ERROR", "+CME ERROR: n", "+CMS ERROR: n", a dial's "BUSY"... (finalKind says which)
    Expected,  // the expected text came
    TimedOut,  // none of these within the time-out (or the reply outgrew its limit)
    Lost,      // the port went away (before or during the exchange)
    Cancelled, // the cancel hook said stop
    NotSent,   // the channel refused the command
};

// What one exchange brought back.
struct AtReply {
    AtOutcome outcome = AtOutcome::NotSent;
    int errorCode = -1; // n of "+CME ERROR: n" / "+CMS ERROR: n", else -1
    atreply::FinalKind finalKind = atreply::FinalKind::None; // the final result that ended the reply
    std::string finalLine;      // the final result line, or the expected text, that ended the reply
    std::string other;          // what else the module sent while the request ran (shown as unsolicited)
    std::string raw;            // the request's bytes as read, from the echo on (NULs too)
    std::string text;           // raw without NUL bytes; the offsets below are into it
    std::size_t replyBegin = 0; // after the echo (0 when none came)
    std::size_t replyEnd = 0;   // where the final line or the expected text begins (the end when none came)
    std::size_t finalEnd = 0;   // past the final line; later bytes came with the reply but are not part of it
    // A request with a body: the prompt came and the body was written. The
    // reply (replyBegin on) is then what came after the body's echo.
    bool prompted = false;
    // The final result that ended the reply may have been the late answer of
    // the command before it: the module does not echo (or its echo is not
    // known), and nothing else in the bytes told the two apart.
    bool earlier = false;
    // Lost: what happened, as the tool says it ("Port <port> lost: <reason>",
    // the port from the request, the reason from the channel).
    std::string lost;
    std::chrono::steady_clock::time_point sentAt, doneAt;

    // Ok, Error or Expected: the module answered within the time-out.
    bool Answered() const {
        return outcome == AtOutcome::Ok || outcome == AtOutcome::Error || outcome == AtOutcome::Expected;
    }
    // The reply without the echo, up to where its end matched.
    std::string_view Reply() const {
        return std::string_view(text).substr(replyBegin, replyEnd - replyBegin);
    }
};

// What one exchange is asked to do.
struct AtRequest {
    static constexpr std::size_t kMaxReplyBytes = 1 << 20;

    // Written as it is: end it with "\r". It may hold a secret (a SIM PIN, a
    // typed PUK or password): it wipes itself.
    ::secret::Text command;
    long long timeoutMs = 2000; // from the write; negative counts as 0, huge ones saturate
    // Not empty: the reply ends when this text has come after the echo (or
    // with an error result); a success result does not end it.
    std::string expect;
    // More names the answer lines may carry besides the command's own (an
    // IF's text "+ABC: " for "AT#XYZ"): such lines are the reply's, never
    // unsolicited.
    std::vector<std::string> names;
    // Set: what the command's answer is, as a window that parses it
    // declares it (LineSorter.h, Rule::answers): every other line read while
    // it runs is unsolicited (shown, logged, in `other`), never its data.
    std::optional<reading::AnswerForms> answers;
    // The answer always has a line ahead of a success result (Rule::answerLine).
    bool answerLine = false;
    bool echo = true; // the module echoes commands: nothing before the echo is its answer
    // With `echo`: nothing ends the reply before the echo has come, and no
    // fallback at the time-out (the connect, once the module took "ATE1").
    bool echoFirst = false;
    // Either: results in both forms end the reply (the form is not known,
    // or may switch). Otherwise the form the port's reader learned counts.
    atreply::ResultCodes codes = atreply::ResultCodes::Verbose;
    bool show = true; // the reply is shown (and logged) as it comes
    std::size_t limit = kMaxReplyBytes;
    // On the exchanging thread, holding the lock: right before the write, and
    // once the reply has been read (every outcome), before the lock goes.
    // Print from here what must come before anything written later.
    std::function<void()> beforeWrite;
    std::function<void(const AtReply&)> whileHeld;
    // Set: the command opens an input, as AT+CMGS does. The exchange waits
    // for the module's prompt (a line that begins with ">") within
    // `timeoutMs`, then writes the body and a Ctrl-Z and reads the reply to
    // its final result within `bodyTimeoutMs` of that write. The module's
    // echo of the body is never judged: a message "OK", "ERROR" or "> " does
    // not end the reply. A body that holds a Ctrl-Z or an ESC is refused
    // (NotSent, nothing written): either would end the input where it
    // stands. A final result instead of the prompt ends the exchange with
    // `prompted` false; a prompt that does not come in time, or a cancel
    // before the body went, is followed by an ESC, so that a module that
    // opens its input late does not take the next command as the message.
    std::optional<std::string> body;
    long long bodyTimeoutMs = 8000;
    // A line typed in the terminal: a prompt it draws opens an input that the
    // terminal's next lines fill (PortReader::TypedInput) up to Ctrl-Z or
    // ESC; the exchange ends with the final result after it (or with ESC).
    bool typedInput = false;
    // The port the channel is open on: it names the port in AtReply::lost.
    std::string port;
    // The command holds a secret (a SIM PIN): every copy of it the exchange
    // and the reader make, and of the echo, is wiped before it is let go, and
    // so are the channel's rings. The caller wipes the reply's `raw` and
    // `text` once it is done.
    bool secret = false;
};

class AtExchange {
public:
    explicit AtExchange(CChannel& channel) : m_channel(channel) {}

    // True: stop now (looked at about every 10 ms, also while waiting for
    // the lock).
    void SetCancel(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // True: stop waiting for the exchange lock (looked at about every 10 ms
    // while waiting; no longer once the lock is taken). The exchange then
    // answers Cancelled and writes nothing.
    void SetTurnCancel(std::function<bool()> cancelled) { m_turnCancelled = std::move(cancelled); }
    // Told each command (SIM PIN masked, without its CR) as it is written.
    void SetProgress(std::function<void(const std::string&)> progress) { m_progress = std::move(progress); }
    // Each Exchange holds `lock` (the exchange lock) for its whole span; may
    // be null. The lock is recursive: a thread that holds it already may
    // exchange. `urgent`: this exchange goes ahead of the others waiting for
    // the lock (a call's hang-up); waiters of one kind take it in the order
    // they came.
    void SetLock(CCriticalSection* lock, bool urgent = false) {
        m_lock = lock;
        m_urgent = urgent;
    }

    // One exchange (see the header comment).
    AtReply Exchange(const AtRequest& request);

    // Waits `ms`, or less when cancelled or the port is lost.
    void Pause(unsigned ms);
    // Cancelled or the port lost: nothing more is written.
    bool Stopped();
    bool Cancelled() const { return m_cancelled && m_cancelled(); }
    CChannel& Channel() { return m_channel; }

    // A time-out in ms as the waits take it: negative counts as 0, and
    // anything above about 24 days is cut to that.
    static unsigned ClampTimeout(long long ms);

private:
    // The input's half of an exchange: the body once the prompt came, or
    // the ESC that closes an input the module may open late.
    PortReader::Stage SendBody(PortReader& reader, PortReader::Id id, const AtRequest& rq,
                               PortReader::Stage stage, AtReply& r);
    // What the reply holds, from what the reader collected for it.
    static AtOutcome Outcome(const AtRequest& rq, reading::Collected& c, PortReader::Stage stage, AtReply& r);
    // Queues all of `bytes`; < 0 as CChannel::Write when refused.
    int WriteAll(std::string_view bytes, unsigned timeoutMs);

    CChannel& m_channel;
    std::function<bool()> m_cancelled;
    std::function<bool()> m_turnCancelled;
    std::function<void(const std::string&)> m_progress;
    CCriticalSection* m_lock = nullptr;
    bool m_urgent = false;
};

// AtExchange: THE way to talk to the module.
//
// Every feature that writes an AT command and then needs its answer (the
// connect sequence, the script's IF and WAIT directives, SMS, phonebook,
// calls, the network analyzer, bands, consumption, module files) goes
// through one AtExchange::Exchange call per command:
//
//   1. hold: take the exchange lock (with tries, so a cancel ends the wait
//      for it) and set the receive thread's pause flag, from before the
//      first read to after the last one;
//   2. drain: what is unread is read and printed (shown and logged), never
//      thrown away unseen;
//   3. write the command;
//   4. read the whole reply up to its final result line after the echo
//      (one of atreply::kFinalResults: "OK", "ERROR", "+CME ERROR: n",
//      "+CMS ERROR: n"; for a dial, an answer or "ATO" also "CONNECT",
//      "BUSY", "NO CARRIER", "NO ANSWER", "NO DIALTONE"; the digits of a
//      module in numeric mode) or up to an expected text, the time-out
//      (counted from the write), a cancel or the loss of the port;
//   5. print the reply when asked (the partial one of a time-out too), run
//      the caller's `whileHeld` step, release the pause flag and the lock.
//
// A command that opens an input (AT+CMGS: the module answers "> " and takes
// a message up to Ctrl-Z) is one exchange too: the request's `body` is
// written once the prompt has come, and the reply is read after the
// module's echo of it, all under the one hold.
//
// The outcome comes back with the whole reply and where its parts lie. A
// final result is a whole line: "OK" inside a contact name, an echo or a URC
// never ends the wait, and an expected text is never found in the echo.
//
// Exchange blocks its thread for up to the time-out. The GUI thread never
// calls it: it hands its requests to an ExchangeRunner (its worker runs
// them and queues each reply back). Qt-free.
#pragma once

#include "exchange/core/AtReply.h"
#include "exchange/core/CallWatch.h"
#include "exchange/core/UrcLines.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    std::string drained;        // what was unread before the write, and what came ahead of the echo (printed)
    std::string raw;            // every byte read after the write from the echo on, as read (NULs too)
    std::string text;           // raw without NUL bytes; the offsets below are into it
    std::size_t replyBegin = 0; // after the echo (0 when none came)
    std::size_t replyEnd = 0;   // where the final line or the expected text begins (the end when none came)
    std::size_t finalEnd = 0;   // past the final line; later bytes came with the reply but are not part of it
    // A request with a body: the prompt came and the body was written. The
    // reply (replyBegin on) is then what came after the body's echo.
    bool prompted = false;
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

    std::string command;        // written as it is: end it with "\r"
    long long timeoutMs = 2000; // from the write; negative counts as 0, huge ones saturate
    // Not empty: the reply ends when this text has come after the echo (or
    // with an error result); a success result does not end it.
    std::string expect;
    bool echo = true; // the module echoes commands: nothing before the echo's end is judged
    // With `echo`: nothing ends the reply before the echo has come. What
    // came before it is the late reply to an earlier command (one that timed
    // out, or a cancelled connect's): it stays in `raw` and is never judged.
    bool echoFirst = false;
    atreply::ResultCodes codes = atreply::ResultCodes::Verbose;
    bool show = true;  // the reply (a partial one too) is printed before the exchange ends
    bool drain = true; // unread bytes are read and printed before the write
    std::size_t limit = kMaxReplyBytes;
    // On the exchanging thread, holding the lock: right before the write, and
    // once the reply has been read (every outcome), before the lock goes.
    // Print from here what must come before anything received later.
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
    // The port the channel is open on: it names the port in AtReply::lost.
    std::string port;
    // The command holds a secret (a SIM PIN): every copy of it the exchange
    // makes, and of what it reads (the echo), is wiped before it is freed,
    // and so are the channel's rings; what it prints is masked as always.
    // The caller wipes the reply's `raw` and `text` once it is done.
    bool secret = false;
};

class AtExchange {
public:
    AtExchange(CChannel& channel, TerminalPrinter print) : m_channel(channel), m_print(std::move(print)) {}

    // True: stop now (checked between reads, about every 10 ms, and while
    // waiting for the lock).
    void SetCancel(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Told each command (SIM PIN masked, without its CR) as it is written.
    void SetProgress(std::function<void(const std::string&)> progress) { m_progress = std::move(progress); }
    // Told every byte read off the channel, once, in the order read (what
    // the receive thread would have read: the URC watch slots match there).
    void SetReadTap(std::function<void(std::string_view)> tap) { m_tap = std::move(tap); }
    // The call watch of the connection: while a call is watched, a call-end
    // word that is no answer to this exchange's own command is handed to it
    // and taken out of the reply (see CallWatch.h).
    void SetCallWatch(std::shared_ptr<CallWatch> watch) { m_callWatch = std::move(watch); }
    // The result codes that end a reply of Ask; Either (the default) while
    // the module's reply mode is not known.
    void SetResultCodes(atreply::ResultCodes codes) { m_codes = codes; }
    // The module echoes commands (it took "ATE1"): Ask judges a reply only
    // from its command's echo on, so a late reply to an earlier command is
    // never taken for this one's (it is printed with it).
    void SetEchoFirst(bool on) { m_echoFirst = on; }
    // Until when a command written and not answered (its exchange was
    // cancelled) may still be answered: its write plus its time-out. The
    // epoch when every command written was answered or timed out. The
    // channel keeps it too (CChannel::LastUnanswered), for every later
    // exchange on the port: the first final result read after it (by an
    // exchange, in its drain or ahead of its echo, or by the receive thread,
    // NoteRead) is its answer; an exchange that does not look for its echo
    // judges its reply after it.
    std::chrono::steady_clock::time_point UnansweredUntil() const { return m_unansweredUntil; }
    // Bytes read off `channel` outside an exchange (the receive thread):
    // the first final result among them answers the command an exchange
    // gave up on, if any.
    static void NoteRead(CChannel& channel, std::string_view bytes);
    // Reads (and drops: nobody shows them any more) the bytes on `channel`
    // until the answer it still owes (CChannel::LastUnanswered) has come,
    // its time-out or `capMs` has passed, or the port is lost. True when
    // the answer came or none was owed. The caller holds the exchange lock
    // (the closing's storage give-back waits so for the command a Disconnect
    // cut, so its own commands never go into the middle of it).
    static bool WaitForOwedAnswer(CChannel& channel, long long capMs);
    // Each Exchange holds `lock` and keeps `*pause` at 1 (the receive
    // thread's pause flag) for its whole span; either may be null. The lock
    // is recursive: a thread that holds it already may exchange.
    void SetHold(CCriticalSection* lock, std::atomic<int>* pause) {
        m_lock = lock;
        m_pause = pause;
    }

    // One exchange (see the header comment).
    AtReply Exchange(const AtRequest& request);

    // --- the connect sequence's form (the lock is held by the sequence) ----
    struct Reply {
        bool answered = false; // the awaited text (or the second one) came
        bool second = false;   // it was the second text
        bool complete = false; // the reply ended with its final result code
        std::string data;      // for the parsers (atreply::ReplyForParsing); empty when not answered
        std::string raw;       // as read, for printing; empty when not answered
    };
    // Writes `command` and reads its reply up to the final result code, at
    // most kReplyBufferSize bytes and `timeoutMs`. It answers when it holds
    // `text1`, or `text2` when that is not empty (text1 wins when both are
    // there); an empty `text1` takes the final result code itself as the
    // answer. An unanswered reply is dropped unprinted (the receive buffer
    // is flushed); an answered one is printed when `print`. The receive
    // buffer is not flushed after an answer (see Flush).
    Reply Ask(std::string_view command, std::string_view text1, std::string_view text2, unsigned timeoutMs,
              bool print = true, bool secret = false);
    // Ask, then empty the receive buffer: the usual form of an exchange.
    Reply AskAndFlush(std::string_view command, std::string_view text1, std::string_view text2,
                      unsigned timeoutMs, bool print = true);
    // Reads on (no write) up to the final result code, at most `timeoutMs`:
    // the rest of a reply longer than one buffer. Returns what came, as read.
    std::string ReadMore(unsigned timeoutMs);
    void Flush();
    // Prints through the printer, SIM PINs masked.
    void Print(std::string_view bytes);
    // Waits `ms`, or less when cancelled or the port is lost.
    void Pause(unsigned ms);
    // Cancelled or the port lost: nothing more is written.
    bool Stopped();
    bool Cancelled() const { return m_cancelled && m_cancelled(); }
    CChannel& Channel() { return m_channel; }

    static constexpr int kReplyBufferSize = 1024;
    // A time-out in ms as the waits take it: negative counts as 0, and
    // anything above about 24 days is cut to that.
    static unsigned ClampTimeout(long long ms);

private:
    struct Reading {
        std::string_view command; // for the echo ("" when none is looked for)
        std::string_view expect;
        atreply::ResultCodes codes = atreply::ResultCodes::Either;
        unsigned timeoutMs = 0;
        std::size_t limit = kReplyBufferSize;
        bool prompt = false;       // a prompt for input ends the reading too
        bool callProgress = false; // a call's progress ("BUSY"...) ends the reading too
        bool formFallback = false; // at the time-out a final line of the other form ends it
        bool owedFinal = false;    // the first final line answers an earlier command
        bool owedCallProgress = false;
        bool echoFirst = false;   // nothing is judged before the echo of `command`
        std::string_view body;    // an input written: its echo is skipped
        std::size_t bodyFrom = 0; // where the bytes after the prompt begin
        bool secret = false;      // what is read is wiped from every copy made on the way
        // Takes the URC lines out of what is judged (null: every byte is judged).
        urclines::UrcLineFilter* urcs = nullptr;
        // The start of a line an earlier reader left unshown (see
        // CChannel::TakeOpenLine): it goes through `urcs` ahead of the
        // bytes read, so the line is shown whole once its rest came.
        std::string_view carried;
    };
    struct Collected {
        std::string raw;
        std::string text; // without NULs
        std::size_t echoEnd = std::string::npos;
        std::size_t expectAt = std::string::npos;
        std::size_t promptAt = std::string::npos;
        std::size_t bodyEchoEnd = std::string::npos;
        std::size_t owedEnd = std::string::npos; // past an earlier command's final line
        atreply::FinalLine final;
        bool complete = false; // the final line (or the expected text, or the prompt) came
    };
    // Reads on into `c` until the reply's end, the time-out, `limit` bytes,
    // a cancel or the loss of the port (once nothing unread is left).
    void Collect(const Reading& how, Collected& c);
    void CollectLines(const Reading& how, Collected& c);
    // Appends bytes of the reply to `c`.
    static void Append(std::string_view bytes, const Reading& how, Collected& c);
    // Shows the URC lines taken out of a reply, each whole and on its own.
    void ShowUrcs(const std::vector<urclines::UrcLineFilter::Taken>& taken);
    Collected Collect(const Reading& how) {
        Collected c;
        Collect(how, c);
        return c;
    }
    // The input's half of an exchange: the body once the prompt came, or
    // the ESC that closes an input the module may open late.
    void SendBody(const AtRequest& rq, Collected& c, AtReply& r);
    // Everything unread now (no wait).
    std::string ReadAvailable();
    // Moves what came before the command's echo (text offset `echoStart`)
    // out of the reply into `drained`, and prints it.
    void TakeBeforeEcho(std::size_t echoStart, AtReply& r);
    // The result codes that end the reply of `rq`: the request's, or either
    // when the channel learned the other form since (ATV0 typed by hand) or
    // a switch is under way.
    atreply::ResultCodes CodesFor(const AtRequest& rq) const;
    // Queues all of `command`; < 0 as CChannel::Write when refused.
    int WriteAll(std::string_view command, unsigned timeoutMs);

    CChannel& m_channel;
    TerminalPrinter m_print;
    std::function<bool()> m_cancelled;
    std::function<void(const std::string&)> m_progress;
    std::function<void(std::string_view)> m_tap;
    std::shared_ptr<CallWatch> m_callWatch;
    atreply::ResultCodes m_codes = atreply::ResultCodes::Either;
    bool m_echoFirst = false;
    std::chrono::steady_clock::time_point m_unansweredUntil{};
    CCriticalSection* m_lock = nullptr;
    std::atomic<int>* m_pause = nullptr;
};

#include "exchange/core/AtExchange.h"

#include "Pellam/Channel.h"
#include "exchange/core/IdentifyParse.h"
#include "exchange/core/LostPort.h"
#include "platform/ExchangeLock.h"
#include "platform/SecretPin.h"
#include "platform/Thread.h"

#include <algorithm>
#include <optional>

namespace {
// How long a verbose final line whose CR came waits for its LF.
constexpr unsigned kSettleMs = 50;
// Longest wait between two looks at the cancel flag.
constexpr int kSliceMs = 10;
// A drain reads at most this many times what is there, so that a module
// that never stops sending cannot keep it reading.
constexpr int kDrainReads = 4;

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// The command as the progress shows it: PIN masked, line end dropped.
std::string Shown(std::string_view command) {
    std::string s = ident::MaskPinCommands(command);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// The text of the line that starts at `begin`.
std::string LineAt(std::string_view text, std::size_t begin) {
    if (begin >= text.size()) return {};
    std::size_t e = text.find_first_of("\r\n", begin);
    return std::string(text.substr(begin, e == std::string_view::npos ? std::string_view::npos : e - begin));
}
} // namespace

unsigned AtExchange::ClampTimeout(long long ms) {
    constexpr long long kMax = 0x7FFFFFFF;
    if (ms <= 0) return 0;
    return static_cast<unsigned>(std::min(ms, kMax));
}

// --- reading ------------------------------------------------------------------

bool AtExchange::Stopped() {
    return Cancelled() || m_channel.IsLost();
}

void AtExchange::Pause(unsigned ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!Stopped()) {
        int left = MsUntil(end);
        if (left <= 0) return;
        plat::SleepMs(static_cast<unsigned>(std::min(left, kSliceMs)));
    }
}

std::string AtExchange::ReadAvailable() {
    std::string out;
    for (int i = 0; i < kDrainReads && out.size() < AtRequest::kMaxReplyBytes; ++i) {
        int n = m_channel.RxCount();
        if (n <= 0) break;
        std::string chunk(static_cast<std::size_t>(n), '\0');
        int got = m_channel.Read(chunk.data(), n, true);
        if (got <= 0) break;
        out.append(chunk, 0, static_cast<std::size_t>(got));
        if (m_tap) m_tap(std::string_view(chunk).substr(0, static_cast<std::size_t>(got)));
    }
    return out;
}

void AtExchange::Append(std::string_view bytes, const Reading& /*how*/, Collected& c) {
    // A secret's reply grows as any other: each buffer it leaves behind is
    // cleared when it is freed (platform/WipeOnFree.cpp). One made as large as
    // the limit at once would be too large for that.
    c.raw += bytes;
    for (char ch : bytes)
        if (ch != '\0') c.text.push_back(ch);
}

void AtExchange::ShowUrcs(const std::vector<urclines::UrcLineFilter::Taken>& taken) {
    for (const urclines::UrcLineFilter::Taken& t : taken) {
        // The call's end is the watch's to show, with its own line.
        if (t.callWord && m_callWatch && m_callWatch->Deliver(t.line)) continue;
        Print("\r\n" + t.line + "\r\n");
    }
}

void AtExchange::Collect(const Reading& how, Collected& c) {
    CollectLines(how, c);
    if (how.urcs == nullptr) return;
    // What was held back goes where it belongs: held empty lines to the
    // reply, the start of a line that may be a URC to whoever reads next,
    // who shows it with its rest.
    std::string rest;
    const std::string open = how.urcs->Finish(rest);
    Append(rest, how, c);
    if (!open.empty()) m_channel.KeepOpenLine(open);
}

void AtExchange::CollectLines(const Reading& how, Collected& c) {
    if (!how.carried.empty() && how.urcs != nullptr) {
        std::string kept;
        std::vector<urclines::UrcLineFilter::Taken> taken;
        how.urcs->Feed(how.carried, kept, taken);
        ShowUrcs(taken);
        Append(kept, how, c);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(how.timeoutMs);
    std::optional<Clock::time_point> settle;
    atreply::ReadingRule rule;
    rule.command = how.body.empty() ? how.command : std::string_view();
    rule.expect = how.expect;
    rule.codes = how.codes;
    rule.prompt = how.prompt;
    rule.callProgress = how.callProgress;
    rule.formFallback = how.formFallback;
    rule.owedFinal = how.owedFinal;
    rule.owedCallProgress = how.owedCallProgress;
    rule.body = how.body;
    rule.bodyFrom = how.bodyFrom;
    rule.echoCertain = how.echoFirst;
    // Nothing before the end of the echo is judged, and neither is an echo
    // still arriving: a command's own letters never end its reply, nor does
    // the text of a message, nor a final line that came ahead of the echo.
    atreply::ReplyJudge judge(rule);
    auto take = [&] {
        const atreply::ReadingState& st = judge.State();
        if (!how.body.empty())
            c.bodyEchoEnd = st.bodyEchoEnd;
        else if (!how.command.empty())
            c.echoEnd = st.echoEnd;
        if (st.promptAt != std::string::npos) c.promptAt = st.promptAt;
        c.expectAt = st.expectAt;
        c.owedEnd = st.owedEnd;
        c.final = st.final;
        c.complete = st.complete;
    };
    for (;;) {
        int n = m_channel.RxCount();
        if (n > 0 && c.raw.size() < how.limit) {
            std::size_t want = std::min(static_cast<std::size_t>(n), how.limit - c.raw.size());
            std::string chunk(want, '\0');
            int got = m_channel.Read(chunk.data(), static_cast<int>(want), true);
            if (got > 0) {
                chunk.resize(static_cast<std::size_t>(got));
                if (m_tap) m_tap(chunk);
                if (how.urcs != nullptr) {
                    // The URC lines go to the terminal; the reply is judged
                    // without them.
                    std::string kept;
                    std::vector<urclines::UrcLineFilter::Taken> taken;
                    how.urcs->Feed(chunk, kept, taken);
                    ShowUrcs(taken);
                    Append(kept, how, c);
                } else {
                    Append(chunk, how, c);
                }
            }
            if (how.secret) secret::Wipe(chunk);
        }
        const bool done = judge.Judge(c.text);
        take();
        if (done) return;

        if (c.raw.size() >= how.limit || Cancelled()) return;
        if (m_channel.IsLost() && m_channel.RxCount() <= 0) return;
        if (Clock::now() >= deadline) {
            // All that came is in: a module that did not echo after all is
            // judged from the first byte (the same whatever the reads).
            judge.Finish(c.text);
            take();
            return;
        }
        int wait = std::min(MsUntil(deadline), kSliceMs);
        if (c.final.state == atreply::ReplyEnd::FinalAwaitingLf) {
            // A module that ends its result code with CR alone: give the LF the
            // settle time a reply gets, then take the reply as it is.
            if (!settle) settle = Clock::now() + std::chrono::milliseconds(kSettleMs);
            if (Clock::now() >= *settle) {
                judge.Settle();
                take();
                return;
            }
            wait = std::min(wait, MsUntil(*settle));
        }
        m_channel.WaitData(std::max(wait, 2));
    }
}

int AtExchange::WriteAll(std::string_view command, unsigned timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    for (;;) {
        int w = m_channel.Write(command.substr(done));
        if (w < 0) return w;
        done += static_cast<std::size_t>(w);
        if (done >= command.size()) return static_cast<int>(done);
        // The TX ring is full: the device's worker empties it.
        if (Stopped() || Clock::now() >= deadline) return -2;
        plat::SleepMs(1);
    }
}

// --- one exchange -------------------------------------------------------------

atreply::ResultCodes AtExchange::CodesFor(const AtRequest& rq) const {
    using atreply::ResultCodes;
    // A command that may switch the result codes is answered in the new
    // form: either ends its reply (and tells which it is now).
    if (rq.codes == ResultCodes::Either || atreply::MaySwitchResultForm(rq.command))
        return ResultCodes::Either;
    // The form the module answered in last, when it is not the one the
    // request names (the connect's finding, ATV0 typed since): either.
    switch (m_channel.LearnedResultForm()) {
    case CChannel::ResultForm::Verbose:
        return rq.codes == ResultCodes::Verbose ? rq.codes : ResultCodes::Either;
    case CChannel::ResultForm::Numeric:
        return rq.codes == ResultCodes::Numeric ? rq.codes : ResultCodes::Either;
    case CChannel::ResultForm::Switched:
        return ResultCodes::Either;
    case CChannel::ResultForm::Unknown:
        break;
    }
    return rq.codes;
}

namespace {
// The lock and the receive thread's pause flag for the span of one exchange.
class Hold {
public:
    Hold(CCriticalSection* lock, std::atomic<int>* pause, const std::function<bool()>& cancelled)
        : m_lock(lock), m_pause(pause) {
        if (m_lock != nullptr) {
            // With tries: whoever holds the lock may be waiting for this
            // exchange to be cancelled (a Disconnect).
            while (!m_lock->TryLock()) {
                if (cancelled && cancelled()) return;
                plat::SleepMs(1);
            }
        }
        m_taken = true;
        if (m_pause != nullptr) m_oldPause = m_pause->exchange(1);
    }
    ~Hold() {
        if (!m_taken) return;
        if (m_pause != nullptr) m_pause->store(m_oldPause);
        if (m_lock != nullptr) m_lock->Unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Taken() const { return m_taken; }

private:
    CCriticalSection* m_lock;
    std::atomic<int>* m_pause;
    int m_oldPause = 0;
    bool m_taken = false;
};
} // namespace

namespace {
// A body that holds the end of an input would end it where it stands.
bool HoldsInputEnd(const std::optional<std::string>& body) {
    return body &&
           body->find_first_of(std::string{atreply::kInputSend, atreply::kInputCancel}) != std::string::npos;
}
} // namespace

void AtExchange::SendBody(const AtRequest& rq, Collected& c, AtReply& r) {
    if (c.promptAt == std::string::npos || Cancelled()) {
        // No prompt yet (time-out, cancel) or a cancel before the body:
        // close the input the module may still open. Not after a final
        // result, which says there is none.
        if (!c.complete && !m_channel.IsLost()) m_channel.Write(std::string_view(&atreply::kInputCancel, 1));
        return;
    }
    const std::string body = *rq.body + atreply::kInputSend;
    const unsigned timeoutMs = ClampTimeout(rq.bodyTimeoutMs);
    if (WriteAll(body, timeoutMs) < 0) return;
    r.prompted = true;
    Reading how;
    how.body = body;
    how.bodyFrom = c.promptAt + 1;
    how.codes = CodesFor(rq);
    how.timeoutMs = timeoutMs;
    how.limit = std::max<std::size_t>(rq.limit, 1);
    c.complete = false;
    c.final = {};
    Collect(how, c);
}

AtReply AtExchange::Exchange(const AtRequest& rq) {
    AtReply r;
    Hold hold(m_lock, m_pause, m_cancelled);
    if (!hold.Taken()) {
        r.outcome = AtOutcome::Cancelled;
        return r;
    }
    auto finish = [&](AtOutcome outcome) {
        r.outcome = outcome;
        if (outcome == AtOutcome::Lost) {
            std::string reason;
            m_channel.IsLost(&reason);
            r.lost = PortLostText(rq.port, reason);
        }
        if (r.doneAt == Clock::time_point()) r.doneAt = Clock::now();
        if (rq.whileHeld) rq.whileHeld(r);
        // Moved, not copied: no copy of the reply is left behind (and a
        // secret one is wiped by whoever holds it last).
        return std::move(r);
    };
    if (Cancelled()) return finish(AtOutcome::Cancelled);
    // The start of a line the last reader left unshown: shown with its rest.
    std::string carried = m_channel.TakeOpenLine();
    // What came meanwhile is the terminal's: shown and logged before the
    // command goes, never dropped unseen (a lost port's last bytes too).
    if (rq.drain) {
        r.drained = ReadAvailable();
        if (!r.drained.empty()) {
            Print(carried + r.drained);
            carried.clear();
        }
        NoteRead(m_channel, r.drained);
    }
    if (!carried.empty() && rq.secret) {
        Print(carried);
        carried.clear();
    }
    // Nothing read: the line stays for the next reader.
    auto giveBack = [&](AtOutcome outcome) {
        if (!carried.empty()) m_channel.KeepOpenLine(carried);
        return finish(outcome);
    };
    if (m_channel.IsLost()) return giveBack(AtOutcome::Lost);
    if (rq.command.empty() || HoldsInputEnd(rq.body)) return giveBack(AtOutcome::NotSent);

    const unsigned timeoutMs = ClampTimeout(rq.timeoutMs);
    if (rq.beforeWrite) rq.beforeWrite();
    if (m_progress) m_progress(Shown(rq.command));
    r.sentAt = Clock::now();
    int w = WriteAll(rq.command, timeoutMs);
    if (w < 0) return giveBack(w == -3 ? AtOutcome::Lost : AtOutcome::NotSent);

    // A module that answered an earlier command without its echo (echo
    // switched off by hand) is judged from the first byte, as one that does
    // not echo: waiting for an echo that will not come would cost every
    // command its whole time-out.
    const bool echoMissing = rq.echo && !rq.echoFirst && m_channel.EchoMissing();
    Reading how;
    how.command = rq.echo && !echoMissing ? std::string_view(rq.command) : std::string_view();
    how.echoFirst = rq.echo && rq.echoFirst;
    how.expect = rq.expect;
    how.codes = CodesFor(rq);
    // Strict once the connect knows the module (as for the echo); else a
    // module switched where no exchange saw it is answered at the time-out.
    how.formFallback = !rq.echoFirst;
    how.timeoutMs = timeoutMs;
    how.limit = std::max<std::size_t>(rq.limit, 1);
    how.prompt = rq.body.has_value();
    how.callProgress = atreply::DrawsCallProgress(rq.command);
    how.secret = rq.secret;
    // A call-end word is the watched call's, unless this command draws such
    // words itself (a dial, an answer): then it is this reply's end.
    const bool callWords = m_callWatch && m_callWatch->Watched() && !how.callProgress;
    urclines::UrcLineFilter urcs({urclines::AnswerName(rq.command), rq.expect, callWords});
    // A secret's reply is read as it comes: no copies are made on the way.
    if (!rq.secret) how.urcs = &urcs;
    how.carried = carried;
    // An earlier command that an exchange gave up on may still be answered:
    // without an echo to tell the answers apart, its final line is the
    // first to come, and this reply is judged after it.
    CChannel::Unanswered owed = m_channel.LastUnanswered();
    const bool owing = owed.until > r.sentAt;
    if (!owing && owed.until != Clock::time_point()) m_channel.SetLastUnanswered({});
    how.owedFinal = owing && how.command.empty() && !rq.body;
    how.owedCallProgress = owed.callProgress;
    Collected c = Collect(how);
    if (rq.body) SendBody(rq, c, r);
    r.doneAt = Clock::now();
    // Answered, or the module read this command (its echo came): nothing is
    // owed any more.
    if (owing && (c.owedEnd != std::string::npos || c.echoEnd != std::string::npos))
        m_channel.SetLastUnanswered({});
    // A cancelled exchange leaves its command unanswered: the module may
    // still answer it until its time-out.
    if (!c.complete && Cancelled()) {
        m_unansweredUntil = r.sentAt + std::chrono::milliseconds(timeoutMs);
        CChannel::Unanswered u;
        u.until = std::max(m_unansweredUntil, m_channel.LastUnanswered().until);
        u.callProgress = how.callProgress;
        const std::size_t lineEnd = c.text.find_last_of("\r\n");
        const std::size_t from = std::max(lineEnd == std::string::npos ? 0 : lineEnd + 1,
                                          c.echoEnd == std::string::npos ? 0 : c.echoEnd);
        if (!rq.secret &&
            c.text.size() - std::min(from, c.text.size()) < static_cast<std::size_t>(kReplyBufferSize))
            u.tail = c.text.substr(std::min(from, c.text.size()));
        m_channel.SetLastUnanswered(std::move(u));
    }
    r.raw = std::move(c.raw);
    r.text = std::move(c.text);
    r.replyBegin = r.prompted                       ? c.bodyEchoEnd
                   : c.echoEnd != std::string::npos ? c.echoEnd
                   : c.owedEnd != std::string::npos ? c.owedEnd
                                                    : 0;
    AtOutcome outcome;
    if (c.promptAt != std::string::npos && !r.prompted && c.complete) {
        // The prompt came but the body did not go (a cancel, a refused write).
        outcome = Cancelled()          ? AtOutcome::Cancelled
                  : m_channel.IsLost() ? AtOutcome::Lost
                                       : AtOutcome::NotSent;
        r.replyEnd = r.finalEnd = r.text.size();
    } else if (c.expectAt != std::string::npos) {
        outcome = AtOutcome::Expected;
        r.replyEnd = c.expectAt;
        r.finalEnd = c.expectAt + rq.expect.size();
        r.finalLine = rq.expect;
    } else if (c.complete) {
        outcome = c.final.error ? AtOutcome::Error : AtOutcome::Ok;
        r.finalKind = c.final.kind;
        r.replyEnd = c.final.begin;
        r.finalEnd = c.final.end;
        r.finalLine = LineAt(r.text, c.final.begin);
        r.errorCode = atreply::ErrorCode(r.finalLine);
        // Learn the result codes for the next command (ATV0 typed by hand):
        // the digits, or the words; the numbered errors say neither.
        if (atreply::IsNumericResultLine(r.finalLine))
            m_channel.SetLearnedResultForm(CChannel::ResultForm::Numeric);
        else if (atreply::IsVerboseResultLine(r.finalLine) && r.finalLine[0] != '+')
            m_channel.SetLearnedResultForm(CChannel::ResultForm::Verbose);
    } else {
        outcome = Cancelled()          ? AtOutcome::Cancelled
                  : m_channel.IsLost() ? AtOutcome::Lost
                                       : AtOutcome::TimedOut;
        r.replyEnd = r.finalEnd = r.text.size();
    }
    r.replyBegin = std::min(r.replyBegin, r.replyEnd);
    if (rq.echo && !rq.echoFirst && !r.prompted) {
        // Learn the echo for the next command: answered without it, the
        // module does not echo now; its echo back (echo switched on again),
        // it does.
        if (!echoMissing && c.complete && c.echoEnd == std::string::npos)
            m_channel.SetEchoMissing(true);
        else if (echoMissing && r.text.find(rq.command) != std::string::npos)
            m_channel.SetEchoMissing(false);
    }
    if (rq.echo && c.echoEnd != std::string::npos && c.echoEnd > rq.command.size())
        TakeBeforeEcho(c.echoEnd - rq.command.size(), r);
    else if (c.echoEnd == std::string::npos && c.owedEnd != std::string::npos && !r.prompted)
        TakeBeforeEcho(c.owedEnd, r); // the earlier command's answer: shown as unread
    if (rq.show && !r.raw.empty()) Print(r.raw);
    // Under the hold still: nothing else reads the rings meanwhile.
    if (rq.secret) m_channel.WipeDone();
    return finish(outcome);
}

void AtExchange::NoteRead(CChannel& channel, std::string_view bytes) {
    CChannel::Unanswered u = channel.LastUnanswered();
    if (u.until == Clock::time_point() || bytes.empty()) return;
    if (Clock::now() >= u.until) {
        channel.SetLastUnanswered({});
        return;
    }
    std::string text = std::move(u.tail);
    for (char ch : bytes)
        if (ch != '\0') text.push_back(ch);
    // The line end of a final line has come: it is the answer.
    if (atreply::FindFinalLine(text, 0, atreply::ResultCodes::Either, false, u.callProgress).state !=
        atreply::ReplyEnd::Open) {
        channel.SetLastUnanswered({});
        return;
    }
    const std::size_t lineEnd = text.find_last_of("\r\n");
    u.tail = lineEnd == std::string::npos ? std::move(text) : text.substr(lineEnd + 1);
    // A line that never ends is no final result.
    if (u.tail.size() > static_cast<std::size_t>(kReplyBufferSize)) u.tail.clear();
    channel.SetLastUnanswered(std::move(u));
}

bool AtExchange::WaitForOwedAnswer(CChannel& channel, long long capMs) {
    CChannel::Unanswered u = channel.LastUnanswered();
    if (u.until == Clock::time_point()) return true;
    const Clock::time_point until = std::min(u.until, Clock::now() + std::chrono::milliseconds(capMs));
    std::string bytes;
    for (;;) {
        if (!channel.IsOpen() || channel.IsLost() || Clock::now() >= until) return false;
        const int unread = channel.RxCount();
        if (unread > 0) {
            bytes.resize(static_cast<std::size_t>(unread));
            const int got = channel.Read(bytes.data(), unread);
            NoteRead(channel, std::string_view(bytes.data(), static_cast<std::size_t>(std::max(got, 0))));
            if (channel.LastUnanswered().until == Clock::time_point()) return true;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        channel.WaitData(static_cast<int>(std::min<long long>(left, 20)));
    }
}

void AtExchange::TakeBeforeEcho(std::size_t echoStart, AtReply& r) {
    // The bytes in front of the echo were sent before the command was read:
    // the late end of an earlier answer, an unsolicited line. They are what
    // was unread when the command went, shown as such, and no part of the
    // reply (the offsets begin at the echo).
    std::size_t rawCut = 0;
    for (std::size_t kept = 0; rawCut < r.raw.size() && kept < echoStart; ++rawCut)
        if (r.raw[rawCut] != '\0') ++kept;
    const std::string before = r.raw.substr(0, rawCut);
    r.raw.erase(0, rawCut);
    r.text.erase(0, echoStart);
    r.replyBegin -= echoStart;
    r.replyEnd -= echoStart;
    r.finalEnd -= echoStart;
    r.drained += before;
    Print(before);
}

// --- the connect sequence's form ----------------------------------------------

AtExchange::Reply AtExchange::Ask(std::string_view command, std::string_view text1, std::string_view text2,
                                  unsigned timeoutMs, bool print, bool secret) {
    Reply reply;
    AtRequest rq;
    rq.secret = secret;
    rq.command = std::string(command);
    rq.timeoutMs = timeoutMs;
    // The whole reply is judged, from its first byte, or from the echo on
    // once the module is known to echo: the identification's parsers place
    // their lines by the echo themselves.
    rq.echo = m_echoFirst;
    rq.echoFirst = m_echoFirst;
    rq.codes = m_codes;
    rq.show = false;
    rq.drain = false;
    rq.limit = kReplyBufferSize;
    AtReply r = Exchange(rq);
    // A secret's copies here go before this returns (the caller wipes its own).
    struct WipeOnReturn {
        bool on;
        std::string& a;
        std::string& b;
        std::string& c;
        ~WipeOnReturn() {
            if (!on) return;
            secret::Wipe(a);
            secret::Wipe(b);
            secret::Wipe(c);
        }
    } wipe{secret, rq.command, r.raw, r.text};
    if (r.outcome == AtOutcome::Cancelled || r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent)
        return reply;
    const bool complete = r.outcome == AtOutcome::Ok || r.outcome == AtOutcome::Error;
    std::string data = atreply::ReplyForParsing(r.raw, command);
    if (text1.empty()) {
        reply.answered = complete;
    } else if (data.find(text1) != std::string::npos) {
        reply.answered = true;
    } else if (!text2.empty() && data.find(text2) != std::string::npos) {
        reply.answered = true;
        reply.second = true;
    }
    if (!reply.answered) {
        m_channel.FlushRx();
        if (secret) {
            secret::Wipe(data);
            m_channel.WipeDone();
        }
        return reply;
    }
    reply.complete = complete;
    reply.data = std::move(data);
    reply.raw = std::move(r.raw);
    if (print && !reply.raw.empty()) Print(reply.raw);
    return reply;
}

std::string AtExchange::ReadMore(unsigned timeoutMs) {
    if (Cancelled()) return {};
    Reading how;
    how.codes = m_codes;
    how.timeoutMs = timeoutMs;
    return Collect(how).raw;
}

AtExchange::Reply AtExchange::AskAndFlush(std::string_view command, std::string_view text1,
                                          std::string_view text2, unsigned timeoutMs, bool print) {
    Reply r = Ask(command, text1, text2, timeoutMs, print);
    Flush();
    return r;
}

void AtExchange::Flush() {
    m_channel.FlushRx();
}

void AtExchange::Print(std::string_view bytes) {
    // Nothing an exchange prints may show a SIM PIN in the clear.
    if (m_print) m_print(ident::MaskPinCommands(bytes));
}

#include "exchange/core/AtExchange.h"

#include "Pellam/Channel.h"
#include "exchange/core/IdentifyParse.h"
#include "exchange/core/LostPort.h"
#include "platform/ExchangeLock.h"
#include "platform/SecretPin.h"
#include "platform/Thread.h"

#include <algorithm>

namespace {
// Longest wait between two looks at the cancel flag.
constexpr int kSliceMs = 10;

using Clock = std::chrono::steady_clock;
using Stage = PortReader::Stage;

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

// A body that holds the end of an input would end it where it stands.
bool HoldsInputEnd(const std::optional<std::string>& body) {
    return body &&
           body->find_first_of(std::string{atreply::kInputSend, atreply::kInputCancel}) != std::string::npos;
}

// The exchange lock for the span of one exchange. Its wait keeps a place in
// the lock's line and ends on a cancel: whoever holds the lock may be
// waiting for this exchange to be cancelled (a Disconnect).
class Hold {
public:
    Hold(CCriticalSection* lock, bool urgent, const std::function<bool()>& stop) : m_lock(lock) {
        m_taken = m_lock == nullptr || m_lock->LockUnless(stop, urgent, kSliceMs);
    }
    ~Hold() {
        if (m_taken && m_lock != nullptr) m_lock->Unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Taken() const { return m_taken; }

private:
    CCriticalSection* m_lock;
    bool m_taken = false;
};

reading::Rule RuleFor(const AtRequest& rq, unsigned timeoutMs, atreply::ResultCodes learned) {
    reading::Rule rule;
    rule.command = rq.command.View();
    rule.names = rq.names;
    rule.answers = rq.answers;
    rule.answerLine = rq.answerLine;
    rule.expect = rq.expect;
    rule.show = rq.show;
    rule.echo = rq.echo;
    rule.strict = rq.echo && rq.echoFirst;
    // The form the reader learned counts; where the caller expects the other
    // one (the connect's finding, a switch nobody saw), either ends it.
    rule.eitherForm = rq.codes == atreply::ResultCodes::Either ||
                      (learned != atreply::ResultCodes::Either && learned != rq.codes);
    rule.prompt = rq.body.has_value() || rq.typedInput;
    rule.typedInput = rq.typedInput;
    rule.secret = rq.secret;
    rule.limit = std::max<std::size_t>(rq.limit, 1);
    rule.timeoutMs = timeoutMs;
    return rule;
}
} // namespace

unsigned AtExchange::ClampTimeout(long long ms) {
    constexpr long long kMax = 0x7FFFFFFF;
    if (ms <= 0) return 0;
    return static_cast<unsigned>(std::min(ms, kMax));
}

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

int AtExchange::WriteAll(std::string_view bytes, unsigned timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    for (;;) {
        int w = m_channel.Write(bytes.substr(done));
        if (w < 0) return w;
        done += static_cast<std::size_t>(w);
        if (done >= bytes.size()) return static_cast<int>(done);
        // The TX ring is full: the device's worker empties it.
        if (Stopped() || Clock::now() >= deadline) return -2;
        plat::SleepMs(1);
    }
}

Stage AtExchange::SendBody(PortReader& reader, PortReader::Id id, const AtRequest& rq, Stage stage,
                           AtReply& r) {
    if (stage != Stage::Prompted || Cancelled()) {
        // No prompt yet (time-out, cancel) or a cancel before the body:
        // close the input the module may still open. Not after a final
        // result, which says there is none.
        if (stage != Stage::Done && !m_channel.IsLost())
            m_channel.Write(std::string_view(&atreply::kInputCancel, 1));
        return stage == Stage::Prompted ? Stage::Cancelled : stage;
    }
    std::string body = *rq.body + atreply::kInputSend;
    const unsigned timeoutMs = ClampTimeout(rq.bodyTimeoutMs);
    // Told before the write: the reader knows the echo when it comes.
    reader.Input(id, body);
    const int w = WriteAll(body, timeoutMs);
    if (rq.secret) secret::Wipe(body);
    if (w < 0) return w == -3 ? Stage::Lost : Stage::Cancelled;
    r.prompted = true;
    return reader.Wait(id, Clock::now() + std::chrono::milliseconds(timeoutMs), m_cancelled, false);
}

AtOutcome AtExchange::Outcome(const AtRequest& rq, reading::Collected& c, Stage stage, AtReply& r) {
    r.other = std::move(c.other);
    r.raw = std::move(c.raw);
    r.text = std::move(c.text);
    const std::size_t npos = std::string::npos;
    std::size_t begin = 0;
    if (r.prompted && c.bodyEchoEnd != npos)
        begin = c.bodyEchoEnd;
    else if (c.echoEnd != npos)
        begin = c.echoEnd;
    r.replyBegin = begin;
    r.replyEnd = r.finalEnd = r.text.size();
    AtOutcome outcome;
    if (c.prompted && !r.prompted && !c.done) {
        // The prompt came but the body did not go (a cancel, a refused write).
        outcome = stage == Stage::Lost ? AtOutcome::Lost : AtOutcome::Cancelled;
    } else if (c.done && c.expectAt != npos) {
        outcome = AtOutcome::Expected;
        r.replyEnd = c.expectAt;
        r.finalEnd = std::min(c.expectAt + rq.expect.size(), r.text.size());
        r.finalLine = rq.expect;
    } else if (c.done && c.final.state == atreply::ReplyEnd::Final) {
        outcome = c.final.error ? AtOutcome::Error : AtOutcome::Ok;
        r.finalKind = c.final.kind;
        r.replyEnd = c.final.begin;
        r.finalEnd = c.final.end;
        r.finalLine = LineAt(r.text, c.final.begin);
        r.errorCode = atreply::ErrorCode(r.finalLine);
        r.earlier = c.earlier;
    } else if (c.inputDropped || stage == Stage::Cancelled) {
        outcome = AtOutcome::Cancelled;
    } else if (stage == Stage::Lost) {
        outcome = AtOutcome::Lost;
    } else {
        outcome = AtOutcome::TimedOut; // also a reply that outgrew its limit
    }
    r.replyBegin = std::min(r.replyBegin, r.replyEnd);
    if (c.echoEnd != npos) {
        // What the module put in front of its echo (on the echo's line, or
        // the empty lines before it) is no part of the reply.
        const std::string_view command = rq.command.View();
        std::size_t echo = command.size();
        while (echo > 0 && (command[echo - 1] == '\r' || command[echo - 1] == '\n'))
            --echo;
        const std::size_t echoStart = c.echoEnd >= echo + 1 ? c.echoEnd - echo - 1 : 0;
        if (echoStart > 0 && echoStart <= r.replyBegin) {
            std::size_t rawCut = 0;
            for (std::size_t kept = 0; rawCut < r.raw.size() && kept < echoStart; ++rawCut)
                if (r.raw[rawCut] != '\0') ++kept;
            r.other.insert(0, r.raw, 0, rawCut);
            r.raw.erase(0, rawCut);
            r.text.erase(0, echoStart);
            r.replyBegin -= echoStart;
            r.replyEnd -= echoStart;
            r.finalEnd -= echoStart;
        }
    }
    return outcome;
}

AtReply AtExchange::Exchange(const AtRequest& rq) {
    AtReply r;
    Hold hold(m_lock, m_urgent, [this] { return Cancelled() || (m_turnCancelled && m_turnCancelled()); });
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
    if (m_channel.IsLost()) return finish(AtOutcome::Lost);
    PortReader* reader = m_channel.Reader();
    if (reader == nullptr || rq.command.empty() || HoldsInputEnd(rq.body)) return finish(AtOutcome::NotSent);

    const unsigned timeoutMs = ClampTimeout(rq.timeoutMs);
    const PortReader::Id id = reader->Begin(RuleFor(rq, timeoutMs, reader->Form()));
    if (rq.beforeWrite) rq.beforeWrite();
    if (m_progress) m_progress(Shown(rq.command.View()));
    r.sentAt = Clock::now();
    const int w = WriteAll(rq.command.View(), timeoutMs);
    if (w < 0) {
        reader->End(id, false);
        return finish(w == -3 ? AtOutcome::Lost : AtOutcome::NotSent);
    }
    Stage stage = reader->Wait(id, r.sentAt + std::chrono::milliseconds(timeoutMs), m_cancelled, rq.body.has_value());
    if (rq.body) stage = SendBody(*reader, id, rq, stage, r);
    if (stage == Stage::TimedOut && reader->Finish(id)) stage = Stage::Done;
    // A command that ended without its answer owes it: it may still come.
    reading::Collected c = reader->End(id, stage == Stage::TimedOut || stage == Stage::Cancelled);
    r.doneAt = Clock::now();
    if (rq.typedInput && c.prompted && !c.done && !m_channel.IsLost()) {
        // A typed input left open would take the next command as its text.
        m_channel.Write(std::string_view(&atreply::kInputCancel, 1));
    }
    const AtOutcome outcome = Outcome(rq, c, stage, r);
    // A hang-up answered OK ("ATH", "AT+CHUP", whoever wrote it) ends the
    // call the port's call watch follows.
    if (outcome == AtOutcome::Ok) reader->Calls()->Answered(rq.command.View());
    // Under the hold still: the bytes of a secret leave no trace in the rings.
    if (rq.secret) m_channel.WipeDone();
    return finish(outcome);
}

/*
 * Runs the band exchanges as a small state machine: Start hands out the first request, and each
 * OnReply files the outcome in m_result and returns either the next request or nothing, which ends
 * the flow. A step that cannot go on breaks out of the switch into Done, so m_result keeps its
 * defaults for the steps not reached. The printing callbacks parse the reply for themselves and
 * work on captured copies, apart from what OnReply stores.
 */
#include "tools/core/BandFlow.h"

namespace lte {

BandFlow::BandFlow(AtRequest base, TerminalPrinter print, BandNaming naming, long long timeoutMs)
    : m_base(std::move(base)), m_print(std::move(print)), m_naming(naming), m_timeoutMs(timeoutMs),
      m_set(false) {}

// An empty list still makes this a set: m_set decides, not the size of m_bands.
BandFlow::BandFlow(AtRequest base, TerminalPrinter print, BandNaming naming, long long timeoutMs,
                   std::vector<int> bands)
    : m_base(std::move(base)), m_print(std::move(print)), m_naming(naming), m_timeoutMs(timeoutMs),
      m_set(true), m_bands(std::move(bands)) {}

AtRequest BandFlow::Ask(const char* command) const {
    return StepRequest(m_base, command, m_timeoutMs);
}

std::optional<AtRequest> BandFlow::Start() {
    m_step = Step::Test;
    AtRequest rq = Ask("AT#BND=?\r");
    // Captures copies and not this, so the callback reads no member while OnReply may be changing
    // it.
    rq.whileHeld = [print = m_print, naming = m_naming](const AtReply& r) {
        if (r.outcome != AtOutcome::Ok || !print) return;
        for (const std::string& line : AvailableBandLines(ParseBndTestReply(r.Reply()), naming))
            print(line);
    };
    return rq;
}

std::optional<AtRequest> BandFlow::OnReply(const AtReply& reply) {
    switch (m_step) {
    case Step::Test: {
        m_result.testOutcome = reply.outcome;
        // A timeout after nothing but line ends counts as silence; one other character is enough
        // to mark the reply as cut off.
        m_result.testCut = reply.outcome == AtOutcome::TimedOut &&
                           reply.Reply().find_first_not_of("\r\n") != std::string_view::npos;
        if (reply.outcome != AtOutcome::Ok) break;
        m_result.test = ParseBndTestReply(reply.Reply());
        m_step = Step::Read;
        AtRequest rq = Ask("AT#BND?\r");
        rq.show = !m_set;
        if (!m_set)
            rq.whileHeld = [print = m_print, naming = m_naming, test = m_result.test](const AtReply& r) {
                if (r.outcome != AtOutcome::Ok || !test.parsed || !print) return;
                for (const std::string& line :
                     CurrentBandLines(ParseBndReadReply(r.Reply()), test.form, naming))
                    print(line);
            };
        return rq;
    }
    case Step::Read: {
        m_result.readOutcome = reply.outcome;
        m_result.read = reply.outcome == AtOutcome::Ok;
        if (m_result.read) m_result.current = ParseBndReadReply(reply.Reply());
        if (!m_set || !m_result.read) break;
        const BandSetPlan plan = PlanBandSet(m_result.test, m_result.current, m_bands, m_naming);
        // An empty command means the plan refused: its reason is kept and setSent stays false.
        if (plan.command.empty()) {
            m_result.refusal = plan.refusal;
            break;
        }
        m_step = Step::Set;
        m_result.setSent = true;
        AtRequest rq = StepRequest(m_base, plan.command, m_timeoutMs);
        // A set that fails says so in its place, after its reply.
        rq.whileHeld = [print = m_print, cmd = plan.command, timeoutMs = m_timeoutMs](const AtReply& r) {
            if (!print) return;
            if (r.outcome == AtOutcome::Error) print(SetFailureLine(cmd, r.finalLine, timeoutMs));
            // A timeout has no final result line, so an empty one is passed.
            if (r.outcome == AtOutcome::TimedOut) print(SetFailureLine(cmd, "", timeoutMs));
        };
        return rq;
    }
    case Step::Set:
    case Step::Done:
        break;
    }
    m_step = Step::Done;
    return std::nullopt;
}

} // namespace lte

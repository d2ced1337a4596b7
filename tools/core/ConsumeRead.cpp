#include "tools/core/ConsumeRead.h"

namespace consume {

ReadFlow::ReadFlow(AtRequest base, bool probe, bool ipSupported)
    : m_base(std::move(base)), m_step(probe ? Step::Probe : Step::Mode) {
    if (!probe) {
        m_result.supported = true;
        m_result.ipSupported = ipSupported;
    }
}

std::optional<AtRequest> ReadFlow::Start() {
    return Go(m_step);
}

std::optional<AtRequest> ReadFlow::Go(Step step) {
    m_step = step;
    switch (step) {
    case Step::Probe: {
        AtRequest r = StepRequest(m_base, m_probe.Command(), m_probe.TimeoutMs());
        r.show = false;
        return r;
    }
    case Step::Mode:
        return StepRequest(m_base, "AT#ENACONSUME?\r", 3000);
    case Step::Rules:
        return StepRequest(m_base, "AT#CONSUMECFG?\r", 4500);
    case Step::Actions:
        return StepRequest(m_base, "AT#EVMONI?\r", 3500);
    case Step::Destination:
        return StepRequest(m_base, "AT#IPCONSUMECFG?\r", 4000);
    case Step::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AtRequest> ReadFlow::Fail(Failed failed) {
    m_result.failed = failed;
    m_step = Step::Done;
    return std::nullopt;
}

std::optional<AtRequest> ReadFlow::OnReply(const AtReply& reply) {
    if (reply.outcome == AtOutcome::Cancelled || reply.outcome == AtOutcome::Lost ||
        reply.outcome == AtOutcome::NotSent) {
        m_result.connected = false;
        m_step = Step::Done;
        return std::nullopt;
    }
    const bool ok = reply.outcome == AtOutcome::Ok;
    const std::string_view text = reply.Reply();
    switch (m_step) {
    case Step::Probe:
        m_probe.Advance(
            ok ? Probe::Answer::Ok
               : (reply.outcome == AtOutcome::TimedOut ? Probe::Answer::Silent : Probe::Answer::Error));
        if (!m_probe.Done()) return Go(Step::Probe);
        m_result.probed = true;
        m_result.supported = m_probe.Supported();
        m_result.ipSupported = m_probe.IpSupported();
        if (!m_result.supported) return Fail(Failed::None);
        return Go(Step::Mode);
    case Step::Mode:
        if (!ok || ParseEnaConsume(text, m_result.mode) != 1) return Fail(Failed::Mode);
        m_result.modeRead = true;
        return Go(Step::Rules);
    case Step::Rules:
        if (!ok || !ParseConsumeCfg(text, m_result.rules)) return Fail(Failed::Rules);
        m_result.rulesRead = true;
        return Go(Step::Actions);
    case Step::Actions:
        if (!ok || !ParseEvMoni(text, m_result.actions)) return Fail(Failed::Actions);
        m_result.actionsRead = true;
        if (!m_result.ipSupported) return Fail(Failed::None);
        return Go(Step::Destination);
    case Step::Destination:
        if (!ok || !ParseIpConsumeCfg(text, m_result.destination)) return Fail(Failed::Destination);
        m_result.destinationRead = true;
        return Fail(Failed::None);
    case Step::Done:
        break;
    }
    return std::nullopt;
}

} // namespace consume

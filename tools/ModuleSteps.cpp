#include "tools/ModuleSteps.h"

#include "terminal/AppServices.h"
#include "exchange/core/AtExchange.h"
#include "terminal/ModuleExchange.h"

#include <memory>

namespace {

std::string WithoutCr(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// The steps as a flow: each command is asked for once the one before was
// answered OK; the first other answer ends it.
class CheckedSteps : public ExchangeFlow {
public:
    // `base`: the connection's reply mode (the steps run on the exchange
    // worker: nothing of the window is read there).
    CheckedSteps(AtRequest base, std::vector<std::string> commands, long long timeoutMs, bool show)
        : m_base(std::move(base)), m_commands(std::move(commands)), m_timeoutMs(timeoutMs), m_show(show) {}

    std::optional<AtRequest> Start() override { return Step(); }
    std::optional<AtRequest> OnReply(const AtReply& reply) override {
        m_result.lastReply = std::string(reply.Reply());
        if (reply.outcome == AtOutcome::Ok) {
            if (++m_at < m_commands.size()) return Step();
            m_result.ok = true;
            return std::nullopt;
        }
        // A step that could not even be sent (Disconnect between two steps)
        // is reported like one that Disconnect cancelled.
        m_result.failedStep = static_cast<int>(m_at);
        m_result.command = WithoutCr(m_commands[m_at]);
        m_result.connected = reply.outcome != AtOutcome::Cancelled && reply.outcome != AtOutcome::Lost &&
                             reply.outcome != AtOutcome::NotSent;
        m_result.timedOut = reply.outcome == AtOutcome::TimedOut;
        m_result.why = StepFailure(m_commands[m_at], reply, m_timeoutMs);
        return std::nullopt;
    }
    const StepsResult& Result() const { return m_result; }

private:
    AtRequest Step() const {
        AtRequest rq = StepRequest(m_base, m_commands[m_at], m_timeoutMs);
        rq.show = m_show;
        return rq;
    }

    AtRequest m_base;
    std::vector<std::string> m_commands;
    long long m_timeoutMs;
    bool m_show;
    std::size_t m_at = 0;
    StepsResult m_result;
};

} // namespace

std::string StepFailure(const std::string& command, const AtReply& reply, long long timeoutMs) {
    const std::string cmd = WithoutCr(command);
    switch (reply.outcome) {
    case AtOutcome::Error:
        return cmd + " answered " + WithoutCr(reply.finalLine);
    case AtOutcome::TimedOut:
        return "no answer to " + cmd + " within " + std::to_string(timeoutMs) + " ms";
    case AtOutcome::Ok:
    case AtOutcome::Expected:
        return {};
    case AtOutcome::Lost:
        if (!reply.lost.empty()) return reply.lost;
        return "the module is not connected";
    default:
        return "the module is not connected";
    }
}

bool RunCheckedSteps(AppServices& main, QObject* context, std::vector<std::string> commands,
                     long long timeoutMs, bool show, std::function<void(const StepsResult&)> done,
                     std::string label) {
    if (commands.empty()) return false;
    CModuleExchange& exchange = main.Exchange();
    auto steps = std::make_shared<CheckedSteps>(exchange.Request(std::string(), 0), std::move(commands),
                                                timeoutMs, show);
    return exchange.StartFlow(
        steps, context, [steps, done = std::move(done)] { done(steps->Result()); }, std::move(label));
}

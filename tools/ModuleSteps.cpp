#include "tools/ModuleSteps.h"

#include "terminal/AppServices.h"
#include "exchange/core/AtExchange.h"
#include "terminal/ModuleExchange.h"
#include "tools/core/StepFailure.h"

#include <memory>

namespace {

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
        m_result.command = WithoutLineEnd(m_commands[m_at]);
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

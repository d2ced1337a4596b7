#include "ModuleSteps.h"

#include "AtExchange.h"
#include "KestrixHalyardDlg.h"
#include "MainDlgConnect.h"
#include "ModuleExchange.h"

#include <QPointer>

#include <memory>

namespace {

std::string WithoutCr(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

struct Chain {
    CKestrixHalyardDlg* main = nullptr;
    QPointer<QObject> context;
    std::vector<std::string> commands;
    long long timeoutMs = 3000;
    bool show = true;
    std::function<void(const StepsResult&)> done;
};

// Queues step `i`; false when it could not be (no module). The steps after
// the first run from the continuation of the one before.
bool RunFrom(const std::shared_ptr<Chain>& chain, std::size_t i) {
    if (i >= chain->commands.size()) {
        StepsResult r;
        r.ok = true;
        chain->done(r);
        return true;
    }
    CModuleExchange& exchange = chain->main->Connection().Exchange();
    AtRequest rq = exchange.Request(chain->commands[i], chain->timeoutMs);
    rq.show = chain->show;
    const bool queued = exchange.Run(std::move(rq), chain->context.data(), [chain, i](const AtReply& reply) {
        if (reply.outcome == AtOutcome::Ok) {
            if (i + 1 == chain->commands.size()) {
                StepsResult r;
                r.ok = true;
                r.lastReply = std::string(reply.Reply());
                chain->done(r);
                return;
            }
            if (!RunFrom(chain, i + 1)) {
                // Disconnected between two steps.
                StepsResult r;
                r.connected = false;
                r.failedStep = static_cast<int>(i + 1);
                r.command = WithoutCr(chain->commands[i + 1]);
                r.why = "the module is not connected";
                chain->done(r);
            }
            return;
        }
        StepsResult r;
        r.lastReply = std::string(reply.Reply());
        r.failedStep = static_cast<int>(i);
        r.command = WithoutCr(chain->commands[i]);
        r.connected = reply.outcome != AtOutcome::Cancelled && reply.outcome != AtOutcome::Lost &&
                      reply.outcome != AtOutcome::NotSent;
        r.timedOut = reply.outcome == AtOutcome::TimedOut;
        r.why = StepFailure(chain->commands[i], reply, chain->timeoutMs);
        chain->done(r);
    });
    return queued;
}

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
    default:
        return "the module is not connected";
    }
}

bool RunCheckedSteps(CKestrixHalyardDlg& main, QObject* context, std::vector<std::string> commands,
                     long long timeoutMs, bool show, std::function<void(const StepsResult&)> done) {
    if (main.m_bConnected == 0 || main.m_pChannel == nullptr || commands.empty()) return false;
    auto chain = std::make_shared<Chain>();
    chain->main = &main;
    chain->context = context;
    chain->commands = std::move(commands);
    chain->timeoutMs = timeoutMs;
    chain->show = show;
    chain->done = std::move(done);
    return RunFrom(chain, 0);
}

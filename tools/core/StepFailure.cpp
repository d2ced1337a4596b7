#include "tools/core/StepFailure.h"
#include "exchange/core/AtReply.h"

std::string WithoutLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

std::string StepFailure(const std::string& command, const AtReply& reply, long long timeoutMs) {
    const std::string cmd = WithoutLineEnd(command);
    switch (reply.outcome) {
    case AtOutcome::Error:
        return cmd + " answered " + atreply::NamedResult(reply.finalLine);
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

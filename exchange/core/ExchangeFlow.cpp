/*
 * Derives each step's request from a common base and drives a flow on the calling thread, feeding
 * every reply back until no request follows.
 */
#include "exchange/core/ExchangeFlow.h"

AtRequest StepRequest(const AtRequest& base, std::string_view command, long long timeoutMs) {
    AtRequest r = base;
    r.command = command;
    r.timeoutMs = timeoutMs;
    // What the base carried for its own command must not shape this one.
    r.expect.clear();
    r.answers.reset();
    r.body.reset();
    return r;
}

AtRequest StepRequest(const AtRequest& base, std::string_view command, long long timeoutMs,
                      reading::AnswerForms answers) {
    AtRequest r = StepRequest(base, command, timeoutMs);
    r.answers = std::move(answers);
    return r;
}

void RunFlow(AtExchange& exchange, ExchangeFlow& flow) {
    for (std::optional<AtRequest> next = flow.Start(); next; next = flow.OnReply(exchange.Exchange(*next))) {
    }
}

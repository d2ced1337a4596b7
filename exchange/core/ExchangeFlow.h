// ExchangeFlow: a run of exchanges in which each step decides on the replies
// before it (the SIM state check, then the storage, the message format, the
// list; or the prompt and the message).
//
// A flow holds the decisions alone and never touches the channel: every
// request it makes goes through the one exchange helper, run by a driver:
//   - RunFlow below, on a thread that may wait (the tests drive flows so):
//     each exchange holds the lock its AtExchange is given (SetLock);
//   - CModuleExchange::RunFlow and StartFlow from the GUI thread, which
//     queue the whole flow as one operation on the exchange worker: its
//     decisions run there, between its exchanges, and the window hears of
//     the end by a queued call, never waiting for a reply.
// As an operation, a flow holds the exchange lock from its first request to
// its last: nothing else reaches the module in between. The port's reader
// keeps reading meanwhile; what the module sends that answers none of the
// flow's requests is shown, logged and matched as unsolicited.
#pragma once

#include "exchange/core/AtExchange.h"

#include <optional>
#include <string>

class ExchangeFlow {
public:
    virtual ~ExchangeFlow() = default;
    // The first request; none when the flow ends before talking to the module.
    virtual std::optional<AtRequest> Start() = 0;
    // The reply to the last request: the next request, or none at the end.
    virtual std::optional<AtRequest> OnReply(const AtReply& reply) = 0;
};

// A step's request: `base` (reply mode, printing) with this command and
// time-out, no awaited text, no declared answer and no body.
AtRequest StepRequest(const AtRequest& base, std::string_view command, long long timeoutMs);
// The same with the forms its answer's lines take (AtRequest::answers).
AtRequest StepRequest(const AtRequest& base, std::string_view command, long long timeoutMs,
                      reading::AnswerForms answers);

// Runs `flow` to its end on this thread, each request through `exchange`.
void RunFlow(AtExchange& exchange, ExchangeFlow& flow);

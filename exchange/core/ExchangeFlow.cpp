#include "ExchangeFlow.h"

void RunFlow(AtExchange& exchange, ExchangeFlow& flow) {
    for (std::optional<AtRequest> next = flow.Start(); next; next = flow.OnReply(exchange.Exchange(*next))) {
    }
}

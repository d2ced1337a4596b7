// What a failed exchange's reply means, in a line for a message or the
// terminal. Qt-free.
#pragma once

#include "exchange/core/AtExchange.h"

#include <string>

// `command` (its line end is left out) as it failed: "<command> answered
// ERROR", "no answer to <command> within 3000 ms", the lost port; "" for a
// reply that reported success.
std::string StepFailure(const std::string& command, const AtReply& reply, long long timeoutMs);

// `text` without the line ends at its end.
std::string WithoutLineEnd(std::string text);

// What a messaging window says while its operation waits for its turn at
// the module (behind a terminal line that waits, a directive, another
// window's operation). Qt-free.
#pragma once

#include "exchange/core/ExchangeRunner.h"

#include <string>
#include <string_view>
#include <vector>

namespace queuenote {

// "" while the operation `id` of `entries` runs, or once it is gone; else
// "<action> waits for its turn: <what runs> runs first", and how many more
// wait before it ("the terminal's ZQ##WAIT_FOR_OK AT~10s" for a terminal
// line, another window's operation by its name, a bare exchange by its
// command).
std::string WaitingNote(const std::vector<ExchangeRunner::Entry>& entries, ExchangeRunner::Id id,
                        std::string_view action);
// Whether the operation `id` waits (is queued and does not run yet).
bool Waits(const std::vector<ExchangeRunner::Entry>& entries, ExchangeRunner::Id id);

} // namespace queuenote

// A command the module may still be answering: the exchange that wrote it
// was cut (Disconnect cancels the running exchange at once) before its
// final result came. Whoever writes to the module next on that channel (the
// storage give-back of the Disconnect) first waits for that final result,
// so its own command does not go into the middle of the running one, and
// the late answer is never taken for its own.
//
// The runner records it (worker thread, holding the exchange lock); the
// closing reads it under the same lock. Thread-safe.
#pragma once

#include "exchange/core/AtReply.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

class CChannel;

class UnansweredCommand {
public:
    struct Entry {
        bool valid = false;
        std::string command;                         // as written
        std::chrono::steady_clock::time_point until; // its own time-out ends
        atreply::ResultCodes codes = atreply::ResultCodes::Either;
    };
    void Record(Entry entry);
    void Clear();
    // The entry, and none from then on.
    Entry Take();

private:
    std::mutex m_mutex;
    Entry m_entry;
};

// Reads (and drops: nobody shows them any more) the bytes on `channel` until
// a final result line has come, the entry's own time-out or `capMs` has
// passed, `cancelled` says so, or the port is lost. True when the final
// result came (or there was nothing to wait for). The caller holds the
// exchange lock.
bool WaitForFinalResult(CChannel& channel, const UnansweredCommand::Entry& entry, long long capMs,
                        const std::function<bool()>& cancelled = nullptr);

// The call watch's ear on every reader of the module.
//
// While a call runs, its worker watches it (messaging/core/CallWorker.h), but
// it is not the only one that reads the module: a script's WAIT or a
// window's operation may hold the channel when the module says the call
// ended. Whoever reads a call-end word ("NO CARRIER", "BUSY", "NO ANSWER",
// "NO DIALTONE") that is no answer to its own command takes it out of its
// reply and hands it here; the watch takes it as if it had read it itself.
//
// One per connection's exchanges (the runner's); thread-safe, and the
// watcher's function is called outside the watch's own lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CallWatch {
public:
    using Sink = std::function<void(const std::string& word)>;
    // A call is watched from now on: call-end words go to `sink`, on the
    // reader's thread. Returns the watch's number (for Unwatch).
    unsigned Watch(Sink sink);
    // That watch ended (a later one stays).
    void Unwatch(unsigned id);
    // A call is watched now.
    bool Watched() const;
    // A reader took `word` out of its reply; false when nobody watches (the
    // word then stays the reader's).
    bool Deliver(const std::string& word);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Sink> m_sink;
    unsigned m_id = 0;
};

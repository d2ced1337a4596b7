// The call watch of a port: the words that end a call, wherever they come.
//
// While a call runs, its worker (messaging/core/CallWorker.h) watches it.
// The port's one reader (PortReader.h) sorts every line once: a call-end
// word ("NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE", or its digit) that
// is no answer of the running request goes here as it is read, whatever
// runs meanwhile (a script's WAIT, a window's operation), and so does the
// late answer of a dial that ended without it.
//
// One per port; thread-safe, and the watcher's function is called outside
// the watch's own lock (on the reading thread: it must only note the word).
#pragma once

#include "exchange/core/AtReply.h"

#include <functional>
#include <memory>
#include <mutex>

class CallWatch {
public:
    using Sink = std::function<void(atreply::FinalKind word)>;
    // A call is watched from now on: its words go to `sink`. Returns the
    // watch's number (for Unwatch).
    unsigned Watch(Sink sink);
    // That watch ended (a later one stays).
    void Unwatch(unsigned id);
    // A call is watched now.
    bool Watched() const;
    // The reader read `word` for the call; false when nobody watches.
    bool Deliver(atreply::FinalKind word);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Sink> m_sink;
    unsigned m_id = 0;
};

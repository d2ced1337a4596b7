// The call watch of a port: the words that end a call, wherever they come.
//
// While a call runs, its worker (messaging/core/CallWorker.h) watches it.
// The port's one reader (PortReader.h) sorts every line once: a call-end
// word ("NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE", or its digit) that
// is no answer of the running request goes here as it is read, whatever
// runs meanwhile (a script's WAIT, a window's operation), and so does the
// late answer of a dial that ended without it. A hang-up that another
// command made (IsHangUp: "ATH" or "AT+CHUP" answered "OK", typed in the
// terminal, a sequencer item, a script's WAIT) goes here too: the call is
// gone.
//
// One per port; thread-safe, and the watcher's function is called outside
// the watch's own lock (on the reading thread: it must only note the word).
#pragma once

#include "exchange/core/AtReply.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CallWatch {
public:
    using Sink = std::function<void(atreply::FinalKind word)>;
    // Told the command (as shown, without its CR) that hung the call up.
    using HangUpSink = std::function<void(const std::string& command)>;
    // A call is watched from now on: its words go to `sink`, a hang-up by
    // another command to `hungUp`. Returns the watch's number (for Unwatch).
    unsigned Watch(Sink sink, HangUpSink hungUp = {});
    // That watch ended (a later one stays).
    void Unwatch(unsigned id);
    // A call is watched now.
    bool Watched() const;
    // The reader read `word` for the call; false when nobody watches.
    bool Deliver(atreply::FinalKind word);
    // `command` was answered "OK" on this port: when it hangs a call up
    // (IsHangUp), the watcher hears of it. False when it does not or nobody
    // watches.
    bool Answered(std::string_view command);
    // "ATH", "ATH0" or "AT+CHUP" (any case, its line end and trailing blanks
    // aside): a command that ends the module's call.
    static bool IsHangUp(std::string_view command);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<HangUpSink> m_hungUp;
    unsigned m_id = 0;
};

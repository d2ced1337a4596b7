// PortReader: the one reader of an open port.
//
// Only one thread reads a channel: the port's reading thread (the receive
// thread, terminal/core/ReceiveLoop.h, in the program). It calls Read, which
// takes every unread byte off the channel and sorts it once (LineSorter):
// the running request's lines go to that request, a watched call's words to
// the call, the rest is unsolicited; everything is shown and logged in the
// order read, but for the lines of a request that is not to be shown. Once
// the reading thread has shown what Read gave it, Publish tells the waiting
// writer and the call: so what a writer prints about its reply always comes
// after the reply itself.
//
// Everyone else writes: a writer (an exchange, AtExchange.h, holding the
// exchange lock so that one operation has the module at a time) begins a
// request before it writes its command, waits until the reader has sorted
// the request's end (its final result, awaited text or prompt), and ends it.
// Nobody pauses or holds the reader, and nobody but it reads.
//
// The reader belongs to its channel (CChannel::AttachReader) and goes with
// it. Thread-safe: the writers' calls from any thread, Read and Publish on
// the reading thread only.
#pragma once

#include "exchange/core/CallWatch.h"
#include "exchange/core/LineSorter.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CChannel;

class PortReader {
public:
    // A reader for `channel`, which owns it from now on.
    static PortReader& Attach(CChannel& channel);
    explicit PortReader(CChannel& channel);
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    CChannel& Channel() { return m_channel; }

    // --- the reading thread ------------------------------------------------
    // What one read brought.
    struct Pass {
        std::string read;  // every byte read, as read
        std::string shown; // what to show and log, in the order read
        bool recordLines = false;
        std::vector<reading::Line> lines; // with recordLines (tests)
    };
    // Reads what is unread (at most one ring) and sorts it. False when
    // nothing was read and nothing was left to show.
    bool Read(Pass& pass);
    // After what Read gave was shown: the request's end and the call's words
    // go out now.
    void Publish();
    // A line has begun and not ended: the reading thread makes a Read after
    // kOpenLineMs without bytes, which shows it as far as it came.
    bool HoldsOpenLine();
    static constexpr int kOpenLineMs = 100;
    // Asks the reading thread for a Read (something became ready to show
    // without new bytes: a request ended). Called with no lock held.
    void SetWake(std::function<void()> wake);
    // Called when the reader goes (its channel is deleted): returns once the
    // reading thread has left the channel. The thread that reads sets it
    // when it begins and clears it when it ends.
    void SetDetach(std::function<void()> detach);

    // --- writers --------------------------------------------------------------
    using Id = std::uint64_t;
    // A request begins, before its command is written.
    Id Begin(reading::Rule rule);
    enum class Stage {
        Open,      // nothing decided yet
        Prompted,  // its prompt for input came (with waitPrompt)
        Done,      // it ended (final result, awaited text, the input dropped)
        TimedOut,  // `until` passed
        Cancelled, // `cancelled` said so
        Lost,      // the port went away and everything it sent was read
    };
    // Waits until the request is Done (or Prompted, with `waitPrompt`), or
    // until, cancelled or lost.
    Stage Wait(Id id, reading::Clock::time_point until, const std::function<bool()>& cancelled,
               bool waitPrompt);
    // The input written after the prompt (see LineSorter::Input).
    void Input(Id id, std::string_view bytes);
    // The terminal's typed bytes while its request waits at the prompt: they
    // are that input (the caller writes them). False when no typed request
    // waits for input.
    bool TypedInput(std::string_view bytes);
    // A typed request waits at its prompt for the terminal's input.
    bool TakesTypedInput();
    // The request's time ran out (see LineSorter::Finish).
    bool Finish(Id id);
    // The request ends; one that did not end on its own owes its answer when
    // `owe`.
    reading::Collected End(Id id, bool owe);

    // --- what is known ----------------------------------------------------------
    reading::Echo EchoState();
    atreply::ResultCodes Form();
    // What a connect found (its first command) or a restart left.
    void SetLearned(reading::Echo echo, atreply::ResultCodes form);
    // A command of an earlier connection to this port still owes its answer.
    void Owe(reading::Clock::time_point until, bool dial);
    reading::Clock::time_point OwedUntil();
    // Waits until no answer is owed any more (true), at most `capMs` and
    // while the port lives.
    bool WaitOwed(long long capMs);
    // The watch of a call on this port.
    const std::shared_ptr<CallWatch>& Calls() const { return m_calls; }

private:
    bool LostAndRead();

    CChannel& m_channel;
    std::shared_ptr<CallWatch> m_calls = std::make_shared<CallWatch>();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    reading::LineSorter m_sorter;
    Id m_next = 0;
    Id m_running = 0;      // the request that runs (0: none)
    bool m_sorted = false; // the request moved (prompt, end) in the last Read
    // What the waiter sees of its request: published after the reading
    // thread showed it.
    bool m_seenDone = false;
    bool m_seenPrompt = false;
    std::vector<atreply::FinalKind> m_words; // the call's, to publish
    bool m_reading = false;                  // between Read and Publish
    reading::Clock::time_point m_lastBytes{}; // when the last bytes were read
    std::function<void()> m_wake;
    std::function<void()> m_detach;
};

// Wake-up primitives shared by the device workers and the channel.
//
//   AutoResetEvent  an event that one Wait() consumes: Set() lets exactly one
//                   waiter through (or the next Wait() when nobody waits) and
//                   returns to non-signalled on its own.
//   WakeFd          an eventfd a poll()ing worker adds to its descriptor set,
//                   so that another thread can end the worker's wait at once.
#pragma once

#include <condition_variable>
#include <mutex>

namespace plat {

class AutoResetEvent {
public:
    enum class WaitResult { Signalled, TimedOut, Failed };

    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Makes the event signalled. Never fails.
    void Set();
    // Makes the event non-signalled. Never fails.
    void Reset();
    // Waits until the event is signalled, at most `ms` milliseconds (0 only
    // tests it). Signalled: the event is reset and Signalled returned.
    // Time-out: TimedOut. Failed is reserved for a wait the platform refuses.
    WaitResult Wait(unsigned ms);
    // True when signalled; leaves the state unchanged.
    bool IsSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bSignalled = false;
};

class WakeFd {
public:
    // Creates a non-blocking eventfd; Fd() is -1 when that failed (then
    // Signal() does nothing and the worker falls back to its poll time-out).
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    // The descriptor to poll for POLLIN, or -1.
    int Fd() const { return m_fd; }
    // Makes Fd() readable until Drain(). Safe from any thread.
    void Signal();
    // Consumes pending signals.
    void Drain();

private:
    int m_fd = -1;
};

} // namespace plat

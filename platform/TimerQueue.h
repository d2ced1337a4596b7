// A queue of timers served by one thread of its own.
//
// Each timer calls its callback once when it is due, then again every
// period. With a period of 0 it calls once and then rests until Change arms
// it again. A timer lives until it is cancelled (or the queue ends). The
// queue's thread runs the callbacks one at a time, in the order they fall
// due (timers due at the same moment in the order they were armed); while a
// callback runs, other timers wait. A callback may change or cancel any
// timer, its own included.
//
// Cancel never waits for a callback: when the timer's callback is running
// at that moment, the callback finishes on the queue's thread and the timer
// goes away after it, without being called again. So whoever cancels may
// hold locks that a callback needs. Nothing here ever spins: the thread
// sleeps on a condition variable until the next timer is due or the timers
// change.
//
// The thread is started by the first Create. The destructor lets a running
// callback finish, drops the timers that are still armed and joins the
// thread; it must not run inside one of the queue's own callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

class TimerQueue {
public:
    using Id = std::uint64_t; // 0 stands for "no timer"
    using Callback = std::function<void()>;
    enum class CancelResult {
        Done,    // removed; its callback will not run
        Pending, // its callback runs now; it is removed when that returns
        NotFound // no such timer (never made, or already cancelled)
    };

    // At most `maxTimers` timers can be armed at once: a Create beyond that
    // fails as it would when the system refuses a thread.
    explicit TimerQueue(std::size_t maxTimers = std::numeric_limits<std::size_t>::max());
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Arms a timer whose first call comes `dueMs` from now. Returns its id,
    // or 0 when no timer can be made (the queue is full or its thread could
    // not be started).
    Id Create(Callback callback, std::uint32_t dueMs, std::uint32_t periodMs = 0);
    // The next call of timer `id` comes `dueMs` from now, then every
    // `periodMs`; a resting timer wakes up. Works from the timer's own
    // callback too (the change then replaces the period step after the
    // callback). False when the timer is cancelled.
    bool Change(Id id, std::uint32_t dueMs, std::uint32_t periodMs);
    // Removes a timer without waiting (see the file comment).
    CancelResult Cancel(Id id);

    // True when called from one of this queue's callbacks.
    bool OnQueueThread() const;
    // Timers alive (armed, resting or running; not the cancelled), for tests.
    std::size_t Count() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer;
    using DueMap = std::multimap<Clock::time_point, Id>;

    void Run();
    void Disarm(Timer& t);

    struct Timer {
        std::shared_ptr<Callback> callback;
        std::chrono::milliseconds period{0};
        Clock::time_point due;
        bool queued = false;
        DueMap::iterator slot; // valid while queued
        bool changedInCallback = false;
    };

    const std::size_t m_maxTimers;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Id, Timer> m_timers;
    DueMap m_due;
    Id m_nextId = 1;
    Id m_running = 0; // the timer whose callback runs now
    bool m_runningCancelled = false;
    bool m_stop = false;
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace plat

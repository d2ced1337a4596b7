#include "platform/TimerQueue.h"

#include "platform/Thread.h"

#include <system_error>

namespace plat {

TimerQueue::TimerQueue(std::size_t maxTimers) : m_maxTimers(maxTimers) {}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void TimerQueue::Disarm(Timer& t) {
    if (!t.queued) return;
    m_due.erase(t.slot);
    t.queued = false;
}

TimerQueue::Id TimerQueue::Create(Callback callback, std::uint32_t dueMs, std::uint32_t periodMs) {
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_stop || m_timers.size() >= m_maxTimers) return 0;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return 0;
        }
        m_threadId = m_thread.get_id();
    }
    const Id id = m_nextId++;
    Timer& t = m_timers[id];
    t.callback = std::make_shared<Callback>(std::move(callback));
    t.period = std::chrono::milliseconds(periodMs);
    t.slot = m_due.emplace(Clock::now() + std::chrono::milliseconds(dueMs), id);
    t.due = t.slot->first;
    t.queued = true;
    g.unlock();
    m_wake.notify_all();
    return id;
}

bool TimerQueue::Change(Id id, std::uint32_t dueMs, std::uint32_t periodMs) {
    std::unique_lock<std::mutex> g(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end() || (id == m_running && m_runningCancelled)) return false;
    Timer& t = it->second;
    t.period = std::chrono::milliseconds(periodMs);
    Disarm(t);
    t.due = Clock::now() + std::chrono::milliseconds(dueMs);
    t.slot = m_due.emplace(t.due, id);
    t.queued = true;
    if (id == m_running) t.changedInCallback = true;
    g.unlock();
    m_wake.notify_all();
    return true;
}

TimerQueue::CancelResult TimerQueue::Cancel(Id id) {
    std::unique_lock<std::mutex> g(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return CancelResult::NotFound;
    if (id == m_running) {
        if (m_runningCancelled) return CancelResult::NotFound;
        // The thread removes it once the callback has returned.
        m_runningCancelled = true;
        Disarm(it->second);
        return CancelResult::Pending;
    }
    Disarm(it->second);
    m_timers.erase(it);
    g.unlock();
    m_wake.notify_all();
    return CancelResult::Done;
}

bool TimerQueue::OnQueueThread() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_thread.joinable() && std::this_thread::get_id() == m_threadId;
}

std::size_t TimerQueue::Count() const {
    std::lock_guard<std::mutex> g(m_mutex);
    std::size_t n = m_timers.size();
    if (m_running != 0 && m_runningCancelled) --n;
    return n;
}

void TimerQueue::Run() {
    SetThreadName("quva-timers");
    std::unique_lock<std::mutex> g(m_mutex);
    while (!m_stop) {
        if (m_due.empty()) {
            m_wake.wait(g);
            continue;
        }
        const auto next = m_due.begin();
        if (next->first > Clock::now()) {
            // A copy: the entry may go (cancel, change) while this waits.
            const Clock::time_point due = next->first;
            m_wake.wait_until(g, due);
            continue;
        }
        const Id id = next->second;
        m_due.erase(next);
        Timer& t = m_timers.at(id);
        t.queued = false;
        t.changedInCallback = false;
        m_running = id;
        m_runningCancelled = false;
        // A copy of the pointer: the callback stays alive even if its timer
        // is cancelled while it runs.
        const std::shared_ptr<Callback> callback = t.callback;
        const Clock::time_point due = t.due;

        g.unlock();
        (*callback)();
        g.lock();

        m_running = 0;
        auto it = m_timers.find(id);
        if (it == m_timers.end()) continue;
        Timer& done = it->second;
        if (m_runningCancelled) {
            m_timers.erase(it);
            continue;
        }
        if (done.changedInCallback) continue;   // Change armed it again
        if (done.period.count() == 0) continue; // rests until Change or Cancel
        // Periodic: the next call one period after this one was due; a
        // callback that took longer than the period does not make the calls
        // pile up.
        Clock::time_point again = due + done.period;
        const Clock::time_point now = Clock::now();
        if (again < now) again = now;
        done.slot = m_due.emplace(again, id);
        done.due = again;
        done.queued = true;
    }
}

} // namespace plat

#include "platform/ExchangeLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

CCriticalSection g_csATExchange;

namespace {
std::atomic<std::thread::id> g_guiThread{};
std::atomic<int> g_guiMarks{0};
} // namespace

namespace plat {

void MarkGuiThread(bool on) {
    if (on) {
        if (g_guiMarks.fetch_add(1) == 0) g_guiThread.store(std::this_thread::get_id());
    } else if (g_guiMarks.fetch_sub(1) == 1) {
        g_guiThread.store(std::thread::id());
    }
}

bool OnGuiThread() {
    return g_guiMarks.load() > 0 && g_guiThread.load() == std::this_thread::get_id();
}

void GuiThreadTookExchangeLock() {
    std::fprintf(stderr, "QUVA: the GUI thread took the exchange lock (g_csATExchange); what the windows ask "
                         "of the module must run on the exchange worker\n");
    std::fflush(stderr);
    std::abort();
}

} // namespace plat

void CCriticalSection::CheckNotGuiThread() const {
#ifndef NDEBUG
    if (this == &g_csATExchange && plat::OnGuiThread()) plat::GuiThreadTookExchangeLock();
#endif
}

std::uint64_t CCriticalSection::Enter(bool urgent) {
    const std::uint64_t ticket = ++m_nextTicket;
    m_line.push_back(Place{ticket, urgent});
    return ticket;
}

void CCriticalSection::Leave(std::uint64_t ticket) {
    auto it = std::find_if(m_line.begin(), m_line.end(), [ticket](const Place& p) { return p.ticket == ticket; });
    if (it == m_line.end()) return;
    m_line.erase(it);
    // The next in line may be the first now.
    if (m_depth == 0) m_freed.notify_all();
}

bool CCriticalSection::TakeIfFirst(std::thread::id me, std::uint64_t ticket) {
    if (m_depth > 0) {
        if (m_owner != me) return false;
        ++m_depth;
        Leave(ticket);
        return true;
    }
    auto first = std::find_if(m_line.begin(), m_line.end(), [](const Place& p) { return p.urgent; });
    if (first == m_line.end()) first = m_line.begin();
    if (first == m_line.end() || first->ticket != ticket) return false;
    m_line.erase(first);
    m_owner = me;
    m_depth = 1;
    return true;
}

void CCriticalSection::Lock() {
    CheckNotGuiThread();
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(m_state);
    if (m_depth > 0 && m_owner == me) {
        ++m_depth;
        return;
    }
    const std::uint64_t ticket = Enter(false);
    m_freed.wait(state, [&] { return TakeIfFirst(me, ticket); });
}

bool CCriticalSection::TryLock() {
    CheckNotGuiThread();
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard<std::mutex> state(m_state);
    if (m_depth > 0) {
        if (m_owner != me) return false;
        ++m_depth;
        return true;
    }
    // Free, but not for one who comes after those waiting in line.
    if (!m_line.empty()) return false;
    m_owner = me;
    m_depth = 1;
    return true;
}

bool CCriticalSection::TryLockFor(int ms, bool urgent) {
    CheckNotGuiThread();
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(m_state);
    if (m_depth > 0 && m_owner == me) {
        ++m_depth;
        return true;
    }
    const std::uint64_t ticket = Enter(urgent);
    const bool taken = m_freed.wait_for(state, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                        [&] { return TakeIfFirst(me, ticket); });
    if (!taken) Leave(ticket);
    return taken;
}

bool CCriticalSection::LockUnless(const std::function<bool()>& stop, bool urgent, int sliceMs) {
    CheckNotGuiThread();
    const std::thread::id me = std::this_thread::get_id();
    const auto slice = std::chrono::milliseconds(sliceMs < 1 ? 1 : sliceMs);
    std::unique_lock<std::mutex> state(m_state);
    if (m_depth > 0 && m_owner == me) {
        ++m_depth;
        return true;
    }
    const std::uint64_t ticket = Enter(urgent);
    for (;;) {
        if (m_freed.wait_for(state, slice, [&] { return TakeIfFirst(me, ticket); })) return true;
        // The place in line stays while the flag is looked at: whoever comes
        // free meanwhile waits for this waiter to come back.
        state.unlock();
        const bool stopped = stop && stop();
        state.lock();
        if (stopped) {
            Leave(ticket);
            return false;
        }
    }
}

void CCriticalSection::Unlock() {
    std::lock_guard<std::mutex> state(m_state);
    // Only the holder gives it back; a stray release changes nothing.
    if (m_depth == 0 || m_owner != std::this_thread::get_id()) return;
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        m_freed.notify_all();
    }
}

int CCriticalSection::Waiting() const {
    std::lock_guard<std::mutex> state(m_state);
    return static_cast<int>(m_line.size());
}

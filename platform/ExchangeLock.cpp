#include "platform/ExchangeLock.h"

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

bool CCriticalSection::TakeIfFree(std::thread::id me, bool urgent) {
    if (m_depth > 0 && m_owner != me) return false;
    // An urgent waiter goes first; the holder may take it again.
    if (!urgent && m_urgent > 0 && m_owner != me) return false;
    m_owner = me;
    ++m_depth;
    return true;
}

void CCriticalSection::Lock() {
    CheckNotGuiThread();
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(m_state);
    m_freed.wait(state, [&] { return TakeIfFree(me, false); });
}

bool CCriticalSection::TryLock() {
    CheckNotGuiThread();
    std::lock_guard<std::mutex> state(m_state);
    return TakeIfFree(std::this_thread::get_id(), false);
}

bool CCriticalSection::TryLockFor(int ms, bool urgent) {
    CheckNotGuiThread();
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(m_state);
    if (urgent) ++m_urgent;
    const bool taken = m_freed.wait_for(state, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                        [&] { return TakeIfFree(me, urgent); });
    if (urgent && --m_urgent == 0) m_freed.notify_all();
    return taken;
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

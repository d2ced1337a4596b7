#include "ExchangeLock.h"

#include <atomic>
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

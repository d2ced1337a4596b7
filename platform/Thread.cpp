#include "Thread.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {

void SleepMs(unsigned ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetThreadName(const char* name) {
    char buf[16];
    std::strncpy(buf, name, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    pthread_setname_np(pthread_self(), buf);
}

short PollOne(int fd, short events, int wakeFd, int ms) {
    pollfd fds[2];
    int n = 0;
    int fdIndex = -1;
    if (fd >= 0 && events != 0) {
        fds[n] = {fd, events, 0};
        fdIndex = n++;
    }
    if (wakeFd >= 0) fds[n++] = {wakeFd, POLLIN, 0};
    if (n == 0) {
        SleepMs(ms > 0 ? static_cast<unsigned>(ms) : 0);
        return 0;
    }
    int r = poll(fds, static_cast<nfds_t>(n), ms);
    if (r < 0 && errno == EINTR) return 0;
    if (r <= 0 || fdIndex < 0) return 0;
    return fds[fdIndex].revents;
}

namespace {
// SIGURG is ignored by default, so a stray one (before the handler is in
// place) ends nothing; with the handler a waiting call ends with EINTR.
constexpr int kInterruptSignal = SIGURG;
void OnInterrupt(int) {}
void InstallInterruptHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the call ends
        sigaction(kInterruptSignal, &sa, nullptr);
    });
}
} // namespace

void InterruptThread(std::thread& thread) {
    if (!thread.joinable()) return;
    InstallInterruptHandler();
    pthread_kill(thread.native_handle(), kInterruptSignal);
}

void JoinInterrupting(std::thread& thread, const std::function<bool()>& done) {
    if (!thread.joinable()) return;
    while (!done()) {
        InterruptThread(thread);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread.join();
}

} // namespace plat

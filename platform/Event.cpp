#include "platform/Event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace plat {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSignalled = true;
    }
    m_cond.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSignalled = false;
}

AutoResetEvent::WaitResult AutoResetEvent::Wait(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bSignalled; }))
        return WaitResult::TimedOut;
    m_bSignalled = false;
    return WaitResult::Signalled;
}

bool AutoResetEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSignalled;
}

WakeFd::WakeFd() {
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

WakeFd::~WakeFd() {
    if (m_fd >= 0) close(m_fd);
}

void WakeFd::Signal() {
    if (m_fd < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(m_fd, &one, sizeof one);
}

void WakeFd::Drain() {
    if (m_fd < 0) return;
    uint64_t v;
    [[maybe_unused]] ssize_t r = read(m_fd, &v, sizeof v);
}

} // namespace plat

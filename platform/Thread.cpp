#include "platform/Thread.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

} // namespace plat

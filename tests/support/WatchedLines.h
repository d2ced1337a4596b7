// Modem lines for tests, behind the tty helper's seam: the lines of a UART
// whose driver can wait for one of them to change (kWatchedOps), or of one
// that cannot (kUnwatchedOps). Change() sets the lines and ends a wait.
#pragma once

#include "Tty.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

// `changeFd` is an eventfd the test makes; `answer` makes every wait fail at
// once instead.
struct WatchedLines {
    static inline std::mutex mutex;
    static inline int bits = 0;
    static inline int changeFd = -1;
    static inline std::atomic<int> waiting{0}; // threads inside Wait
    static inline std::atomic<int> answer{tty::kOk};
    static inline std::atomic<int> answerErrno{0};

    static int Get(int, int* out) {
        std::lock_guard<std::mutex> g(mutex);
        *out = bits;
        return tty::kOk;
    }
    static int Set(int, int b) {
        std::lock_guard<std::mutex> g(mutex);
        bits |= b;
        return tty::kOk;
    }
    static int Clear(int, int b) {
        std::lock_guard<std::mutex> g(mutex);
        bits &= ~b;
        return tty::kOk;
    }
    static int Counters(int, tty::Counters*) { return tty::kNotAvailable; }
    static int Wait(int, int) {
        if (answer != tty::kOk) {
            errno = answerErrno;
            return answer;
        }
        ++waiting;
        pollfd p{changeFd, POLLIN, 0};
        const int r = poll(&p, 1, -1); // ended by a change or an interrupt (EINTR)
        const int err = errno;
        --waiting;
        if (r < 0) {
            errno = err;
            return tty::kFailed;
        }
        uint64_t v = 0;
        (void)!read(changeFd, &v, sizeof v);
        return tty::kOk;
    }
    static void Change(int b) {
        {
            std::lock_guard<std::mutex> g(mutex);
            bits = b;
        }
        const uint64_t one = 1;
        (void)!write(changeFd, &one, sizeof one);
    }
};
inline const tty::ModemOps kWatchedOps = {WatchedLines::Get, WatchedLines::Set, WatchedLines::Clear,
                                   WatchedLines::Counters, WatchedLines::Wait};
// The same lines behind a driver without the wait.
inline const tty::ModemOps kUnwatchedOps = {WatchedLines::Get, WatchedLines::Set, WatchedLines::Clear,
                                     WatchedLines::Counters, nullptr};

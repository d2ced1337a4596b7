// Small thread helpers.
#pragma once

#include <functional>
#include <thread>

namespace plat {

// Sleeps the calling thread for `ms` milliseconds (0 yields).
void SleepMs(unsigned ms);
// Names the calling thread for debuggers and `top -H` (at most 15 bytes are
// kept). Best effort: failure is ignored.
void SetThreadName(const char* name);
// Waits until `fd` is readable, or `wakeFd` (when >= 0) is readable, or `ms`
// milliseconds have passed; `events` are the poll() events wanted on `fd`
// (0 waits on `wakeFd` alone; a negative `fd` is ignored). Returns the
// revents of `fd` (0 on time-out or wake-up).
short PollOne(int fd, short events, int wakeFd, int ms);

// Ends a system call that `thread` waits in (an ioctl that waits for a
// modem line, a poll) with EINTR, by a signal whose handler does nothing;
// other calls of that thread are not disturbed. The signal may come just
// before the thread enters its call, so a thread that is told to stop this
// way tests its stop flag around the call, and the caller repeats the
// interrupt until the thread has left (JoinInterrupting).
void InterruptThread(std::thread& thread);
// Interrupts `thread` every few milliseconds until `done` returns true (the
// thread has left its loop), then joins it.
void JoinInterrupting(std::thread& thread, const std::function<bool()>& done);

} // namespace plat

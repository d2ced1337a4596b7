// Small thread helpers.
#pragma once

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

} // namespace plat

// Runs a piece of a test in a child process whose files may not grow past a
// limit, as on a full disk or a user quota.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

// The child ignores SIGXFSZ (a write past the limit then fails with EFBIG),
// runs `body` and exits with its result. Returns that exit code; 3 when the
// limit could not be set, -1 when the child could not be started or did not
// exit normally.
template <class F> int ExitCodeUnderFileSizeLimit(rlim_t limit, F body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {};
        lim.rlim_cur = lim.rlim_max = limit;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The same limit on this process for the life of the object, for code that
// cannot run in a child (windows): writes past it fail with EFBIG. Restores
// the limit and SIGXFSZ's handling at the end. `ok` is false when the limit
// could not be set.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t limit) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ok = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        struct rlimit lim = m_old;
        lim.rlim_cur = limit;
        ok = ok && ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool ok = false;

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

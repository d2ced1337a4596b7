/*
 * Starts programs through one replaceable function, waits for a process to end and writes files
 * that take their name only when complete. One mutex guards the launcher, the current recorder and
 * the list of recorded starts. StartProcess looks for a recorder first, so while one is in place
 * the launcher is not called. The waiting and file functions share none of that state.
 */
#include "Process.h"

#include "TempFiles.h"

#include "Thread.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

std::mutex g_launchMutex;
Launcher g_launcher;
LaunchRecorder* g_recorder = nullptr;
std::vector<LaunchRecorder::Start> g_recorded;

} // namespace

void InstallLauncher(Launcher launcher) {
    std::lock_guard<std::mutex> g(g_launchMutex);
    g_launcher = std::move(launcher);
}

bool StartProcess(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    Launcher launcher;
    {
        std::lock_guard<std::mutex> g(g_launchMutex);
        if (g_recorder != nullptr) {
            g_recorded.push_back({program, args});
            if (!g_recorder->succeed) error = "refused by the test";
            return g_recorder->succeed;
        }
        // Copied so that the call below runs without the mutex: a slow start blocks nobody, and a
        // launcher that calls back into these functions does not deadlock.
        launcher = g_launcher;
    }
    if (!launcher) {
        error = "no way to start a program is set up";
        return false;
    }
    return launcher(program, args, error);
}

LaunchRecorder::LaunchRecorder(bool succeedStarts) : succeed(succeedStarts) {
    std::lock_guard<std::mutex> g(g_launchMutex);
    g_recorder = this;
    g_recorded.clear();
}

LaunchRecorder::~LaunchRecorder() {
    std::lock_guard<std::mutex> g(g_launchMutex);
    // A recorder made later has taken the pointer over and must stay in place.
    if (g_recorder == this) g_recorder = nullptr;
    g_recorded.clear();
}

std::vector<LaunchRecorder::Start> LaunchRecorder::Starts() const {
    std::lock_guard<std::mutex> g(g_launchMutex);
    return g_recorded;
}

bool WaitForProcessEnd(long pid, int limitMs) {
    // To kill(), 0 and negative numbers mean groups of processes, so they are never probed.
    if (pid <= 0) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd >= 0) {
        // Readable once the process has ended (whether or not its parent
        // has collected it yet).
        for (;;) {
            // Worked out anew on each pass, so a signal does not lengthen the wait: interrupted
            // after 300 of 1000 ms, poll gets about 700.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (r < 0 && errno == EINTR) continue;
            ::close(fd);
            return r > 0;
        }
    }
    // Other failures, such as a kernel without this call, fall through to the polling loop.
    if (errno == ESRCH) return true;
#endif
    for (;;) {
        // Signal 0 only tests for existence. EPERM means the process exists but belongs to someone
        // else, so it counts as running.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        SleepMs(20);
    }
}

bool WriteFreshFile(const std::string& path, const std::string& bytes, unsigned mode, std::string& error) {
    const size_t slash = path.rfind('/');
    // The temporary file must share the target's folder, as rename() cannot cross file systems:
    // "/a/b.txt" gives "/a/", and "b.txt" gives "./".
    const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    std::string temp = folder + kFreshFilePrefix + std::string("XXXXXX");
    const int fd = tempfile::CreateLocked(temp); // created 0600, exclusively, locked
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Unlike a mode given to open(), this one is not reduced by the umask.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The bytes reach the disk before the name does, so a crash cannot leave the name on a
    // half-written file.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) error = std::strerror(errno != 0 ? errno : EIO);
    // rename() replaces a link or FIFO of that name itself, never what it
    // points at; a folder of that name makes it fail. Renamed while still
    // open (and locked), so it never lies unlocked under its temporary name.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) ::unlink(temp.c_str());
    // The rename is already done here, so a failure at this point leaves the new file under
    // `path`.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    return ok;
}

} // namespace plat

// picocom, a plain serial terminal program, on the fake module's port: the
// measure the tool's figures are set beside, run on the same cores in the
// same run. picocom logs what it receives to a file (--logfile), as the tool
// logs; its terminal is a pseudo-terminal that a thread of this program reads
// as fast as it can (no terminal emulator draws, so its figures are a lower
// bound of what picocom in an xterm shows). Nothing runs when picocom is not
// installed: PicocomSetup says why.
#pragma once

#include "bench/support/FloodLines.h"
#include "tests/fakemodule/FakeModule.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchgui {

// Moves the calling thread, an observer of the measured program (the thread
// that watches its log file or reads its terminal), to the cores the process
// was not given (taskset), when the machine has any: it then does not queue
// behind the program it measures for a core, as a terminal or a "tail -f"
// on another core would not. True when it moved.
inline bool ObserveFromASpareCore() {
    cpu_set_t mine, spare;
    CPU_ZERO(&spare);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < cores && c < CPU_SETSIZE; ++c)
        if (!CPU_ISSET(c, &mine)) CPU_SET(c, &spare);
    return CPU_COUNT(&spare) > 0 && sched_setaffinity(0, sizeof spare, &spare) == 0;
}

// The path of an executable named `name` on PATH, or "".
inline std::string OnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return std::string();
}

// picocom on `port`, its terminal a pseudo-terminal read by a thread.
class Picocom {
public:
    explicit Picocom(const std::string& port) {
        const std::string program = OnPath("picocom");
        if (program.empty()) return;
        // It logs what it receives, as the tool does.
        char log[] = "/tmp/quva-picocom-XXXXXX";
        const int fd = ::mkstemp(log);
        if (fd < 0) return;
        ::close(fd);
        m_log = log;
        int slave = -1;
        if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_master);
            ::login_tty(slave);
            ::execl(program.c_str(), "picocom", "--quiet", "--baud", "115200", "--noreset", "--nolock",
                    "--logfile", m_log.c_str(), port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(slave);
        if (m_pid < 0) return;
        m_reader = std::thread([this] {
            ObserveFromASpareCore();
            Read();
        });
        ok = true;
    }
    ~Picocom() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (m_master >= 0) ::close(m_master);
        if (!m_log.empty()) ::unlink(m_log.c_str());
    }
    Picocom(const Picocom&) = delete;
    Picocom& operator=(const Picocom&) = delete;

    // Types `bytes` at picocom's keyboard.
    void Type(const std::string& bytes) { (void)!::write(m_master, bytes.data(), bytes.size()); }
    // The "OK" lines picocom has shown so far.
    int Oks() const { return m_oks.load(); }
    long Shown() const { return m_shown.load(); }
    // Waits until picocom has shown more than `oks` "OK" lines; false after `ms`.
    bool WaitOks(int oks, int ms) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_oks.load() > oks; });
    }
    int Pid() const { return m_pid; }
    bool ok = false;

private:
    void Read() {
        std::vector<char> buf(1 << 16);
        std::string tail;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(m_master, buf.data(), buf.size());
            if (n <= 0) break;
            m_shown += n;
            tail.append(buf.data(), static_cast<size_t>(n));
            int found = 0;
            for (size_t at = 0; (at = tail.find("OK\r\n", at)) != std::string::npos; at += 4)
                ++found;
            if (tail.size() > 3) tail.erase(0, tail.size() - 3);
            if (found > 0) {
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_oks += found;
                }
                m_changed.notify_all();
            }
        }
    }

    std::string m_log;
    int m_master = -1;
    int m_pid = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_oks{0};
    std::atomic<long> m_shown{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_reader;
};

// The fake module ("cellular") with picocom on its port, ready (an "AT"
// answered); `ok` false and `why` said when not.
struct PicocomSetup {
    PicocomSetup() {
        fm.UseProfile("cellular");
        if (!fm.Start()) {
            why = "no pseudo-terminal";
            return;
        }
        if (OnPath("picocom").empty()) {
            why = "picocom is not installed";
            return;
        }
        pico = std::make_unique<Picocom>(fm.PtyPath());
        for (int i = 0; i < 50 && pico->ok; ++i) {
            pico->Type("AT\r");
            if (pico->WaitOks(0, 200)) {
                ok = true;
                return;
            }
        }
        why = "picocom did not answer";
    }
    FakeModule fm;
    std::unique_ptr<Picocom> pico;
    bool ok = false;
    const char* why = "";
};

// Writes `lines` flood lines at `bytesPerSecond` (0: as fast as the pty
// takes them) from a thread of its own.
struct PicocomFlood {
    PicocomFlood(FakeModule& fm, long lines, double bytesPerSecond) {
        thread = std::thread([this, &fm, lines, bytesPerSecond] {
            using C = std::chrono::steady_clock;
            const auto start = C::now();
            long sent = 0;
            std::string chunk;
            while (sent < lines && !stop) {
                long due = std::min(lines, sent + 65536 / kLineBytes);
                if (bytesPerSecond > 0) {
                    const double elapsed = std::chrono::duration<double>(C::now() - start).count();
                    due = std::min(lines, static_cast<long>(elapsed * bytesPerSecond / kLineBytes));
                }
                chunk.clear();
                for (; sent < due; ++sent)
                    chunk += Line(sent);
                if (!chunk.empty() && !fm.WriteRaw(chunk.data(), chunk.size(), &stop)) break;
                if (bytesPerSecond > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            seconds = std::chrono::duration<double>(C::now() - start).count();
            done = true;
        });
    }
    ~PicocomFlood() {
        stop = true;
        thread.join();
    }
    // Waits until every line went out (or the flood gave up).
    void Finish() {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread thread;
};

// "AT" CR typed at picocom's keyboard `runs` times, 100 ms apart: the Enter
// key (20 ms after "AT") to the "OK" at picocom's terminal (picocom logs it in the same turn), in ms,
// one figure per run. Empty, with `why` said, when picocom could not run.
inline std::vector<double> PicocomTypedCommand(int runs, std::string* why = nullptr) {
    PicocomSetup s;
    if (!s.ok) {
        if (why != nullptr) *why = s.why;
        return {};
    }
    std::vector<double> visible;
    for (int i = 0; i < runs; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        // The line typed, then a pause before the Enter key: the time runs
        // from the key.
        s.pico->Type("AT");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int oks = s.pico->Oks();
        const auto typed = std::chrono::steady_clock::now();
        s.pico->Type("\r");
        if (!s.pico->WaitOks(oks, 10000)) {
            if (why != nullptr) *why = "a reply did not arrive";
            return {};
        }
        visible.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count());
    }
    return visible;
}

// A line typed at picocom's keyboard every 100 ms for `seconds` while the
// module floods at 5 MB/s: the key to the line's arrival at the module, in
// ms, one figure per line that arrived. Empty, with `why` said, when picocom
// could not run.
inline std::vector<double> PicocomTypedLineInFlood(int seconds, std::string* why = nullptr) {
    PicocomSetup s;
    if (!s.ok) {
        if (why != nullptr) *why = s.why;
        return {};
    }
    s.fm.SetPrefixReply("AT+QUVA", "\r\nOK\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.fm.ClearLog();
    const long lines = static_cast<long>(5e6 * seconds / kLineBytes);
    const int typed = seconds * 10;
    std::vector<double> toPort;
    PicocomFlood flood(s.fm, lines, 5e6);
    size_t want = 0;
    for (int i = 0; i < typed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char line[32];
        std::snprintf(line, sizeof line, "AT+QUVA%04d\r", i);
        want += std::strlen(line);
        const auto key = std::chrono::steady_clock::now();
        s.pico->Type(line);
        if (!s.fm.WaitForReceived(want, 10000)) {
            if (why != nullptr) *why = "a typed line did not reach the module";
            break;
        }
        toPort.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - key).count());
    }
    flood.Finish();
    return toPort;
}

} // namespace benchgui

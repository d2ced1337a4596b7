// picocom side by side: the fake module and the measurements of
// bench_receive_gui (TypedCommand, TypedLineInFlood, Memory) with picocom, a
// plain serial terminal program, in the tool's place, so that both can be run
// on the same cores of the same machine and compared.
//
//   TypedCommand      "AT" CR typed into picocom: time until "OK" reaches
//                     its terminal.
//   TypedLineInFlood  a line typed every 100 ms while the module floods at
//                     5 MB/s: the key to the line's arrival at the module.
//   Burst             200 MB as fast as the pty takes: the time until all
//                     of it reached picocom's terminal, and picocom's peak
//                     resident memory.
//
// picocom logs what it receives to a file (--logfile), as the tool logs.
// Its terminal is a pseudo-terminal that this program reads as fast as it
// can: no terminal emulator draws, so picocom's figures here are a lower
// bound of what picocom in an xterm shows. Skipped when picocom is not
// installed. Knobs: QUVA_TYPED_RUNS (90), QUVA_FLOOD_SECONDS (10),
// QUVA_MEMORY_MB (200); a smoke run (QUVA_BENCH_SMOKE) takes small ones.
#include "bench/support/FloodLines.h"
#include "bench/support/Resident.h"
#include "tests/fakemodule/FakeModule.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchgui::kLineBytes;
using benchgui::Line;
using benchgui::Percentile;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

bool SmokeRun() {
    return std::getenv("QUVA_BENCH_SMOKE") != nullptr;
}

int Knob(const char* name, int fallback, int smoke) {
    const char* e = std::getenv(name);
    const int v = e != nullptr ? std::atoi(e) : 0;
    return v > 0 ? v : SmokeRun() ? smoke : fallback;
}

// The path of an executable named `name` on PATH, or "".
std::string OnPath(const char* name) {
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

void PrintFigures(const char* what, const std::vector<double>& v) {
    std::printf("  %-36s p50 %7.1f ms   p99 %7.1f ms   worst %7.1f ms\n", what, Percentile(v, 0.5),
                Percentile(v, 0.99), Percentile(v, 1.0));
}

// picocom on the fake module's port, its terminal a pseudo-terminal read by
// a thread of this program.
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
        m_reader = std::thread([this] { Read(); });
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

// The fake module with picocom on its port, ready (an "AT" answered).
struct Setup {
    Setup() {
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

void BM_TypedCommand(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        if (!s.ok) {
            state.SkipWithError(s.why);
            return;
        }
        const int runs = Knob("QUVA_TYPED_RUNS", 90, 5);
        std::vector<double> visible;
        for (int i = 0; i < runs; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int oks = s.pico->Oks();
            const auto typed = Clock::now();
            s.pico->Type("AT\r");
            if (!s.pico->WaitOks(oks, 10000)) {
                state.SkipWithError("a reply did not arrive");
                return;
            }
            visible.push_back(Ms(Clock::now() - typed));
        }
        state.counters["visible_median_ms"] = Percentile(visible, 0.5);
        std::printf("picocom: typed \"AT\" CR, %d runs 100 ms apart:\n", runs);
        PrintFigures("\"OK\" at picocom's terminal", visible);
    }
}
BENCHMARK(BM_TypedCommand)->Iterations(1)->Unit(benchmark::kMillisecond);

// Writes `lines` flood lines at `bytesPerSecond` (0: as fast as the pty takes
// them) from a thread of its own.
struct Flood {
    Flood(FakeModule& fm, long lines, double bytesPerSecond) {
        thread = std::thread([this, &fm, lines, bytesPerSecond] {
            const auto start = Clock::now();
            long sent = 0;
            std::string chunk;
            while (sent < lines) {
                long due = std::min(lines, sent + 65536 / kLineBytes);
                if (bytesPerSecond > 0) {
                    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                    due = std::min(lines, static_cast<long>(elapsed * bytesPerSecond / kLineBytes));
                }
                chunk.clear();
                for (; sent < due; ++sent)
                    chunk += Line(sent);
                if (!chunk.empty() && !fm.WriteRaw(chunk.data(), chunk.size())) break;
                if (bytesPerSecond > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            done = true;
        });
    }
    ~Flood() { thread.join(); }
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread thread;
};

void BM_TypedLineInFlood(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        if (!s.ok) {
            state.SkipWithError(s.why);
            return;
        }
        s.fm.SetPrefixReply("AT+QUVA", "\r\nOK\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s.fm.ClearLog();
        const int seconds = Knob("QUVA_FLOOD_SECONDS", 10, 1);
        const long lines = static_cast<long>(5e6 * seconds / kLineBytes);
        const int typed = seconds * 10;
        std::vector<double> toPort;
        {
            Flood flood(s.fm, lines, 5e6);
            size_t want = 0;
            for (int i = 0; i < typed; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                char line[32];
                std::snprintf(line, sizeof line, "AT+QUVA%04d\r", i);
                want += std::strlen(line);
                const auto key = Clock::now();
                s.pico->Type(line);
                if (!s.fm.WaitForReceived(want, 10000)) break;
                toPort.push_back(Ms(Clock::now() - key));
            }
        }
        state.counters["to_port_p99_ms"] = Percentile(toPort, 0.99);
        std::printf("picocom: a line typed every 100 ms during a 5 MB/s flood, %zu of %d at the port:\n",
                    toPort.size(), typed);
        PrintFigures("the key -> the line at the module", toPort);
    }
}
BENCHMARK(BM_TypedLineInFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Burst(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        if (!s.ok) {
            state.SkipWithError(s.why);
            return;
        }
        s.fm.SetSink(true);
        const long megabytes = Knob("QUVA_MEMORY_MB", 200, 5);
        const long lines = megabytes * 1000000 / kLineBytes;
        const long before = s.pico->Shown();
        const auto start = Clock::now();
        double seconds = 0;
        {
            Flood flood(s.fm, lines, 0);
            while (s.pico->Shown() - before < lines * kLineBytes &&
                   Clock::now() - start < std::chrono::seconds(1200))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        const long peak = benchgui::PeakResidentKb(s.pico->Pid());
        state.counters["MB_per_s"] = lines * kLineBytes / 1e6 / seconds;
        state.counters["peak_rss_MB"] = peak / 1024.0;
        std::printf("picocom: %ld MB as fast as the pty takes, all at its terminal after %.1f s (%.1f MB/s); "
                    "peak resident %.1f MB\n",
                    megabytes, seconds, lines * kLineBytes / 1e6 / seconds, peak / 1024.0);
    }
}
BENCHMARK(BM_Burst)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A terminal program that goes away must not take this one with it.
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

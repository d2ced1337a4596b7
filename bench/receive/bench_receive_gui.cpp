// The road of a received byte through the running tool: the main window
// connected to the fake module (no initial commands), the terminal open with
// the input line focused, logging on. The real serial back-end, the receive
// thread, the views and the log file are measured together.
//
//   TypedCommand      "AT" typed, Enter: time until the reply's "OK" is
//                     painted in the Text view (the first paint of its
//                     viewport that shows it) and until its record is in the
//                     log file (inotify). Median and p99 over the runs.
//   IdleWakeups       connected, the traffic of one command settled (and the
//                     cursor's blinking paused), nothing moving: how often
//                     the tool's threads are scheduled
//                     (voluntary and forced context switches, from
//                     /proc/self/task), per second, thread by thread; the fake
//                     module's own thread is left out.
//   FloodAt5MBps      80-byte lines at 5 MB/s: arrival (the module's write) to
//                     the first paint that shows the line, p50/p99, the GUI
//                     thread's latency for a posted event every 5 ms (what a
//                     key press waits), and the log checked line by line.
//   Unthrottled       the module writes as fast as the pty takes: MB/s from
//                     the first byte to the last record in the log, lines
//                     lost or out of place.
//   Memory            200 MB through the Text and Hex views: the process's
//                     resident memory before and after.
//
// Knobs (environment): QUVA_TYPED_RUNS (90), QUVA_IDLE_SECONDS (10),
// QUVA_FLOOD_SECONDS (10), QUVA_THROUGHPUT_MB (50), QUVA_MEMORY_MB (200);
// QUVA_MALLOC_STATS set: the allocator's arenas after the memory run.
// Offscreen unless QT_QPA_PLATFORM names another platform; run it under
// Xvfb (QT_QPA_PLATFORM=xcb) to include the X server's part.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "bench/support/BenchMain.h"
#include "bench/support/FloodLines.h"
#include "bench/support/GuiLatency.h"
#include "platform/Memory.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/EnterEdit.h"
#include "terminal/ScrollEdit.h"
#include "tests/fakemodule/FakeModule.h"
#include "widgets/CursorBlinkPause.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <time.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchgui::Clock;
using benchgui::kLineBytes;
using benchgui::Line;
using benchgui::LinesInOrder;
using benchgui::LoggedBytes;
using benchgui::Ms;
using benchgui::Percentile;

int Knob(const char* name, int fallback) {
    const char* e = std::getenv(name);
    const int v = e != nullptr ? std::atoi(e) : 0;
    return v > 0 ? v : fallback;
}

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window connected to the fake module, the terminal open.
class Tool {
public:
    explicit Tool(bool hexView) {
        plat::KeepFreedMemoryForReuse(); // as the tool's main() does
        CCursorBlinkPause::Install();
        std::filesystem::create_directories(m_home.root + "/data/Kestrix/QUVA/DATA");
        fm.UseProfile("cellular");
        if (!fm.Start()) return;
        dlg = std::make_unique<CKestrixHalyardDlg>();
        dlg->OnInitDialog();
        dlg->m_strComPort = fm.PtyPath();
        dlg->m_strComSpeed = "115200";
        dlg->m_bSendInitialATCommands = 0;
        dlg->m_btnConnect->click();
        dlg->Connection().Controller().WaitConnectDone();
        if (dlg->m_bConnected.load() != 1) return;
        t = dlg->m_pTerminalDlg;
        t->m_nHexView = hexView ? 1 : 0;
        t->resize(960, 640);
        t->show();
        t->activateWindow();
        t->m_editInput->setFocus();
        Pump(100);
        t->SetLogging(true);
        ok = true;
    }
    ~Tool() {
        if (t != nullptr) t->hide();
        if (dlg && dlg->m_bConnected.load() == 1) dlg->OnDisconnect();
    }
    // Types `line` into the input line and presses Enter, as the keyboard
    // would (the key events go through the event loop).
    void Type(const std::string& line) {
        t->SetInputLineBytes(line);
        QApplication::postEvent(t->m_editInput, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QApplication::postEvent(t->m_editInput,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    }

private:
    // First made, last gone: the window's settings are written at its end.
    benchgui::BenchHome m_home{"quva-receive"};
    msg::Recorder m_boxes; // no box may stop a run

public:
    bool ok = false;
    FakeModule fm;
    std::unique_ptr<CKestrixHalyardDlg> dlg;
    CCustomDlg* t = nullptr;
};

// When each record containing `needle` reached the log file: a thread reads
// what is appended as inotify reports it.
class LogWatch {
public:
    LogWatch(std::string path, std::string needle) : m_path(std::move(path)), m_needle(std::move(needle)) {
        m_fd = inotify_init1(IN_NONBLOCK);
        const std::string dir = m_path.substr(0, m_path.rfind('/'));
        inotify_add_watch(m_fd, dir.c_str(), IN_MODIFY | IN_CREATE);
        m_thread = std::thread([this] { Run(); });
    }
    ~LogWatch() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_times.size();
    }
    Clock::time_point At(size_t i) {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_times[i];
    }
    // Bytes of the file read so far.
    long Bytes() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_offset;
    }

private:
    void Run() {
        char events[4096];
        std::string tail;
        FILE* f = nullptr;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            (void)!read(m_fd, events, sizeof events);
            const auto now = Clock::now();
            if (f == nullptr) f = std::fopen(m_path.c_str(), "rb");
            if (f == nullptr) continue;
            char buf[1 << 16];
            size_t n;
            long added = 0;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                tail.append(buf, n);
                added += static_cast<long>(n);
            }
            std::clearerr(f);
            size_t at = 0, found = 0;
            while ((at = tail.find(m_needle, at)) != std::string::npos) {
                ++found;
                at += m_needle.size();
            }
            const size_t keep = std::min(tail.size(), m_needle.size());
            tail.erase(0, tail.size() - keep);
            std::lock_guard<std::mutex> g(m_mutex);
            m_offset += added;
            for (size_t i = 0; i < found; ++i)
                m_times.push_back(now);
        }
        if (f != nullptr) std::fclose(f);
    }

    std::string m_path, m_needle;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_times;
    long m_offset = 0;
};

// Calls `onPaint` at the start of each paint of a view's viewport.
class PaintWatch : public QObject {
public:
    PaintWatch(CScrollEdit* view, std::function<void()> onPaint) : m_view(view), m_onPaint(std::move(onPaint)) {
        view->viewport()->installEventFilter(this);
    }
    ~PaintWatch() override { m_view->viewport()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) m_onPaint();
        return false;
    }

private:
    CScrollEdit* m_view;
    std::function<void()> m_onPaint;
};

// The last line of a view that is not empty.
QString LastLine(CScrollEdit* view) {
    QTextBlock b = view->document()->lastBlock();
    while (b.isValid() && b.text().isEmpty())
        b = b.previous();
    return b.isValid() ? b.text() : QString();
}

void BM_TypedCommand(benchmark::State& state) {
    for (auto _ : state) {
        Tool tool(false);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        const int runs = Knob("QUVA_TYPED_RUNS", 90);
        LogWatch log(tool.t->m_strLogFile, "<<<:  OK\r\n");
        std::optional<Clock::time_point> shown;
        int wantBlocks = 0;
        PaintWatch paint(tool.t->m_editText, [&] {
            if (shown || tool.t->m_editText->document()->blockCount() < wantBlocks) return;
            if (LastLine(tool.t->m_editText).endsWith("OK")) shown = Clock::now();
        });
        std::vector<double> visible, logged;
        for (int i = 0; i < runs; ++i) {
            Pump(100); // an engineer's pause between two commands
            shown.reset();
            wantBlocks = tool.t->m_editText->document()->blockCount() + 2;
            const size_t records = log.Count();
            const auto typed = Clock::now();
            tool.Type("AT");
            if (!benchgui::PumpUntil([&] { return shown && log.Count() > records; }, std::chrono::seconds(10))) {
                state.SkipWithError("a reply did not arrive");
                return;
            }
            visible.push_back(Ms(*shown - typed));
            logged.push_back(Ms(log.At(records) - typed));
        }
        state.counters["visible_median_ms"] = Percentile(visible, 0.5);
        state.counters["visible_p99_ms"] = Percentile(visible, 0.99);
        state.counters["logged_median_ms"] = Percentile(logged, 0.5);
        state.counters["logged_p99_ms"] = Percentile(logged, 0.99);
        std::printf("Typed \"AT\" + Enter, %d runs 100 ms apart:\n", runs);
        std::printf("  \"OK\" painted in the Text view  median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n",
                    Percentile(visible, 0.5), Percentile(visible, 0.99), Percentile(visible, 1.0));
        std::printf("  \"OK\" record in the log file    median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n",
                    Percentile(logged, 0.5), Percentile(logged, 0.99), Percentile(logged, 1.0));
    }
}
BENCHMARK(BM_TypedCommand)->Iterations(1)->Unit(benchmark::kMillisecond);

// Context switches of each thread of this process, by thread id, with names.
struct ThreadSwitches {
    std::string name;
    long switches = 0;
};
std::map<int, ThreadSwitches> Switches() {
    std::map<int, ThreadSwitches> out;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        ThreadSwitches t;
        std::ifstream comm(dir + "/comm");
        std::getline(comm, t.name);
        std::ifstream status(dir + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                t.switches += std::atol(line.c_str() + line.find(':') + 1);
        out[std::atoi(e->d_name)] = t;
    }
    closedir(d);
    return out;
}

void BM_IdleWakeups(benchmark::State& state) {
    for (auto _ : state) {
        Tool tool(false);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        tool.Type("AT");
        // The reply, the byte rates' decay, the views' last batch, and the
        // input line's cursor that stops blinking when nobody types.
        Pump(CCursorBlinkPause::kIdleMs + 1000);
        const int seconds = Knob("QUVA_IDLE_SECONDS", 10);
        const auto before = Switches();
        Pump(seconds * 1000);
        const auto after = Switches();
        long total = 0;
        std::printf("Connected and idle for %d s (terminal open, input line focused, logging on):\n", seconds);
        for (const auto& [tid, a] : after) {
            const auto b = before.find(tid);
            const long n = a.switches - (b != before.end() ? b->second.switches : 0);
            if (a.name == "fake-module") {
                std::printf("  %-16s %6.2f wake-ups/s (the fake module, not counted)\n", a.name.c_str(),
                            static_cast<double>(n) / seconds);
                continue;
            }
            total += n;
            if (n > 0)
                std::printf("  %-16s %6.2f wake-ups/s\n", a.name.c_str(), static_cast<double>(n) / seconds);
        }
        // The measuring loop's own end (one timer) is the GUI thread's.
        const double perSecond = static_cast<double>(std::max(0L, total - 1)) / seconds;
        std::printf("  the tool in all     %6.2f wake-ups/s\n", perSecond);
        state.counters["wakeups_per_s"] = perSecond;
    }
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kMillisecond);

// The number of the flood line a view shows last, or -1.
long LastLineNumber(CScrollEdit* view) {
    QTextBlock b = view->document()->lastBlock();
    for (int i = 0; i < 3 && b.isValid(); ++i, b = b.previous()) {
        const QString s = b.text();
        const qsizetype at = s.indexOf(QLatin1Char('L'));
        // A whole line: its number and all its text are shown.
        if (at >= 0 && s.size() - at == kLineBytes - 2) return s.mid(at + 1, 7).toLong();
    }
    return -1;
}

// CPU time of the calling thread.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the GUI thread until `done` holds or `limit` passed.
template <class P> void RunUntil(P done, std::chrono::seconds limit) {
    QEventLoop loop;
    QTimer check;
    const auto end = Clock::now() + limit;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || Clock::now() > end) loop.quit();
    });
    check.start(20);
    loop.exec();
}

// Writes `lines` numbered lines at `bytesPerSecond` (0: as fast as the pty
// takes them), noting when each was written.
struct Flood {
    Flood(FakeModule& fm, long lines, double bytesPerSecond) : written(static_cast<size_t>(lines)) {
        const auto epoch = Clock::now();
        origin = epoch;
        thread = std::thread([this, &fm, lines, bytesPerSecond, epoch] {
            const auto start = Clock::now();
            long sent = 0;
            std::string chunk;
            while (sent < lines) {
                long due = lines;
                if (bytesPerSecond > 0) {
                    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                    due = std::min(lines, static_cast<long>(elapsed * bytesPerSecond / kLineBytes));
                } else {
                    due = std::min(lines, sent + 65536 / kLineBytes);
                }
                chunk.clear();
                const long first = sent;
                for (; sent < due; ++sent)
                    chunk += Line(sent);
                if (!chunk.empty()) {
                    const long long now = (Clock::now() - epoch).count();
                    for (long k = first; k < sent; ++k)
                        written[static_cast<size_t>(k)].store(now, std::memory_order_release);
                    if (!fm.WriteRaw(chunk.data(), chunk.size())) break;
                }
                if (bytesPerSecond > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            done = true;
        });
    }
    ~Flood() { thread.join(); }
    // When line `k` went to the port.
    Clock::time_point Written(long k) const {
        return origin + Clock::duration(written[static_cast<size_t>(k)].load(std::memory_order_acquire));
    }
    Clock::time_point origin;
    std::vector<std::atomic<long long>> written;
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread thread;
};

void BM_FloodAt5MBps(benchmark::State& state) {
    const bool hexView = state.range(0) != 0;
    for (auto _ : state) {
        Tool tool(hexView);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        tool.fm.SetSink(true);
        const int seconds = Knob("QUVA_FLOOD_SECONDS", 10);
        const long lines = static_cast<long>(5e6 * seconds / kLineBytes);
        std::vector<double> shownMs;
        long lastShown = -1;
        std::unique_ptr<Flood> flood;
        PaintWatch paint(tool.t->m_editText, [&] {
            if (!flood) return;
            const long n = LastLineNumber(tool.t->m_editText);
            const auto now = Clock::now();
            for (long k = lastShown + 1; k <= n; ++k)
                if (k % 50 == 0) shownMs.push_back(Ms(now - flood->Written(k)));
            lastShown = std::max(lastShown, n);
        });
        // What a key press waits for: an event posted to the GUI thread every 5 ms.
        QObject target;
        std::vector<double> keyMs;
        std::atomic<bool> stopProbe{false};
        std::thread probe([&] {
            while (!stopProbe) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    &target, [&keyMs, posted] { keyMs.push_back(Ms(Clock::now() - posted)); }, Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const double cpuBefore = ThreadCpuSeconds();
        const auto wallBefore = Clock::now();
        flood = std::make_unique<Flood>(tool.fm, lines, 5e6);
        const long expectedBytes = LoggedBytes(lines);
        RunUntil(
            [&] {
                std::error_code ec;
                const auto size = std::filesystem::file_size(tool.t->m_strLogFile, ec);
                return flood->done && !ec && static_cast<long>(size) >= expectedBytes && lastShown + 1 >= lines;
            },
            std::chrono::seconds(seconds * 6));
        const double guiBusy =
            (ThreadCpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - wallBefore).count();
        stopProbe = true;
        probe.join();
        const double floodSeconds = flood->seconds;
        flood.reset();
        QCoreApplication::processEvents();
        tool.t->FlushOutput();
        tool.t->SetLogging(false);
        long outOfPlace = 0;
        const long inOrder = LinesInOrder(tool.t->m_strLogFile, lines, outOfPlace);
        state.counters["visible_p99_ms"] = Percentile(shownMs, 0.99);
        state.counters["key_p99_ms"] = Percentile(keyMs, 0.99);
        state.counters["lines_lost"] = static_cast<double>(lines - inOrder);
        state.counters["gui_busy"] = guiBusy;
        std::printf("%s, %ld lines (%.0f MB) at 5 MB/s in %.1f s:\n", hexView ? "Text and Hex views" : "Text view",
                    lines, lines * kLineBytes / 1e6, floodSeconds);
        std::printf("  arrival -> painted in the Text view  p50 %6.1f ms   p99 %6.1f ms   worst %6.1f ms (%zu lines)\n",
                    Percentile(shownMs, 0.5), Percentile(shownMs, 0.99), Percentile(shownMs, 1.0), shownMs.size());
        std::printf("  a posted event (a key) waits        p50 %6.1f ms   p99 %6.1f ms   worst %6.1f ms\n",
                    Percentile(keyMs, 0.5), Percentile(keyMs, 0.99), Percentile(keyMs, 1.0));
        std::printf("  log: %ld of %ld lines in order, %ld out of place\n", inOrder, lines, outOfPlace);
        std::printf("  the GUI thread was busy %.0f %% of the time (CPU time of the thread)\n", guiBusy * 100);
    }
}
BENCHMARK(BM_FloodAt5MBps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Unthrottled(benchmark::State& state) {
    for (auto _ : state) {
        Tool tool(false);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        tool.fm.SetSink(true);
        const long megabytes = Knob("QUVA_THROUGHPUT_MB", 50);
        const long lines = megabytes * 1000000 / kLineBytes;
        const long expectedBytes = LoggedBytes(lines);
        LogWatch log(tool.t->m_strLogFile, "\n"); // the file's growth, as it happens
        const auto start = Clock::now();
        Clock::time_point end;
        {
            Flood flood(tool.fm, lines, 0);
            RunUntil([&] { return flood.done && log.Bytes() >= expectedBytes; }, std::chrono::seconds(600));
            end = log.Count() > 0 ? log.At(log.Count() - 1) : Clock::now();
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        tool.t->SetLogging(false);
        long outOfPlace = 0;
        const long inOrder = LinesInOrder(tool.t->m_strLogFile, lines, outOfPlace);
        const double rate = lines * kLineBytes / 1e6 / seconds;
        state.counters["MB_per_s"] = rate;
        state.counters["lines_lost"] = static_cast<double>(lines - inOrder);
        std::printf("Unthrottled: %ld lines (%ld MB) logged in %.2f s: %.2f MB/s; %ld in order, %ld out of place\n",
                    lines, megabytes, seconds, rate, inOrder, outOfPlace);
    }
}
BENCHMARK(BM_Unthrottled)->Iterations(1)->Unit(benchmark::kMillisecond);

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void BM_Memory(benchmark::State& state) {
    for (auto _ : state) {
        Tool tool(true);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        tool.fm.SetSink(true);
        const long before = ResidentKb();
        const long megabytes = Knob("QUVA_MEMORY_MB", 200);
        const long lines = megabytes * 1000000 / kLineBytes;
        const long expectedBytes = LoggedBytes(lines);
        {
            Flood flood(tool.fm, lines, 0);
            RunUntil(
                [&] {
                    std::error_code ec;
                    const auto size = std::filesystem::file_size(tool.t->m_strLogFile, ec);
                    return flood.done && !ec && static_cast<long>(size) >= expectedBytes;
                },
                std::chrono::seconds(1200));
        }
        // The Hex tab looked at: its text goes in as well. Then the quiet
        // spell after which the terminal gives freed memory back.
        tool.t->m_tabOutput->setCurrentWidget(tool.t->m_editHex);
        Pump(500);
        tool.t->FlushOutput();
        Pump(CCustomDlg::kQuietTrimMs + 500);
        const long after = ResidentKb();
        malloc_trim(0);
        const long trimmed = ResidentKb();
        if (std::getenv("QUVA_MALLOC_STATS") != nullptr) malloc_stats();
        state.counters["rss_MB"] = after / 1024.0;
        std::printf("%ld MB through the Text and Hex views: resident %.1f MB before, %.1f MB after "
                    "(%.1f MB after one more malloc_trim)\n",
                    megabytes, before / 1024.0, after / 1024.0, trimmed / 1024.0);
        std::printf("  the views hold %d and %d lines, %d and %d characters\n",
                    tool.t->m_editText->document()->blockCount(), tool.t->m_editHex->document()->blockCount(),
                    tool.t->m_editText->document()->characterCount(),
                    tool.t->m_editHex->document()->characterCount());
    }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgui::RunBenchmarks(argc, argv);
}

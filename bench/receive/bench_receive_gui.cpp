// The road of a received byte through the running tool: the main window
// connected to the fake module (no initial commands), the terminal open with
// the input line focused, logging on. The real serial back-end, the receive
// thread, the views and the log file are measured together. Each figure is
// printed beside its goal.
//
//   TypedCommand      "AT" typed, then Enter 20 ms later: time from the
//                     Enter key until the reply's "OK" is painted in the
//                     Text view (the first paint of its viewport that shows
//                     it) and until its record is in the log file (inotify,
//                     watched from a core the tool was not given, when there
//                     is one); the module's write of the "OK" to its paint,
//                     and whether the "OK" came in the frame of its echo.
//                     Median and p99 over the runs; picocom typed the same
//                     way first (its "OK" logged and shown, read from a
//                     spare core too), and the ratio of the two medians of
//                     the log.
//   IdleWakeups       connected, the traffic of one command settled (and the
//                     cursor's blinking paused), nothing moving: how often
//                     the tool's threads are scheduled
//                     (voluntary and forced context switches, from
//                     /proc/self/task), per second, thread by thread; the fake
//                     module's own thread is left out.
//   FloodAt5MBps      80-byte lines at 5 MB/s: arrival (the module's write) to
//                     the first paint that shows the line and to its record
//                     in the log file, p50/p99, the GUI thread's latency for
//                     a posted event every 5 ms (what a key press waits), its
//                     busy share, and the log checked line by line.
//   TypedLineInFlood  the same flood, and a line typed every 100 ms: the key
//                     (posted to the GUI thread as the keyboard's are) to the
//                     line's arrival at the module; picocom measured first
//                     the same way (bench_picocom's harness, when installed),
//                     and the ratio of the two p99 beside the goal.
//   Unthrottled       the module writes as fast as the pty takes: MB/s from
//                     the first byte to the last record in the log, how far
//                     the log runs behind the port, lines lost or out of
//                     place.
//   Memory            200 MB as fast as the pty takes, through the Text and
//                     Hex views: the process's resident memory before, at its
//                     peak during the burst, and after; how far the log ran
//                     behind the port.
//
// Knobs (environment): QUVA_TYPED_RUNS (90), QUVA_IDLE_SECONDS (10),
// QUVA_FLOOD_SECONDS (10), QUVA_THROUGHPUT_MB (50), QUVA_MEMORY_MB (200);
// QUVA_MALLOC_STATS set: the allocator's arenas after the memory run. A smoke
// run (QUVA_BENCH_SMOKE) takes small ones. Offscreen unless QT_QPA_PLATFORM
// names another platform; run it under Xvfb (QT_QPA_PLATFORM=xcb) to include
// the X server's part.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "bench/support/BenchMain.h"
#include "bench/support/FloodLines.h"
#include "bench/support/GuiLatency.h"
#include "bench/support/Picocom.h"
#include "bench/support/Resident.h"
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

// A knob's value; a smoke run takes `smoke` unless the knob is set.
int Knob(const char* name, int fallback, int smoke) {
    const char* e = std::getenv(name);
    const int v = e != nullptr ? std::atoi(e) : 0;
    return v > 0 ? v : benchgui::SmokeRun() ? smoke : fallback;
}

// The goal for a typed line during a flood: its p99 within this many times
// picocom's, measured in the same run.
constexpr double kPicocomKeyP99Factor = 2;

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
        PressEnter();
    }
    // Presses Enter, as the keyboard would.
    void PressEnter() {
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
        m_thread = std::thread([this] {
            benchgui::ObserveFromASpareCore();
            Run();
        });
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
            // What may begin a record cut by the end of what was read (a whole
            // needle kept would be counted again).
            const size_t keep = std::min(tail.size(), m_needle.size() - 1);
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
        const int runs = Knob("QUVA_TYPED_RUNS", 90, 5);
        // picocom first, on the same cores, typed the same way.
        std::string picocomWhy;
        const std::vector<double> picocom = benchgui::PicocomTypedCommand(runs, &picocomWhy);
        LogWatch log(tool.t->m_strLogFile, "<<<:  OK\r\n");
        // When the module wrote its "OK" (the handler returns it; it goes
        // out at once).
        std::atomic<long long> okWritten{0};
        const auto epoch = Clock::now();
        tool.fm.SetHandler("AT", [&](FakeModule&, const std::string&) {
            okWritten = (Clock::now() - epoch).count();
            return std::string("\r\nOK\r\n");
        });
        std::optional<Clock::time_point> echoShown, shown;
        int wantBlocks = 0;
        PaintWatch paint(tool.t->m_editText, [&] {
            if (shown || tool.t->m_editText->document()->blockCount() < wantBlocks - 2) return;
            const QString last = LastLine(tool.t->m_editText);
            const auto now = Clock::now();
            if (tool.t->m_editText->document()->blockCount() >= wantBlocks && last.endsWith("OK")) {
                shown = now;
                if (!echoShown) echoShown = now; // both in one frame
            } else if (!echoShown && last.endsWith("AT")) {
                echoShown = now;
            }
        });
        std::vector<double> visible, logged, fromModule, afterEcho;
        int sameFrame = 0;
        for (int i = 0; i < runs; ++i) {
            Pump(80); // an engineer's pause between two commands
            // The line typed and shown, then a pause before the Enter key:
            // the time runs from the key.
            tool.t->SetInputLineBytes("AT");
            Pump(20);
            shown.reset();
            echoShown.reset();
            okWritten = 0;
            wantBlocks = tool.t->m_editText->document()->blockCount() + 2;
            const size_t records = log.Count();
            const auto typed = Clock::now();
            tool.PressEnter();
            if (!benchgui::PumpUntil([&] { return shown && log.Count() > records; }, std::chrono::seconds(10))) {
                state.SkipWithError("a reply did not arrive");
                return;
            }
            visible.push_back(Ms(*shown - typed));
            logged.push_back(Ms(log.At(records) - typed));
            fromModule.push_back(Ms(*shown - (epoch + Clock::duration(okWritten.load()))));
            if (*shown == *echoShown)
                ++sameFrame;
            else
                afterEcho.push_back(Ms(*shown - *echoShown));
        }
        state.counters["visible_median_ms"] = Percentile(visible, 0.5);
        state.counters["visible_p99_ms"] = Percentile(visible, 0.99);
        state.counters["ok_to_paint_p99_ms"] = Percentile(fromModule, 0.99);
        state.counters["logged_median_ms"] = Percentile(logged, 0.5);
        state.counters["logged_p99_ms"] = Percentile(logged, 0.99);
        std::printf("Typed \"AT\" + Enter, %d runs 100 ms apart:\n", runs);
        std::printf("  \"OK\" painted in the Text view      median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n",
                    Percentile(visible, 0.5), Percentile(visible, 0.99), Percentile(visible, 1.0));
        std::printf("  the module's \"OK\" write -> painted median %6.2f ms   p99 %6.2f ms   worst %6.2f ms"
                    "   goal: the next frame (no batch timer)\n",
                    Percentile(fromModule, 0.5), Percentile(fromModule, 0.99), Percentile(fromModule, 1.0));
        std::printf("  \"OK\" drawn in the frame of its echo in %d of %d runs; in the others %6.2f ms "
                    "(median) after it\n",
                    sameFrame, runs, Percentile(afterEcho, 0.5));
        std::printf("  \"OK\" record in the log file        median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n",
                    Percentile(logged, 0.5), Percentile(logged, 0.99), Percentile(logged, 1.0));
        if (picocom.empty()) {
            std::printf("  picocom: not measured (%s): no ratio\n", picocomWhy.c_str());
        } else {
            const double picocomMedian = Percentile(picocom, 0.5);
            std::printf("  picocom: \"OK\" logged and shown  median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n",
                        picocomMedian, Percentile(picocom, 0.99), Percentile(picocom, 1.0));
            const double ratio = picocomMedian > 0 ? Percentile(logged, 0.5) / picocomMedian : 0;
            state.counters["picocom_median_ms"] = picocomMedian;
            state.counters["logged_vs_picocom"] = ratio;
            std::printf("  \"OK\" in the log: median %.1f x picocom's   goal: at most 1 x%s\n", ratio,
                        ratio <= 1.0 ? " (met)" : " (not met)");
        }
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
        const int seconds = Knob("QUVA_IDLE_SECONDS", 10, 1);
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

// Flood lines whose times are noted: every kSample-th.
constexpr long kSample = 50;

// Writes `lines` numbered lines at `bytesPerSecond` (0: as fast as the pty
// takes them), noting when each sampled line was written.
struct Flood {
    Flood(FakeModule& fm, long lines, double bytesPerSecond)
        : written(static_cast<size_t>(lines / kSample + 1)) {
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
                    for (long k = (first + kSample - 1) / kSample * kSample; k < sent; k += kSample)
                        written[static_cast<size_t>(k / kSample)].store(now, std::memory_order_release);
                    if (!fm.WriteRaw(chunk.data(), chunk.size())) break;
                }
                if (bytesPerSecond > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            done = true;
        });
    }
    ~Flood() { thread.join(); }
    // When sampled line `k` (a multiple of kSample) went to the port.
    Clock::time_point Written(long k) const {
        return origin + Clock::duration(written[static_cast<size_t>(k / kSample)].load(std::memory_order_acquire));
    }
    Clock::time_point origin;
    std::vector<std::atomic<long long>> written;
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread thread;
};

// Follows the log file as it grows (inotify): when each sampled flood line's
// record was first there, and the bytes of the file so far.
class LogLines {
public:
    LogLines(std::string path, long lines) : m_path(std::move(path)), m_seen(static_cast<size_t>(lines / kSample + 1)) {
        m_origin = Clock::now();
        m_fd = inotify_init1(IN_NONBLOCK);
        const std::string dir = m_path.substr(0, m_path.rfind('/'));
        inotify_add_watch(m_fd, dir.c_str(), IN_MODIFY | IN_CREATE);
        m_thread = std::thread([this] { Run(); });
    }
    ~LogLines() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    long Bytes() const { return m_bytes.load(); }
    // How long after its write each sampled line was in the log (those seen).
    std::vector<double> Lags(const Flood& flood) const {
        std::vector<double> out;
        for (size_t i = 0; i < m_seen.size(); ++i) {
            const long long at = m_seen[i].load();
            if (at != 0) out.push_back(Ms(m_origin + Clock::duration(at) - flood.Written(static_cast<long>(i) * kSample)));
        }
        return out;
    }

private:
    void Run() {
        char events[4096];
        std::string buf, rest;
        FILE* f = nullptr;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            (void)!read(m_fd, events, sizeof events);
            const long long now = (Clock::now() - m_origin).count();
            if (f == nullptr) f = std::fopen(m_path.c_str(), "rb");
            if (f == nullptr) continue;
            buf.resize(1 << 20);
            size_t n;
            while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
                m_bytes += static_cast<long>(n);
                rest.append(buf.data(), n);
                size_t at = 0;
                for (size_t nl; (nl = rest.find('\n', at)) != std::string::npos; at = nl + 1) {
                    const size_t p = rest.find("<<<:  L", at);
                    if (p == std::string::npos || p > nl) continue;
                    const long k = std::strtol(rest.c_str() + p + 7, nullptr, 10);
                    if (k % kSample != 0 || k / kSample >= static_cast<long>(m_seen.size())) continue;
                    long long expected = 0;
                    m_seen[static_cast<size_t>(k / kSample)].compare_exchange_strong(expected, now);
                }
                rest.erase(0, at);
            }
            std::clearerr(f);
        }
        if (f != nullptr) std::fclose(f);
    }

    std::string m_path;
    std::vector<std::atomic<long long>> m_seen;
    Clock::time_point m_origin;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_bytes{0};
    std::thread m_thread;
};

// "  <what>  p50 .. ms   p99 .. ms   worst .. ms", then the goal when given.
void PrintFigures(const char* what, const std::vector<double>& v, const char* goal = nullptr) {
    std::printf("  %-36s p50 %7.1f ms   p99 %7.1f ms   worst %7.1f ms%s%s\n", what, Percentile(v, 0.5),
                Percentile(v, 0.99), Percentile(v, 1.0), goal != nullptr ? "   goal: " : "",
                goal != nullptr ? goal : "");
}

// What a key press waits for: an event posted to the GUI thread every 5 ms.
class KeyProbe {
public:
    KeyProbe() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    &m_target, [this, posted] { m_waits.push_back(Ms(Clock::now() - posted)); },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Ends the probing; what it measured.
    std::vector<double> Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        QCoreApplication::processEvents();
        return m_waits;
    }
    ~KeyProbe() { Stop(); }

private:
    QObject m_target;
    std::vector<double> m_waits; // GUI thread
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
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
        const int seconds = Knob("QUVA_FLOOD_SECONDS", 10, 1);
        const long lines = static_cast<long>(5e6 * seconds / kLineBytes);
        std::vector<double> shownMs;
        long lastShown = -1;
        std::unique_ptr<Flood> flood;
        PaintWatch paint(tool.t->m_editText, [&] {
            if (!flood) return;
            const long n = LastLineNumber(tool.t->m_editText);
            const auto now = Clock::now();
            for (long k = (lastShown + kSample) / kSample * kSample; k <= n; k += kSample)
                shownMs.push_back(Ms(now - flood->Written(k)));
            lastShown = std::max(lastShown, n);
        });
        LogLines log(tool.t->m_strLogFile, lines);
        KeyProbe keys;
        const double cpuBefore = ThreadCpuSeconds();
        const auto wallBefore = Clock::now();
        const long droppedBefore = tool.t->DroppedBlocks();
        flood = std::make_unique<Flood>(tool.fm, lines, 5e6);
        const long expectedBytes = LoggedBytes(lines);
        RunUntil([&] { return flood->done && log.Bytes() >= expectedBytes && lastShown + 1 >= lines; },
                 std::chrono::seconds(seconds * 6));
        const double guiBusy =
            (ThreadCpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - wallBefore).count();
        const std::vector<double> keyMs = keys.Stop();
        const std::vector<double> loggedMs = log.Lags(*flood);
        const double floodSeconds = flood->seconds;
        flood.reset();
        QCoreApplication::processEvents();
        tool.t->FlushOutput();
        const long dropped = tool.t->DroppedBlocks() - droppedBefore;
        tool.t->SetLogging(false);
        long outOfPlace = 0;
        const long inOrder = LinesInOrder(tool.t->m_strLogFile, lines, outOfPlace);
        state.counters["visible_p99_ms"] = Percentile(shownMs, 0.99);
        state.counters["logged_p99_ms"] = Percentile(loggedMs, 0.99);
        state.counters["key_p99_ms"] = Percentile(keyMs, 0.99);
        state.counters["lines_lost"] = static_cast<double>(lines - inOrder);
        state.counters["gui_busy"] = guiBusy;
        std::printf("%s, %ld lines (%.0f MB) at 5 MB/s in %.1f s:\n", hexView ? "Text and Hex views" : "Text view",
                    lines, lines * kLineBytes / 1e6, floodSeconds);
        PrintFigures("arrival -> painted in the Text view", shownMs, "never seconds behind");
        PrintFigures("arrival -> record in the log file", loggedMs, "one read behind the port (a few ms)");
        PrintFigures("a posted event (a key) waits", keyMs);
        std::printf("  log: %ld of %ld lines in order, %ld out of place; blocks the views skipped: %ld\n", inOrder,
                    lines, outOfPlace, dropped);
        std::printf("  the GUI thread was busy %.0f %% of the time (CPU time of the thread)   goal: not saturated\n",
                    guiBusy * 100);
    }
}
BENCHMARK(BM_FloodAt5MBps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TypedLineInFlood(benchmark::State& state) {
    for (auto _ : state) {
        const int seconds = Knob("QUVA_FLOOD_SECONDS", 10, 1);
        // picocom first, on the same cores, with the same flood and typing.
        std::string picocomWhy;
        const std::vector<double> picocom = benchgui::PicocomTypedLineInFlood(seconds, &picocomWhy);
        Tool tool(false);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        // The module echoes and answers the typed lines while it floods.
        tool.fm.SetPrefixReply("AT+QUVA", "\r\nOK\r\n");
        tool.fm.ClearLog();
        const long lines = static_cast<long>(5e6 * seconds / kLineBytes);
        const int typed = seconds * 10;
        std::vector<Clock::time_point> keyAt(static_cast<size_t>(typed)), portAt(static_cast<size_t>(typed));
        std::vector<std::string> texts;
        for (int i = 0; i < typed; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "AT+QUVA%04d", i);
            texts.emplace_back(line);
        }
        // Each line's arrival: the module has read its CR.
        std::atomic<int> arrived{0};
        std::atomic<bool> stop{false};
        std::thread port([&] {
            size_t want = 0;
            for (int i = 0; i < typed && !stop; ++i) {
                want += texts[static_cast<size_t>(i)].size() + 1;
                while (!stop && !tool.fm.WaitForReceived(want, 50)) {
                }
                portAt[static_cast<size_t>(i)] = Clock::now();
                arrived = i + 1;
            }
        });
        // The engineer types: the line goes into the input field and Enter
        // is pressed, both as events the GUI thread takes in turn.
        CCustomDlg* t = tool.t;
        std::thread typist([&] {
            for (int i = 0; i < typed && !stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                keyAt[static_cast<size_t>(i)] = Clock::now();
                const std::string text = texts[static_cast<size_t>(i)];
                QMetaObject::invokeMethod(t, [t, text] { t->SetInputLineBytes(text); }, Qt::QueuedConnection);
                QApplication::postEvent(t->m_editInput,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                QApplication::postEvent(t->m_editInput,
                                        new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
            }
        });
        const double cpuBefore = ThreadCpuSeconds();
        const auto wallBefore = Clock::now();
        {
            Flood flood(tool.fm, lines, 5e6);
            RunUntil([&] { return flood.done && arrived == typed; }, std::chrono::seconds(seconds * 6));
        }
        const double guiBusy =
            (ThreadCpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - wallBefore).count();
        stop = true;
        typist.join();
        port.join();
        std::vector<double> toPort;
        for (int i = 0; i < arrived; ++i)
            toPort.push_back(Ms(portAt[static_cast<size_t>(i)] - keyAt[static_cast<size_t>(i)]));
        const double p99 = Percentile(toPort, 0.99);
        state.counters["to_port_p99_ms"] = p99;
        state.counters["gui_busy"] = guiBusy;
        std::printf("A line typed every 100 ms during a 5 MB/s flood (Text view), %d of %d at the port:\n",
                    arrived.load(), typed);
        char goal[64];
        std::snprintf(goal, sizeof goal, "p99 within %.0f x picocom's", kPicocomKeyP99Factor);
        PrintFigures("Enter -> the line at the module", toPort, goal);
        if (picocom.empty()) {
            std::printf("  picocom: not measured (%s): no ratio\n", picocomWhy.c_str());
        } else {
            const double picocomP99 = Percentile(picocom, 0.99);
            PrintFigures("picocom: the key -> the line", picocom);
            const double ratio = picocomP99 > 0 ? p99 / picocomP99 : 0;
            state.counters["picocom_to_port_p99_ms"] = picocomP99;
            state.counters["to_port_p99_vs_picocom"] = ratio;
            std::printf("  p99 %.1f x picocom's (%.1f ms against %.1f ms; p50 %.1f x)   goal: at most %.0f x%s\n",
                        ratio, p99, picocomP99,
                        Percentile(picocom, 0.5) > 0 ? Percentile(toPort, 0.5) / Percentile(picocom, 0.5) : 0,
                        kPicocomKeyP99Factor, ratio <= kPicocomKeyP99Factor ? " (met)" : " (not met)");
        }
        std::printf("  the GUI thread was busy %.0f %% of the time\n", guiBusy * 100);
    }
}
BENCHMARK(BM_TypedLineInFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Unthrottled(benchmark::State& state) {
    for (auto _ : state) {
        Tool tool(false);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        tool.fm.SetSink(true);
        const long megabytes = Knob("QUVA_THROUGHPUT_MB", 50, 2);
        const long lines = megabytes * 1000000 / kLineBytes;
        const long expectedBytes = LoggedBytes(lines);
        LogWatch log(tool.t->m_strLogFile, "\n"); // the file's growth, as it happens
        LogLines records(tool.t->m_strLogFile, lines);
        const auto start = Clock::now();
        Clock::time_point end;
        std::vector<double> behind;
        {
            Flood flood(tool.fm, lines, 0);
            RunUntil([&] { return flood.done && log.Bytes() >= expectedBytes; }, std::chrono::seconds(600));
            end = log.Count() > 0 ? log.At(log.Count() - 1) : Clock::now();
            behind = records.Lags(flood);
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        tool.t->SetLogging(false);
        long outOfPlace = 0;
        const long inOrder = LinesInOrder(tool.t->m_strLogFile, lines, outOfPlace);
        const double rate = lines * kLineBytes / 1e6 / seconds;
        state.counters["MB_per_s"] = rate;
        state.counters["lines_lost"] = static_cast<double>(lines - inOrder);
        state.counters["log_behind_p99_ms"] = Percentile(behind, 0.99);
        std::printf("Unthrottled: %ld lines (%ld MB) logged in %.2f s: %.2f MB/s; %ld in order, %ld out of place\n",
                    lines, megabytes, seconds, rate, inOrder, outOfPlace);
        PrintFigures("the module's write -> in the log", behind, "one read behind the port");
    }
}
BENCHMARK(BM_Unthrottled)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Memory(benchmark::State& state) {
    for (auto _ : state) {
        Tool tool(true);
        if (!tool.ok) {
            state.SkipWithError("no connection to the fake module");
            return;
        }
        tool.fm.SetSink(true);
        const long megabytes = Knob("QUVA_MEMORY_MB", 200, 5);
        const long lines = megabytes * 1000000 / kLineBytes;
        const long expectedBytes = LoggedBytes(lines);
        LogLines records(tool.t->m_strLogFile, lines);
        const long before = benchgui::ResidentKb();
        const bool peakReset = benchgui::ResetPeakResident();
        long sampledPeak = before;
        std::vector<double> behind;
        const auto start = Clock::now();
        double portSeconds = 0, logSeconds = 0;
        {
            Flood flood(tool.fm, lines, 0);
            RunUntil(
                [&] {
                    sampledPeak = std::max(sampledPeak, benchgui::ResidentKb());
                    if (flood.done && portSeconds == 0)
                        portSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                    return flood.done && records.Bytes() >= expectedBytes;
                },
                std::chrono::seconds(1200));
            logSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            behind = records.Lags(flood);
        }
        const long peak = peakReset ? std::max(sampledPeak, benchgui::PeakResidentKb()) : sampledPeak;
        // The Hex tab looked at: its text goes in as well. Then the quiet
        // spell after which the terminal gives freed memory back.
        tool.t->m_tabOutput->setCurrentWidget(tool.t->m_editHex);
        Pump(500);
        tool.t->FlushOutput();
        Pump(CCustomDlg::kQuietTrimMs + 500);
        const long after = benchgui::ResidentKb();
        malloc_trim(0);
        const long trimmed = benchgui::ResidentKb();
        if (std::getenv("QUVA_MALLOC_STATS") != nullptr) malloc_stats();
        state.counters["rss_MB"] = after / 1024.0;
        state.counters["peak_rss_MB"] = peak / 1024.0;
        state.counters["log_behind_p99_ms"] = Percentile(behind, 0.99);
        std::printf("%ld MB as fast as the pty takes, through the Text and Hex views (the module done after "
                    "%.1f s, the log after %.1f s):\n",
                    megabytes, portSeconds, logSeconds);
        std::printf("  resident %.1f MB before, %.1f MB at the peak during the burst%s, %.1f MB after "
                    "(%.1f MB after one more malloc_trim)   goal: bounded\n",
                    before / 1024.0, peak / 1024.0, peakReset ? "" : " (sampled every 20 ms)", after / 1024.0,
                    trimmed / 1024.0);
        PrintFigures("the module's write -> in the log", behind, "one read behind the port");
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

// A module that floods the terminal at 5 MB/s (four times what a full-speed
// USB link carries) while the terminal is open and logging: the real serial
// back-end on the fake module's pseudo-terminal, the receive thread, the
// views and the log file.
//
// Prints how long the GUI thread took to serve an event posted to it (a
// probe every 5 ms, as a key press would be), p50, p99 and the worst, and
// checks that the log holds every line that was sent, in order.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "bench/support/BenchMain.h"
#include "bench/support/FloodLines.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "tests/fakemodule/FakeModule.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchgui::kLineBytes;
using benchgui::Line;
using benchgui::LinesInOrder;
using benchgui::LoggedBytes;
using benchgui::Percentile;

constexpr double kBytesPerSecond = 5e6;
// QUVA_FLOOD_SECONDS sets another length (the views' cost shows as they fill).
int FloodSeconds() {
    const char* e = std::getenv("QUVA_FLOOD_SECONDS");
    const int s = e != nullptr ? std::atoi(e) : 0;
    return s > 0 ? s : 10;
}

void BM_FloodAt5MBps(benchmark::State& state) {
    const bool hexView = state.range(0) != 0;
    benchgui::BenchHome home("quva-flood");
    const std::string& root = home.root;
    std::filesystem::create_directories(root + "/data/Kestrix/QUVA/DATA");
    msg::Recorder rec;

    for (auto _ : state) {
        FakeModule fm;
        fm.UseProfile("cellular");
        if (!fm.Start()) {
            state.SkipWithError("no pseudo-terminal");
            break;
        }
        CKestrixHalyardDlg dlg;
        dlg.OnInitDialog();
        dlg.m_strComPort = fm.PtyPath();
        dlg.m_strComSpeed = "115200";
        dlg.OnConnect(); // the sequence runs on the connect worker
        dlg.Connection().Controller().WaitConnectDone();
        if (dlg.m_bConnected.load() != 1) {
            state.SkipWithError("connect to the fake module failed");
            break;
        }
        CCustomDlg* t = dlg.m_pTerminalDlg;
        t->m_nHexView = hexView ? 1 : 0;
        t->resize(1000, 700);
        t->show();
        QCoreApplication::processEvents();
        t->FlushOutput();
        t->SetLogging(true);
        fm.SetSink(true); // nothing is sent during the flood; keep the module quiet

        const int seconds = FloodSeconds();
        const long lines = static_cast<long>(kBytesPerSecond * seconds / kLineBytes);
        std::atomic<bool> floodDone{false};
        std::atomic<bool> stopProbe{false};
        double floodSeconds = 0;
        std::thread flood([&] {
            const auto start = Clock::now();
            long sent = 0;
            std::string chunk;
            while (sent < lines) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                const long due = std::min(lines, static_cast<long>(elapsed * kBytesPerSecond / kLineBytes));
                chunk.clear();
                for (; sent < due; ++sent)
                    chunk += Line(sent);
                if (!chunk.empty() && !fm.WriteRaw(chunk.data(), chunk.size())) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            floodDone = true;
        });

        // The probes: each records how long it waited for the GUI thread.
        QObject target;
        std::vector<double> latencyMs;
        std::vector<double> postedAt; // seconds since the flood began
        latencyMs.reserve(4096);
        postedAt.reserve(4096);
        const auto probeStart = Clock::now();
        std::thread probe([&] {
            while (!stopProbe) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    &target,
                    [&latencyMs, &postedAt, posted, probeStart] {
                        latencyMs.push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                        postedAt.push_back(std::chrono::duration<double>(posted - probeStart).count());
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

        // Runs the GUI thread until every line is in the log (or a generous limit).
        const long expectedBytes = LoggedBytes(lines);
        QEventLoop loop;
        QTimer check;
        const auto loopStart = Clock::now();
        QObject::connect(&check, &QTimer::timeout, [&] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(t->m_strLogFile, ec);
            const bool logged = !ec && static_cast<long>(size) >= expectedBytes;
            if ((floodDone && logged) || Clock::now() - loopStart > std::chrono::seconds(seconds * 6))
                loop.quit();
        });
        check.start(50);
        loop.exec();
        const double drainSeconds = std::chrono::duration<double>(Clock::now() - loopStart).count();
        stopProbe = true;
        probe.join();
        flood.join();
        QCoreApplication::processEvents();
        t->FlushOutput();
        t->SetLogging(false);

        long outOfPlace = 0;
        const long inOrder = LinesInOrder(t->m_strLogFile, lines, outOfPlace);
        const double p50 = Percentile(latencyMs, 0.50), p99 = Percentile(latencyMs, 0.99),
                     worst = Percentile(latencyMs, 1.0);
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["max_ms"] = worst;
        state.counters["lines_lost"] = static_cast<double>(lines - inOrder);
        std::printf("%s: %ld lines (%.1f MB) sent in %.1f s (%.2f MB/s), all shown and logged after %.1f s\n",
                    hexView ? "Text and Hex views" : "Text view", lines, lines * kLineBytes / 1e6,
                    floodSeconds, lines * kLineBytes / 1e6 / floodSeconds, drainSeconds);
        std::printf("  GUI thread event latency over %zu probes: p50 %.1f ms, p99 %.1f ms, worst %.1f ms\n",
                    latencyMs.size(), p50, p99, worst);
        std::string trend;
        for (int w = 0; w * 5 < seconds; ++w) {
            std::vector<double> in;
            for (size_t i = 0; i < latencyMs.size(); ++i)
                if (postedAt[i] >= w * 5 && postedAt[i] < w * 5 + 5) in.push_back(latencyMs[i]);
            char buf[32];
            std::snprintf(buf, sizeof buf, " %.1f", Percentile(in, 0.99));
            trend += buf;
        }
        std::printf("  p99 for each 5 s of the flood (ms):%s\n", trend.c_str());
        std::printf("  log: %ld of %ld lines in order, %ld out of place; views hold %d and %d lines\n",
                    inOrder, lines, outOfPlace, t->m_editText->document()->blockCount(),
                    t->m_editHex->document()->blockCount());
        t->hide();
        dlg.OnDisconnect();
    }
}
BENCHMARK(BM_FloodAt5MBps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgui::RunBenchmarks(argc, argv);
}

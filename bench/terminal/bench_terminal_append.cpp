// 100,000 lines of 80 bytes through AppendToTerminal, with the Text and Hex
// views, time stamps and the log file all on. Prints the cost per line over
// the first and the last 5,000 lines, so a cost that grows with the content
// shows, and how long the full views take to scroll and repaint.
//
// Then the views' memory after 200,000 lines (both views, time stamps on):
// the heap the terminal holds with its default scroll-back, and with the
// largest scroll-back allowed, where the bound of characters per view is
// what holds it.
#include "BenchMain.h"
#include "CustomDlg.h"
#include "KestrixHalyardDlg.h"
#include "MessageBox.h"
#include "ScrollEdit.h"

#include "OutputView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>

namespace {

constexpr int kLines = 100000;
constexpr int kWindow = 5000;
constexpr int kLinesPerRead = 20; // about what a 200 ms read brings at 115200 baud

void BM_AppendToTerminal100kLines(benchmark::State& state) {
    benchgui::BenchHome home;
    msg::Recorder rec;

    for (auto _ : state) {
        CKestrixHalyardDlg dlg;
        dlg.OnInitDialog();
        CCustomDlg* t = dlg.m_pTerminalDlg;
        dlg.m_bShowTimeIn = 1;
        const bool withLog = state.range(0) != 0;
        t->m_nHexView = 1;
        if (withLog) t->OnLogging();
        t->resize(1000, 700);
        t->show();

        std::string line(78, 'x');
        QElapsedTimer timer;
        double firstUs = 0, lastUs = 0;
        QElapsedTimer segment;
        std::string trend;
        timer.start();
        segment.start();
        const int lines = benchgui::SmokeRun() ? 3 * kWindow : kLines;
        for (int i = 0; i < lines; ++i) {
            std::string n = std::to_string(i);
            line.replace(0, n.size(), n);
            std::string block = line + "\r\n";
            t->AppendToTerminal(t->m_editText, t->m_editHex, block.data(), static_cast<int>(block.size()));
            // The views catch up on their own batch timer, as in the program.
            if ((i + 1) % kLinesPerRead == 0) QCoreApplication::processEvents();
            if ((i + 1) % 10000 == 0) {
                t->FlushOutput();
                char buf[32];
                std::snprintf(buf, sizeof buf, " %.1f", segment.nsecsElapsed() / 1000.0 / 10000);
                trend += buf;
                segment.restart();
            }
            if (i + 1 == kWindow) firstUs = timer.nsecsElapsed() / 1000.0 / kWindow;
            if (i + 1 == lines - kWindow) timer.restart();
        }
        t->FlushOutput();
        lastUs = timer.nsecsElapsed() / 1000.0 / kWindow;

        QElapsedTimer usable;
        usable.start();
        t->m_editText->verticalScrollBar()->setValue(0);
        t->m_editText->grab();
        t->m_editText->verticalScrollBar()->setValue(t->m_editText->verticalScrollBar()->maximum() / 2);
        t->m_editHex->grab();
        const double scrollMs = usable.nsecsElapsed() / 1e6;

        state.counters["us_per_line_first_5k"] = firstUs;
        state.counters["us_per_line_last_5k"] = lastUs;
        state.counters["scroll_repaint_ms"] = scrollMs;
        state.counters["text_lines"] = t->m_editText->document()->blockCount();
        std::printf(
            "%s: cost per line: first %d lines %.1f us, last %d lines %.1f us; scroll+repaint at the end "
            "%.1f ms\n",
            withLog ? "views and log" : "views only", kWindow, firstUs, kWindow, lastUs, scrollMs);
        std::printf("  us per line for each 10,000 lines:%s\n", trend.c_str());
        t->hide();
    }
}
BENCHMARK(BM_AppendToTerminal100kLines)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

double HeapMb() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void BM_ViewsMemoryAfter200kLines(benchmark::State& state) {
    const int scrollBack = static_cast<int>(state.range(0));
    benchgui::BenchHome home;
    msg::Recorder rec;
    for (auto _ : state) {
        CKestrixHalyardDlg dlg;
        dlg.OnInitDialog();
        CCustomDlg* t = dlg.m_pTerminalDlg;
        dlg.m_bShowTimeIn = 1;
        t->m_nHexView = 1;
        t->SetScrollBackLines(scrollBack);
        t->resize(1000, 700);
        t->show();
        QCoreApplication::processEvents();
        t->FlushOutput();
        malloc_trim(0);
        const double before = HeapMb();
        std::string line(78, 'x');
        const int lines = benchgui::SmokeRun() ? 3 * kWindow : 200000;
        for (int i = 0; i < lines; ++i) {
            std::string n = std::to_string(i);
            line.replace(0, n.size(), n);
            const std::string block = line + "\r\n";
            t->AppendToTerminal(block);
            if ((i + 1) % kLinesPerRead == 0) QCoreApplication::processEvents();
        }
        t->FlushOutput();
        QCoreApplication::processEvents();
        const double after = HeapMb();
        state.counters["views_MB"] = after - before;
        std::printf(
            "scroll-back %d: after 200,000 lines the views hold %d and %d lines and use %.1f MB of heap\n",
            t->m_editText->ScrollBackLines(), t->m_editText->document()->blockCount(),
            t->m_editHex->document()->blockCount(), after - before);
        t->hide();
    }
}
BENCHMARK(BM_ViewsMemoryAfter200kLines)
    ->Arg(output_view::kDefaultScrollBackLines)
    ->Arg(output_view::kMaxScrollBackLines)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgui::RunBenchmarks(argc, argv);
}

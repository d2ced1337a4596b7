// A sequence of 1,000 items at a period of 1 ms, run by the terminal's
// sequencer against the fake module on a pty (connected through the main
// dialog's own Connect, with the receive thread showing every reply).
//
// What an item costs beyond its period: the timer queue's wake-up, the two
// hops to the GUI thread, the walk, the selection moving in the tree and
// Send/Execute writing the line. Measured with the pause after each item
// set to 0, so the time per item is period + overhead; and once with the
// usual 100 ms pause over fewer items, to show the pause adds nothing else.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "bench/support/BenchMain.h"
#include "commands/CTreeCtrlX.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "tests/fakemodule/FakeModule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kPeriodMs = 1;

void BM_SequenceOfItemsAt1ms(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const int pauseMs = static_cast<int>(state.range(1));
    benchgui::BenchHome home;
    const std::string& root = home.root;
    const std::string data = root + "/data/Kestrix/QUVA/DATA/";
    std::filesystem::create_directories(data);
    {
        std::ofstream(data + "ATCommands_Base.txt", std::ios::binary);
        std::ofstream f(data + "ATCommands_Custom0.txt", std::ios::binary);
        f << "<B>Bench [" << kPeriodMs << " ms]\r\n"; // a suffix holds 2 to 6 characters
        for (int i = 0; i < items; ++i)
            f << (i % 2 == 0 ? "\t;AT\r\n" : "\t;AT+CSQ\r\n");
    }
    msg::Recorder rec;
    FakeModule fm;
    fm.UseProfile("cellular");
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
    if (!fm.Start()) {
        state.SkipWithError("no pty for the fake module");
        return;
    }

    for (auto _ : state) {
        CKestrixHalyardDlg dlg;
        dlg.OnInitDialog();
        dlg.m_strComPort = fm.PortPath();
        dlg.m_strComSpeed = "115200";
        dlg.OnConnect();
        dlg.Connection().Controller().WaitConnectDone(); // the connect runs on a worker
        if (dlg.m_bConnected.load() == 0) {
            state.SkipWithError("the fake module did not connect");
            break;
        }
        CCustomDlg* t = dlg.m_pTerminalDlg;
        t->m_nSeqPauseMs = pauseMs;
        CTreeCtrlX* tree = t->m_treeCommands;
        tree->SelectItem(tree->topLevelItem(0));
        fm.ClearLog();
        QTimer wake; // the loop below also wakes when nothing else arrives
        wake.start(20);

        QElapsedTimer timer;
        timer.start();
        t->StartSequencing(1);
        while (fm.CommandCount() < static_cast<size_t>(items) && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double totalMs = timer.nsecsElapsed() / 1e6;
        // The first item goes at once: the run is items - 1 periods long.
        const double perItemMs = totalMs / (items - 1);
        const double overheadMs = perItemMs - kPeriodMs - pauseMs;
        state.SetIterationTime(totalMs / 1000);
        state.counters["items"] = static_cast<double>(fm.CommandCount());
        state.counters["period_ms"] = kPeriodMs;
        state.counters["pause_ms"] = pauseMs;
        state.counters["per_item_ms"] = perItemMs;
        state.counters["overhead_ms"] = overheadMs;
        std::printf(
            "%d items, period %d ms, pause %d ms: %.3f ms per item, sequencer overhead %.3f ms per item\n",
            items, kPeriodMs, pauseMs, perItemMs, overheadMs);
        t->StopLooping();
        t->StopSequencing();
        dlg.OnDisconnect();
    }
}
BENCHMARK(BM_SequenceOfItemsAt1ms)
    ->Args({1000, 0})
    ->Args({50, 100})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgui::RunBenchmarks(argc, argv);
}

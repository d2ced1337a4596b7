// The GUI thread while the network analyzer waits for a slow module.
//
// The main dialog connects to the fake module, the analyzer opens (its first
// refresh of both pages), then an operator scan runs that the module
// answers only after SCAN seconds (a real module takes a minute or more).
// Meanwhile a 2 ms timer measures how late the GUI thread serves its events
// and a 30 ms timer moves the mouse over the window and repaints it, as an
// engineer waiting would; the worst lateness is the latency felt (goal:
// under 100 ms). Also measured: the first refresh and a scan from click to
// rows, and how long Cancel takes to end a scan.
//
//   bench_netanalyzer_gui [scan seconds] [runs]   (default 60 s, 1 run)
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "bench/support/ConnectedWindow.h"
#include "bench/support/GuiLatency.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/fakemodule/NetworkBook.h"
#include "tests/support/TempHome.h"
#include "tools/NetworkAnalyzer.h"
#include "tools/NetworkAnalyzerHost.h"
#include "tools/NetworkAnalyzerPages.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchgui::Clock;
using benchgui::Figures;
using benchgui::LatencyProbe;
using benchgui::MouseMover;
using benchgui::Ms;

// A scan may take minutes.
template <class P> bool PumpUntil(P done) {
    return benchgui::PumpUntil(done, std::chrono::seconds(300));
}

void ReportRow(const char* what, const Figures& f) {
    benchgui::Report(what, f, 52);
}

} // namespace

int main(int argc, char** argv) {
    const int scanSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    TempHome home;
    QApplication app(argc, argv);
    msg::Recorder boxes;

    FakeModule fm;
    fm.UseProfile("cellular");
    auto net = std::make_shared<netbook::NetworkState>();
    auto later = std::make_shared<netbook::Later>(fm);
    netbook::AddNetworkBook(fm, net, later);
    net->scanDelayMs = scanSeconds * 1000;
    if (!fm.Start()) return 1;

    std::unique_ptr<CKestrixHalyardDlg> dlg = benchgui::ConnectedMainWindow(fm);
    if (!dlg) return 1;
    CCustomDlg* t = dlg->m_pTerminalDlg;
    CNetworkAnalyzerHost* host = CNetworkAnalyzerHost::Of(dlg.get());

    std::printf("GUI thread while the network analyzer waits (scan answered after %d s, %d runs)\n",
                scanSeconds, runs);
    Figures open, openLatency, scan, scanLatency, cancel;
    for (int i = 0; i < runs; ++i) {
        LatencyProbe probe;
        auto start = Clock::now();
        probe.Start();
        t->m_actNetworkAnalyzer->trigger();
        CKestrixNetworkAnalyzer* w = host->Window();
        if (w == nullptr) {
            std::printf("  the analyzer did not open%s%s\n", boxes.Count() ? ": " : "",
                        boxes.Count() ? boxes.Texts()[0].c_str() : "");
            return 1;
        }
        PumpUntil([&] { return w->Engine().Busy(); });
        PumpUntil([&] { return !w->Engine().Busy(); });
        open.Add(Ms(Clock::now() - start));
        openLatency.Add(probe.Stop());

        // An engineer moving the mouse while waiting: hover and repaints.
        MouseMover mover(w->m_pageGeneral->m_lstOperators->viewport(), w);
        mover.Start();
        probe.Start();
        start = Clock::now();
        w->m_pageGeneral->m_btnOperatorList->click();
        PumpUntil([&] { return !w->Engine().Busy(); });
        scan.Add(Ms(Clock::now() - start));
        scanLatency.Add(probe.Stop());
        mover.Stop();
        if (w->m_pageGeneral->m_lstOperators->rowCount() != 4)
            std::printf("  (run %d: the scan brought no rows)\n", i);

        w->close();
        PumpUntil([&] { return host->Window() == nullptr; });
    }

    // Cancel a scan half a second after its click (once: the module's late
    // answer to it would cut a later scan short).
    {
        t->m_actNetworkAnalyzer->trigger();
        CKestrixNetworkAnalyzer* w = host->Window();
        if (w == nullptr) return 1;
        PumpUntil([&] { return w->Engine().Busy(); });
        PumpUntil([&] { return !w->Engine().Busy(); });
        w->m_pageGeneral->m_btnOperatorList->click();
        const auto half = Clock::now() + std::chrono::milliseconds(500);
        PumpUntil([&] { return Clock::now() > half; });
        const auto start = Clock::now();
        w->m_btnCancel->click();
        PumpUntil([&] { return !w->Engine().Busy(); });
        cancel.Add(Ms(Clock::now() - start));
        w->close();
        PumpUntil([&] { return host->Window() == nullptr; });
    }
    ReportRow("opening: both pages read", open);
    ReportRow("opening: worst GUI event latency", openLatency);
    ReportRow("scan: click to rows", scan);
    ReportRow("scan: worst GUI event latency", scanLatency);
    ReportRow("Cancel during a scan: click to idle", cancel);
    dlg->m_btnDisconnect->click();
    dlg.reset();
    return 0;
}

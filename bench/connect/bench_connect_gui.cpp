// The GUI thread while a connect runs and when the port goes away.
//
// The main dialog connects to the fake module as a plain modem that answers
// ERROR to every identification command ("ident-error"), once as it is and
// once with each answer delayed, while a 2 ms timer measures how late the
// GUI thread serves its events: the worst lateness over the whole sequence is
// the latency an engineer would feel (goal: under 100 ms). Also measured:
// how long Disconnect takes to cancel a running connect, and how long after
// the module hangs up the terminal shows the port-lost line.
//
//   bench_connect_gui [runs]      (default 5 runs per figure)
#include "CustomDlg.h"
#include "FakeModule.h"
#include "GuiLatency.h"
#include "KestrixHalyardDlg.h"
#include "MainDlgConnect.h"
#include "MessageBox.h"
#include "ScrollEdit.h"
#include "TempDir.h"
#include "TempHome.h"
#include "TransparentControls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace benchgui;

// One connect on `fm` (profile loaded) with the probe running; returns the
// sequence's time and adds the probe's worst lateness to `latency`.
double ConnectOnce(CKestrixHalyardDlg& dlg, FakeModule& fm, Figures& latency) {
    ConnectionController& c = dlg.Connection().Controller();
    dlg.m_strComPort = fm.PortPath();
    LatencyProbe probe;
    probe.Start();
    const auto start = Clock::now();
    dlg.m_btnConnect->click();
    PumpUntil([&] { return !c.Connecting(); });
    const double took = Ms(Clock::now() - start);
    latency.Add(probe.Stop());
    if (dlg.m_bConnected) dlg.OnDisconnect();
    return took;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TempHome home; // settings and data of this run only
    QApplication app(argc, argv);
    msg::Recorder boxes; // no box may stop the run
    CKestrixHalyardDlg dlg;
    if (!dlg.OnInitDialog()) return 1;
    dlg.m_strComSpeed = "115200";

    std::printf("GUI thread during a connect to a module answering ERROR to the identification "
                "(%d runs each)\n",
                runs);
    for (int delay : {0, 100}) {
        FakeModule fm;
        fm.UseProfile("ident-error");
        fm.SetReplyDelay(delay);
        if (!fm.Start()) return 1;
        Figures latency, duration;
        for (int i = 0; i < runs; ++i)
            duration.Add(ConnectOnce(dlg, fm, latency));
        char what[96];
        std::snprintf(what, sizeof what, "answers after %3d ms: sequence", delay);
        Report(what, duration);
        std::snprintf(what, sizeof what, "answers after %3d ms: worst GUI event latency", delay);
        Report(what, latency);
    }

    // Disconnect during the sequence: the answer to AT+CGSN is held back
    // until the connect has been cancelled.
    {
        FakeModule fm;
        fm.UseProfile("ident-error");
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        int answered = 0;
        fm.SetHandler("AT+CGSN", [&](FakeModule& f, const std::string&) {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return open; });
            ++answered;
            cv.notify_all();
            return f.Error();
        });
        if (!fm.Start()) return 1;
        dlg.m_strComPort = fm.PortPath();
        Figures cancel;
        for (int i = 0; i < runs; ++i) {
            fm.ClearLog();
            dlg.m_btnConnect->click();
            if (!PumpUntil([&] { return fm.WaitForCommand("AT+CGSN", 0); })) return 1;
            const auto start = Clock::now();
            dlg.m_btnDisconnect->click();
            cancel.Add(Ms(Clock::now() - start));
            std::unique_lock<std::mutex> g(m);
            open = true;
            cv.notify_all();
            cv.wait(g, [&] { return answered == i + 1; });
            open = false;
        }
        Report("Disconnect cancelling a running connect", cancel);
    }

    // The module goes away under a connected tool.
    {
        TempDir dir;
        FakeModule fm;
        fm.UseProfile("cellular");
        fm.SetLinkPath(dir.File("ttyMODEM"));
        if (!fm.Start()) return 1;
        dlg.m_strComPort = fm.PortPath();
        CCustomDlg* t = dlg.m_pTerminalDlg;
        Figures lost;
        for (int i = 0; i < runs; ++i) {
            dlg.m_btnConnect->click();
            dlg.Connection().Controller().WaitConnectDone();
            if (!dlg.m_bConnected) return 1;
            // Each run adds its own port-lost line (the view is not cleared:
            // that asks a question).
            auto lostLines = [&] {
                const std::string shown = t->m_editText->Bytes();
                int n = 0;
                for (size_t at = shown.find(" lost: "); at != std::string::npos;
                     at = shown.find(" lost: ", at + 1))
                    ++n;
                return n;
            };
            t->FlushOutput();
            const int before = lostLines();
            const auto start = Clock::now();
            fm.CloseMaster();
            PumpUntil([&] {
                t->FlushOutput();
                return lostLines() > before && !dlg.m_bConnected;
            });
            lost.Add(Ms(Clock::now() - start));
            fm.Restart();
        }
        Report("hang-up to the port-lost line and disconnected", lost);
    }
    dlg.OnDestroy();
    return boxes.Count() == 0 ? 0 : 2;
}

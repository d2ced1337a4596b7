// The GUI thread while "Transfer Data" waits for a slow module and then
// sends its file.
//
// The main dialog connects to the fake module; a script waits for OK to an
// operator scan that the module answers only after WAIT seconds
// ("ZQ##WAIT_FOR_OK AT+COPS=?~60s~AT+CSQ"), and Transfer Data is asked for
// right after the scan went out. The file waits its turn: once the scan has
// been answered, the wait's follow-up line (which keeps the wait's place)
// runs, and then the file goes whole.
// Meanwhile a 2 ms timer measures how late the GUI thread serves its events
// and a 30 ms timer moves the mouse over the terminal and repaints it, as
// an engineer waiting would; the worst lateness is the latency felt (goal:
// under 100 ms). Also printed: whether the module got the file exactly and
// in one piece, after the follow-up.
//
//   bench_transfer_gui [wait seconds] [file KiB] [runs]   (default 20 s, 1024 KiB, 1 run)
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "bench/support/ConnectedWindow.h"
#include "bench/support/GuiLatency.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FileChoice.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"
#include "tools/ModuleFiles.h"
#include "tools/ProgDlg.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using benchgui::Clock;
using benchgui::Figures;
using benchgui::LatencyProbe;
using benchgui::MouseMover;
using benchgui::Ms;

template <class P> bool PumpUntil(P done) {
    return benchgui::PumpUntil(done, std::chrono::seconds(600));
}

bool Sent(const FakeModule& fm, const std::string& command) {
    const auto c = fm.Commands();
    return std::find(c.begin(), c.end(), command) != c.end();
}

} // namespace

int main(int argc, char** argv) {
    const int waitSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int fileKiB = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    TempHome home;
    TempDir dir;
    QApplication app(argc, argv);
    msg::Recorder boxes;

    const std::string bytes = TransferPattern(static_cast<std::size_t>(fileKiB) * 1024);
    const std::string path = dir.path + "transfer.bin";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    FakeModule fm;
    fm.UseProfile("module-files");
    fm.SetReply("AT+COPS=?", "\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n\r\nOK\r\n");
    if (!fm.Start()) return 1;

    std::unique_ptr<CKestrixHalyardDlg> dlg = benchgui::ConnectedMainWindow(fm);
    if (!dlg) return 1;
    CCustomDlg* t = dlg->m_pTerminalDlg;
    CModuleFiles* files = t->m_pModuleFiles;
    files->m_fnAskOpenFile = [&path](const std::string&, const std::string&, const std::string&) {
        return path;
    };

    std::printf("GUI thread while Transfer Data (%d KiB) waits for a %d s operator scan (%d runs)\n", fileKiB,
                waitSeconds, runs);
    Figures total, latency;
    int whole = 0, followUpAfter = 0;
    for (int i = 0; i < runs; ++i) {
        fm.SetSink(false);
        fm.ClearLog();
        fm.SetSlowReply("AT+COPS=?", waitSeconds * 1000);
        MouseMover mover(t->m_editText->viewport(), t);
        LatencyProbe probe;
        const auto start = Clock::now();
        probe.Start();
        mover.Start();
        t->SetInputLineBytes("ZQ##WAIT_FOR_OK AT+COPS=?~60s~AT+CSQ");
        t->OnEditComplete();
        PumpUntil([&] { return Sent(fm, "AT+COPS=?"); });
        fm.SetSink(true); // the file and what follows are only logged
        t->m_actTransfer->trigger();
        // The follow-up comes while the module only logs: it answers it, so
        // that its turn ends at once (not after its 180 s), and the file goes.
        PumpUntil([&] { return fm.Received().size() >= std::string("AT+COPS=?\rAT+CSQ\r").size(); });
        fm.SendUnsolicited("AT+CSQ\r\r\n+CSQ: 18,99\r\n\r\nOK\r\n");
        const std::string all = "AT+COPS=?\rAT+CSQ\r" + bytes;
        PumpUntil([&] { return !files->TransferRunning() && fm.Received().size() >= all.size(); });
        total.Add(Ms(Clock::now() - start));
        mover.Stop();
        latency.Add(probe.Stop());
        whole += fm.Received().find(bytes) != std::string::npos;
        followUpAfter += fm.Received() == all;
        fm.SetSink(false);
        PumpUntil([&] { return !dlg->Connection().Exchange().Waiting(); });
    }
    benchgui::Report("wait, then the file: scan to the file's last byte", total, 56);
    benchgui::Report("worst GUI event latency meanwhile", latency, 56);
    std::printf(
        "  the file arrived exactly and in one piece: %d of %d runs; after the follow-up: %d of %d\n",
        whole, runs, followUpAfter, runs);
    if (boxes.Count() != 0) std::printf("  boxes: %s\n", boxes.Texts()[0].c_str());
    dlg->m_btnDisconnect->click();
    dlg.reset();
    return whole == runs && followUpAfter == runs ? 0 : 1;
}

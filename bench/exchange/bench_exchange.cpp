// The cost of talking to the module through the one exchange helper.
//
// The main dialog is connected to the fake module ("cellular") on a pty, the
// receive thread reading the port. Measured in the same run, alternating,
// each "AT+CSQ" answered by "+CSQ: 18,99" and OK:
//
//   exchange   one AtExchange::Exchange call (hold, write, wait until the
//              receive thread has sorted the final result after the echo and
//              shown it) on the calling thread.
//   IIF        the directive typed into the terminal, from Send/Execute to
//              its verdict printed and its follow-up queued: the GUI thread
//              hands the exchange to the worker and gets the reply back by a
//              queued call.
//
// Median and 99th percentile of each, and the ratio of the medians to the
// exchange's.
//
//   bench_exchange [rounds]       (default 500)
#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "exchange/core/AtExchange.h"
#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/TerminalScript.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
    std::vector<double> values;
    double At(double q) const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0
                         : v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    }
};

void Report(const char* what, const Figures& f, const Figures& base) {
    std::printf("  %-10s median %8.1f us   p99 %8.1f us   median / exchange %5.2f\n", what, f.At(0.5),
                f.At(0.99), f.At(0.5) / base.At(0.5));
}

template <class P> bool PumpUntil(P done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    TempHome home;
    QApplication app(argc, argv);
    msg::Recorder boxes;
    FakeModule fm;
    fm.UseProfile("cellular");
    if (!fm.Start()) return 1;
    CKestrixHalyardDlg dlg;
    if (!dlg.OnInitDialog()) return 1;
    dlg.m_strComPort = fm.PtyPath();
    dlg.m_strComSpeed = "115200";
    dlg.m_btnConnect->click();
    dlg.Connection().Controller().WaitConnectDone();
    if (!dlg.m_bConnected) return 1;
    CCustomDlg* t = dlg.m_pTerminalDlg;
    CChannel& ch = *dlg.m_pChannel;

    const std::string iif =
        "ZQ##IIF AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"";
    bool waited = false;
    Figures exchange, directive;
    for (int i = 0; i < rounds + 20; ++i) {
        const bool counted = i >= 20; // the first rounds warm up
        // The helper's rounds hold the exchange lock, which the GUI thread
        // never takes: they run on a thread of their own.
        int failed = 0;
        std::thread worker([&] {
            AtExchange ex(ch);
            ex.SetLock(&g_csATExchange);
            AtRequest rq = dlg.Connection().Exchange().Request("AT+CSQ\r", 2000);
            rq.show = false;
            const auto start = Clock::now();
            const AtReply r = ex.Exchange(rq);
            const auto took = Clock::now() - start;
            if (r.outcome != AtOutcome::Ok) {
                failed = 4;
                return;
            }
            if (counted) exchange.values.push_back(Us(took));
        });
        worker.join();
        if (failed != 0) return failed;
        {
            waited = false;
            const auto start = Clock::now();
            t->SetInputLineBytes(iif);
            t->OnSendExecute();
            if (!PumpUntil([&] {
                    waited = waited || t->m_bExchangeWaiting;
                    return waited && !t->m_bExchangeWaiting;
                }))
                return 5;
            const auto took = Clock::now() - start;
            if (counted) directive.values.push_back(Us(took));
            // The follow-up has run when its comment shows on a line of its
            // own (the view keeps LF line ends and is cleared each round).
            if (!PumpUntil([&] {
                    const std::string shown = t->m_editText->Bytes();
                    return shown.find("\nstrong\n") != std::string::npos ||
                           shown.find("\nweak\n") != std::string::npos;
                }))
                return 6;
            t->m_editText->ClearAll();
        }
    }
    std::printf("AT+CSQ on the fake module's pty, %d rounds each, alternating\n", rounds);
    Report("exchange", exchange, exchange);
    Report("IIF", directive, exchange);
    dlg.OnDestroy();
    return boxes.Count() == 0 ? 0 : 2;
}

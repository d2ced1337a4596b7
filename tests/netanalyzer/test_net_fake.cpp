// The network analyzer end to end: the main window connected to the fake
// module on a pty, the terminal's "Network Analyzer" command, the exchanges
// through the one exchange helper, the pages as the engineer sees them.
// Pauses after a selection are shortened (the module here registers at
// once); the commands, the replies and the waits for them are the real ones.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/fakemodule/NetworkBook.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/PumpTerminal.h"
#include "tools/NetExchangeIo.h"
#include "tools/NetworkAnalyzer.h"
#include "tools/NetworkAnalyzerHost.h"
#include "tools/NetworkAnalyzerPages.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The real way to the module with the pauses after selections shortened
// and, when a test asks, the time-outs too.
class QuickIo : public net::NetIo {
public:
    QuickIo(std::unique_ptr<net::NetIo> inner, std::vector<int>* pauses, long long maxTimeoutMs)
        : m_inner(std::move(inner)), m_pauses(pauses), m_maxTimeoutMs(maxTimeoutMs) {}
    void Exchange(const net::NetRequest& request, std::function<void(net::NetReply)> done) override {
        net::NetRequest r = request;
        if (m_maxTimeoutMs > 0) r.timeoutMs = std::min(r.timeoutMs, m_maxTimeoutMs);
        m_inner->Exchange(r, std::move(done));
    }
    void Wait(int ms, std::function<void()> done) override {
        m_pauses->push_back(ms);
        m_inner->Wait(std::min(ms, 20), std::move(done));
    }
    void Cancel() override { m_inner->Cancel(); }
    void BeginAction(const std::string& what) override { m_inner->BeginAction(what); }
    void EndAction() override { m_inner->EndAction(); }

private:
    std::unique_ptr<net::NetIo> m_inner;
    std::vector<int>* m_pauses;
    long long m_maxTimeoutMs;
};

std::string Text(const QLabel* l) {
    return l->text().toStdString();
}

QColor Middle(QWidget* w) {
    return w->grab().toImage().pixelColor(w->width() / 2, w->height() / 2);
}

class NetFake : public ConnectedTerminalFixture {
protected:
    virtual std::string Profile() const { return "cellular"; }

    void Prepare(FakeModule& module) override {
        ASSERT_TRUE(module.UseProfile(Profile()));
        netbook::AddNetworkBook(module, net, later);
    }
    void SetUp() override {
        ConnectedTerminalFixture::SetUp();
        if (HasFatalFailure()) return;
        host = CNetworkAnalyzerHost::Of(&dlg);
        ASSERT_NE(host, nullptr);
    }
    // From now on the window's pauses are short (and its time-outs capped
    // at `maxTimeoutMs` when that is set); without it the window talks to
    // the module exactly as in the program.
    void Quick() {
        host->m_fnMakeIo = [this]() -> std::unique_ptr<net::NetIo> {
            return std::make_unique<QuickIo>(std::make_unique<CNetExchangeIo>(dlg.Connection().Exchange()),
                                             &pauses, maxTimeoutMs);
        };
    }
    void TearDown() override {
        if (host != nullptr) {
            if (host->Window() != nullptr) host->Window()->close();
            PumpUntil([&] { return host->Window() == nullptr; });
        }
        ConnectedTerminalFixture::TearDown();
    }
    // Opens the window from the terminal's command and waits for its first
    // refresh to end.
    CKestrixNetworkAnalyzer* OpenAnalyzer() {
        t->m_actNetworkAnalyzer->trigger();
        CKestrixNetworkAnalyzer* w = host->Window();
        if (w == nullptr) return nullptr;
        if (!PumpUntil([&] { return Sent("AT+CREG?") > 0; })) return nullptr;
        return Idle(w) ? w : nullptr;
    }
    bool Idle(CKestrixNetworkAnalyzer* w) {
        return PumpUntil([&] { return !w->Engine().Busy(); });
    }
    int Sent(const std::string& command) {
        const auto c = fm.Commands();
        return static_cast<int>(std::count(c.begin(), c.end(), command));
    }
    std::vector<std::string> MoniCommands() {
        std::vector<std::string> moni;
        for (const std::string& c : fm.Commands())
            if (c.rfind("AT#MONI", 0) == 0) moni.push_back(c);
        return moni;
    }

    // Made after the fake module (a member of the base), so the late
    // replies end before it.
    std::shared_ptr<netbook::NetworkState> net = std::make_shared<netbook::NetworkState>();
    std::shared_ptr<netbook::Later> later = std::make_shared<netbook::Later>(fm);
    CNetworkAnalyzerHost* host = nullptr;
    std::vector<int> pauses;
    long long maxTimeoutMs = 0;
};

TEST_F(NetFake, GeneralInformationOn4GAndClosing) {
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(dlg.isEnabled());
    EXPECT_FALSE(t->isEnabled());
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    EXPECT_EQ(Text(g->m_stcRegStatus), "Registered, Home Network");
    EXPECT_EQ(Middle(g->m_stcRegColour), QColor(0, 255, 0));
    EXPECT_EQ(Text(g->m_stcNetworkName), " Test Network");
    EXPECT_EQ(Text(g->m_stcSelectionMode), " Automatic Selection");
    EXPECT_EQ(Text(g->m_stcCurTech), " 4G");
    EXPECT_EQ(Text(g->m_stcSimOperator), " Home SIM Net");
    EXPECT_EQ(Text(g->m_stcImei), " 351234567890123");
    EXPECT_EQ(g->m_cmbNetworkMode->currentText(), "25 - GERAN / UTRAN / E-UTRAN");
    // On 4G only the serving-cell report is asked for.
    EXPECT_EQ(MoniCommands(), (std::vector<std::string>{"AT#MONI=0", "AT#MONI"}));
    EXPECT_EQ(w->m_pageCells->m_listCells->columnCount(), 8);
    EXPECT_EQ(w->m_pageCells->m_listCells->horizontalHeaderItem(0)->text(), "- - -");
    // What the analyzer read is in the terminal too.
    EXPECT_TRUE(PumpUntil(
        [&] { return t->m_editText->Bytes().find("+COPS: 0,0,\"Test Network\",7") != std::string::npos; }));
    EXPECT_EQ(Sent("AT+COPN"), 1);

    QTest::mouseClick(g->m_btnRefresh, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CREG?") == 2; }));
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(Sent("AT+COPN"), 0 + 1);

    QPointer<CKestrixNetworkAnalyzer> gone = w;
    w->close();
    ASSERT_TRUE(PumpUntil([&] { return gone.isNull(); }));
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_TRUE(t->isEnabled());
    // The command opens a new window afterwards.
    EXPECT_NE(OpenAnalyzer(), nullptr);
}

TEST_F(NetFake, CellsOn2G) {
    netbook::Change(*net, [](netbook::NetworkState& s) { s.act = 0; });
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNetworkAnalyzerCelssInformation* c = w->m_pageCells;
    ASSERT_EQ(c->m_listCells->rowCount(), 3);
    EXPECT_EQ(c->m_listCells->item(0, 8)->text(), "0");             // TA
    EXPECT_EQ(c->m_listCells->item(0, 9)->text(), "0");             // RxQual
    EXPECT_EQ(c->m_listCells->item(0, 10)->text(), "Test Network"); // PLMN
    EXPECT_EQ(c->m_listCells->item(1, 8)->text(), "");
    EXPECT_EQ(Text(c->m_stcGsmBand), "Current selected GSM Band: GSM 900MHz");
    EXPECT_EQ(Text(c->m_stcServingCell),
              "Serving Cell:  TestNet BSIC:62 RxQual:0 LAC:D8A0 Id:50F0 ARFCN:1016 PWR:-78dBm TA:0");
    EXPECT_EQ(MoniCommands(),
              (std::vector<std::string>{"AT#MONI=0", "AT#MONI", "AT#MONI=7", "AT#MONI", "AT#MONI=0"}));
    EXPECT_EQ(w->m_wndTabs->currentIndex(), 0);
}

TEST_F(NetFake, TheOtherRowShapeOf2GReadsTheSame) {
    netbook::Change(*net, [](netbook::NetworkState& s) {
        s.act = 0;
        s.table2GBlank = false;
    });
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->m_pageCells->m_listCells->rowCount(), 3);
    EXPECT_EQ(w->m_pageCells->m_listCells->item(2, 7)->text(), "17");
}

TEST_F(NetFake, CellsOn3G) {
    netbook::Change(*net, [](netbook::NetworkState& s) { s.act = 2; });
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNetworkAnalyzerCelssInformation* c = w->m_pageCells;
    EXPECT_EQ(Text(c->m_stcUmtsBand), "Current Selected UMTS Band: 2100 MHz (FDD I)");
    EXPECT_TRUE(c->m_stcUmtsBand->isEnabled());
    EXPECT_FALSE(c->m_stcGsmBand->isEnabled());
    EXPECT_EQ(c->m_listCells->rowCount(), 3);
    EXPECT_EQ(c->m_listCells->columnCount(), 10);
}

TEST_F(NetFake, OperatorListAndADoubleClick) {
    Quick();
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(Idle(w));
    QTableWidget* list = g->m_lstOperators;
    ASSERT_EQ(list->rowCount(), 4);
    std::vector<std::string> kinds;
    for (int r = 0; r < list->rowCount(); ++r)
        kinds.push_back(list->item(r, 0)->text().toStdString());
    EXPECT_EQ(kinds, (std::vector<std::string>{"current", "available", "forbidden", "unknown"}));
    EXPECT_EQ(list->item(1, 1)->text(), "Other Net");
    EXPECT_EQ(list->item(0, 1)->text(), "Test Network (TestNet)");

    const QPoint at = list->visualItemRect(list->item(1, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=1,0,\"Other Net\",2") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CREG?") == 2; }));
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(pauses, std::vector<int>({15000}));
    EXPECT_EQ(Text(g->m_stcNetworkName), " Other Net");
    EXPECT_EQ(Text(g->m_stcSelectionMode), " Manual Selection");
    EXPECT_EQ(Text(g->m_stcCurTech), " 3G");
    EXPECT_TRUE(g->m_btnAutomaticSel->isEnabled());
    EXPECT_EQ(list->rowCount(), 0);

    // And back to automatic selection.
    QTest::mouseClick(g->m_btnAutomaticSel, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CREG?") == 3; }));
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(Sent("AT+COPS=0"), 1);
    EXPECT_EQ(Text(g->m_stcNetworkName), " Test Network");
    EXPECT_FALSE(g->m_btnAutomaticSel->isEnabled());
}

TEST_F(NetFake, AScanThatTimesOutLeavesNoSelectableRows) {
    maxTimeoutMs = 1500;
    Quick();
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(Idle(w));
    ASSERT_EQ(g->m_lstOperators->rowCount(), 4);
    g->m_lstOperators->setCurrentCell(1, 0);
    EXPECT_TRUE(g->m_btnSelectOperator->isEnabled());

    // The module answers nothing now.
    netbook::Change(*net, [](netbook::NetworkState& s) { s.scanReply.clear(); });
    QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(g->m_lstOperators->rowCount(), 0);
    EXPECT_FALSE(g->m_btnSelectOperator->isEnabled());
    EXPECT_FALSE(w->Engine().SelectOperator());
    EXPECT_EQ(Sent("AT+COPS=?"), 2);
    // The empty list says why (the time-out the window asked for; the test
    // shortened the wait itself).
    EXPECT_TRUE(g->m_stcOperatorNote->isVisible());
    EXPECT_EQ(Text(g->m_stcOperatorNote), "Operator scan: no answer to AT+COPS=? within 120 s");
}

// A scan the module refuses says so under the list instead of leaving it
// empty without a word; the next scan that lists operators takes it away.
TEST_F(NetFake, AScanAnsweredErrorSaysSo) {
    Quick();
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    EXPECT_FALSE(g->m_stcOperatorNote->isVisible());
    struct {
        const char* reply;
        const char* note;
    } cases[] = {
        {"\r\n+CME ERROR: 30\r\n", "Operator scan: the module answered +CME ERROR: 30 to AT+COPS=?"},
        {"\r\nERROR\r\n", "Operator scan: the module answered ERROR to AT+COPS=?"},
        {"\r\n+COPS: ,,(0-4),(0-2)\r\n\r\nOK\r\n", "Operator scan: the module listed no operator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::string reply = c.reply;
        netbook::Change(*net, [reply](netbook::NetworkState& s) { s.scanReply = reply; });
        QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
        ASSERT_TRUE(Idle(w));
        EXPECT_EQ(g->m_lstOperators->rowCount(), 0);
        EXPECT_TRUE(g->m_stcOperatorNote->isVisible());
        EXPECT_EQ(Text(g->m_stcOperatorNote), c.note);
    }
    netbook::Change(*net, [](netbook::NetworkState& s) { s.scanReply = netbook::kCopsScan; });
    QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(g->m_lstOperators->rowCount(), 4);
    EXPECT_FALSE(g->m_stcOperatorNote->isVisible());
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(NetFake, SelectingANetworkMode) {
    Quick();
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    const int entry = g->m_cmbNetworkMode->findText("28 - E-UTRAN only");
    ASSERT_GE(entry, 0);
    g->m_cmbNetworkMode->setCurrentIndex(entry);
    emit g->m_cmbNetworkMode->activated(entry);
    ASSERT_TRUE(g->m_btnSelectMode->isEnabled());
    QTest::mouseClick(g->m_btnSelectMode, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CREG?") == 2; }));
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(Sent("AT+WS46=28"), 1);
    EXPECT_EQ(pauses, std::vector<int>({5000}));
    EXPECT_EQ(g->m_cmbNetworkMode->currentText(), "28 - E-UTRAN only");
    EXPECT_FALSE(g->m_btnSelectMode->isEnabled());
}

// A scan that the module answers only after a minute: the window goes on
// serving queued calls meanwhile, and Cancel ends the wait at once.
TEST_F(NetFake, ALongScanKeepsTheWindowServingAndCancelEndsIt) {
    netbook::Change(*net, [](netbook::NetworkState& s) { s.scanDelayMs = 60000; });
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?") == 1; }));
    ASSERT_TRUE(w->Engine().Busy());
    EXPECT_TRUE(w->m_btnCancel->isEnabled());

    int served = 0;
    for (int i = 0; i < 20; ++i)
        QMetaObject::invokeMethod(
            w, [&served] { ++served; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served == 20; }));
    EXPECT_TRUE(w->Engine().Busy()); // still waiting for the module

    QTest::mouseClick(w->m_btnCancel, Qt::LeftButton);
    EXPECT_FALSE(w->Engine().Busy());
    EXPECT_EQ(g->m_lstOperators->rowCount(), 0);
    EXPECT_FALSE(g->m_btnSelectOperator->isEnabled());
    EXPECT_TRUE(g->m_btnOperatorList->isEnabled());
    // The helper is free again: the next action goes through.
    QTest::mouseClick(w->m_pageCells->m_btnRefreshTable, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT#MONI=0") == 2; }));
    EXPECT_TRUE(Idle(w));
}

TEST_F(NetFake, ALostPortEndsTheWaitAndTheWindowStillCloses) {
    netbook::Change(*net, [](netbook::NetworkState& s) { s.scanDelayMs = 60000; });
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pageGeneral->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?") == 1; }));
    fm.CloseMaster(); // unplugged
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(w->m_pageGeneral->m_lstOperators->rowCount(), 0);
    QPointer<CKestrixNetworkAnalyzer> gone = w;
    w->close();
    ASSERT_TRUE(PumpUntil([&] { return gone.isNull(); }));
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_TRUE(t->isEnabled());
}

// The port is lost while the window shows what the module reported: those
// values go (a module that is gone must not look registered, nor its cells
// current), the window says why, nothing more can be asked of it, and the
// state kept for the program's run is emptied too.
TEST_F(NetFake, APortLostClearsWhatTheWindowShowedAndSaysWhy) {
    netbook::Change(*net, [](netbook::NetworkState& s) { s.act = 0; });
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    ASSERT_EQ(Text(g->m_stcNetworkName), " Test Network");
    ASSERT_GT(w->m_pageCells->m_listCells->rowCount(), 0);
    const std::string port = fm.PtyPath();
    fm.CloseMaster(); // unplugged
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 0; }));
    ASSERT_TRUE(w->Engine().Gone());

    const char* old[] = {"Test Network", "Home SIM Net", "351234567890123", "Registered", "2G", "GSM"};
    for (QLabel* l : w->findChildren<QLabel*>()) {
        const std::string text = Text(l);
        for (const char* o : old)
            EXPECT_EQ(text.find(o), std::string::npos) << l->objectName().toStdString() << ": " << text;
    }
    EXPECT_EQ(w->m_pageCells->m_listCells->rowCount(), 0);
    EXPECT_EQ(g->m_lstOperators->rowCount(), 0);
    const std::string why = Text(w->m_stcWaiting);
    EXPECT_EQ(why.rfind("Port " + port + " lost: ", 0), 0u) << why;
    EXPECT_NE(why.find("the values read from it were cleared"), std::string::npos) << why;
    for (QPushButton* b :
         {g->m_btnRefresh, g->m_btnOperatorList, g->m_btnAutomaticSel, g->m_btnSelectOperator,
          g->m_btnSelectMode, g->m_btnSelectIoTTech, w->m_pageCells->m_btnRefreshTable}) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_FALSE(w->m_btnCancel->isEnabled());
    EXPECT_FALSE(w->Engine().Refresh());
    EXPECT_EQ(host->m_state.networkOperator, "");
    EXPECT_EQ(host->m_state.moniText, "");
    EXPECT_EQ(host->m_state.copnCache, "");

    QPointer<CKestrixNetworkAnalyzer> gone = w;
    w->close();
    ASSERT_TRUE(PumpUntil([&] { return gone.isNull(); }));
    EXPECT_TRUE(dlg.isEnabled());
}

// Without the module's echo the replies are read all the same.
class NetFakeNoEcho : public NetFake {
    std::string Profile() const override { return "echo-refused"; }
};

TEST_F(NetFakeNoEcho, GeneralInformation) {
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Text(w->m_pageGeneral->m_stcRegStatus), "Registered, Home Network");
    EXPECT_EQ(Text(w->m_pageGeneral->m_stcNetworkName), " Test Network");
    EXPECT_EQ(Text(w->m_pageGeneral->m_stcCurTech), " 4G");
}

} // namespace

namespace {

// The program ends while the analyzer waits: the main window goes (its
// connection and the exchange helper first), the analyzer with it, and
// nothing touches what is gone.
TEST(NetFakeEnd, TheProgramEndsWhileTheAnalyzerWaits) {
    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    auto net = std::make_shared<netbook::NetworkState>();
    auto later = std::make_shared<netbook::Later>(fm);
    ASSERT_TRUE(fm.UseProfile("cellular"));
    netbook::AddNetworkBook(fm, net, later);
    net->scanDelayMs = 60000;
    ASSERT_TRUE(fm.Start());
    auto dlg = std::make_unique<CKestrixHalyardDlg>();
    ASSERT_TRUE(dlg->OnInitDialog());
    UseFakePort(*dlg, fm);
    ASSERT_TRUE(ConnectByButton(*dlg, rec));
    CCustomDlg* t = dlg->m_pTerminalDlg;
    t->show();
    CNetworkAnalyzerHost* host = CNetworkAnalyzerHost::Of(dlg.get());
    t->m_actNetworkAnalyzer->trigger();
    QPointer<CKestrixNetworkAnalyzer> w = host->Window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(PumpTerminalUntil(
        t, [&] { return w->Engine().Busy(); }, 30s));
    ASSERT_TRUE(PumpTerminalUntil(
        t, [&] { return !w->Engine().Busy(); }, 30s));
    QTest::mouseClick(w->m_pageGeneral->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Busy());
    dlg.reset(); // the sanitizers watch
    EXPECT_TRUE(w.isNull());
}

} // namespace

// The band lines always stand for the serving cell shown: a fresh window
// names the band of the first cell, and a cell whose channel is in no band
// says so instead of keeping the band of the cell before.
TEST_F(NetFake, BandLinesFollowTheServingCell) {
    auto serving = [this](const std::string& uarfcn) {
        netbook::Change(*net, [&](netbook::NetworkState& s) {
            s.moniServing =
                "\r\n#MONI: TestNet PSC:123 RSCP:-85 LAC:D8A0 Id:50F0 EcIo:-5.5 UARFCN:" + uarfcn +
                " PWR:-79dbm DRX:64 SCR:1968\r\n\r\nOK\r\n";
        });
    };
    netbook::Change(*net, [](netbook::NetworkState& s) { s.act = 2; });
    serving("712");
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNetworkAnalyzerCelssInformation* c = w->m_pageCells;
    EXPECT_EQ(Text(c->m_stcUmtsBand), "Current Selected UMTS Band: 800 MHz (FDD XIX)");
    EXPECT_TRUE(c->m_stcUmtsBand->isEnabled());
    EXPECT_EQ(Text(c->m_stcGsmBand), "GSM Band:");
    EXPECT_FALSE(c->m_stcGsmBand->isEnabled());

    struct Step {
        std::string uarfcn;
        std::string band;
    };
    const Step steps[] = {
        {"10588", "Current Selected UMTS Band: 2100 MHz (FDD I)"},
        {"3800", "Current Selected UMTS Band: unknown band"}, // no longer band XI
        {"4400", "Current Selected UMTS Band: 850 MHz (FDD V) or 800 MHz (FDD VI)"},
        {"3932", "Current Selected UMTS Band: 700 MHz (FDD XII)"},
        {"3937", "Current Selected UMTS Band: unknown band"}, // between two of band XII's
        {"6012", "Current Selected UMTS Band: 850 MHz (FDD XXVI)"}, // an additional channel
        {"5942", "Current Selected UMTS Band: unknown band"},       // 5 apart from one, but none
    };
    for (const Step& s : steps) {
        serving(s.uarfcn);
        const int before = Sent("AT#MONI");
        QTest::mouseClick(c->m_btnRefreshTable, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return Sent("AT#MONI") > before; })) << s.uarfcn;
        ASSERT_TRUE(Idle(w)) << s.uarfcn;
        EXPECT_NE(Text(c->m_stcServingCell).find("UARFCN:" + s.uarfcn + " "), std::string::npos);
        EXPECT_EQ(Text(c->m_stcUmtsBand), s.band) << s.uarfcn;
        EXPECT_TRUE(c->m_stcUmtsBand->isEnabled()) << s.uarfcn;
    }
}

// A registration on CAT-M1, NB-IoT or a 5G access technology is named.
TEST_F(NetFake, EveryAccessTechnologyHasAName) {
    struct Case {
        int act;
        std::string generation;
        std::string words;
    };
    const Case cases[] = {
        {8, "4G", "CAT M1"},
        {9, "4G", "NB IoT"},
        {12, "5G", "NG-RAN"},
    };
    for (const Case& k : cases) {
        netbook::Change(*net, [&](netbook::NetworkState& s) { s.act = k.act; });
        CKestrixNetworkAnalyzer* w = OpenAnalyzer();
        ASSERT_NE(w, nullptr) << k.act;
        EXPECT_EQ(Text(w->m_pageGeneral->m_stcCurTech), " " + k.generation) << k.act;
        EXPECT_EQ(Text(w->m_pageCells->m_stcAccessTech),
                  "Access Technology Selected: " + k.words + "    ( " + k.generation + " )")
            << k.act;
        QPointer<CKestrixNetworkAnalyzer> gone = w;
        w->close();
        ASSERT_TRUE(PumpUntil([&] { return gone.isNull(); }));
    }
}

// A serving-cell report the module refuses: the cell shown before goes,
// with the band it named, and the line says why; the next report that comes
// is shown again.
TEST_F(NetFake, ARefusedServingReportClearsTheCellAndSaysWhy) {
    netbook::Change(*net, [](netbook::NetworkState& s) { s.act = 2; });
    CKestrixNetworkAnalyzer* w = OpenAnalyzer();
    ASSERT_NE(w, nullptr);
    CNetworkAnalyzerCelssInformation* c = w->m_pageCells;
    ASSERT_NE(Text(c->m_stcServingCell).find("UARFCN:10588 "), std::string::npos);
    ASSERT_EQ(Text(c->m_stcUmtsBand), "Current Selected UMTS Band: 2100 MHz (FDD I)");

    struct Case {
        std::string reply;
        std::string line;
    } cases[] = {
        {"\r\nERROR\r\n", "Serving Cell: - - -   (AT#MONI answered ERROR)"},
        {"\r\n+CME ERROR: 100\r\n", "Serving Cell: - - -   (AT#MONI answered +CME ERROR: 100)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        netbook::Change(*net, [&](netbook::NetworkState& s) { s.moniServing = k.reply; });
        const int before = Sent("AT#MONI");
        QTest::mouseClick(c->m_btnRefreshTable, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return Sent("AT#MONI") > before; }));
        ASSERT_TRUE(Idle(w));
        EXPECT_EQ(Text(c->m_stcServingCell), k.line);
        EXPECT_EQ(Text(c->m_stcUmtsBand), "UMTS Band:");
        EXPECT_FALSE(c->m_stcUmtsBand->isEnabled());
        EXPECT_EQ(Text(c->m_stcGsmBand), "GSM Band:");
    }
    netbook::Change(*net, [](netbook::NetworkState& s) { s.moniServing.clear(); });
    const int before = Sent("AT#MONI");
    QTest::mouseClick(c->m_btnRefreshTable, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT#MONI") > before; }));
    ASSERT_TRUE(Idle(w));
    EXPECT_NE(Text(c->m_stcServingCell).find("UARFCN:10588 "), std::string::npos);
    EXPECT_EQ(Text(c->m_stcUmtsBand), "Current Selected UMTS Band: 2100 MHz (FDD I)");
}

// The analyzer's action waits for its turn behind a terminal line the
// module has not answered yet: the row says what runs first, and gives the
// command's time-out only for the command itself, which is written once the
// turn has come.
TEST_F(NetFake, WaitingForItsTurnSaysWhatRunsFirst) {
    fm.SetHandler("AT#SLOWCMD", [](FakeModule&, const std::string&) { return std::string(); });
    t->SetInputLineBytes("AT#SLOWCMD");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT#SLOWCMD") == 1; }));
    t->m_actNetworkAnalyzer->trigger();
    CKestrixNetworkAnalyzer* w = host->Window();
    ASSERT_NE(w, nullptr);
    const QString ahead = "Waiting for its turn: \"Terminal: AT#SLOWCMD\" runs first; then AT+CREG? (at most 5 s)";
    ASSERT_TRUE(PumpUntil([&] { return w->m_stcWaiting->text() == ahead; })) << w->m_stcWaiting->text().toStdString();
    EXPECT_EQ(Sent("AT+CREG?"), 0);
    EXPECT_TRUE(w->m_btnCancel->isEnabled());

    // The module answers the terminal's line: the analyzer's turn comes.
    ASSERT_TRUE(fm.SendUnsolicited("\r\nOK\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CREG?") == 1; }));
    ASSERT_TRUE(Idle(w));
    EXPECT_EQ(w->m_stcWaiting->text(), "");
    EXPECT_EQ(Text(w->m_pageGeneral->m_stcImei), " 351234567890123");
}


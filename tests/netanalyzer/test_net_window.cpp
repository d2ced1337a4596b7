// The analyzer window on a scripted NetIo: what the pages show, the owners
// disabled while it is open and enabled again however it ends, the list's
// clicks, the waiting row with Cancel.
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "tests/netanalyzer/ScriptIo.h"
#include "tests/support/TempHome.h"
#include "tools/NetworkAnalyzer.h"
#include "tools/NetworkAnalyzerHost.h"
#include "tools/NetworkAnalyzerPages.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

std::string LabelText(const QLabel* l) {
    return l->text().toStdString();
}

// Renders the widget and reads the pixel at its centre, so the tests check the colour really
// painted and not a property or style sheet.
QColor MiddleColour(QWidget* w) {
    return w->grab().toImage().pixelColor(w->width() / 2, w->height() / 2);
}

// Processes events until `done` holds (at most about 10 s).
template <typename F> bool PumpUntil(F done) {
    // `done` is tested before each round, so a condition that already holds returns without
    // processing any event. The final call outside the loop lets the last round's events count.
    for (int i = 0; i < 1000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(10);
    }
    return done();
}

// Fixture for the window tests. It supplies what the window is built from (state, module facts,
// two owner widgets) and keeps non-owning handles on the window and its ScriptIo, so a test can
// change replies and read the log while the window runs.
class NetWindow : public ::testing::Test {
protected:
    // Opens a window on `io` with the two owners.
    CKestrixNetworkAnalyzer* Open(std::unique_ptr<ScriptIo> scripted) {
        // Taken before the move below, which leaves `scripted` empty. The window's side owns the
        // object from then on, so `io` is usable only as long as that owner keeps it.
        io = scripted.get();
        auto* w = new CKestrixNetworkAnalyzer(state, std::move(scripted), [this] { return facts; },
                                              {&terminal, &mainWindow});
        window = w;
        w->OnInitDialog();
        w->show();
        return w;
    }
    // Scripts the network as 2G for `act` 0 and as 3G for any other value: 0 makes the AT+COPS?
    // reply end in `"Test Network",0`. AT#MONI answers with the serving cell first and the cell
    // table later. It writes into the ScriptIo itself, so call it before handing that to Open().
    void UseTechnology(ScriptIo& s, int act) {
        s.replies["AT+COPS?"] = "\r\n+COPS: 0,0,\"Test Network\"," + std::to_string(act) + "\r\n\r\nOK\r\n";
        s.replies["AT#MONI"] = act == 0 ? netbook::kMoniServing2G : netbook::kMoniServing3G;
        s.laterReplies["AT#MONI"] = {act == 0 ? netbook::kMoniTable2G : netbook::kMoniTable3G};
    }
    // Waits until the engine has finished. The check on `sent` stops it from succeeding before the
    // first command has gone out; after a ClearLog() it likewise demands a new command. The window
    // is tested first, so `io` isn't touched once the window is gone; the result is then false
    // after the full wait.
    bool Idle() {
        return PumpUntil([this] { return window && !window->Engine().Busy() && !io->sent.empty(); });
    }

    net::AnalyzerState state;
    net::ModuleFacts facts{"351234567890123", "001010123456789", "00101", "89014101234567890123",
                           "01.02.003",       "0,5,80800C5",     "KX-100"};
    QWidget terminal, mainWindow;
    ScriptIo* io = nullptr;
    // Becomes null by itself when the window is destroyed, which is how the tests tell a deleted
    // window from a hidden one.
    QPointer<CKestrixNetworkAnalyzer> window;
};

TEST_F(NetWindow, GeneralInformationOn4G) {
    CKestrixNetworkAnalyzer* w = Open(std::make_unique<ScriptIo>());
    // Checked before any event is pumped: the owners must be disabled by the time opening returns,
    // not once the first replies are in.
    EXPECT_FALSE(terminal.isEnabled());
    EXPECT_FALSE(mainWindow.isEnabled());
    ASSERT_TRUE(Idle());
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    EXPECT_EQ(w->windowTitle(), "Network Analyzer");
    EXPECT_EQ(w->m_wndTabs->tabText(0), "General Information");
    EXPECT_EQ(w->m_wndTabs->tabText(1), "Cells Information");
    EXPECT_EQ(w->m_wndTabs->currentIndex(), 0);
    EXPECT_EQ(LabelText(g->m_stcRegStatus), "Registered, Home Network");
    EXPECT_EQ(MiddleColour(g->m_stcRegColour), QColor(0, 255, 0));
    EXPECT_EQ(LabelText(g->m_stcNetworkName), " Test Network");
    EXPECT_EQ(LabelText(g->m_stcSelectionMode), " Automatic Selection");
    EXPECT_EQ(LabelText(g->m_stcCurTech), " 4G");
    EXPECT_EQ(LabelText(g->m_stcSimOperator), " Test Network");
    EXPECT_EQ(LabelText(g->m_stcImei), " 351234567890123");
    EXPECT_TRUE(g->m_stcImeiLabel->isEnabled());
    // Selection is already automatic here, so there is nothing to switch back to. The operator
    // test below sees this button enabled after a manual selection.
    EXPECT_FALSE(g->m_btnAutomaticSel->isEnabled());
    EXPECT_EQ(g->m_cmbNetworkMode->count(), 7);
    EXPECT_EQ(g->m_cmbNetworkMode->currentText(), "25 - GERAN / UTRAN / E-UTRAN");
    EXPECT_EQ(g->m_cmbIoTTech->currentText(), "2 - CAT-M1 / NB-IoT");
    EXPECT_FALSE(g->m_btnSelectMode->isEnabled());
    EXPECT_TRUE(g->m_btnRefresh->isEnabled());
    EXPECT_FALSE(w->m_barWaiting->isVisible());
    EXPECT_FALSE(w->m_btnCancel->isEnabled());

    CNetworkAnalyzerCelssInformation* c = w->m_pageCells;
    // On 4G the table keeps 8 columns and stays empty; the 2G test below gets 11 columns and three
    // rows.
    EXPECT_EQ(c->m_listCells->columnCount(), 8);
    EXPECT_EQ(c->m_listCells->rowCount(), 0);
    EXPECT_EQ(LabelText(c->m_stcGsmBand), "GSM Band:");
    EXPECT_FALSE(c->m_stcGsmBand->isEnabled());

    // A second Refresh sends no AT+COPN.
    io->ClearLog();
    QTest::mouseClick(g->m_btnRefresh, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(io->Count("AT+CREG?"), 1);
    // The first run has already filled the operator names in the shared state, so this one can
    // skip the command.
    EXPECT_EQ(io->Count("AT+COPN"), 0);

    w->close();
    EXPECT_TRUE(PumpUntil([this] { return window.isNull(); }));
    EXPECT_TRUE(terminal.isEnabled());
    EXPECT_TRUE(mainWindow.isEnabled());
}

// Whatever the fonts, no caption or entry is cut: every button is at least
// as wide as its caption needs, every combo box as its longest entry.
TEST_F(NetWindow, NothingIsCutInTheFontAtHand) {
    CKestrixNetworkAnalyzer* w = Open(std::make_unique<ScriptIo>());
    ASSERT_TRUE(Idle());
    for (int tab = 0; tab < w->m_wndTabs->count(); ++tab) {
        // Widgets on a tab that isn't current are not visible and get skipped below, so each tab
        // is brought to the front in turn and its layout events are processed before measuring.
        w->m_wndTabs->setCurrentIndex(tab);
        QApplication::processEvents();
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (!b->isVisible()) continue;
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
        }
        for (QComboBox* c : w->findChildren<QComboBox*>()) {
            if (!c->isVisible()) continue;
            // An empty combo box would pass the width loop without checking anything.
            ASSERT_GT(c->count(), 0);
            const QFontMetrics fm(c->font());
            for (int i = 0; i < c->count(); ++i)
                EXPECT_GT(c->width(), fm.horizontalAdvance(c->itemText(i))) << c->itemText(i).toStdString();
        }
    }
}

TEST_F(NetWindow, CellsOn2GAndTheRegistrationColours) {
    auto s = std::make_unique<ScriptIo>();
    UseTechnology(*s, 0);
    // The second number is the registration status: 3 must appear as "Registration Denied" with a
    // red field.
    s->replies["AT+CREG?"] = "\r\n+CREG: 0,3\r\n\r\nOK\r\n";
    CKestrixNetworkAnalyzer* w = Open(std::move(s));
    ASSERT_TRUE(Idle());
    CNetworkAnalyzerCelssInformation* c = w->m_pageCells;
    ASSERT_EQ(c->m_listCells->rowCount(), 3);
    ASSERT_EQ(c->m_listCells->columnCount(), 11);
    EXPECT_EQ(c->m_listCells->horizontalHeaderItem(8)->text(), "TA");
    EXPECT_EQ(c->m_listCells->item(0, 8)->text(), "0");
    EXPECT_EQ(c->m_listCells->item(0, 9)->text(), "0");
    EXPECT_EQ(c->m_listCells->item(0, 10)->text(), "Test Network");
    // The third cell has no operator name to show, so its last column must be empty text.
    EXPECT_EQ(c->m_listCells->item(2, 10)->text(), "");
    EXPECT_EQ(LabelText(c->m_stcGsmBand), "Current selected GSM Band: GSM 900MHz");
    EXPECT_TRUE(c->m_stcGsmBand->isEnabled());
    EXPECT_FALSE(c->m_stcUmtsBand->isEnabled());
    EXPECT_EQ(LabelText(w->m_pageGeneral->m_stcRegStatus), "Registration Denied");
    EXPECT_EQ(MiddleColour(w->m_pageGeneral->m_stcRegColour), QColor(255, 0, 0));
}

TEST_F(NetWindow, AFailedCellTableOpensOnTheCellsPage) {
    auto s = std::make_unique<ScriptIo>();
    UseTechnology(*s, 0);
    // Replaces the later replies set by UseTechnology(), so it has to come after that call. With
    // the first reply unchanged, AT#MONI now answers serving cell, bad table, serving cell, bad
    // table: enough for two runs that both fail on the table.
    s->laterReplies["AT#MONI"] = {"\r\n#MONI: no header\r\n\r\nOK\r\n", netbook::kMoniServing2G,
                                  "\r\n#MONI: no header\r\n\r\nOK\r\n"};
    CKestrixNetworkAnalyzer* w = Open(std::move(s));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(w->m_wndTabs->currentIndex(), 1);
    // Two registration queries mean the whole sequence ran a second time and, although the table
    // failed again, did not start a third.
    EXPECT_EQ(io->Count("AT+CREG?"), 2);
}

TEST_F(NetWindow, DoubleClickOnAnAvailableOperator) {
    CKestrixNetworkAnalyzer* w = Open(std::make_unique<ScriptIo>());
    ASSERT_TRUE(Idle());
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    QTableWidget* list = g->m_lstOperators;
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->item(0, 0)->text(), "current");
    EXPECT_EQ(list->item(1, 0)->text(), "available");
    EXPECT_EQ(list->item(2, 0)->text(), "forbidden");
    EXPECT_EQ(list->item(3, 0)->text(), "unknown");

    // A click on the forbidden row leaves Select Operator off; a second
    // click on the same row clears the selection.
    auto cellCentre = [list](int row) { return list->visualItemRect(list->item(row, 1)).center(); };
    // The item rectangles are in viewport coordinates, so the clicks go to the viewport and not to
    // the table widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(2));
    EXPECT_FALSE(g->m_btnSelectOperator->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(1));
    EXPECT_TRUE(g->m_btnSelectOperator->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(1));
    EXPECT_FALSE(g->m_btnSelectOperator->isEnabled());
    EXPECT_TRUE(list->selectedItems().isEmpty());

    io->ClearLog();
    // Scripts the network as it is after the switch: the selection is accepted, AT+COPS? then
    // reports mode 1 (manual) with "Other Net", and AT#MONI gives the 3G table to match the
    // technology 2 in both lines.
    io->replies["AT+COPS=1,0,\"Other Net\",2"] = "\r\nOK\r\n";
    io->replies["AT+COPS?"] = "\r\n+COPS: 1,0,\"Other Net\",2\r\n\r\nOK\r\n";
    io->replies["AT#MONI"] = netbook::kMoniTable3G;
    // The clicks above left row 1 unselected; this one selects it again before the double click
    // arrives, in the order a real mouse produces.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cellCentre(1));
    ASSERT_TRUE(Idle());
    ASSERT_FALSE(io->sent.empty());
    EXPECT_EQ(io->sent.front(), "AT+COPS=1,0,\"Other Net\",2");
    // Exactly one pause is recorded for the whole run, the one that goes with the operator change.
    EXPECT_EQ(io->pauses, std::vector<int>({15000}));
    EXPECT_EQ(LabelText(g->m_stcNetworkName), " Other Net");
    EXPECT_EQ(LabelText(g->m_stcSelectionMode), " Manual Selection");
    EXPECT_TRUE(g->m_btnAutomaticSel->isEnabled());
    // The list is emptied after the switch, since its "current" and "available" marks described
    // the previous network.
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(NetWindow, SelectingANetworkMode) {
    CKestrixNetworkAnalyzer* w = Open(std::make_unique<ScriptIo>());
    ASSERT_TRUE(Idle());
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    const int e28 = g->m_cmbNetworkMode->findText("28 - E-UTRAN only");
    ASSERT_GE(e28, 0);
    g->m_cmbNetworkMode->setCurrentIndex(e28);
    // setCurrentIndex() doesn't emit activated(), which Qt sends only for a choice made by the
    // user, so the test emits it by hand.
    emit g->m_cmbNetworkMode->activated(e28);
    ASSERT_TRUE(g->m_btnSelectMode->isEnabled());
    io->ClearLog();
    io->replies["AT+WS46=28"] = "\r\nOK\r\n";
    QTest::mouseClick(g->m_btnSelectMode, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(io->sent.front(), "AT+WS46=28");
}

TEST_F(NetWindow, WaitingShowsCancelAndCancelEndsIt) {
    auto s = std::make_unique<ScriptIo>();
    CKestrixNetworkAnalyzer* w = Open(std::move(s));
    ASSERT_TRUE(Idle());
    // Set only after the opening run is complete, so the operator search is the command left
    // without an answer.
    io->hold = true;
    CNW_AN_GeneralInfo* g = w->m_pageGeneral;
    QTest::mouseClick(g->m_btnOperatorList, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Busy());
    EXPECT_TRUE(w->m_barWaiting->isVisible());
    EXPECT_TRUE(w->m_btnCancel->isEnabled());
    EXPECT_EQ(w->m_stcWaiting->text(), "Waiting for AT+COPS=? (at most 120 s)");
    for (QWidget* c : std::initializer_list<QWidget*>{
             g->m_btnRefresh, g->m_btnOperatorList, g->m_btnSelectMode, g->m_cmbNetworkMode,
             g->m_btnAutomaticSel, w->m_pageCells->m_btnRefreshTable})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    QTest::mouseClick(w->m_btnCancel, Qt::LeftButton);
    // No events are pumped after the click: Cancel has to end the run and restore the buttons at
    // once.
    EXPECT_FALSE(w->Engine().Busy());
    EXPECT_FALSE(w->m_btnCancel->isEnabled());
    EXPECT_TRUE(g->m_btnRefresh->isEnabled());
    EXPECT_EQ(g->m_lstOperators->rowCount(), 0);
    // The held answer arrives after the cancel and must be dropped, leaving the list empty.
    io->Release();
    EXPECT_EQ(g->m_lstOperators->rowCount(), 0);
}

TEST_F(NetWindow, ClosingWhileWaitingEnablesTheOwners) {
    auto s = std::make_unique<ScriptIo>();
    s->hold = true;
    Open(std::move(s));
    // Idle() can't be used here, because the held reply keeps the engine busy; waiting for the
    // first sent command is enough.
    ASSERT_TRUE(PumpUntil([this] { return !io->sent.empty(); }));
    EXPECT_TRUE(window->Engine().Busy());
    // Escape closes it as the close box does.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(PumpUntil([this] { return window.isNull(); }));
    EXPECT_TRUE(terminal.isEnabled());
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(NetWindow, TheHostOpensOneWindowAndTheMainWindowItsOwners) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CNetworkAnalyzerHost* host = CNetworkAnalyzerHost::Of(&dlg);
    ASSERT_NE(host, nullptr);
    std::strcpy(dlg.m_szImei, "351234567890123");
    std::strcpy(dlg.m_szMccMnc, "00101");
    ScriptIo* made = nullptr;
    // Replaces the host's factory so that its window talks to a script. `made` keeps a raw pointer
    // for watching the log, while the returned pointer hands over ownership.
    host->m_fnMakeIo = [&made] {
        auto s = std::make_unique<ScriptIo>();
        made = s.get();
        return s;
    };
    host->Open();
    QPointer<CKestrixNetworkAnalyzer> first = host->Window();
    ASSERT_TRUE(first);
    EXPECT_FALSE(dlg.isEnabled());
    EXPECT_FALSE(dlg.m_pTerminalDlg->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !made->sent.empty() && !first->Engine().Busy(); }));
    EXPECT_EQ(LabelText(first->m_pageGeneral->m_stcImei), " 351234567890123");
    // The SIM operator's name goes back into the identity.
    EXPECT_STREQ(dlg.m_szOperatorName, "Test Network");
    // Opening again while a window exists must keep that same window and not build a second one.
    host->Open();
    EXPECT_EQ(host->Window(), first.data());
    first->close();
    EXPECT_TRUE(PumpUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_TRUE(dlg.m_pTerminalDlg->isEnabled());
    // The state outlives the window: the next one sends no AT+COPN.
    EXPECT_FALSE(host->m_state.copnCache.empty());

    // The refused series gets a box and no window.
    dlg.m_strModel = "KXN-7";
    host->Open();
    EXPECT_EQ(host->Window(), nullptr);
    // One box in total also shows that the earlier Open() calls raised none.
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Texts()[0], "Functionality currently not available\nfor module of KXN Series");
    EXPECT_TRUE(dlg.isEnabled());
}

} // namespace

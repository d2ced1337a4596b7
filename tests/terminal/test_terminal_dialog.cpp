// The AT Terminal window: output from another thread, views, log records,
// log naming, the Logging and Set Log File Name commands, status bar LEDs.
#include "app/KestrixHalyardDlg.h"
#include "commands/CTreeCtrlX.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/EnterEdit.h"
#include "terminal/ScrollEdit.h"
#include "terminal/StatusPane.h"
#include "terminal/core/OutputView.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

// A clock that ticks one millisecond per reading, from 16/12/2026 07:16:05.100.
struct FakeClock {
    std::atomic<int> ms{100};
    TerminalTime operator()() {
        int m = ms++;
        return TerminalTime{2026, 12, 16, 7, 16, 5 + m / 1000, m % 1000};
    }
};

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg = std::make_unique<CKestrixHalyardDlg>();
        ASSERT_TRUE(dlg->OnInitDialog());
        t = dlg->m_pTerminalDlg;
        ASSERT_NE(t, nullptr);
        t->m_clock = [this] { return clock(); };
    }
    void TearDown() override { dlg.reset(); }
    // Lets queued blocks arrive and puts the views' batches on screen.
    void Settle() {
        QCoreApplication::processEvents();
        t->FlushOutput();
    }
    std::string Log() { return TempHome::Read(t->m_strLogFile); }

    TempHome home;
    msg::Recorder rec;
    FakeClock clock;
    std::unique_ptr<CKestrixHalyardDlg> dlg;
    CCustomDlg* t = nullptr;
};

} // namespace

TEST_F(TerminalTest, BlocksFromAWorkerThreadReachViewsAndLogInOrder) {
    dlg->m_bShowTimeIn = 1;
    dlg->m_bShowTimeOut = 0;
    t->m_nHexView = 1;
    t->OnLogging();
    ASSERT_TRUE(t->m_bLogging);
    const std::vector<std::string> blocks = {
        "\r\n+CSQ: 1",        // a reply cut by the read ...
        "7,99\r\n\r\nOK\r\n", // ... and completed by the next one
        "\r\r\r\nRING\r\n",   // a CR run
        "\xa7 done",          // Latin-1 byte, line end still to come
        "\r\n",
    };
    std::thread worker([&] {
        for (const auto& b : blocks)
            t->AppendToTerminal(t->m_editText, t->m_editHex, b.data(), int(b.size()));
    });
    worker.join();
    EXPECT_TRUE(t->m_editText->Bytes().empty()); // nothing touched from the worker
    Settle();

    // The clock gave one reading per block, in the order of the calls.
    const std::string s0 = "07:16:05.100- ", s1 = "07:16:05.101- ", s2 = "07:16:05.102- ",
                      s3 = "07:16:05.103- ";
    EXPECT_EQ(t->m_editText->Bytes(), s0 + "\n" + s0 + "+CSQ: 17,99\n" + s1 + "\n" + s1 + "OK\n" + s2 + "\n" +
                                          s2 + "RING\n" + s3 + "\xa7 done\n");
    EXPECT_EQ(t->m_editText->toPlainText().mid(t->m_editText->toPlainText().indexOf(QChar(0xa7)), 1),
              QString::fromUtf8("§"));
    EXPECT_EQ(t->m_editHex->Bytes(), s0 + "0d 0a 2b 43 53 51 3a 20 31 \n" + s1 +
                                         "37 2c 39 39 0d 0a 0d 0a 4f 4b 0d 0a \n" + s2 +
                                         "0d 0d 0d 0a 52 49 4e 47 0d 0a \n" + s3 + "a7 20 64 6f 6e 65 \n" +
                                         "07:16:05.104- 0d 0a \n");
    // A record carries the time its first byte arrived.
    EXPECT_EQ(Log(), "16/12/2026 07:16:05.100 <<<:  \r\n"
                     "16/12/2026 07:16:05.100 <<<:  +CSQ: 17,99\r\n"
                     "16/12/2026 07:16:05.101 <<<:  \r\n"
                     "16/12/2026 07:16:05.101 <<<:  OK\r\n"
                     "16/12/2026 07:16:05.102 <<<:  \r\r\r\n"
                     "16/12/2026 07:16:05.102 <<<:  RING\r\n"
                     "16/12/2026 07:16:05.103 <<<:  \xa7 done\r\n");
}

// What another thread hands over (the receive thread's reads) is logged at
// once, on that thread: the record is in the file before the GUI thread has
// taken the block.
TEST_F(TerminalTest, ABlockFromAnotherThreadIsLoggedBeforeTheGuiThreadTakesIt) {
    dlg->m_bShowTimeIn = 1;
    dlg->m_bShowTimeOut = 0;
    t->OnLogging();
    std::thread worker([&] { t->AppendToTerminal("+CREG: 1\r\n+CREG: "); });
    worker.join();
    EXPECT_EQ(Log(), "16/12/2026 07:16:05.100 <<<:  +CREG: 1\r\n");
    EXPECT_TRUE(t->m_editText->Bytes().empty());
    Settle();
    EXPECT_EQ(t->m_editText->Bytes(), "07:16:05.100- +CREG: 1\n07:16:05.100- +CREG: ");
}

// A flood the GUI thread does not take in time: what waits for the views is
// never more than they keep. A block whose followers alone fill both views
// goes unshown; the views end as they would had every block been shown, and
// the log has every line.
TEST_F(TerminalTest, WhatWouldOnlyScrollOutIsNeverShown) {
    const int keep = output_view::kMinScrollBackLines;
    std::string stream;
    for (int i = 0; i < 10 * keep; ++i)
        stream += "line " + std::to_string(i) + "\r\n";
    std::vector<std::string> blocks; // cut anywhere, as reads are
    for (size_t at = 0; at < stream.size(); at += 23)
        blocks.push_back(stream.substr(at, 23));
    // The same blocks into a second terminal, all of them shown (on its
    // GUI thread), with the same clock.
    CKestrixHalyardDlg second;
    ASSERT_TRUE(second.OnInitDialog());
    CCustomDlg* every = second.m_pTerminalDlg;
    FakeClock clock2;
    every->m_clock = [&] { return clock2(); };
    for (CKestrixHalyardDlg* d : {dlg.get(), &second}) {
        d->m_bShowTimeIn = 1;
        d->m_bShowTimeOut = 0;
        d->m_pTerminalDlg->m_nHexView = 1;
        d->m_pTerminalDlg->SetScrollBackLines(keep);
    }
    t->OnLogging();
    std::thread worker([&] {
        for (const std::string& b : blocks)
            t->AppendToTerminal(b);
    });
    worker.join();
    for (const std::string& b : blocks)
        every->AppendToTerminal(b);
    EXPECT_GT(t->DroppedBlocks(), 0);
    EXPECT_EQ(every->DroppedBlocks(), 0);
    Settle();
    every->FlushOutput();
    EXPECT_EQ(t->m_editText->Bytes(), every->m_editText->Bytes());
    EXPECT_EQ(t->m_editHex->Bytes(), every->m_editHex->Bytes());
    const std::string log = Log();
    size_t at = 0;
    for (int i = 0; i < 10 * keep; ++i) {
        at = log.find(" <<<:  line " + std::to_string(i) + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << i;
    }
}

TEST_F(TerminalTest, GuiThreadCallsKeepTheirPlaceAfterQueuedBlocks) {
    std::thread worker([&] { t->AppendToTerminal("first "); });
    worker.join();
    t->AppendToTerminal("second"); // on the GUI thread, before the queued call ran
    Settle();
    EXPECT_EQ(t->m_editText->Bytes(), "first second");
}

TEST_F(TerminalTest, AnUnfinishedLineIsLoggedWhenLoggingStopsAndBeforeASentLine) {
    t->OnLogging();
    t->AppendToTerminal("\r\n> ");
    t->WriteLogLine(">>>:  hello\r\n", TerminalTime{2026, 12, 16, 8, 0, 0, 0});
    t->AppendToTerminal("\r\nOK\r\npartial");
    t->OnLogging(); // off: the tail goes out first
    EXPECT_FALSE(t->m_bLogging);
    // The prompt and the unfinished line keep the time they arrived, not the
    // time something else made them go out.
    EXPECT_EQ(Log(), "16/12/2026 07:16:05.100 <<<:  \r\n"
                     "16/12/2026 07:16:05.100 <<<:  > \r\n"
                     "16/12/2026 08:00:00.000 >>>:  hello\r\n"
                     "16/12/2026 07:16:05.101 <<<:  \r\n"
                     "16/12/2026 07:16:05.101 <<<:  OK\r\n"
                     "16/12/2026 07:16:05.101 <<<:  partial\r\n");
    t->AppendToTerminal("ignored\r\n"); // logging off: nothing written
    EXPECT_EQ(Log().find("ignored"), std::string::npos);
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneLog]->text().toStdString(), "No Log");
}

TEST_F(TerminalTest, NothingReceivedWhileLoggingWasOffIsWrittenWhenItStarts) {
    t->AppendToTerminal("before\r\nhalf a li");
    // Handed over by the receive thread before logging started, shown after.
    std::thread worker([&] { t->AppendToTerminal("ne, still off\r\nand the start of ano"); });
    worker.join();
    t->OnLogging();
    t->AppendToTerminal("ther\r\nOK\r\n");
    EXPECT_EQ(Log(), "16/12/2026 07:16:05.102 <<<:  ther\r\n"
                     "16/12/2026 07:16:05.102 <<<:  OK\r\n");
    Settle();
    EXPECT_NE(t->m_editText->Bytes().find("half a line, still off"), std::string::npos); // the views show all
}

TEST_F(TerminalTest, TheLogStaysOpenWhileLoggingAndClosesWithThePort) {
    t->OnLogging();
    EXPECT_FALSE(t->m_log.IsOpen()); // nothing written yet
    t->AppendToTerminal("OK\r\n");
    EXPECT_TRUE(t->m_log.IsOpen());
    std::thread worker([&] { t->AppendToTerminal("\r\n> "); });
    worker.join();
    t->OnPortClosed(); // what the receive thread handed over, and the open prompt, are logged
    EXPECT_FALSE(t->m_log.IsOpen());
    EXPECT_TRUE(t->m_bLogging);
    EXPECT_EQ(Log(), "16/12/2026 07:16:05.100 <<<:  OK\r\n"
                     "16/12/2026 07:16:05.101 <<<:  \r\n"
                     "16/12/2026 07:16:05.101 <<<:  > \r\n");
    t->AppendToTerminal("later\r\n"); // still logging: the file opens again
    EXPECT_TRUE(t->m_log.IsOpen());
    EXPECT_NE(Log().find("<<<:  later\r\n"), std::string::npos);
    t->OnLogging();
    EXPECT_FALSE(t->m_log.IsOpen());
}

TEST_F(TerminalTest, LoggingCommandShowsTheNameAndGuardsTheRename) {
    EXPECT_EQ(t->m_strLogFileName, "ATCommands_LogFile.log");
    EXPECT_EQ(t->m_strLogFile, home.DataDir() + "ATCommands_LogFile.log");
    EXPECT_FALSE(std::filesystem::exists(t->m_strLogFile)); // nothing created before the first record
    t->OnLogging();
    EXPECT_TRUE(t->m_actLogging->isChecked());
    EXPECT_FALSE(t->m_actSetLogFileName->isEnabled());
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneLog]->text().toStdString(), "Log file: ATCommands_LogFile.log");
    bool asked = false;
    t->m_fnAskLogFileName = [&] {
        asked = true;
        return std::string();
    };
    t->OnSetLogFileName();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Stop logging before changing log file name");
    EXPECT_EQ(rec.Requests()[0].caption, "Log File Name");
    EXPECT_FALSE(asked);
    EXPECT_FALSE(t->m_actSetLogFileName->isEnabled());

    t->OnLogging();
    EXPECT_TRUE(t->m_actSetLogFileName->isEnabled());
    const std::string chosen = home.DataDir() + "session";
    t->m_fnAskLogFileName = [&] { return chosen; };
    t->OnSetLogFileName();
    EXPECT_EQ(t->m_strLogFile, chosen + ".log");
    EXPECT_EQ(t->m_strLogFileName, "session.log");
    TempHome::Write(chosen + ".log", "kept\r\n");
    t->OnLogging();
    t->AppendToTerminal("OK\r\n");
    EXPECT_EQ(Log(), "kept\r\n16/12/2026 07:16:05.100 <<<:  OK\r\n"); // appended, not replaced
}

TEST_F(TerminalTest, ASecondStartTakesTheFirstFreeLogName) {
    t->OnLogging();
    t->AppendToTerminal("OK\r\n");
    ASSERT_TRUE(std::filesystem::exists(home.DataDir() + "ATCommands_LogFile.log"));
    TempHome::Write(home.DataDir() + "ATCommands_LogFile2.log", "");
    CKestrixHalyardDlg second;
    ASSERT_TRUE(second.OnInitDialog());
    EXPECT_EQ(second.m_pTerminalDlg->m_strLogFileName, "ATCommands_LogFile1.log");
    TempHome::Write(home.DataDir() + "ATCommands_LogFile1.log", "");
    CKestrixHalyardDlg third;
    ASSERT_TRUE(third.OnInitDialog());
    EXPECT_EQ(third.m_pTerminalDlg->m_strLogFileName, "ATCommands_LogFile3.log");
}

TEST_F(TerminalTest, AnUnwritableLogIsReportedOnceAndLoggingStops) {
    t->m_strLogFile = home.DataDir() + "no/such/folder/x.log";
    t->OnLogging();
    for (int i = 0; i < 50; ++i)
        t->AppendToTerminal("line\r\n");
    QCoreApplication::processEvents();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("no/such/folder/x.log"), std::string::npos);
    EXPECT_FALSE(t->m_bLogging);
    EXPECT_FALSE(t->m_actLogging->isChecked());
    EXPECT_TRUE(t->m_actSetLogFileName->isEnabled());
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneLog]->text().toStdString(), "No Log");
    EXPECT_EQ(t->m_log.LostRecords(), 1);
}

TEST_F(TerminalTest, UserScrolledUpStaysWhereHeIs) {
    t->resize(800, 600);
    t->show();
    std::string many;
    for (int i = 0; i < 500; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    t->AppendToTerminal(many);
    Settle();
    QScrollBar* bar = t->m_editText->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()); // follows the end
    bar->setValue(10);
    t->AppendToTerminal(many);
    Settle();
    EXPECT_EQ(bar->value(), 10);
    t->hide();
}

namespace {
struct FakeLines : TerminalLineAccess {
    bool open = true;
    bool refuse = false; // the driver refuses every change
    int v[6] = {1, 0, 1, 1, 1, 1};
    bool IsOpen() override { return open; }
    int Get(Line l) override { return v[l]; }
    bool Set(Line l, bool on) override {
        if (refuse) return false;
        v[l] = on;
        return true;
    }
};
} // namespace

TEST_F(TerminalTest, LineLedsAndDtrRtsToggles) {
    auto icon = [&](int pane) { return t->m_panes[pane]->IconId(); };
    t->UpdateLineIndicators(); // no port: unknown inputs, outputs not available
    for (int p = CCustomDlg::kPaneDsr; p <= CCustomDlg::kPaneCts; ++p)
        EXPECT_EQ(icon(p), 209);
    EXPECT_EQ(icon(CCustomDlg::kPaneRts), 220);
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 220);
    t->OnToggleDtr(); // nothing to toggle

    FakeLines lines;
    t->m_pLineOverride = &lines;
    dlg->m_nComFlowControl = 1;
    t->UpdateLineIndicators();
    EXPECT_EQ(icon(CCustomDlg::kPaneDsr), 206);
    EXPECT_EQ(icon(CCustomDlg::kPaneRi), 207);
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 215);
    emit t->m_panes[CCustomDlg::kPaneDtr]->doubleClicked();
    EXPECT_EQ(lines.v[TerminalLineAccess::Dtr], 0);
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 217);
    EXPECT_TRUE(t->m_panes[CCustomDlg::kPaneDtr]->isEnabled());
    lines.refuse = true; // a change the port refuses is not shown as made
    emit t->m_panes[CCustomDlg::kPaneDtr]->doubleClicked();
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 217);
    lines.refuse = false;
    // A CTS drop raises the mark once: the receive thread takes it (here:
    // the test), and the next reading with CTS still low raises none.
    lines.v[TerminalLineAccess::Cts] = 0;
    t->UpdateLineIndicators();
    EXPECT_TRUE(t->m_bCtsDropped.exchange(false));
    t->UpdateLineIndicators();
    EXPECT_FALSE(t->m_bCtsDropped);

    dlg->m_nComFlowControl = 2; // hardware handshaking: outputs not available, toggles do nothing
    t->UpdateLineIndicators();
    EXPECT_EQ(icon(CCustomDlg::kPaneRts), 220);
    EXPECT_FALSE(t->m_panes[CCustomDlg::kPaneRts]->isEnabled());
    t->OnToggleRts();
    EXPECT_EQ(lines.v[TerminalLineAccess::Rts], 1);
    t->m_pLineOverride = nullptr;
}

TEST_F(TerminalTest, ClearingUrcSlotsKeepsCounters) {
    t->OnWaitAndCountForUrc("ZQ##WAIT&COUNT_FOR_URC \"+CREG: 1\"~30s~\"\"~\"\"");
    const UrcSnapshot armed = t->m_urcSlots.Snapshot();
    ASSERT_EQ(armed.texts[0], "+CREG: 1");
    const int timer = static_cast<int>(ID_TIMER_URC_SLOT_1);
    EXPECT_TRUE(t->TerminalTimerActive(timer));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(t->m_urcSlots.OnHit({0, armed.generations[0]}).acted);
    t->ClearUrcSlots();
    const UrcWaitSlot s = t->m_urcSlots.Slot(0);
    EXPECT_TRUE(s.m_strUrc.empty());
    EXPECT_FALSE(t->TerminalTimerActive(timer));
    EXPECT_TRUE(s.m_bCounting);
    EXPECT_EQ(s.m_nCounter, 5);
}

// The tool's own lines (a failure, a directive's output) start on a line of
// their own when the module's last line has no end yet, in the Text view and
// in the log, where they are marked as the tool's ("---:"); a finished line
// gets no blank line under it. From the GUI
// thread and from a worker (in their order among the module's blocks).
TEST_F(TerminalTest, OwnLinesNeverGlueToAnUnfinishedModuleLine) {
    struct Case {
        const char* module; // what the module sent last
        const char* own;
        bool fromWorker;
        std::string view;
        std::vector<std::string> log; // the records, without date and time
    };
    const std::vector<Case> cases = {
        {"abc", "hello\r\n", false, "abc\nhello\n", {"<<<:  abc", "---:  hello"}},
        {"AT#BND=5,0,1",
         "Bands not confirmed\r\n",
         true,
         "AT#BND=5,0,1\nBands not confirmed\n",
         {"<<<:  AT#BND=5,0,1", "---:  Bands not confirmed"}},
        // A CR held back for its LF: one break, and the log's line has no CR.
        {"abc\r", "hello\r\n", false, "abc\nhello\n", {"<<<:  abc", "---:  hello"}},
        {"abc\r\r", "hello\r\n", true, "abc\nhello\n", {"<<<:  abc", "---:  hello"}},
        {"abc\r\n", "hello\r\n", false, "abc\nhello\n", {"<<<:  abc", "---:  hello"}},
        {"", "hello\r\n", false, "hello\n", {"---:  hello"}},
        // Lines that begin with their own break get no second one.
        {"abc", "\r\nhello\r\n", true, "abc\nhello\n", {"<<<:  abc", "---:  hello"}},
    };
    dlg->m_bShowTimeIn = 0;
    dlg->m_bShowTimeOut = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        t->m_editText->ClearAll();
        std::filesystem::remove(t->m_strLogFile);
        t->m_output = TerminalOutputState{};
        t->OnLogging();
        ASSERT_TRUE(t->m_bLogging);
        if (c.fromWorker) {
            std::thread worker([&] {
                t->AppendToTerminal(c.module);
                t->AppendOwnLines(c.own);
            });
            worker.join();
        } else {
            t->AppendToTerminal(c.module);
            t->AppendOwnLines(c.own);
        }
        Settle();
        EXPECT_EQ(t->m_editText->Bytes(), c.view);
        t->OnLogging(); // off
        std::vector<std::string> records;
        const std::string log = Log();
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << log;
            const std::string record = log.substr(at, end - at);
            records.push_back(record.size() > 24 ? record.substr(24) : record); // date and time
            at = end + 2;
        }
        EXPECT_EQ(records, c.log);
    }
}

// A passing text of the status bar has a line of its own over the bar, as
// wide as the window and one text line high whether a text shows or not: as
// texts come and go (short, too long for the line, none) nothing else in
// the window moves, the input line and its buttons least of all. A text
// too long for the line ends in an ellipsis and its tool tip holds it whole.
// The panes stay in sight under it; the log pane's tool tip says where the
// log goes.
TEST_F(TerminalTest, APassingStatusTextHasAPlaceOfItsOwnThatMovesNothing) {
    const QString longText("Waiting for the module's reply to AT#BND=5,0,1 from the module on "
                           "/dev/serial/by-id/usb-Kestrix_KX-100_0123456789-if00-port0 (the third of four)");
    for (const QSize size : {QSize(650, 450), QSize(1200, 700)}) {
        SCOPED_TRACE(size.width());
        t->resize(size);
        t->show();
        QStatusBar* bar = t->m_wndStatusBar;
        CStatusNote* note = t->m_statusNote;
        ASSERT_TRUE(PumpTerminalUntil(t, [&] { return t->size() == size && note->isVisible(); }));
        QCoreApplication::processEvents();
        // Where the controls are, in the window.
        auto places = [&] {
            std::vector<QRect> out;
            for (QWidget* w : std::initializer_list<QWidget*>{t->m_editInput, t->m_btnSendExecute,
                                                              t->m_btnInsEsc, t->m_btnInsCrLf, t->m_btnDelete,
                                                              t->m_tabOutput, t->m_treeCommands, note, bar})
                out.emplace_back(w->mapTo(t, QPoint(0, 0)), w->size());
            return out;
        };
        const std::vector<QRect> before = places();
        const int lineHeight = note->height();
        EXPECT_GE(lineHeight, note->fontMetrics().height());
        for (const QString& text :
             {QString("Connected: /dev/pts/4"), longText, QString(), QString("Two lines\nin one <CR> text"),
              QString("<b>OK</b> taken for rich text"), longText + longText, QString()}) {
            SCOPED_TRACE(text.toStdString());
            if (text.isEmpty())
                bar->clearMessage();
            else
                bar->showMessage(text);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(note->Text(), text);
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(places(), before);
            EXPECT_EQ(note->height(), lineHeight);
            EXPECT_LE(note->geometry().bottom(), bar->geometry().top());
            EXPECT_EQ(note->width(), bar->width());
            for (CStatusPane* pane : t->m_panes)
                EXPECT_TRUE(pane->isVisible()) << pane->text().toStdString();
            const QString shown = note->QLabel::text();
            if (text.isEmpty()) {
                EXPECT_TRUE(shown.isEmpty());
                EXPECT_TRUE(note->toolTip().isEmpty());
                continue;
            }
            // Whole in the tool tip as it reads ("<CR>" and "<b>" included),
            // on one line in the note.
            QString reads = note->toolTip();
            if (Qt::mightBeRichText(reads)) {
                QTextDocument tip;
                tip.setHtml(reads);
                reads = tip.toPlainText();
            }
            EXPECT_EQ(reads.toStdString(), text.toStdString());
            EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
            EXPECT_LE(note->fontMetrics().horizontalAdvance(shown), note->contentsRect().width());
            if (note->Cut())
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            else
                EXPECT_EQ(shown.toStdString(),
                          QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
        }
        // The longest text does not fit even the wide window.
        bar->showMessage(longText + longText);
        QCoreApplication::processEvents();
        EXPECT_TRUE(note->Cut());
        bar->clearMessage();
    }
    const std::string folder = std::filesystem::path(t->m_strLogFile).parent_path().string();
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneLog]->toolTip().toStdString(), "Log folder: " + folder);
    t->OnLogging();
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneLog]->toolTip().toStdString(), "Log file: " + t->m_strLogFile);
}

// The status bar against the real serial back-end on the fake module's
// pseudo-terminal: a port without modem lines shows them "not available",
// the LEDs fall back to "no port" when it goes; the receive-idle test sees
// what the module sends.
#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/StatusPane.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/FakePort.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "tests/support/ViewEnd.h"
#include "tests/support/WatchedLines.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/eventfd.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

TEST(TerminalOnFakeModule, LedsShowLinesNotAvailableAndIdleFollowsTheModule) {
    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    const CChannelConfig cfg = FakePortConfig(fm.PtyPath());
    CChannel channel(&cfg);
    ASSERT_TRUE(channel.IsOpen()) << channel.GetDeviceError();

    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    dlg.m_nComFlowControl = 1;
    dlg.m_pChannel = &channel;
    t->UpdateLineIndicators();
    auto icon = [&](int pane) { return t->m_panes[pane]->IconId(); };
    // A pty has no modem lines: every LED says "not available" (no state
    // that the port does not have), and the RTS/DTR toggles are off even
    // under manual flow control.
    for (int p = CCustomDlg::kPaneDsr; p <= CCustomDlg::kPaneDtr; ++p)
        EXPECT_EQ(icon(p), 220) << p;
    EXPECT_FALSE(t->m_panes[CCustomDlg::kPaneRts]->isEnabled());
    EXPECT_FALSE(t->m_panes[CCustomDlg::kPaneDtr]->isEnabled());
    const uint32_t before = channel.Device()->m_pBlock->m_dwLines;
    t->OnToggleDtr();
    t->OnToggleRts();
    EXPECT_EQ(channel.Device()->m_pBlock->m_dwLines, before); // nothing was asked of the port
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 220);
    EXPECT_FALSE(t->m_bCtsDropped);

    EXPECT_TRUE(t->IsReceiveIdle());
    // A line from the module waits in the port (nobody reads it here): the
    // port is not idle.
    ASSERT_TRUE(fm.SendUnsolicited("\r\nRING\r\n"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (channel.RxCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(channel.RxCount(), 0);
    EXPECT_FALSE(t->IsReceiveIdle());

    dlg.m_pChannel = nullptr; // disconnected: the next update shows no port
    t->UpdateLineIndicators();
    for (int p = CCustomDlg::kPaneDsr; p <= CCustomDlg::kPaneCts; ++p)
        EXPECT_EQ(icon(p), 209);
    EXPECT_EQ(icon(CCustomDlg::kPaneRts), 220);
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 220);
    EXPECT_EQ(rec.Count(), 0u);
}

// A module that sends a line beginning with "ZQ##COMMENT" gets that line
// logged as a comment, and nothing more: the next command still goes out and
// its reply is logged as received.
TEST(TerminalOnFakeModule, AModulesCommentLineEndsWithItsBlock) {
    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    fm.SetReply("AT+CGMR", "\r\n01.000.02\r\n\r\nOK\r\n");
    std::unique_ptr<CChannel> ch = OpenFakePort(fm.PtyPath());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    dlg.m_pChannel = ch.get();
    dlg.m_bConnected = 1;
    t->m_btnSendExecute->setEnabled(true);
    t->SetLogging(true);
    // What the receive thread does, until `text` has arrived.
    std::string seen;
    auto receiveUntil = [&](const std::string& text) {
        return PumpTerminalUntil(t, [&] {
            char buf[4096];
            const int n = ch->Read(buf, sizeof buf);
            if (n > 0) {
                seen.append(buf, static_cast<size_t>(n));
                t->AppendToTerminal(std::string(buf, static_cast<size_t>(n)));
            }
            return seen.find(text) != std::string::npos;
        });
    };
    fm.SendUnsolicited("ZQ##COMMENT from the module\r\n");
    ASSERT_TRUE(receiveUntil("module\r\n"));
    t->SetInputLineBytes("AT+CGMR");
    t->OnSendExecute();
    ASSERT_TRUE(fm.WaitForCommand("AT+CGMR", 5000)); // sent, not swallowed as a comment
    ASSERT_TRUE(receiveUntil("OK\r\n"));
    t->SetLogging(false);
    const std::string log = TempHome::Read(t->m_strLogFile);
    EXPECT_NE(log.find("###:  ZQ##COMMENT from the module\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(">>>:  AT+CGMR\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  01.000.02\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  OK\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("###:  01.000.02"), std::string::npos) << log;
    // No blank line is added after each received line any more.
    EXPECT_EQ(t->m_editText->Bytes().find("OK\n\n"), std::string::npos);
    dlg.m_pChannel = nullptr;
    dlg.m_bConnected = 0;
}

// A fresh connection without the initial commands, the terminal open, and
// "AT" typed and sent again and again: every reply is on screen at the end
// of the Text view, long after the first page is full (the view used to stop
// following at the 17th reply and never move again).
using TypedTerminalOnFakeModule = TypedTerminalFixture;

TEST_F(TypedTerminalOnFakeModule, TheTextViewFollowsEveryTypedCommandsReply) {
    PumpTerminalUntil(t, [] { return false; }, std::chrono::milliseconds(50));
    auto oks = [&] {
        const std::string shown = t->m_editText->document()->toPlainText().toStdString();
        std::size_t n = 0;
        for (std::size_t at = shown.find("OK\n"); at != std::string::npos; at = shown.find("OK\n", at + 1))
            ++n;
        return n;
    };
    for (int i = 0; i < 60; ++i) {
        const std::size_t before = oks();
        t->SetInputLineBytes("AT");
        t->m_btnSendExecute->click();
        // Shown by the view's own batches (no flush from here).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (oks() == before && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(oks(), before) << "reply " << i + 1 << " not shown";
        QApplication::processEvents();
        ASSERT_TRUE(EndVisible(*t->m_editText)) << "reply " << i + 1 << " not on screen";
    }
    QScrollBar* bar = t->m_editText->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    t->hide();
    dlg.OnDisconnect();
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

// The LEDs of a port with modem lines are read when the driver tells that a
// line changed, never on a timer; a driver that cannot tell is read on the
// status tick; a port without lines (the pty itself) is not read again.
TEST(TerminalOnFakeModule, LedsAreReadWhenTheLinesChange) {
    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    dlg.m_nComFlowControl = 1;
    auto icon = [&](int pane) { return t->m_panes[pane]->IconId(); };
    WatchedLines::changeFd = eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(WatchedLines::changeFd, 0);
    WatchedLines::bits = tty::kCts | tty::kDsr;

    {
        tty::SetModemOps(&kWatchedOps);
        std::unique_ptr<CChannel> ch = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
        dlg.m_pChannel = ch.get();
        t->UpdateLineIndicators(); // as after a connect
        EXPECT_EQ(icon(CCustomDlg::kPaneCts), 206);
        EXPECT_FALSE(t->m_tickTimer->isActive());
        WatchedLines::Change(tty::kDsr); // CTS drops: the module restarts
        EXPECT_TRUE(PumpTerminalUntil(t, [&] { return icon(CCustomDlg::kPaneCts) == 207; }));
        EXPECT_TRUE(t->m_bCtsDropped);
        EXPECT_EQ(icon(CCustomDlg::kPaneDsr), 206);
        EXPECT_FALSE(t->m_tickTimer->isActive());
        dlg.m_pChannel = nullptr;
        t->UpdateLineIndicators(); // as after a disconnect
        EXPECT_FALSE(t->m_bCtsDropped);
    }
    {
        tty::SetModemOps(&kUnwatchedOps);
        std::unique_ptr<CChannel> ch = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
        dlg.m_pChannel = ch.get();
        t->UpdateLineIndicators();
        EXPECT_TRUE(PumpTerminalUntil(t, [&] { return t->m_tickTimer->isActive(); }));
        WatchedLines::Change(tty::kCts);
        EXPECT_TRUE(PumpTerminalUntil(t, [&] { return icon(CCustomDlg::kPaneDsr) == 207; }));
        dlg.m_pChannel = nullptr;
        t->UpdateLineIndicators();
        EXPECT_FALSE(t->m_tickTimer->isActive());
    }
    tty::SetModemOps(nullptr);
    {
        std::unique_ptr<CChannel> ch = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
        dlg.m_pChannel = ch.get();
        t->UpdateLineIndicators();
        EXPECT_EQ(icon(CCustomDlg::kPaneCts), 220); // a pty: not available
        PumpTerminalUntil(t, [] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(t->m_tickTimer->isActive());
        dlg.m_pChannel = nullptr;
        t->UpdateLineIndicators();
    }
    close(WatchedLines::changeFd);
    EXPECT_EQ(rec.Count(), 0u);
}

// The receive thread logs what it reads as it reads it: the GUI thread takes
// no event meanwhile, and the module's lines are in the log all the same,
// whole and in order; the views show them once the GUI thread looks again.
using TerminalLogOnFakeModule = ConnectedTerminalFixture;

TEST_F(TerminalLogOnFakeModule, TheModulesLinesAreLoggedWhileTheGuiThreadIsBusy) {
    t->SetLogging(true);
    constexpr int kLines = 500;
    std::string burst;
    for (int i = 0; i < kLines; ++i)
        burst += "+CREG: " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(fm.SendUnsolicited(burst));
    // Only the receive thread works here: no event is taken.
    const std::string last = "<<<:  +CREG: " + std::to_string(kLines - 1) + "\r\n";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TempHome::Read(t->m_strLogFile).find(last) == std::string::npos &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string log = TempHome::Read(t->m_strLogFile);
    size_t at = 0;
    for (int i = 0; i < kLines; ++i) {
        at = log.find(" <<<:  +CREG: " + std::to_string(i) + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << i << "\n" << log;
    }
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("+CREG: 499\r\n") != std::string::npos; })) << Shown();
}

// What the module sends is shown and logged as it came, every byte of it: a
// message text and a USSD reply that look like service strings are the
// network's words (nothing secret was typed there), and a NUL byte stays in
// the log (the Text view does not show it). Only the module's echo of a
// command the tool wrote with a password is masked.
using ReceivedBytesOnFakeModule = ConnectedTerminalFixture;

TEST_F(ReceivedBytesOnFakeModule, TheNetworksWordsAndNulBytesAreKeptAndAnEchoedPasswordMasked) {
    t->SetLogging(true);
    const std::string sms = "Call *33*0800 1234 now";
    const std::string ussd = "+CUSD: 0,\"dial **05*123456*7#\",15";
    const std::string nul("A\0B", 3);
    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CMT: \"+4917\",,\"24/01/01,10:00:00+04\"\r\n" + sms + "\r\n"));
    ASSERT_TRUE(fm.SendUnsolicited("\r\n" + ussd + "\r\n"));
    ASSERT_TRUE(fm.SendUnsolicited("\r\n" + nul + "\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("\r\nAB\r\n") != std::string::npos; })) << Shown();
    EXPECT_NE(Shown().find(sms + "\r\n"), std::string::npos) << Shown();
    EXPECT_NE(Shown().find(ussd + "\r\n"), std::string::npos) << Shown();

    const std::string command = "AT+CLCK=\"SC\",1,\"9876\"";
    const std::string masked = "AT+CLCK=\"SC\",1,\"****\"";
    t->SetInputLineBytes(command);
    t->m_btnSendExecute->click();
    ASSERT_TRUE(fm.WaitForCommand(command, 10000));
    ASSERT_TRUE(PumpUntil([&] { return Shown().find(masked) != std::string::npos; })) << Shown();
    EXPECT_EQ(Shown().find("9876"), std::string::npos) << Shown();

    t->SetLogging(false);
    const std::string log = TempHome::Read(t->m_strLogFile);
    EXPECT_NE(log.find("<<<:  " + sms + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  " + ussd + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  " + nul + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(masked), std::string::npos) << log;
    EXPECT_EQ(log.find("9876"), std::string::npos) << log;
}

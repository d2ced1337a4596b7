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
#include "tests/support/FakePort.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"

#include <QPushButton>
#include <gtest/gtest.h>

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
    std::thread urc([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fm.SendUnsolicited("\r\nRING\r\n");
    });
    EXPECT_FALSE(t->IsReceiveIdle());
    urc.join();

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

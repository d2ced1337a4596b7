// The status bar against the real serial back-end on the fake module's
// pseudo-terminal: a port without modem lines shows them "not available",
// the LEDs fall back to "no port" when it goes; the receive-idle test sees
// what the module sends.
#include "Channel.h"
#include "CustomDlg.h"
#include "FakeModule.h"
#include "FakePort.h"
#include "KestrixHalyardDlg.h"
#include "MessageBox.h"
#include "StatusPane.h"
#include "TempHome.h"

#include <gtest/gtest.h>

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

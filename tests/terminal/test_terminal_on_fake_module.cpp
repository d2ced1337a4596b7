// The status bar against the real serial back-end on the fake module's
// pseudo-terminal: a pty has no modem lines, so they read as not available;
// the receive-idle test sees what the module sends.
#include "Channel.h"
#include "CustomDlg.h"
#include "FakeModule.h"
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
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_SERIAL;
    cfg.m_szChnlPort = fm.PtyPath();
    cfg.m_szChnlSpeed = "115200";
    cfg.m_szChnlFormat = "N81";
    cfg.m_szChnlFlow = "N";
    CChannel channel(&cfg);
    ASSERT_TRUE(channel.IsOpen()) << channel.GetDeviceError();

    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    dlg.m_nComFlowControl = 1;
    dlg.m_pChannel = &channel;
    t->UpdateLineIndicators();
    auto icon = [&](int pane) { return t->m_panes[pane]->IconId(); };
    EXPECT_EQ(icon(CCustomDlg::kPaneDsr), 209);
    EXPECT_EQ(icon(CCustomDlg::kPaneCts), 220);
    EXPECT_EQ(icon(CCustomDlg::kPaneRts), 220);
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 220);
    t->OnToggleDtr(); // harmless on a port without lines

    EXPECT_TRUE(t->IsReceiveIdle());
    std::thread urc([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fm.SendUnsolicited("\r\nRING\r\n");
    });
    EXPECT_FALSE(t->IsReceiveIdle());
    urc.join();

    dlg.m_pChannel = nullptr; // disconnected: the next update shows no port
    t->UpdateLineIndicators();
    EXPECT_EQ(icon(CCustomDlg::kPaneDsr), 209);
    EXPECT_EQ(icon(CCustomDlg::kPaneRts), 220);
    EXPECT_EQ(rec.Count(), 0u);
}

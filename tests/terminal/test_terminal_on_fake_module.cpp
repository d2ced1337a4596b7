// The status bar against the real serial back-end on the fake module's
// pseudo-terminal: the LEDs follow the channel and fall back to "no port"
// when it goes; the receive-idle test sees what the module sends.
#include "Channel.h"
#include "CustomDlg.h"
#include "FakeModule.h"
#include "FakePort.h"
#include "KestrixHalyardDlg.h"
#include "MessageBox.h"
#include "StatusPane.h"
#include "TempHome.h"

#include <gtest/gtest.h>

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
    // Whatever the back-end makes of a port without lines, the LEDs show a
    // reading (on, off) or "not available", never a stale picture.
    const std::set<int> inputs{206, 207, 209}, cts{206, 207, 220}, outputs{215, 217, 220};
    EXPECT_TRUE(inputs.count(icon(CCustomDlg::kPaneDsr)));
    EXPECT_TRUE(inputs.count(icon(CCustomDlg::kPaneRi)));
    EXPECT_TRUE(inputs.count(icon(CCustomDlg::kPaneDcd)));
    EXPECT_TRUE(cts.count(icon(CCustomDlg::kPaneCts)));
    EXPECT_TRUE(outputs.count(icon(CCustomDlg::kPaneRts)));
    EXPECT_TRUE(outputs.count(icon(CCustomDlg::kPaneDtr)));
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
    for (int p = CCustomDlg::kPaneDsr; p <= CCustomDlg::kPaneCts; ++p)
        EXPECT_EQ(icon(p), 209);
    EXPECT_EQ(icon(CCustomDlg::kPaneRts), 220);
    EXPECT_EQ(icon(CCustomDlg::kPaneDtr), 220);
    EXPECT_EQ(rec.Count(), 0u);
}

// Send/Execute end to end: the main dialog connects to the fake module, the
// receive thread shows and logs what comes back, and the engineer types into
// the terminal.
#include "Channel.h"
#include "CustomDlg.h"
#include "FakeModule.h"
#include "KestrixHalyardDlg.h"
#include "MainDlgConnect.h"
#include "MessageBox.h"
#include "PumpTerminal.h"
#include "ReceiveLoop.h"
#include "ScriptState.h"
#include "ScrollEdit.h"
#include "TempHome.h"
#include "TransparentControls.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class ConnectedTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScriptGlobals();
        ASSERT_TRUE(fm.UseProfile("cellular"));
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        dlg.m_strComPort = fm.PtyPath();
        dlg.m_strComSpeed = "115200";
        dlg.m_btnConnect->click();
        dlg.Connection().Controller().WaitConnectDone();
        ASSERT_EQ(dlg.m_bConnected.load(), 1) << (rec.Count() ? rec.Texts()[0] : "");
        t->show();
        t->SetLogging(true);
        fm.ClearLog();
    }
    void TearDown() override {
        if (dlg.m_bConnected) dlg.m_btnDisconnect->click();
        ResetScriptGlobals();
    }
    template <class P> bool PumpUntil(P pred, std::chrono::milliseconds limit = 5000ms) {
        return PumpTerminalUntil(t, pred, limit);
    }
    std::string Shown() { return t->m_editText->Bytes(); }
    std::string Log() { return TempHome::Read(t->m_strLogFile); }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

TEST_F(ConnectedTerminal, TypedCommandShowsEchoAndReplyAndIsLogged) {
    t->m_chkLocalEcho->setChecked(true);
    t->OnLocalEcho();
    QTest::keyClicks(t->m_editInput, "at+cgmr");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("01.02.003") != std::string::npos; })) << Shown();
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"at+cgmr"});
    EXPECT_NE(Shown().find("at+cgmr"), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] { return Log().find("<<<:  OK") != std::string::npos; })) << Log();
    const std::string log = Log();
    const size_t sent = log.find(">>>:  at+cgmr");
    ASSERT_NE(sent, std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  01.02.003", sent), std::string::npos) << log;
}

TEST_F(ConnectedTerminal, PasswordAnsweringThePromptIsMaskedInLogAndView) {
    fm.SetEcho(false);
    t->m_chkLocalEcho->setChecked(true);
    t->OnLocalEcho();
    fm.SendUnsolicited("\r\nPassword:\r\n");
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_pReceiveThread->m_bPasswordPrompt.load() == 1; }));
    QTest::keyClicks(t->m_editInput, "pa55word");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(fm.WaitForReceived(9, 5000));
    EXPECT_EQ(fm.Received(), "pa55word\r");
    PumpUntil([&] { return Log().find(">>>:  ********") != std::string::npos; });
    EXPECT_NE(Log().find(">>>:  ********"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("pa55word"), std::string::npos) << Log();
    EXPECT_NE(Shown().find("********"), std::string::npos);
    EXPECT_EQ(Shown().find("pa55word"), std::string::npos);
}

TEST_F(ConnectedTerminal, ReconnectDirectiveReconnectsAtTheNewSpeed) {
    t->SetInputLineBytes("ZQ##RECONNECT_AT 57600");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    EXPECT_EQ(dlg.m_strComSpeed, "57600");
    // The main dialog disconnects and opens the port again at the new speed.
    auto speed = [&] {
        char buf[32] = {};
        return dlg.m_pChannel != nullptr && dlg.m_pChannel->GetSpeed(buf, sizeof buf) == 0 ? std::string(buf)
                                                                                           : std::string();
    };
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 1 && speed() == "57600"; })) << speed();
    EXPECT_EQ(rec.Count(), 0u) << (rec.Count() ? rec.Texts()[0] : "");
    EXPECT_NE(Log().find(">>>:  ZOVRA cmd: ZQ##RECONNECT_AT 57600"), std::string::npos) << Log();
    // Nothing of the directive went to the module.
    for (const auto& c : fm.Commands())
        EXPECT_EQ(c.find("ZQ##"), std::string::npos) << c;
}

} // namespace

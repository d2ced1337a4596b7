// Send/Execute end to end: the main dialog connects to the fake module, the
// receive thread shows and logs what comes back, and the engineer types into
// the terminal.
#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ReceiveLoop.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Logging on, as the engineer who wants the traffic on file has it.
class ConnectedTerminal : public ConnectedTerminalFixture {
protected:
    void SetUp() override {
        ConnectedTerminalFixture::SetUp();
        if (HasFatalFailure()) return;
        t->SetLogging(true);
    }
    std::string Log() { return TempHome::Read(t->m_strLogFile); }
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

TEST_F(ConnectedTerminal, MistypedDirectiveIsRefusedAndTheNextCommandWorks) {
    QTest::keyClicks(t->m_editInput, "ZQ##SLEEP 1000");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] {
        return Shown().find("Unknown directive: ZQ##SLEEP 1000") != std::string::npos;
    })) << Shown();
    EXPECT_EQ(t->InputLineBytes(), ""); // as after a sent line: the note names it whole
    QTest::keyClicks(t->m_editInput, "AT+CSQ");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CSQ:") != std::string::npos; })) << Shown();
    EXPECT_EQ(fm.Received(), "AT+CSQ\r"); // nothing of the directive before it
    EXPECT_EQ(Log().find(">>>:  ZQ##"), std::string::npos) << Log();
}

// A directive that ran stays in the input line, selected: what is typed next
// replaces it. Typed behind it (the caret put at its end), the line is no
// directive that takes no words: it is refused by name and nothing is sent.
TEST_F(ConnectedTerminal, TextTypedAfterADirectiveIsNeverSwallowed) {
    t->m_editInput->setFocus();
    QTest::keyClicks(t->m_editInput, "ZQ##STOP_LOGGING");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return !t->m_bLogging; }));
    EXPECT_EQ(t->InputLineBytes(), "ZQ##STOP_LOGGING");
    EXPECT_EQ(t->m_editInput->selectedText().toStdString(), "ZQ##STOP_LOGGING");
    QTest::keyClicks(t->m_editInput, "AT+CGMI");
    EXPECT_EQ(t->InputLineBytes(), "AT+CGMI");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return fm.Received() == "AT+CGMI\r"; })) << fm.Received();

    fm.ClearLog();
    t->m_editInput->setFocus();
    QTest::keyClicks(t->m_editInput, "ZQ##START_LOGGING");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return t->m_bLogging; }));
    t->m_editInput->end(false); // the caret behind the directive
    QTest::keyClicks(t->m_editInput, "AT+CGMI");
    EXPECT_EQ(t->InputLineBytes(), "ZQ##START_LOGGINGAT+CGMI");
    t->SetLogging(false);
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] {
        return Shown().find("Not run: ZQ##START_LOGGING takes nothing after it, and the line goes on with "
                            "\"AT+CGMI\". Nothing was sent.") != std::string::npos;
    })) << Shown();
    EXPECT_FALSE(t->m_bLogging);
    EXPECT_EQ(t->InputLineBytes(), "");
    QTest::keyClicks(t->m_editInput, "AT+CSQ");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CSQ:") != std::string::npos; })) << Shown();
    EXPECT_EQ(fm.Received(), "AT+CSQ\r"); // nothing of the refused line before it
}

// A pasted block runs line by line, each as if typed and entered: every
// command reaches the module whole, with its CR, in order; the part after
// the last line end waits in the input line.
TEST_F(ConnectedTerminal, PastedLinesRunOneByOne) {
    QGuiApplication::clipboard()->setText("at+cgmr\r\nAT+CSQ\nAT\rATI");
    t->m_editInput->setFocus();
    QTest::keyClick(t->m_editInput, Qt::Key_V, Qt::ControlModifier);
    // Each line waits for the final result of the one before; the rest then
    // goes into the input line.
    ASSERT_TRUE(PumpUntil([&] {
        return fm.Commands().size() >= 3 && Log().find("<<<:  OK") != std::string::npos &&
               t->InputLineBytes() == "ATI";
    })) << fm.Received();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"at+cgmr", "AT+CSQ", "AT"}));
    EXPECT_EQ(fm.Received(), "at+cgmr\rAT+CSQ\rAT\r");
    EXPECT_EQ(t->InputLineBytes(), "ATI");
    const std::string log = Log();
    const size_t first = log.find(">>>:  at+cgmr");
    const size_t second = log.find(">>>:  AT+CSQ");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_EQ(log.find("ATI"), std::string::npos) << log; // not entered
}

// A character the 8-bit text cannot hold is refused where it is typed, and
// the status bar says so.
TEST_F(ConnectedTerminal, CharacterBeyondLatin1IsRefusedWithANote) {
    QTest::keyClicks(t->m_editInput, "AT+CMGS=\"");
    QKeyEvent euro(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)));
    QApplication::sendEvent(t->m_editInput, &euro);
    EXPECT_EQ(t->InputLineBytes(), "AT+CMGS=\"");
    EXPECT_EQ(t->m_wndStatusBar->currentMessage().toStdString(),
              "Not typed: U+20AC cannot be sent to the module. The input line takes 8-bit (Latin-1) "
              "characters only.");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return !fm.Received().empty(); }));
    EXPECT_EQ(fm.Received().find('?'), std::string::npos) << fm.Received();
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

// Follow-up lines against the fake module on its pty: a follow-up runs its
// own text and leaves the input line to the engineer (what is typed there,
// unfinished, stays with its caret), also when it is empty, a waiting
// directive or the follow-up of an IF; a follow-up field without its quotes
// is refused when the slot is armed, not stored empty.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/EnterEdit.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ReceiveLoop.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/PumpTerminal.h"
#include "widgets/TransparentControls.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class UrcFollowUps : public ConnectedTerminalFixture {
protected:
    bool PumpUntilShown(const std::string& text) {
        return PumpUntil([&] { return Shown().find(text) != std::string::npos; });
    }
    // Typed into the input line and sent with Send/Execute.
    void Type(const std::string& line) {
        t->SetInputLineBytes(line);
        QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
        PumpUntil([] { return false; }, 20ms); // the posted handler runs
    }
    // The engineer types, without sending, and leaves the caret inside.
    void TypeUnfinished(const std::string& text, int caret) {
        t->m_editInput->setFocus();
        t->SetInputLineBytes("");
        QTest::keyClicks(t->m_editInput, QString::fromLatin1(text.c_str()));
        t->m_editInput->setCursorPosition(caret);
    }
    // Until the module has had `n` commands, and a little after.
    bool PumpUntilCommands(std::size_t n) {
        const bool ok = PumpUntil([&] { return fm.Commands().size() >= n; });
        PumpUntil([] { return false; }, 50ms);
        return ok;
    }
};

} // namespace

TEST_F(UrcFollowUps, AHitRunsItsLineAndLeavesTheTypedTextAlone) {
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"AT+CSQ\"~\"\"");
    ASSERT_TRUE(PumpUntilShown("URC \"RING\" inserted in list\r\n")) << Shown();
    TypeUnfinished("AT+CGMR and more", 6);
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilCommands(1)) << Shown();
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"AT+CSQ"});
    EXPECT_EQ(t->InputLineBytes(), "AT+CGMR and more");
    EXPECT_EQ(t->m_editInput->cursorPosition(), 6);
    // The follow-up was shown as sent, and so is the reply.
    ASSERT_TRUE(PumpUntilShown("+CSQ:")) << Shown();
}

TEST_F(UrcFollowUps, AnEmptyFollowUpLeavesTheTypedTextAlone) {
    Type("ZQ##WAIT_FOR_URC \"NO CARRIER\"~100ms~\"ZQ##COMMENT hit\"~\"\"");
    TypeUnfinished("AT+COPS=1,2,\"2620", 17);
    ASSERT_TRUE(PumpUntilShown("Timer expired (URC #1)\r\n")) << Shown();
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(t->InputLineBytes(), "AT+COPS=1,2,\"2620");
    EXPECT_EQ(t->m_editInput->cursorPosition(), 17);
    EXPECT_TRUE(fm.Commands().empty());
}

// A follow-up that is a waiting directive runs as the IIF line it is
// rewritten into, and neither of the two lines takes the input line. (A
// follow-up holds no "~": this one lacks its time-out and is refused by the
// exchange, which is all the same here.)
TEST_F(UrcFollowUps, AWaitingDirectiveAsFollowUpLeavesTheTypedTextAlone) {
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"ZQ##WAIT_FOR_OK AT+CSQ\"~\"\"");
    ASSERT_TRUE(PumpUntilShown("inserted in list\r\n")) << Shown();
    TypeUnfinished("ATI", 3);
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilShown("Parameter Issue")) << Shown();
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(t->InputLineBytes(), "ATI");
    EXPECT_TRUE(fm.Commands().empty());
    // Typed, the same directive still leaves its IIF in the input line.
    Type("ZQ##WAIT_FOR_OK AT~5s~\"ZQ##COMMENT at ok\"~\"\"");
    ASSERT_TRUE(PumpUntilShown("at ok")) << Shown();
    EXPECT_EQ(t->InputLineBytes().rfind("ZQ##IIF", 0), 0u) << t->InputLineBytes();
}

// The follow-up of an IF goes the same road.
TEST_F(UrcFollowUps, TheFollowUpOfAnIfLeavesTheTypedTextAlone) {
    fm.SetReplyDelay(200);
    Type("ZQ##IIF AT+CSQ~5s~\"+CSQ: \"~1~(x1.NUM>=10)~\"AT+CGMR\"~\"ATI\"");
    TypeUnfinished("AT+CREG", 7);
    ASSERT_TRUE(PumpUntilCommands(2)) << Shown();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CSQ", "AT+CGMR"}));
    EXPECT_EQ(t->InputLineBytes(), "AT+CREG");
}

// A follow-up without its quotes would run nothing: the arming is refused
// with a message, the line stays to be corrected, and no slot waits.
TEST_F(UrcFollowUps, AFollowUpWithoutQuotesIsRefused) {
    const std::string line = "ZQ##WAIT_FOR_URC \"RING\"~0~AT+CSQ~ATI";
    Type(line);
    ASSERT_TRUE(
        PumpUntilShown("URC \"RING\" not inserted in list: write its OnURC line AT+CSQ in double quotes\r\n"))
        << Shown();
    EXPECT_EQ(Shown().find("inserted in list\r\n"), std::string::npos) << Shown();
    EXPECT_EQ(t->InputLineBytes(), line);
    EXPECT_TRUE(t->m_urcSlots.Slot(0).m_strUrc.empty());

    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"AT+CSQ\"~ATI");
    ASSERT_TRUE(PumpUntilShown("write its OnTimeout line ATI in double quotes\r\n")) << Shown();
    EXPECT_TRUE(t->m_urcSlots.Slot(0).m_strUrc.empty());

    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilShown("\r\nRING\r\n"));
    PumpUntil([] { return false; }, 500ms);
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_EQ(Shown().find("URC #1 detected"), std::string::npos) << Shown();
}

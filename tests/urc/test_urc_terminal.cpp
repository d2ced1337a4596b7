// The URC watch slots end to end: the main dialog connects to the fake
// module on its pseudo-terminal, the directives are typed into the terminal,
// the module sends its unsolicited lines, and the receive thread, the slot
// handlers and the follow-up lines do the rest.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "commands/CTreeCtrlX.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ReceiveLoop.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/PumpTerminal.h"
#include "widgets/TransparentControls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const int kTimer1 = static_cast<int>(ID_TIMER_URC_SLOT_1);
const int kTimer2 = static_cast<int>(ID_TIMER_URC_SLOT_2);

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

class UrcTerminal : public ConnectedTerminalFixture {
protected:
    bool PumpUntilShown(const std::string& text, std::size_t times = 1) {
        return PumpUntil([&] { return Count(Shown(), text) >= times; });
    }
    // Has the receive thread make `n` more passes (so a second hit would
    // have been posted; it makes one when woken) and lets everything queued
    // run.
    void LetPassesGo(int n = 2) {
        for (int i = 0; i < n; ++i) {
            const auto start = dlg.m_pReceiveThread->PassCount();
            dlg.m_pReceiveThread->WakeUp();
            PumpUntil([&] { return dlg.m_pReceiveThread->PassCount() > start; });
        }
        PumpUntil([] { return false; }, 50ms);
    }
    // Typed into the input line and sent with Send/Execute.
    void Type(const std::string& line) {
        t->SetInputLineBytes(line);
        QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
        PumpUntil([] { return false; }, 20ms); // the posted handler runs
    }
    UrcWaitSlot Slot(int i) { return t->m_urcSlots.Slot(i); }
};

TEST_F(UrcTerminal, ArmedRingIsDetectedAndRunsItsFollowUp) {
    QTest::keyClicks(t->m_editInput,
                     "ZQ##WAIT_FOR_URC \"RING\"~5s~\"ZQ##COMMENT got ring\"~\"ZQ##COMMENT no ring\"");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntilShown("URC \"RING\" inserted in list\r\n")) << Shown();
    EXPECT_NE(Shown().find("ZQ##WAIT_FOR_URC \"RING\"~5s~"), std::string::npos); // the line first
    EXPECT_EQ(t->InputLineBytes(), "");
    EXPECT_TRUE(t->TerminalTimerActive(kTimer1));

    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilShown("got ring\r\n")) << Shown();
    const std::string shown = Shown();
    const std::size_t ring = shown.find("\r\nRING\r\n");
    const std::size_t detected = shown.find("\r\nURC #1 detected\r\n");
    ASSERT_NE(ring, std::string::npos) << shown;
    ASSERT_NE(detected, std::string::npos) << shown;
    EXPECT_LT(ring, detected);
    EXPECT_LT(detected, shown.find("got ring\r\n"));
    EXPECT_EQ(shown.find("no ring\r\n"), std::string::npos);
    EXPECT_TRUE(Slot(0).m_strUrc.empty());
    EXPECT_FALSE(t->TerminalTimerActive(kTimer1)); // no time-out follows a hit
    EXPECT_EQ(fm.Received(), "");                  // nothing of it went to the module
}

TEST_F(UrcTerminal, WithoutRingTheTimeoutRunsItsFollowUp) {
    Type("ZQ##WAIT_FOR_URC \"RING\"~5s~\"ZQ##COMMENT got ring\"~\"ZQ##COMMENT no ring\"");
    ASSERT_TRUE(t->TerminalTimerActive(kTimer1));
    t->OnTerminalTimer(kTimer1); // as the five seconds run out
    ASSERT_TRUE(PumpUntilShown("no ring\r\n")) << Shown();
    EXPECT_NE(Shown().find("Timer expired (URC #1)\r\n"), std::string::npos) << Shown();
    EXPECT_EQ(Shown().find("got ring\r\n"), std::string::npos);
    EXPECT_TRUE(Slot(0).m_strUrc.empty());
    // A RING after the time-out belongs to no slot.
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilShown("\r\nRING\r\n"));
    LetPassesGo();
    EXPECT_EQ(Shown().find("URC #1 detected"), std::string::npos) << Shown();

    // The real timer, with an empty OnTimeout: the line is printed, and
    // what was typed meanwhile stays in the input line.
    Type("ZQ##WAIT_FOR_URC \"NO CARRIER\"~100ms~\"ZQ##COMMENT hit\"~\"\"");
    t->SetInputLineBytes("AT+CSQ"); // typed meanwhile
    ASSERT_TRUE(PumpUntilShown("Timer expired (URC #1)\r\n", 2)) << Shown();
    LetPassesGo(1);
    EXPECT_EQ(t->InputLineBytes(), "AT+CSQ");
    EXPECT_EQ(fm.Received(), "");
}

// Each RING counts once, however the reads cut them: five in one burst
// (one read) and five spaced count ten.
TEST_F(UrcTerminal, TenRingsCountTenWhetherInOneBurstOrSpaced) {
    Type("ZQ##WAIT&COUNT_FOR_URC \"RING\"~0~\"\"");
    ASSERT_TRUE(PumpUntilShown("URC \"RING\" inserted in list\r\n")) << Shown();
    std::string burst;
    for (int i = 0; i < 5; ++i)
        burst += "\r\nRING\r\n";
    fm.SendUnsolicited(burst);
    ASSERT_TRUE(PumpUntilShown("URC #1 detected - counter: 5\r\n")) << Shown();
    for (int n = 6; n <= 10; ++n) {
        fm.SendUnsolicited("\r\nRING\r\n");
        ASSERT_TRUE(PumpUntilShown("URC #1 detected - counter: " + std::to_string(n) + "\r\n")) << Shown();
    }
    LetPassesGo();
    EXPECT_EQ(Slot(0).m_nCounter, 10);
    EXPECT_EQ(Count(Shown(), "URC #1 detected - counter: "), 10u) << Shown();
}

TEST_F(UrcTerminal, CountModeCountsThreeRingsListZeroAndStop) {
    Type("ZQ##WAIT&COUNT_FOR_URC \"RING\"~30s~\"ZQ##COMMENT counted\"~\"ZQ##COMMENT window over\"");
    ASSERT_TRUE(PumpUntilShown("URC \"RING\" inserted in list\r\n")) << Shown();
    for (int n = 1; n <= 3; ++n) {
        fm.SendUnsolicited("\r\nRING\r\n");
        ASSERT_TRUE(PumpUntilShown("URC #1 detected - counter: " + std::to_string(n) + "\r\n")) << Shown();
    }
    ASSERT_TRUE(PumpUntilShown("counted\r\n", 3)) << Shown();
    EXPECT_EQ(Slot(0).m_strUrc, "RING");
    EXPECT_TRUE(t->TerminalTimerActive(kTimer1));

    Type("ZQ##LIST_WAITED_URC");
    ASSERT_TRUE(PumpUntilShown("URC #1: \"RING\" (+) (30s) (3)\r\nURC #2: \r\n")) << Shown();
    EXPECT_NE(Shown().find("\xA7\xA7\xA7\xA7\xA7\xA7  Waited URCs: \r\n"), std::string::npos);
    Type("ZQ##ZEROCOUNTER_FOR_URC ALL");
    EXPECT_EQ(Slot(0).m_nCounter, 0);
    EXPECT_EQ(Slot(0).m_strUrc, "RING");
    Type("ZQ##LIST_WAITED_URC");
    ASSERT_TRUE(PumpUntilShown("URC #1: \"RING\" (+) (30s) (0)\r\n")) << Shown();
    EXPECT_EQ(t->InputLineBytes(), "");

    Type("ZQ##STOPWAITING_FOR_URC #1");
    EXPECT_TRUE(Slot(0).m_strUrc.empty());
    EXPECT_EQ(Slot(0).m_bCounting, 0);
    EXPECT_FALSE(t->TerminalTimerActive(kTimer1));
    Type("ZQ##LIST_WAITED_URC");
    ASSERT_TRUE(PumpUntilShown("URC list is empty\r\n")) << Shown();
    EXPECT_EQ(Shown().find("window over\r\n"), std::string::npos);
}

// Two slots hit by one block both run their follow-ups, in slot order, and
// what is typed into the input line meanwhile changes neither.
TEST_F(UrcTerminal, TwoSlotsHitByOneBlockBothRunTheirOwnFollowUps) {
    Type("ZQ##WAIT_FOR_URC \"+CREG: 1\"~0~\"ATI\"");
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"AT+CSQ\"~\"\"");
    ASSERT_EQ(Slot(1).m_strUrc, "RING");
    auto deliver = dlg.Connection().m_fnUrcHit;
    dlg.Connection().m_fnUrcHit = [&, deliver](UrcHit hit) {
        deliver(hit);
        t->SetInputLineBytes("AT+CGMR"); // the engineer types between the hits
    };
    fm.SendUnsolicited("\r\nRING\r\n\r\n+CREG: 1\r\n");
    ASSERT_TRUE(PumpUntil([&] { return fm.Commands().size() >= 2; })) << fm.Received();
    LetPassesGo();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"ATI", "AT+CSQ"}));
    const std::string shown = Shown();
    EXPECT_LT(shown.find("URC #1 detected"), shown.find("URC #2 detected")) << shown;
}

// A RING cut in two, with a pass of the receive thread between the halves,
// is found once.
TEST_F(UrcTerminal, RingSplitAcrossTwoWritesHitsOnce) {
    Type("ZQ##WAIT_FOR_URC \"<CR-LF>RING<CR-LF>\"~0~\"ZQ##COMMENT once\"");
    ASSERT_EQ(Slot(0).m_strUrc, "\r\nRING\r\n");
    ASSERT_TRUE(fm.SendUnsolicitedSplit("\r\nRING\r\n", 4, [&] {
        ASSERT_TRUE(PumpUntilShown("\r\nRI")) << Shown();
        LetPassesGo(1);
    }));
    ASSERT_TRUE(PumpUntilShown("once\r\n")) << Shown();
    LetPassesGo();
    EXPECT_EQ(Count(Shown(), "URC #1 detected"), 1u) << Shown();
    EXPECT_EQ(Count(Shown(), "once\r\n"), 1u) << Shown();
}

// A hit searched for an arming that has been stopped and armed again since
// runs nothing; the next RING belongs to the new arming.
TEST_F(UrcTerminal, StaleHitAfterReArmingRunsNothing) {
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"ZQ##COMMENT old arming\"");
    std::vector<UrcHit> held;
    auto deliver = dlg.Connection().m_fnUrcHit;
    dlg.Connection().m_fnUrcHit = [&](UrcHit hit) { held.push_back(hit); };
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !held.empty(); }));
    dlg.Connection().m_fnUrcHit = deliver;

    Type("ZQ##STOPWAITING_FOR_URC \"RING\"");
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"ZQ##COMMENT new arming\"");
    ASSERT_EQ(Slot(0).m_strUrc, "RING");
    deliver(held.front()); // arrives late
    LetPassesGo(1);
    EXPECT_EQ(Shown().find("URC #1 detected"), std::string::npos) << Shown();
    EXPECT_EQ(Slot(0).m_strUrc, "RING");

    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilShown("new arming\r\n")) << Shown();
    EXPECT_EQ(Shown().find("old arming\r\n"), std::string::npos) << Shown();
}

TEST_F(UrcTerminal, DisconnectFreesEverySlotSilently) {
    Type("ZQ##WAIT&COUNT_FOR_URC \"RING\"~30s~\"ZQ##COMMENT counted\"");
    Type("ZQ##WAIT_FOR_URC \"NO CARRIER\"~1m~\"AT\"~\"ZQ##COMMENT timed out\"");
    Type("ZQ##WAIT_FOR_URC \"+CMTI:\"");
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilShown("counter: 1\r\n")) << Shown();
    // The hit's follow-up has had its turn (after a Disconnect it would be
    // named as not run).
    ASSERT_TRUE(PumpUntil([&] { return t->QueuedLines() == 0; }));
    const std::size_t before = Shown().size();

    dlg.m_btnDisconnect->click();
    ASSERT_EQ(dlg.m_bConnected.load(), 0);
    for (const std::string& text : t->m_urcSlots.SnapshotTexts())
        EXPECT_TRUE(text.empty());
    EXPECT_FALSE(t->TerminalTimerActive(kTimer1));
    EXPECT_FALSE(t->TerminalTimerActive(kTimer2));
    EXPECT_EQ(Slot(0).m_bCounting, 1); // count mode and counter stay
    EXPECT_EQ(Slot(0).m_nCounter, 1);
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(Shown().size(), before) << Shown().substr(before);
}

// A refused arming says why and keeps the line; a refused counting request
// does not make the next plain arming count.
TEST_F(UrcTerminal, RefusedArmingKeepsTheLineAndDropsItsCountRequest) {
    Type("ZQ##WAIT&COUNT_FOR_URC RING~5s~\"ATA\"");
    ASSERT_TRUE(PumpUntilShown("URC RING not inserted in list: write the URC in double quotes\r\n"))
        << Shown();
    EXPECT_EQ(t->InputLineBytes(), "ZQ##WAIT&COUNT_FOR_URC RING~5s~\"ATA\"");
    EXPECT_TRUE(Slot(0).m_strUrc.empty());
    EXPECT_FALSE(t->TerminalTimerActive(kTimer1));
    EXPECT_EQ(Shown().find("RING inserted"), std::string::npos);

    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"ZQ##COMMENT once\"");
    EXPECT_EQ(Slot(0).m_bCounting, 0);
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntilShown("\r\nURC #1 detected\r\n")) << Shown();
    EXPECT_TRUE(Slot(0).m_strUrc.empty());
}

// The multi-row form from the command tree; a block with a misspelt row does
// not run the follow-up of the block before it.
TEST_F(UrcTerminal, MultiRowFormFromTheTree) {
    CTreeCtrlX* tree = t->m_treeCommands;
    auto* root = new CommandTreeItem();
    CTreeCtrlX::SetItemText(root, "Watch");
    tree->addTopLevelItem(root);
    auto add = [&](const char* text) {
        auto* item = new CommandTreeItem();
        CTreeCtrlX::SetItemText(item, text);
        root->addChild(item);
        return item;
    };
    QTreeWidgetItem* first = add("ZQ##WAIT_4_URC");
    add("URC:\"RING\"");
    add("Timeout:5s");
    add("OnURC:\"ZQ##COMMENT tree ring\"");
    add("OnTimeout:\"\"");
    QTreeWidgetItem* second = add("ZQ##WAIT_4_URC");
    add("URC:\"NO CARRIER\"");
    add("Timeout:5s");
    add("OnUrc:\"ZQ##COMMENT stale\"");
    root->setExpanded(true);

    ASSERT_TRUE(tree->SelectItem(first));
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(PumpUntilShown("URC \"RING\" inserted in list\r\n")) << Shown();
    ASSERT_TRUE(tree->SelectItem(second));
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(PumpUntilShown("URC \"NO CARRIER\" inserted in list\r\n")) << Shown();
    EXPECT_EQ(Slot(1).m_strOnUrc, "");
    EXPECT_EQ(Slot(1).m_strOnTimeout, "");

    fm.SendUnsolicited("\r\nRING\r\n\r\nNO CARRIER\r\n");
    ASSERT_TRUE(PumpUntilShown("URC #2 detected")) << Shown();
    ASSERT_TRUE(PumpUntilShown("tree ring\r\n")) << Shown();
    LetPassesGo();
    EXPECT_EQ(Shown().find("stale\r\n"), std::string::npos) << Shown();
}

// A pasted block: the arming directive and the command after it both run,
// the handler leaves the next line alone.
TEST_F(UrcTerminal, PastedArmingAndCommandBothRun) {
    QGuiApplication::clipboard()->setText("ZQ##WAIT_FOR_URC \"RING\"~5s~\"AT+CSQ\"~\"\"\nATI\n");
    t->m_editInput->setFocus();
    QTest::keyClick(t->m_editInput, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(PumpUntil([&] { return !fm.Commands().empty(); })) << Shown();
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"ATI"});
    EXPECT_EQ(Slot(0).m_strUrc, "RING");
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntil([&] { return fm.Commands().size() >= 2; })) << Shown();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"ATI", "AT+CSQ"}));
}

} // namespace

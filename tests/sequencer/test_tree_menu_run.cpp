// The command tree's context menu in the running program, with the fake
// module: the sequencing entries start and stop the sequencer, a change of
// file under a running loop stops it before the tree goes, and the edits
// reach the files (and the settings) that a restart reads again.
#include "tests/sequencer/SequencerFixture.h"

#include "commands/core/CommandFileFormat.h"
#include "commands/core/TreeMenuRules.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using namespace treemenu;

namespace {

const char* const kFast = "<B>Fast\r\n\t;AT [100ms]\r\n\t;AT+CSQ [100ms]\r\n";

class TreeMenuRun : public SequencerFixture {
protected:
    void Show() {
        t->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(t));
    }
    // A right click on the item's label; the menu chooses `id` (0: none).
    void Choose(QTreeWidgetItem* item, int id) {
        ASSERT_NE(item, nullptr);
        tree->scrollToItem(item);
        const QRect r = tree->visualItemRect(item);
        enabled.clear();
        bool opened = false;
        tree->m_fnTrackMenu = [&, id](QMenu& menu, const QPoint&) -> QAction* {
            opened = true;
            QAction* chosen = nullptr;
            const QList<QAction*> actions = menu.actions();
            for (int i = 0; i < actions.size(); ++i) {
                if (!actions[i]->isSeparator() && actions[i]->isEnabled()) enabled.push_back(i);
                if (actions[i]->data().toInt() == id) chosen = actions[i];
                if (QMenu* sub = actions[i]->menu())
                    for (QAction* a : sub->actions())
                        if (a->data().toInt() == id) chosen = a;
            }
            return chosen;
        };
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(r.left() + 3, r.center().y()));
        ASSERT_TRUE(opened);
    }
    std::string Custom(int n) { return TempHome::Read(home.DataDir() + cmdfile::CustomFileName(n)); }

    std::vector<int> enabled; // positions enabled in the last menu
};

} // namespace

TEST_F(TreeMenuRun, TwoItemsFromTheFirstCustomRootSendBothGroupsInOrder) {
    Open(cmdfile::DefaultCustomContent(0)); // files 1 and 2 get theirs at the load
    Show();
    Choose(Root("File 0 Test 0"), ID_TREE_SEQUENCE_2);
    ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() >= 8 && NothingRuns(); }, ms(60000)));
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT", "AT+CGMM", "AT+CGMR", "AT+COPS?", "AT",
                                                       "AT+CGMM", "AT+CGMR", "AT+COPS?"}));
}

TEST_F(TreeMenuRun, LoopThenStopFromTheMenu) {
    Open(kFast);
    Show();
    Choose(Root("Fast"), ID_TREE_LOOP);
    ASSERT_TRUE(WaitCommands(3));
    EXPECT_EQ(tree->m_bLooping, 1);
    // While looping: stop looping, find and the three change-file entries.
    Choose(Root("Fast"), ID_TREE_STOP_LOOPING);
    EXPECT_EQ(enabled, (std::vector<int>{15, 24, 34, 35, 36}));
    EXPECT_TRUE(NothingRuns());
    const size_t sent = fm.CommandCount();
    Idle(ms(800));
    EXPECT_EQ(fm.CommandCount(), sent);
}

TEST_F(TreeMenuRun, ChangeFileUnderARunningLoopStopsItFirst) {
    Open(kFast);
    Show();
    Choose(Root("Fast"), ID_TREE_LOOP);
    ASSERT_TRUE(WaitCommands(2));
    const std::string mine = home.DataDir() + "mine.txt";
    TempHome::Write(mine, "<B>Mine\r\n\t;ATI\r\n");
    tree->m_fnChooseFile = [&](const std::string&) { return mine; };
    Choose(Root("Fast"), ID_TREE_CHANGE_FILE_0); // the question is answered Yes
    EXPECT_TRUE(NothingRuns());
    const size_t sent = fm.CommandCount();
    Idle(ms(800)); // a tick on a freed item would show here (AddressSanitizer)
    EXPECT_EQ(fm.CommandCount(), sent);
    EXPECT_EQ(Root("Fast"), nullptr);
    EXPECT_NE(Root("Mine"), nullptr);
    const std::string backup = home.DataDir() + "BACKUP/ATCommands_Custom0_0.txt";
    EXPECT_EQ(TempHome::Read(backup), kFast);
    EXPECT_EQ(rec.Texts().back(), "Old file \"Custom 0\" saved as\n" + backup);
}

TEST_F(TreeMenuRun, WithoutAModuleAStartIsOfferedAndDoesNothing) {
    Open(kFast, false);
    Show();
    Choose(Root("Fast"), ID_TREE_SEND_SEQUENCE);
    EXPECT_NE(std::find(enabled.begin(), enabled.end(), PositionOf(ID_TREE_SEND_SEQUENCE)), enabled.end());
    EXPECT_TRUE(NothingRuns());
    EXPECT_EQ(rec.Count(), 0u);
}

// The directive announces that it runs the root's sequence while no module
// is connected, and it does.
TEST_F(TreeMenuRun, ModuleNotConnectedRunsTheRootItNames) {
    Open(kFast, false);
    t->SetInputLineBytes("ZQ##MODULE_NOT_CONNECTED Fast");
    t->OnEditComplete(); // Enter
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("Run Sequence  \"Fast\"") != std::string::npos; }))
        << Shown();
    EXPECT_TRUE(t->SeqTimerSet());
    EXPECT_EQ(tree->m_bSequencing, 1);
    // The walk goes through the root's commands.
    EXPECT_TRUE(
        PumpUntil([&] { return CTreeCtrlX::GetItemText(tree->GetSelectedItem()) == "AT+CSQ [100ms]"; }));
}

TEST_F(TreeMenuRun, DeleteItemOnADisabledCommandWritesItsOwnFile) {
    TempHome::Write(home.DataDir() + cmdfile::CustomFileName(2), "<B>Two\r\n\t;AT\r\n\t;<d>AT+OFF\r\n");
    Open(kFast, false);
    Show();
    ASSERT_TRUE(SelectRoot("Fast"));
    Root("Two")->setExpanded(true);
    Choose(Root("Two")->child(1), ID_TREE_DELETE_ITEM);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, "Are you sure to delete the active item?\n\n>>>   AT+OFF");
    EXPECT_EQ(rec.Requests()[0].caption, "Delete Item");
    EXPECT_EQ(Custom(2), "<B>Two\r\n\t;AT\r\n");
    EXPECT_EQ(Custom(0), kFast);
}

TEST_F(TreeMenuRun, AHiddenFileStaysHiddenAfterARestart) {
    Open(kFast, false);
    Show();
    const std::string file1 = Custom(1);
    Choose(Root("Fast"), ID_TREE_HIDE_UNHIDE_1);
    EXPECT_EQ(Root("File 1 Test 0"), nullptr);
    EXPECT_NE(Root("File 2 Test 0"), nullptr);
    ASSERT_TRUE(dlg.OnClose());

    CKestrixHalyardDlg again;
    ASSERT_TRUE(again.OnInitDialog());
    CTreeCtrlX* tree2 = again.m_pTerminalDlg->m_treeCommands;
    std::vector<std::string> roots;
    for (int i = 0; i < tree2->topLevelItemCount(); ++i)
        roots.push_back(CTreeCtrlX::GetItemText(tree2->topLevelItem(i)));
    EXPECT_EQ(roots, (std::vector<std::string>{"Fast", "File 2 Test 0"}));
    EXPECT_EQ(again.m_bHideCustomFile[1], 1);
    EXPECT_EQ(Custom(1), file1);
}

// A block whose Timeout or HowManyValues row is bare converts into a line
// that runs, not one the exchange refuses: the time-out is the default one,
// so the answer is awaited and the TRUE or FOUND line runs, not the
// time-out line.
TEST_F(TreeMenuRun, ConvertedBlocksWithBareRowsRunOnTheModule) {
    const std::string file =
        "<B>Ask\r\n"
        "\t;ZQ##IF\r\n\t;ATCommand:AT+CSQ\r\n\t;Timeout:\r\n\t;Prefix:\r\n\t;HowManyValues:\r\n"
        "\t;Condition:(TRUE)\r\n\t;OnTRUE:\"ZQ##COMMENT if ran\"\r\n"
        "\t;OnFALSE:\"ZQ##COMMENT if ran\"\r\n\t;OnERROR:\r\n"
        "\t;OnTIMEOUT:\"ZQ##COMMENT if timed out\"\r\n"
        "\t;ZQ##WAIT_4_STRING\r\n\t;ATCommand:AT+CGMR\r\n\t;Timeout:5s\r\n\t;Prefix:\r\n"
        "\t;HowManyValues:\r\n\t;Condition:(x1[0)\r\n"
        "\t;OnStringFound:\"ZQ##COMMENT string ran\"\r\n"
        "\t;OnStringNotFound:\"ZQ##COMMENT string ran\"\r\n\t;OnERROR:\r\n\t;OnTIMEOUT:\r\n";
    Open(file);
    Show();
    Root("Ask")->setExpanded(true);
    auto item = [&](const std::string& text) -> QTreeWidgetItem* {
        QTreeWidgetItem* root = Root("Ask");
        for (int i = 0; root != nullptr && i < root->childCount(); ++i)
            if (CTreeCtrlX::GetItemText(root->child(i)) == text) return root->child(i);
        return nullptr;
    };
    Choose(item("ZQ##IF"), ID_TREE_SINGLE_MULTI_ROW);
    Root("Ask")->setExpanded(true);
    Choose(item("ZQ##WAIT_4_STRING"), ID_TREE_SINGLE_MULTI_ROW);
    const std::string ifLine = "ZQ##IIF AT+CSQ~2s~\"\"~0~(TRUE)~\"ZQ##COMMENT if ran\"~\"ZQ##COMMENT if "
                               "ran\"~\"\"~\"ZQ##COMMENT if timed out\"";
    const std::string stringLine = "ZQ##WAIT_FOR_STRING AT+CGMR~5s~\"\"~0~(x1[0)~\"ZQ##COMMENT string ran\"~"
                                   "\"ZQ##COMMENT string ran\"~\"\"~\"\"";
    EXPECT_EQ(Custom(0), "<B>Ask\r\n\t;" + ifLine + "\r\n\t;" + stringLine + "\r\n");

    Root("Ask")->setExpanded(true);
    ASSERT_TRUE(tree->SelectItem(item(ifLine)));
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("if ran") != std::string::npos; })) << Shown();
    EXPECT_EQ(Shown().find("timed out"), std::string::npos) << Shown();
    ASSERT_TRUE(tree->SelectItem(item(stringLine)));
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("string ran") != std::string::npos; })) << Shown();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CSQ", "AT+CGMR"}));
    EXPECT_EQ(Shown().find("Parameter Issue"), std::string::npos) << Shown();
}

// The command tree's context menu in the widget: where a click opens it and
// what it selects, the entries as shown, the sequencing commands' guards,
// and every edit command on a real data folder, checked on disk byte for
// byte (only the file of the item acted on changes).
#include "commands/CTreeCtrlX.h"
#include "commands/CommandFiles.h"
#include "commands/ITreeHost.h"
#include "commands/core/CommandFileStore.h"
#include "platform/MessageBox.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace cmdfile;
using namespace treemenu;

namespace {

const char* const kBase = "<B>Group A\r\n;Sub\r\n;;AT+SUB\r\n;ATI\r\n<B>Group B\r\n;AT+CREG?\r\n";

struct Shown {
    QString text;
    bool enabled;
    bool separator;
};

// The terminal's part, recorded: the sequencer calls and the hide flags; a
// reload reads the files again as the terminal does.
struct RecordingHost : ITreeHost {
    CTreeCtrlX* tree = nullptr;
    CommandFilesState* state = nullptr;
    bool connected = true;
    int hide[3] = {0, 0, 0};
    std::vector<std::string> calls;
    bool IsConnected() const override { return connected; }
    void StartSequencing(int n) override { calls.push_back("sequence " + std::to_string(n)); }
    void StartLooping(int n) override { calls.push_back("loop " + std::to_string(n)); }
    void StopSequencing() override { calls.push_back("stop sequencing"); }
    void StopLooping() override { calls.push_back("stop looping"); }
    int HideFlag(int n) const override { return hide[n]; }
    void SetHideFlag(int n, int h) override { hide[n] = h; }
    void ReloadCommandTree() override {
        calls.push_back("reload");
        for (int n = 0; n < 3; ++n)
            state->m_bHideCustomFile[n] = hide[n];
        RebuildCommandTree(*tree, *state);
    }
    void DeleteTreeItem(bool active) override {
        calls.push_back(active ? "delete active" : "delete selected");
    }
};

class TreeMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path.empty());
        dataHome.emplace("XDG_DATA_HOME", tmp.path.substr(0, tmp.path.size() - 1));
        folder = tmp.path + "data/";
        TempDir::WriteFile(folder + kBaseFileName, kBase);
        state.m_strDataFolder = folder;
        state.warn = [this](const std::string& m) { warnings.push_back(m); };
        host.tree = &tree;
        host.state = &state;
        tree.SetFilesState(&state);
        tree.SetHost(&host);
        tree.resize(600, 800);
        tree.m_fnTrackMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            shown.clear();
            for (QAction* a : menu.actions())
                shown.push_back({a->text(), a->isEnabled(), a->isSeparator()});
            menuOpened = true;
            if (choose == 0) return nullptr;
            for (QAction* a : menu.actions()) {
                if (a->data().toInt() == choose) return a;
                if (a->menu() != nullptr)
                    for (QAction* s : a->menu()->actions())
                        if (s->data().toInt() == choose) return s;
            }
            return nullptr;
        };
    }
    void Load(const std::string& f0 = "", const std::string& f1 = "", const std::string& f2 = "") {
        const std::string files[3] = {f0, f1, f2};
        for (int n = 0; n < 3; ++n)
            if (!files[n].empty()) TempDir::WriteFile(folder + CustomFileName(n), files[n]);
        tree.FreeAllItemData();
        tree.clear();
        ASSERT_TRUE(LoadCommandTree(tree, state));
        tree.show();
        tree.expandAll(); // every row can be clicked
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    std::string File(int n) { return TempDir::Read(folder + CustomFileName(n)); }
    QTreeWidgetItem* Find(const std::string& text) {
        for (QTreeWidgetItem* i : tree.ItemsInOrder())
            if (CTreeCtrlX::GetItemText(i) == text) return i;
        return nullptr;
    }
    std::vector<std::string> Tops() {
        std::vector<std::string> v;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            v.push_back(CTreeCtrlX::GetItemText(tree.topLevelItem(i)));
        return v;
    }
    QPoint OnLabel(QTreeWidgetItem* item) {
        tree.scrollToItem(item);
        const QRect r = tree.visualItemRect(item);
        return QPoint(r.left() + 3, r.center().y());
    }
    QPoint BesideLabel(QTreeWidgetItem* item) {
        tree.scrollToItem(item);
        const QRect r = tree.visualItemRect(item);
        return QPoint(r.left() + 450, r.center().y()); // well right of any label here
    }
    // A right click at `at`; the menu chooses `id` (0: closes without a choice).
    void RightClick(QPoint at, int id = 0) {
        choose = id;
        menuOpened = false;
        QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, at);
    }
    void Choose(QTreeWidgetItem* item, int id, bool onLabel = true) {
        ASSERT_NE(item, nullptr);
        RightClick(onLabel ? OnLabel(item) : BesideLabel(item), id);
        ASSERT_TRUE(menuOpened);
    }
    // Positions whose entry is enabled.
    std::vector<int> EnabledPositions() {
        std::vector<int> v;
        for (size_t i = 0; i < shown.size(); ++i)
            if (!shown[i].separator && shown[i].enabled) v.push_back(int(i));
        return v;
    }

    TempDir tmp;
    std::optional<ScopedEnv> dataHome;
    std::string folder;
    CommandFilesState state;
    CTreeCtrlX tree;
    RecordingHost host;
    msg::Recorder boxes;
    std::vector<std::string> warnings;
    std::vector<Shown> shown;
    bool menuOpened = false;
    int choose = 0;
};

const std::string kThreeRoots =
    "<B>R1\r\n\t;<b>AT\r\n\t;AT+CGMM\r\n\t;ATI\r\n<B>R2\r\n\t;AT+R2\r\n<B>R3\r\n\t;AT+R3\r\n";

} // namespace

TEST_F(TreeMenu, RightClickOnTheFirstCustomRoot) {
    Load();
    QTreeWidgetItem* root = tree.topLevelItem(0);
    Choose(root, 0);
    EXPECT_EQ(tree.m_hContextItem, root);
    EXPECT_EQ(tree.GetSelectedItem(), root); // a click on the label selects
    ASSERT_EQ(shown.size(), size_t(kPositions));
    EXPECT_EQ(shown[20].text, "delete root \"File 0 Test 0\"");
    EXPECT_TRUE(shown[20].enabled);
    EXPECT_EQ(shown[24].text, "find");
    EXPECT_EQ(shown[9].text, "start sequencing \"File 0 Test 0\"");
    EXPECT_EQ(shown[10].text, "start sequencing n items");
    for (int sep : {2, 5, 7, 8, 12, 16, 17, 19, 22, 23, 25, 26, 28, 29, 33, 37})
        EXPECT_TRUE(shown[size_t(sep)].separator) << sep;
    // Files 0, 1, 2 follow each other: "2 items" and "3 items" of both submenus.
    tree.m_fnTrackMenu = [](QMenu& menu, const QPoint&) -> QAction* {
        for (int pos : {kSequenceSubmenu, kLoopSubmenu}) {
            QMenu* sub = menu.actions()[pos]->menu();
            EXPECT_TRUE(menu.actions()[pos]->isEnabled());
            std::string row;
            for (QAction* a : sub->actions())
                row += a->isEnabled() ? '1' : '0';
            EXPECT_EQ(row, "1100");
            EXPECT_EQ(sub->actions()[0]->text(), "2 items");
        }
        return nullptr;
    };
    RightClick(OnLabel(root));
}

TEST_F(TreeMenu, OnlyAClickOnTheLabelSelects) {
    Load();
    QTreeWidgetItem* first = tree.topLevelItem(0);
    QTreeWidgetItem* second = tree.topLevelItem(1);
    ASSERT_TRUE(tree.SelectItem(first));
    Choose(second, 0, false);
    EXPECT_EQ(tree.m_hContextItem, second);
    EXPECT_EQ(tree.GetSelectedItem(), first);
    EXPECT_EQ(shown[20].text, "delete root \"File 1 Test 0\""); // named after the item under the pointer

    // Left of the label (the indentation of a command) does not select either.
    QTreeWidgetItem* command = second->child(1);
    const QRect r = tree.visualItemRect(command);
    RightClick(QPoint(r.left() - 5, r.center().y()));
    EXPECT_TRUE(menuOpened);
    EXPECT_EQ(tree.m_hContextItem, command);
    EXPECT_EQ(tree.GetSelectedItem(), first);

    // Below the last item: no menu, the context item stays.
    RightClick(QPoint(20, tree.viewport()->height() - 3));
    EXPECT_FALSE(menuOpened);
    EXPECT_EQ(tree.m_hContextItem, command);

    // A disabled item is named but never selected.
    Load("<B>R1\r\n\t;AT\r\n\t;<d>AT+OFF\r\n");
    ASSERT_TRUE(tree.SelectItem(Find("AT")));
    Choose(Find("AT+OFF"), 0);
    EXPECT_EQ(tree.m_hContextItem, Find("AT+OFF"));
    EXPECT_EQ(tree.GetSelectedItem(), Find("AT"));
    EXPECT_EQ(shown[0].text, "enable \"AT+OFF\"");
    EXPECT_TRUE(shown[0].enabled);
}

TEST_F(TreeMenu, TheKeyboardRequestConcernsTheItemUnderThePointer) {
    Load();
    QTreeWidgetItem* selected = tree.topLevelItem(0);
    QTreeWidgetItem* under = tree.topLevelItem(2);
    ASSERT_TRUE(tree.SelectItem(selected));
    QPoint pointer = tree.viewport()->mapToGlobal(OnLabel(under));
    tree.m_fnPointerPos = [&] { return pointer; };
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    QApplication::sendEvent(&tree, &key);
    EXPECT_TRUE(menuOpened);
    EXPECT_EQ(tree.m_hContextItem, under);
    EXPECT_EQ(tree.GetSelectedItem(), under);
    EXPECT_EQ(shown[20].text, "delete root \"File 2 Test 0\"");

    menuOpened = false;
    pointer = tree.viewport()->mapToGlobal(QPoint(20, tree.viewport()->height() - 3));
    QApplication::sendEvent(&tree, &key);
    EXPECT_FALSE(menuOpened);
    EXPECT_EQ(tree.m_hContextItem, under);
}

TEST_F(TreeMenu, BaseRootAndRunningStatesAsShown) {
    Load();
    QTreeWidgetItem* group = Find("Group A");
    Choose(group, 0);
    EXPECT_EQ(shown[9].text, "start sequencing");
    EXPECT_EQ(shown[13].text, "loop on sequence");
    for (int pos : {9, 10, 13, 14})
        EXPECT_FALSE(shown[size_t(pos)].enabled) << pos;
    Choose(Find("Sub"), 0);
    EXPECT_EQ(shown[9].text, "start sequencing \"Sub\"");
    EXPECT_TRUE(shown[9].enabled);
    EXPECT_FALSE(shown[10].enabled);

    const struct {
        bool sequencing, looping;
        std::vector<int> enabled;
    } states[] = {
        {true, true, {15, 24, 34, 35, 36}},
        {true, false, {11, 24, 34, 35, 36}},
    };
    for (const auto& s : states) {
        tree.m_bSequencing = s.sequencing;
        tree.m_bLooping = s.looping;
        Choose(tree.topLevelItem(0), 0);
        EXPECT_EQ(EnabledPositions(), s.enabled);
    }
}

TEST_F(TreeMenu, SequencingCommandsAndTheirGuards) {
    Load();
    ASSERT_TRUE(tree.SelectItem(tree.topLevelItem(0)));
    const struct {
        bool connected, sequencing, looping;
        int id;
        const char* call; // "" for none
    } cases[] = {
        {true, false, false, ID_TREE_SEND_SEQUENCE, "sequence 1"},
        {true, false, false, ID_TREE_SEQUENCE_3, "sequence 3"},
        {true, false, false, ID_TREE_LOOP, "loop 1"},
        {true, false, false, ID_TREE_LOOP_5, "loop 5"},
        {false, false, false, ID_TREE_SEND_SEQUENCE, ""}, // not connected: nothing, silently
        {false, false, false, ID_TREE_LOOP_2, ""},
        {true, true, false, ID_TREE_SEQUENCE_2, ""},   // a sequence runs
        {true, true, false, ID_TREE_LOOP_2, "loop 2"}, // a loop replaces it
        {true, true, true, ID_TREE_LOOP, ""},
        {true, true, true, ID_TREE_SEND_SEQUENCE, ""},
        {true, false, false, ID_TREE_STOP_SEQUENCING, ""},
        {true, true, false, ID_TREE_STOP_SEQUENCING, "stop sequencing"},
        {true, false, false, ID_TREE_STOP_LOOPING, ""},
        {true, true, true, ID_TREE_STOP_LOOPING, "stop looping"},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.connected = c.connected;
        tree.m_bSequencing = c.sequencing;
        tree.m_bLooping = c.looping;
        tree.OnTreeCommand(c.id); // the guards are read again when the command runs
        EXPECT_EQ(host.calls, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << c.id;
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TreeMenu, AddRootWritesOnlyItsFile) {
    Load();
    const std::string f0 = File(0), f2 = File(2);
    Choose(Find("File 1 Test 0"), ID_TREE_ADD_ROOT);
    EXPECT_EQ(File(1), DefaultCustomContent(1) + "<B>new item 11\r\n");
    EXPECT_EQ(File(0), f0);
    EXPECT_EQ(File(2), f2);
    EXPECT_EQ(Tops(), (std::vector<std::string>{"File 0 Test 0", "File 1 Test 0", "new item 11",
                                                "File 2 Test 0", "Group A", "Group B"}));

    // A full file refuses, with the file's number.
    std::string full;
    for (int i = 0; i < 16; ++i)
        full += "<B>R" + std::to_string(i) + "\r\n";
    Load("", full);
    Choose(Find("R3"), ID_TREE_ADD_ROOT);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"There are already 16 root items in file 1"});
    EXPECT_EQ(File(1), full);
}

TEST_F(TreeMenu, DisableThenEnableMarksTheFileOfTheItemActedOn) {
    Load();
    QTreeWidgetItem* cgmm = Find("File 0 Test 0")->child(1);
    Choose(cgmm, ID_TREE_DISABLE);
    EXPECT_EQ(File(0),
              "<B>File 0 Test 0\r\n\t;<b>AT\r\n\t;<d><b>AT+CGMM\r\n\t;<b>AT+CGMR\r\n\t;<b>AT+COPS?\r\n");
    EXPECT_EQ(tree.GetItemColor(cgmm), 0xC0C0C0u);
    Choose(cgmm, ID_TREE_ENABLE);
    EXPECT_EQ(File(0), DefaultCustomContent(0));
    EXPECT_EQ(tree.GetItemColor(cgmm), 0x000000u);

    // The selection in file 0, a command of file 2 disabled: file 2 is written.
    ASSERT_TRUE(tree.SelectItem(Find("File 0 Test 0")));
    const std::string f0 = File(0);
    Choose(Find("File 2 Test 0")->child(3), ID_TREE_DISABLE, false);
    EXPECT_EQ(tree.GetSelectedItem(), Find("File 0 Test 0"));
    EXPECT_EQ(File(2),
              "<B>File 2 Test 0\r\n\t;<b>AT\r\n\t;<b>AT+CGMM\r\n\t;<b>AT+CGMR\r\n\t;<d><b>AT+COPS?\r\n");
    EXPECT_EQ(File(0), f0);
    // A disabled root is written with its mark.
    Choose(Find("File 1 Test 0"), ID_TREE_DISABLE);
    EXPECT_EQ(File(1).substr(0, 20), "<B><D>File 1 Test 0\r");
}

TEST_F(TreeMenu, DeleteRootDeletesTheRootItNames) {
    Load(kThreeRoots);
    const std::string f1 = File(1);
    // The first root selected, the menu opened beside the second's label.
    ASSERT_TRUE(tree.SelectItem(Find("R1")));
    boxes.QueueAnswer(msg::IDNO);
    Choose(Find("R2"), ID_TREE_DELETE_ROOT, false);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Are you sure to delete the active ROOT item?\n\n>>>   R2");
    EXPECT_EQ(File(0), kThreeRoots); // No changes nothing

    boxes.Clear();
    Choose(Find("R2"), ID_TREE_DELETE_ROOT, false);
    EXPECT_EQ(File(0), "<B>R1\r\n\t;<b>AT\r\n\t;AT+CGMM\r\n\t;ATI\r\n<B>R3\r\n\t;AT+R3\r\n");
    EXPECT_EQ(File(1), f1);
    EXPECT_NE(Find("R1"), nullptr);
    EXPECT_EQ(Find("R2"), nullptr);

    // On a selected root the question says so.
    boxes.Clear();
    boxes.QueueAnswer(msg::IDNO);
    Choose(Find("R3"), ID_TREE_DELETE_ROOT);
    EXPECT_EQ(boxes.Texts()[0], "Are you sure to delete the selected ROOT item?\n\n>>>   R3");

    // The last root of a file stays.
    boxes.Clear();
    Choose(Find("File 1 Test 0"), ID_TREE_DELETE_ROOT);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"It is not possible to delete all the roots in file "
                                                      "\"Custom 1\""});
    EXPECT_EQ(File(1), f1);
}

TEST_F(TreeMenu, MovesKeepTheRootOpen) {
    Load(kThreeRoots);
    Choose(Find("R2"), ID_TREE_MOVE_ROOT_UP);
    EXPECT_EQ(File(0),
              "<B>R2\r\n\t;AT+R2\r\n<B>R1\r\n\t;<b>AT\r\n\t;AT+CGMM\r\n\t;ATI\r\n<B>R3\r\n\t;AT+R3\r\n");
    EXPECT_EQ(Tops()[0], "R2");
    EXPECT_TRUE(Find("R1")->isExpanded()); // what was open is open again

    tree.collapseAll();
    Find("R1")->setExpanded(true);
    Choose(Find("AT"), ID_TREE_MOVE_ROOT_DOWN);
    EXPECT_EQ(File(0),
              "<B>R2\r\n\t;AT+R2\r\n<B>R1\r\n\t;AT+CGMM\r\n\t;<b>AT\r\n\t;ATI\r\n<B>R3\r\n\t;AT+R3\r\n");
    EXPECT_TRUE(Find("R1")->isExpanded());
    EXPECT_FALSE(Find("R2")->isExpanded());
    Choose(Find("ATI"), ID_TREE_MOVE_ROOT_UP);
    EXPECT_EQ(File(0),
              "<B>R2\r\n\t;AT+R2\r\n<B>R1\r\n\t;AT+CGMM\r\n\t;ATI\r\n\t;<b>AT\r\n<B>R3\r\n\t;AT+R3\r\n");

    // The first root of file 1 does not move into file 0.
    const std::string f0 = File(0), f1 = File(1);
    tree.m_hContextItem = Find("File 1 Test 0");
    tree.OnMoveRootUp();
    EXPECT_EQ(File(0), f0);
    EXPECT_EQ(File(1), f1);
}

// A file written by hand, as an editor leaves it: blank lines, marks in
// another order and case, a lone CR inside a line, LF-only line ends, no line
// end at the end. Each edit rewrites the lines of what it changed, and no
// other: the rest of the file stays byte for byte.
TEST_F(TreeMenu, AnEditRewritesOnlyTheLinesItChanged) {
    const std::string file = "<b>Mine\r\n"
                             "\r\n"
                             "\t;<b><d>AT+CGMM\r\n"
                             "\t;AT\rI\r\n"
                             "\t;<B>AT+CSQ\n"
                             "\n"
                             "<D><b>Other\r\n"
                             "\t;AT+COPS?\r\n"
                             "\t;AT+CREG?";
    Load(file);
    ASSERT_NE(Find("ATI"), nullptr);
    ASSERT_NE(Find("AT+CREG?"), nullptr);

    Choose(Find("AT+CSQ"), ID_TREE_DISABLE);
    EXPECT_EQ(File(0), "<b>Mine\r\n\r\n\t;<b><d>AT+CGMM\r\n\t;AT\rI\r\n\t;<d><b>AT+CSQ\n\n<D><b>Other\r\n"
                       "\t;AT+COPS?\r\n\t;AT+CREG?");
    Choose(Find("AT+CSQ"), ID_TREE_ENABLE);
    EXPECT_EQ(File(0), file);

    // Moves carry the lines as they are, blank lines in front included.
    Choose(Find("AT+COPS?"), ID_TREE_MOVE_ROOT_DOWN);
    EXPECT_EQ(File(0), "<b>Mine\r\n\r\n\t;<b><d>AT+CGMM\r\n\t;AT\rI\r\n\t;<B>AT+CSQ\n\n<D><b>Other\r\n"
                       "\t;AT+CREG?\r\n\t;AT+COPS?\r\n");
    Choose(Find("Other"), ID_TREE_MOVE_ROOT_UP);
    EXPECT_EQ(File(0), "\n<D><b>Other\r\n\t;AT+CREG?\r\n\t;AT+COPS?\r\n<b>Mine\r\n\r\n\t;<b><d>AT+CGMM\r\n"
                       "\t;AT\rI\r\n\t;<B>AT+CSQ\n");

    // A new root and a renamed one are written in the written shape.
    Choose(Find("Mine"), ID_TREE_ADD_ROOT);
    EXPECT_EQ(File(0), "\n<D><b>Other\r\n\t;AT+CREG?\r\n\t;AT+COPS?\r\n<b>Mine\r\n\r\n\t;<b><d>AT+CGMM\r\n"
                       "\t;AT\rI\r\n\t;<B>AT+CSQ\n<B>new item 02\r\n");
    EXPECT_TRUE(CommitLabelEdit(tree, state, Find("Mine"), "Yours"));
    EXPECT_EQ(File(0), "\n<D><b>Other\r\n\t;AT+CREG?\r\n\t;AT+COPS?\r\n<B>Yours\r\n\r\n\t;<b><d>AT+CGMM\r\n"
                       "\t;AT\rI\r\n\t;<B>AT+CSQ\n<B>new item 02\r\n");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TreeMenu, HideAndUnhideLeaveTheFileAlone) {
    Load();
    const std::string f1 = File(1);
    Choose(Find("File 0 Test 0"), ID_TREE_HIDE_UNHIDE_1);
    EXPECT_EQ(host.hide[1], 1);
    EXPECT_EQ(Find("File 1 Test 0"), nullptr);
    Choose(Find("File 0 Test 0"), 0);
    EXPECT_EQ(shown[31].text, "unhide file \"Custom 1\"");
    Choose(Find("File 0 Test 0"), ID_TREE_HIDE_UNHIDE_1);
    EXPECT_EQ(host.hide[1], 0);
    EXPECT_NE(Find("File 1 Test 0"), nullptr);
    EXPECT_EQ(File(1), f1);
}

TEST_F(TreeMenu, ChangeFileKeepsABackupAndSaysWhere) {
    Load();
    const std::string old0 = File(0);
    const std::string other = tmp.Write("mine.txt", "<B>Mine\r\n\t;AT+MINE\r\n");
    std::string askedIn;
    tree.m_fnChooseFile = [&](const std::string& f) {
        askedIn = f;
        return other;
    };
    boxes.QueueAnswer(msg::IDNO);
    Choose(Find("AT+CGMM"), ID_TREE_CHANGE_FILE_0);
    EXPECT_EQ(boxes.Requests()[0].text, "Are you sure to change the file \"Custom 0\"?");
    EXPECT_EQ(boxes.Requests()[0].caption, "Change Custom File 0");
    EXPECT_TRUE(askedIn.empty());
    EXPECT_EQ(File(0), old0);

    boxes.Clear();
    Choose(Find("AT+CGMM"), ID_TREE_CHANGE_FILE_0);
    EXPECT_EQ(askedIn, folder);
    const std::string backup = folder + "BACKUP/ATCommands_Custom0_0.txt";
    EXPECT_EQ(TempDir::Read(backup), old0);
    EXPECT_EQ(File(0), "<B>Mine\r\n\t;AT+MINE\r\n");
    EXPECT_EQ(boxes.Texts().back(), "Old file \"Custom 0\" saved as\n" + backup);
    EXPECT_EQ(Tops()[0], "Mine");

    // Cancel in the file box: nothing.
    boxes.Clear();
    tree.m_fnChooseFile = [](const std::string&) { return std::string(); };
    Choose(Find("Mine"), ID_TREE_CHANGE_FILE_0);
    EXPECT_EQ(boxes.Count(), 1u); // the question only
    EXPECT_FALSE(FileExists(folder + "BACKUP/ATCommands_Custom0_1.txt"));
}

TEST_F(TreeMenu, SingleAndMultiRowThroughTheMenu) {
    const std::string single =
        "<B>R1\r\n\t;AT\r\n\t;<b>ZQ##WAIT_FOR_OK AT~5s~\"AT+CSQ\"~\"AT\"\r\n\t;ATI\r\n";
    const std::string multi = "<B>R1\r\n\t;AT\r\n\t;<b>ZQ##WAIT_4_OK\r\n\t;ATCommand:AT\r\n\t;Timeout:5s\r\n"
                              "\t;OnOK:\"AT+CSQ\"\r\n\t;OnTimeout:\"AT\"\r\n\t;ATI\r\n";
    Load(single);
    const std::string f1 = File(1);
    Choose(Find("ZQ##WAIT_FOR_OK AT~5s~\"AT+CSQ\"~\"AT\""), ID_TREE_SINGLE_MULTI_ROW);
    EXPECT_EQ(File(0), multi);
    EXPECT_TRUE(Find("R1")->isExpanded());
    ASSERT_NE(Find("OnOK:\"AT+CSQ\""), nullptr);
    Choose(Find("ZQ##WAIT_4_OK"), ID_TREE_SINGLE_MULTI_ROW);
    EXPECT_EQ(File(0), single);
    EXPECT_EQ(File(1), f1);
    EXPECT_EQ(boxes.Count(), 0u); // a conversion is not announced

    // A block with a row missing: the box, and the file byte for byte.
    const std::string broken =
        "<B>R1\r\n\t;ZQ##WAIT_4_OK\r\n\t;ATCommand:AT\r\n\t;OnOK:\"x\"\r\n\t;OnTimeout:\"y\"\r\n"
        "\t;AT+CSQ\r\n";
    Load(broken);
    Choose(Find("ZQ##WAIT_4_OK"), ID_TREE_SINGLE_MULTI_ROW);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].flags & msg::MB_ICONMASK, msg::MB_ICONERROR);
    EXPECT_NE(boxes.Texts()[0].find("Timeout:"), std::string::npos);
    EXPECT_EQ(File(0), broken);
    EXPECT_NE(Find("AT+CSQ"), nullptr);

    // A root that reads like a directive is no command: refused the same way.
    boxes.Clear();
    Load("<B>ZQ##WAIT_4_OK\r\n\t;ATCommand:AT\r\n<B>Next\r\n\t;AT\r\n");
    Choose(Find("ZQ##WAIT_4_OK"), ID_TREE_SINGLE_MULTI_ROW);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(File(0), "<B>ZQ##WAIT_4_OK\r\n\t;ATCommand:AT\r\n<B>Next\r\n\t;AT\r\n");
}

TEST_F(TreeMenu, EditLabelAndDeleteItemActOnTheItemTheMenuNamed) {
    Load(kThreeRoots);
    ASSERT_TRUE(tree.SelectItem(Find("AT")));
    Choose(Find("AT+R2"), ID_TREE_EDIT_ROOT_LABEL, false);
    QWidget* editor = tree.itemWidget(Find("AT+R2"), 0); // the editor sits on the item named
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(File(0), kThreeRoots);

    // Beside the label of an unselected command, or on a disabled one: the
    // context item is deleted ("active"); on the selected one: "selected".
    ASSERT_TRUE(tree.SelectItem(Find("AT")));
    host.calls.clear();
    Choose(Find("AT+R3"), ID_TREE_DELETE_ITEM, false);
    Choose(Find("AT+CGMM"), ID_TREE_DELETE_ITEM);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"delete active", "delete selected"}));
}

// Texts that look like edit marks are texts: an edit elsewhere in the file
// writes them back as they were.
TEST_F(TreeMenu, TextsThatLookLikeEditMarksAreKept) {
    const std::string file = "<B>%&deleted%&Keep\r\n\t;%&move_leaf_down%&AT\r\n\t;ATI\r\n"
                             "<B>%&move_root_down%&Two\r\n\t;AT+CSQ\r\n";
    Load(file);
    Choose(Find("ATI"), ID_TREE_DISABLE);
    EXPECT_EQ(File(0), "<B>%&deleted%&Keep\r\n\t;%&move_leaf_down%&AT\r\n\t;<d>ATI\r\n"
                       "<B>%&move_root_down%&Two\r\n\t;AT+CSQ\r\n");
    Choose(Find("ATI"), ID_TREE_ENABLE);
    EXPECT_EQ(File(0), file);
    Choose(Find("File 1 Test 0"), ID_TREE_ADD_ROOT);
    EXPECT_EQ(File(0), file);
    EXPECT_EQ(Tops()[0], "%&deleted%&Keep");
}

// A custom file the engineer made read-only is never replaced by an edit:
// the save says access was denied and names the file, the file keeps its
// bytes and its mode, and the tree shows the file as it is again.
TEST_F(TreeMenu, EditOfAReadOnlyFileChangesNothingAndSaysWhy) {
    Load(kThreeRoots);
    const std::string path = folder + CustomFileName(0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    Choose(Find("AT+CGMM"), ID_TREE_DISABLE);
    EXPECT_EQ(File(0), kThreeRoots);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // One box, which says it all: no second one of no use after it.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("access denied"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Permission denied"), std::string::npos) << warnings[0];
    // The tree holds the file as it is: the command is not shown disabled.
    ASSERT_NE(Find("AT+CGMM"), nullptr);
    EXPECT_FALSE(tree.IsItemDisabled(Find("AT+CGMM")));

    // Every edit alike: a move, a deleted root, a new root, a new label.
    warnings.clear();
    Choose(Find("R2"), ID_TREE_MOVE_ROOT_DOWN);
    boxes.QueueAnswer(msg::IDYES);
    Choose(Find("R3"), ID_TREE_DELETE_ROOT);
    Choose(Find("R1"), ID_TREE_ADD_ROOT);
    EXPECT_EQ(File(0), kThreeRoots);
    EXPECT_EQ(Tops()[0], "R1");
    EXPECT_EQ(Tops()[1], "R2");
    EXPECT_EQ(Tops()[2], "R3");
    EXPECT_EQ(warnings.size(), 3u); // one box each

    // The label editor's own commit: the item it edits is gone with the
    // rebuild, and nothing uses it afterwards.
    warnings.clear();
    Choose(Find("R2"), ID_TREE_EDIT_ROOT_LABEL);
    auto* editor = qobject_cast<QLineEdit*>(tree.itemWidget(Find("R2"), 0));
    ASSERT_NE(editor, nullptr);
    editor->setText("Renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(File(0), kThreeRoots);
    EXPECT_NE(Find("R2"), nullptr);
    EXPECT_EQ(Find("Renamed"), nullptr);
    EXPECT_EQ(warnings.size(), 1u);

    // Writable again: the edits go through.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    Choose(Find("AT+CGMM"), ID_TREE_DISABLE);
    EXPECT_NE(File(0).find("\t;<d>AT+CGMM\r\n"), std::string::npos) << File(0);
}

// A save that fails part way (the disk is full): the tree goes back to what
// the file holds, so a later save of that file, for another edit, does not
// write the edit that failed.
TEST_F(TreeMenu, AFailedSaveLeavesNoEditForTheNextSave) {
    Load(kThreeRoots);
    {
        ScopedFileSizeLimit full(kThreeRoots.size()); // room for the file as it is, not one byte more
        ASSERT_TRUE(full.ok);
        Choose(Find("AT+CGMM"), ID_TREE_DISABLE);
    }
    EXPECT_EQ(File(0), kThreeRoots);
    ASSERT_EQ(warnings.size(), 1u); // one box for a full disk
    EXPECT_NE(warnings[0].find("The change was not saved"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("File too large"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("the tree shows them again"), std::string::npos) << warnings[0];
    EXPECT_FALSE(tree.IsItemDisabled(Find("AT+CGMM")));

    // The next, unrelated save writes its own edit only.
    Choose(Find("AT+R3"), ID_TREE_DISABLE);
    EXPECT_EQ(File(0),
              "<B>R1\r\n\t;<b>AT\r\n\t;AT+CGMM\r\n\t;ATI\r\n<B>R2\r\n\t;AT+R2\r\n<B>R3\r\n\t;<d>AT+R3\r\n");
}

// The command tree on a real data folder: loading, colours and fonts, hidden
// files, "Custom Only", find, Enter, label edits and saving back.
#include "commands/CTreeCtrlX.h"
#include "commands/CommandFiles.h"
#include "commands/ICommandSink.h"
#include "commands/TreeFindDialog.h"
#include "commands/core/CommandFileStore.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace cmdfile;

namespace {

// Depth comes from the leading semicolons: none is a root, ";" a command below it, ";;" an entry
// below that command. So there are three roots, and "AT+CSQ" has two children of its own. The
// custom files written further down use a tab and one semicolon for their commands instead.
const char* const kTreeBase = "<B>Group A\r\n"
                              ";<b>AT+CSQ\r\n"
                              ";;<i>sub italic\r\n"
                              ";;<d>sub disabled\r\n"
                              ";<i>ATI\r\n"
                              "<D>Disabled group\r\n"
                              ";AT+CREG?\r\n"
                              "Plain group\r\n"
                              ";<d>AT+CFUN=0\r\n";

// Takes the place of the terminal and keeps the texts in call order, so the Enter test can compare
// the exact strings sent and also see that a key press sent nothing.
struct RecordingSink : ICommandSink {
    std::vector<std::string> put, executed;
    void PutCommandText(const std::string& t) override { put.push_back(t); }
    void ExecuteCommandText(const std::string& t) override { executed.push_back(t); }
};

// Each test gets its own temporary folder, state, tree and sink. A test usually writes files into
// the folder, sets flags on the state, loads the tree, acts on it, saves and compares the bytes on
// disk. The members are destroyed in reverse order, so the state, whose address the tree was
// given, outlives the tree, and the temporary folder goes last.
class CommandTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: the next line takes size() - 1 of this path, which would wrap around on
        // an empty string.
        ASSERT_FALSE(tmp.path.empty());
        // The path ends in a slash, which is cut off for the environment variable but kept for the
        // folder names put together below.
        dataHome.emplace("XDG_DATA_HOME", tmp.path.substr(0, tmp.path.size() - 1));
        folder = tmp.path + "data/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // A folder set here takes the place of the one derived from XDG_DATA_HOME; the test that
        // wants the derived one clears this field again.
        state.m_strDataFolder = folder;
        // Warnings are collected instead of shown, so the tests can count them and search their
        // text. A count of exactly one also proves that no second message was raised.
        state.warn = [this](const std::string& m) { warnings.push_back(m); };
        tree.SetFilesState(&state);
        tree.SetCommandSink(&sink);
    }

    // A failed ASSERT leaves just this helper, not the calling test, which then runs on with the
    // file missing.
    void WriteFile(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFileAtomic(folder + name, bytes, nullptr));
    }
    // Uses EXPECT because ASSERT needs a function that returns void. If the read fails, the test
    // is marked as failed and the comparison goes on with whatever was read.
    std::string ReadFile(const std::string& name) {
        std::string s;
        EXPECT_TRUE(ReadWholeFile(folder + name, s, nullptr)) << name;
        return s;
    }
    // Qt returns null for an index out of range, so tests check the number of top-level items
    // before they rely on one.
    QTreeWidgetItem* Top(int i) { return tree.topLevelItem(i); }
    // Returns the first match in tree order, or null. A text that occurs in several files gives
    // the earliest one, so the tests search for texts that are unique.
    QTreeWidgetItem* FindText(const std::string& text) {
        for (QTreeWidgetItem* i : tree.ItemsInOrder())
            if (CTreeCtrlX::GetItemText(i) == text) return i;
        return nullptr;
    }
    static QColor Fg(QTreeWidgetItem* i) { return i->foreground(0).color(); }

    TempDir tmp;
    std::optional<ScopedEnv> dataHome;
    std::string folder;
    CommandFilesState state;
    CTreeCtrlX tree;
    RecordingSink sink;
    std::vector<std::string> warnings;
};

} // namespace

// The value reads 0xBBGGRR, the reverse of the usual web order. 0xC00080 has blue 0xC0 = 192,
// green 0 and red 0x80 = 128, which gives QColor(128, 0, 192). Swapped channels would turn
// 0x0000FF from red into blue.
TEST(CommandTreeColours, ColorRefIsBlueGreenRed) {
    EXPECT_EQ(CTreeCtrlX::ColorFromColorRef(0x800000), QColor(0, 0, 128));
    EXPECT_EQ(CTreeCtrlX::ColorFromColorRef(0xC00080), QColor(128, 0, 192));
    EXPECT_EQ(CTreeCtrlX::ColorFromColorRef(0xC04000), QColor(0, 64, 192));
    EXPECT_EQ(CTreeCtrlX::ColorFromColorRef(0x0000FF), QColor(255, 0, 0));
}

TEST_F(CommandTree, FreshFolderShowsDefaultsThenBase) {
    WriteFile(kBaseFileName, kTreeBase);
    ASSERT_TRUE(LoadCommandTree(tree, state));
    EXPECT_TRUE(warnings.empty());
    // The folder held just the base file, so the load itself must have created the three custom
    // files with their default content.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(ReadFile(CustomFileName(n)), DefaultCustomContent(n));

    // Three default files with one root each, followed by the three base roots. The custom roots
    // come first, so Top(n) is the root of file n and the base starts at Top(3).
    ASSERT_EQ(tree.topLevelItemCount(), 6);
    const QColor fileColour[3] = {QColor(0, 0, 128), QColor(128, 0, 192), QColor(0, 64, 192)};
    for (int n = 0; n < 3; ++n) {
        QTreeWidgetItem* root = Top(n);
        EXPECT_EQ(CTreeCtrlX::GetItemText(root), "File " + std::to_string(n) + " Test 0");
        EXPECT_EQ(Fg(root), fileColour[n]);
        // Bold is checked twice: as the tree's own item state and as the font Qt really draws
        // with. The two are set by different means and could drift apart.
        EXPECT_TRUE(tree.GetItemBold(root));
        EXPECT_TRUE(root->font(0).bold());
        // Groups start closed after a load.
        EXPECT_FALSE(root->isExpanded());
        ASSERT_EQ(root->childCount(), 4);
        EXPECT_EQ(CTreeCtrlX::GetItemText(root->child(3)), "AT+COPS?");
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(Fg(root->child(c)), fileColour[n]);
            EXPECT_TRUE(tree.GetItemBold(root->child(c)));
            EXPECT_TRUE(tree.GetItemFont(root->child(c)));
        }
        CommandItemData* d = CTreeCtrlX::GetItemData(root);
        ASSERT_NE(d, nullptr);
        // The record, not the position in the tree, says which file an item belongs to, and saving
        // depends on that.
        EXPECT_EQ(d->File(), n);
        // The sole root of a file is its first and its last root at the same time, so both flags
        // are set together.
        EXPECT_TRUE(d->m_bFirstRoot && d->m_bLastRoot && d->m_bBold);
        // Compares addresses, not texts: the record points straight into the label table of the
        // state. A rename in the table is therefore seen through the record, and the table must
        // not move while records exist.
        EXPECT_EQ(d->m_pLabel, &state.m_strRootLabel[n][0]);
        EXPECT_EQ(state.m_hRootItem[n][0], root);
        CommandItemData* first = CTreeCtrlX::GetItemData(root->child(0));
        CommandItemData* last = CTreeCtrlX::GetItemData(root->child(3));
        // With four commands the first and the last are different items, so each may carry just
        // one of the two flags. Commands have no entry in the root label table, hence the null
        // label further down.
        EXPECT_TRUE(first->m_bFirstChild && !first->m_bLastChild && first->m_bCustomLeaf);
        EXPECT_TRUE(last->m_bLastChild && !last->m_bFirstChild);
        EXPECT_EQ(first->m_pLabel, nullptr);
    }
    // Base: black, roots bold whatever their marks, records without marks.
    QTreeWidgetItem* groupA = Top(3);
    EXPECT_EQ(CTreeCtrlX::GetItemText(groupA), "Group A");
    EXPECT_EQ(Fg(groupA), QColor(0, 0, 0));
    EXPECT_TRUE(tree.GetItemBold(groupA));
    CommandItemData* ga = CTreeCtrlX::GetItemData(groupA);
    EXPECT_TRUE(ga->m_bBaseFile && ga->m_bBaseRoot);
    // The root is displayed bold, yet its record does not say so, although the file has "<B>" on
    // that line. Display and record have to be checked separately for base roots.
    EXPECT_FALSE(ga->m_bBold);
    QTreeWidgetItem* csq = groupA->child(0);
    EXPECT_TRUE(tree.GetItemBold(csq));
    // "AT+CSQ" has entries below it and so is no leaf, while its child is one. Despite its name
    // the leaf flag is also set for base items, as the check on the child shows.
    EXPECT_FALSE(CTreeCtrlX::GetItemData(csq)->m_bCustomLeaf);
    EXPECT_FALSE(CTreeCtrlX::GetItemData(csq)->m_bBaseRoot);
    QTreeWidgetItem* subItalic = csq->child(0);
    EXPECT_TRUE(subItalic->font(0).italic());
    EXPECT_TRUE(CTreeCtrlX::GetItemData(subItalic)->m_bCustomLeaf);
    EXPECT_TRUE(CTreeCtrlX::GetItemData(subItalic)->m_bBaseFile);
    // Grey marks a disabled entry and replaces the black that base items otherwise have.
    EXPECT_EQ(Fg(csq->child(1)), QColor(192, 192, 192));
    EXPECT_TRUE(groupA->child(1)->font(0).italic());
    EXPECT_FALSE(tree.GetItemBold(groupA->child(1)));
    QTreeWidgetItem* disabledGroup = Top(4);
    EXPECT_EQ(Fg(disabledGroup), QColor(192, 192, 192));
    // Unlike bold, the disabled mark of a base root does reach the record.
    EXPECT_TRUE(CTreeCtrlX::GetItemData(disabledGroup)->m_bDisabled);
}

TEST_F(CommandTree, DefaultDataFolderFollowsXdgDataHome) {
    // With no folder set, DataFolder() has to work out the path from XDG_DATA_HOME, which SetUp
    // pointed at the temporary folder. The load must also create the nested folders, including the
    // one for backups, since none of them exists yet.
    state.m_strDataFolder.clear();
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    const std::string data = tmp.path + "Kestrix/QUVA/DATA/";
    EXPECT_EQ(state.DataFolder(), data);
    EXPECT_TRUE(FileExists(data + CustomFileName(2)));
    EXPECT_TRUE(FileExists(data + "BACKUP"));
}

TEST_F(CommandTree, HiddenFileIsNeitherCreatedNorShownNorWritten) {
    state.m_bHideCustomFile[1] = 1;
    state.m_nCustomOnly = 1; // no base file needed
    ASSERT_TRUE(LoadCommandTree(tree, state));
    EXPECT_TRUE(warnings.empty());
    EXPECT_FALSE(FileExists(folder + CustomFileName(1)));
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    // File 1 leaves no gap: the root of file 2 moves up to the second place. An index into the top
    // level is therefore not a file number once a file is hidden.
    EXPECT_EQ(CTreeCtrlX::GetItemText(Top(1)), "File 2 Test 0");
    EXPECT_FALSE(state.m_bFileLoaded[1]);
    // The three flags ask for a new root in file 0, 1 or 2. Even such a direct request must fail
    // for a hidden file and must not create it.
    EXPECT_FALSE(SaveCustomFile(tree, state, false, true, false));
    EXPECT_FALSE(FileExists(folder + CustomFileName(1)));
}

TEST_F(CommandTree, StaleTablesOfAFileHiddenLaterAreEmptiedAndNeverWritten) {
    // Both files use the same root label on purpose. A save that looked up its file by label would
    // find file 1 first and write the wrong one.
    WriteFile(CustomFileName(1), "<B>Shared\r\n\t;AT+ONE\r\n");
    WriteFile(CustomFileName(2), "<B>Shared\r\n\t;AT+TWO\r\n");
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // Hiding the file after a load leaves its slots, labels and item pointers filled from before.
    // The rebuild deletes the items, so a pointer left in the table would dangle.
    state.m_bHideCustomFile[1] = 1;
    ASSERT_TRUE(RebuildCommandTree(tree, state));
    EXPECT_FALSE(state.m_bFileLoaded[1]);
    EXPECT_FALSE(state.m_bSlotTaken[1][0]);
    EXPECT_EQ(state.m_hRootItem[1][0], nullptr);
    EXPECT_EQ(state.m_strRootLabel[1][0], "");

    // The selection sits in file 2's root "Shared": file 2 is written, the
    // hidden file 1 with the same label stays as it is.
    QTreeWidgetItem* two = FindText("AT+TWO");
    ASSERT_TRUE(tree.SelectItem(two));
    // Changes the item in the tree alone; nothing reaches the disk until the save below collects
    // the texts from the tree.
    tree.SetItemText(two, "AT+TWO+EDIT");
    // With no flag set and no item passed, the selected item decides which file is written.
    EXPECT_TRUE(SaveCustomFile(tree, state, false, false, false));
    EXPECT_EQ(ReadFile(CustomFileName(1)), "<B>Shared\r\n\t;AT+ONE\r\n");
    EXPECT_EQ(ReadFile(CustomFileName(2)), "<B>Shared\r\n\t;AT+TWO+EDIT\r\n");
}

TEST_F(CommandTree, CustomOnlySkipsTheBaseFile) {
    state.m_nCustomOnly = 1;
    EXPECT_TRUE(LoadCommandTree(tree, state)); // no base file, no complaint
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(tree.topLevelItemCount(), 3);
    // The same state is now asked for the base file as well, which was never written here. The
    // rebuild reports failure and gives one warning with the full path.
    state.m_nCustomOnly = 0;
    EXPECT_FALSE(RebuildCommandTree(tree, state));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(folder + kBaseFileName), std::string::npos);
    EXPECT_EQ(tree.topLevelItemCount(), 3); // the custom items stay
}

// Start-up with a data folder whose files are not what they should be: the
// load ends (nothing waits for a FIFO's writer), names the file, says why,
// and for a missing base file where it belongs and how it gets there.
TEST_F(CommandTree, BaseFileThatIsMissingOrNoRegularFileIsExplained) {
    // Each case puts something at the path of the base file and lists the words the warning must
    // contain, so that the user learns the reason and not just that loading failed.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        std::vector<std::string> words;
    };
    // Reading /dev/zero never reaches an end, so the kind of file has to be found out before its
    // content is read. The link also shows that the target is judged, not the link itself.
    const Case cases[] = {
        {"missing", [](const std::string&) {}, {"not found", "res/ATCommands_Base.txt", "./run.sh"}},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, {"FIFO"}},
        {"link to /dev/zero",
         [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
         {"character device"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The path is cleared before each case because mkfifo and symlink fail on an existing
        // name. In the first round there is nothing to remove, and that failure is ignored.
        const std::string path = folder + kBaseFileName;
        ::unlink(path.c_str());
        c.make(path);
        warnings.clear();
        // The records hang on the items and are reached through them, so they are released before
        // clear() deletes the items.
        tree.FreeAllItemData();
        tree.clear();
        // False means that something could not be loaded, not that the tree is empty: the custom
        // roots are still there at the end of the round.
        EXPECT_FALSE(LoadCommandTree(tree, state));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
        for (const auto& w : c.words)
            EXPECT_NE(warnings[0].find(w), std::string::npos) << warnings[0];
        EXPECT_EQ(tree.topLevelItemCount(), 3); // the custom files' roots
    }
}

TEST_F(CommandTree, UnreadableCustomFileIsNamedAndTheOthersLoad) {
    // A directory with the name of the file exists but cannot be read as one, so the load can
    // neither read it nor create the default file in its place.
    ASSERT_EQ(::mkdir((folder + CustomFileName(1)).c_str(), 0700), 0);
    state.m_nCustomOnly = 1;
    EXPECT_FALSE(LoadCommandTree(tree, state));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(CustomFileName(1)), std::string::npos);
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_FALSE(state.m_bFileLoaded[1]);
    // A file that was not loaded must not be written, even when a new root is requested for it.
    // The tree knows nothing of its content, and a save would replace it.
    EXPECT_FALSE(SaveCustomFile(tree, state, false, true, false));
}

TEST_F(CommandTree, UnchangedFilesWriteBackByteForByte) {
    // Holds the forms a careless writer would change: several marks on one line, a command that
    // itself starts with ";", a root without a label, and bytes that are not valid UTF-8. The
    // labels are therefore handled as raw 8-bit text.
    std::string file0 =
        "<B>One\r\n\t;AT\r\n\t;<b>AT+B\r\n\t;<i>AT+I\r\n\t;<d>AT+D\r\n\t;<d><b>AT+DB\r\n"
        "\t;<d><i>AT+DI\r\n\t;;semi\r\n<B><I><D>All marks\r\n\t;x\r\n<B>\r\n\t;under empty label\r\n"
        "Plain\xE9\x80\xFF\r\n\t;\xA0\xFE bytes\r\n<I>Last\r\n";
    std::string file1 = "\t;<b>LEADING of file 1\r\n<B>R1\r\n\t;AT+ONE\r\n";
    // Two roots more than the 16 slots of a file. Roots 16 and 17 and their commands are not shown
    // but must still come back when the file is saved.
    std::string file2;
    for (int i = 0; i < 18; ++i)
        file2 += "<B>Root " + std::to_string(i) + "\r\n\t;<b>AT\r\n";
    WriteFile(CustomFileName(0), file0);
    WriteFile(CustomFileName(1), file1);
    WriteFile(CustomFileName(2), file2);
    state.m_nCustomOnly = 1;
    // Lines beyond the last slot cause a warning, but the load still counts as successful.
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // Only one warning: file 2 has lines the tree does not show.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(CustomFileName(2)), std::string::npos);
    // File 0 has five roots, the one without a label included, file 1 has one, and file 2 stops at
    // 16, which makes 22. The leading command of file 1 adds none, because it hangs below another
    // root.
    EXPECT_EQ(tree.topLevelItemCount(), 5 + 1 + 16);

    // 16 of file 2's 18 roots are shown; the 16th is its last root.
    EXPECT_TRUE(CTreeCtrlX::GetItemData(state.m_hRootItem[2][15])->m_bLastRoot);
    EXPECT_FALSE(CTreeCtrlX::GetItemData(state.m_hRootItem[2][14])->m_bLastRoot);
    EXPECT_TRUE(CTreeCtrlX::GetItemData(state.m_hRootItem[2][0])->m_bFirstRoot);
    // The empty-label root keeps its own slot (slot 2) and its command.
    EXPECT_TRUE(state.m_bSlotTaken[0][2]);
    // Index 3 shows that the empty label before it used up slot 2. An empty string in the label
    // table does not mean a free slot; the separate taken flag tells the two apart.
    EXPECT_EQ(state.m_strRootLabel[0][3], "Plain\xE9\x80\xFF");
    // File 1's leading command shows under file 0's last root.
    QTreeWidgetItem* leading = FindText("LEADING of file 1");
    ASSERT_NE(leading, nullptr);
    EXPECT_EQ(CTreeCtrlX::GetItemText(leading->parent()), "Last");
    // Its parent belongs to file 0, but the record says file 1. Saving has to go by the record, or
    // the command would move from one file to the other.
    EXPECT_EQ(CTreeCtrlX::GetItemData(leading)->File(), 1);

    // Passing a root of each file makes the save write that file, whatever is selected. Comparing
    // all three afterwards shows that no save touched a neighbour.
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(SaveCustomFile(tree, state, false, false, false, state.m_hRootItem[n][0]));
    EXPECT_EQ(ReadFile(CustomFileName(0)), file0);
    EXPECT_EQ(ReadFile(CustomFileName(1)), file1);
    EXPECT_EQ(ReadFile(CustomFileName(2)), file2);

    // Reloading does not warn again about the same file.
    ASSERT_TRUE(RebuildCommandTree(tree, state));
    EXPECT_EQ(warnings.size(), 1u);
}

// There is no earlier root to hang these commands on, so "first" and "second" become top-level
// items themselves and the root "R" is third. The save must still write them as commands in front
// of that root.
TEST_F(CommandTree, CommandsBeforeTheFirstRootOfFileZeroStayAtTheTop) {
    const std::string file0 = "\t;<i>first\r\n\t;second\r\n<B>R\r\n\t;AT\r\n";
    WriteFile(CustomFileName(0), file0);
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    EXPECT_EQ(CTreeCtrlX::GetItemText(Top(0)), "first");
    EXPECT_TRUE(Top(0)->font(0).italic());
    EXPECT_EQ(CTreeCtrlX::GetItemText(Top(2)), "R");
    ASSERT_TRUE(SaveCustomFile(tree, state, false, false, false, Top(2)));
    EXPECT_EQ(ReadFile(CustomFileName(0)), file0);
}

TEST_F(CommandTree, ColourOnlyEntryHasNoOwnFont) {
    // The tree takes ownership with addTopLevelItem, so the item is not deleted here.
    auto* item = new CommandTreeItem;
    tree.addTopLevelItem(item);
    tree.SetItemColor(item, 0x800000);
    EXPECT_FALSE(tree.GetItemFont(item));
    EXPECT_EQ(tree.GetItemColor(item), 0x800000u);
    QFont italic = tree.font();
    italic.setItalic(true);
    // The own font and the bold state are stored apart and combined for display. Taking bold away
    // later therefore leaves the italic font as it was given.
    tree.SetItemFont(item, italic);
    tree.SetItemBold(item, true);
    QFont got;
    ASSERT_TRUE(tree.GetItemFont(item, &got));
    EXPECT_TRUE(got.italic());
    EXPECT_FALSE(got.bold());          // the own font stays as given ...
    EXPECT_TRUE(item->font(0).bold()); // ... and the item is shown bold
    EXPECT_TRUE(item->font(0).italic());
    tree.SetItemBold(item, false);
    EXPECT_FALSE(item->font(0).bold());
}

TEST_F(CommandTree, BaseLinesBeforeTheFirstBaseRootStayOutOfCustomFiles) {
    // The orphans follow file 2's items directly in the tree and have no base root above them. A
    // save of file 2 that ran on to the next root would take them along, so the file is compared
    // with its default content.
    WriteFile(kBaseFileName, ";<b>orphan level 2\r\n;;orphan level 3\r\n<B>G\r\n;x\r\n");
    ASSERT_TRUE(LoadCommandTree(tree, state));
    QTreeWidgetItem* orphan = FindText("orphan level 2");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->parent(), nullptr);
    ASSERT_TRUE(SaveCustomFile(tree, state, false, false, false, Top(2)));
    EXPECT_EQ(ReadFile(CustomFileName(2)), DefaultCustomContent(2));
}

TEST_F(CommandTree, SaveWritesTheFileOfTheItemActedOn) {
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // The selection is put in another file on purpose: the item passed to the save must win over
    // it.
    ASSERT_TRUE(tree.SelectItem(Top(0)->child(1))); // selection in file 0
    QTreeWidgetItem* cgmm2 = Top(2)->child(1);      // disable AT+CGMM of file 2
    // The record and the colour are changed together, as the record holds the state and the colour
    // shows it. In the saved line the disabled mark comes before the bold one.
    CTreeCtrlX::GetItemData(cgmm2)->m_bDisabled = 1;
    tree.SetItemColor(cgmm2, kColorDisabled);
    EXPECT_TRUE(SaveCustomFile(tree, state, false, false, false, cgmm2));
    EXPECT_EQ(ReadFile(CustomFileName(0)), DefaultCustomContent(0));
    EXPECT_NE(ReadFile(CustomFileName(2)).find("\t;<d><b>AT+CGMM\r\n"), std::string::npos);

    // A base item never picks a custom file, whatever its text.
    WriteFile(kBaseFileName, "File 0 Test 0\r\n;AT\r\n");
    state.m_nCustomOnly = 0;
    // The base root now has the same text as the root of file 0. Asking to save from its command
    // must return false instead of picking that file by its label.
    ASSERT_TRUE(RebuildCommandTree(tree, state));
    QTreeWidgetItem* baseRoot = Top(3);
    ASSERT_EQ(CTreeCtrlX::GetItemText(baseRoot), "File 0 Test 0");
    EXPECT_FALSE(SaveCustomFile(tree, state, false, false, false, baseRoot->child(0)));
}

TEST_F(CommandTree, RootAndCommandEditsSaveInSlotOrder) {
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += "<B>R" + std::to_string(i) + "\r\n\t;c1\r\n\t;c2\r\n\t;c3\r\n\t;c4\r\n";
    WriteFile(CustomFileName(1), five);
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));

    // Root edits are noted per file and slot and carried out by the next save. R0 to R4 become R1,
    // R0, R3, R4: slot 2 is dropped, and slots 0 and 1 change places.
    state.m_slotEdit[1][2] = SlotEdit::Delete;   // delete slot 2
    state.m_slotEdit[1][0] = SlotEdit::MoveDown; // R0 after R1
    QTreeWidgetItem* r3 = state.m_hRootItem[1][3];
    // A command's move is noted in its own record, not in the slot table, and the same save
    // applies it.
    CTreeCtrlX::GetItemData(r3->child(1))->m_bMoveLeafDown = 1; // c2 after c3
    ASSERT_TRUE(SaveCustomFile(tree, state, false, false, false, r3));
    EXPECT_EQ(ReadFile(CustomFileName(1)), "<B>R1\r\n\t;c1\r\n\t;c2\r\n\t;c3\r\n\t;c4\r\n"
                                           "<B>R0\r\n\t;c1\r\n\t;c2\r\n\t;c3\r\n\t;c4\r\n"
                                           "<B>R3\r\n\t;c1\r\n\t;c3\r\n\t;c2\r\n\t;c4\r\n"
                                           "<B>R4\r\n\t;c1\r\n\t;c2\r\n\t;c3\r\n\t;c4\r\n");
    // The deleted root leaves a hole at slot 2 until the tree is rebuilt. The notes are cleared
    // after the save, otherwise the next one would move or delete again.
    EXPECT_FALSE(state.m_bSlotTaken[1][2]);
    EXPECT_EQ(state.m_slotEdit[1][0], SlotEdit::None);
    EXPECT_FALSE(CTreeCtrlX::GetItemData(r3->child(1))->m_bMoveLeafDown);

    // Reading the file again closes the hole: R1, R0, R3 and R4 now take slots 0 to 3. File 0 has
    // one root, so slot 0 of file 1 is Top(1).
    ASSERT_TRUE(RebuildCommandTree(tree, state));
    EXPECT_EQ(CTreeCtrlX::GetItemText(Top(1)), "R1");
    EXPECT_EQ(CTreeCtrlX::GetItemText(Top(2)), "R0");

    // Delete R0 (now slot 1); a new root then takes the first free slot.
    state.m_slotEdit[1][1] = SlotEdit::Delete;
    ASSERT_TRUE(SaveCustomFile(tree, state, false, false, false, Top(2)));
    // No rebuild comes between the two saves, so slot 1 is still free and the new root goes there,
    // between R1 and R3. Its label is made of the file number and the slot: file 1, slot 1 gives
    // "new item 11".
    ASSERT_TRUE(SaveCustomFile(tree, state, false, true, false));
    const std::string after = ReadFile(CustomFileName(1));
    EXPECT_EQ(after.find("<B>R0"), std::string::npos);
    EXPECT_NE(after.find("\t;c4\r\n<B>new item 11\r\n<B>R3\r\n"), std::string::npos);
    ASSERT_TRUE(RebuildCommandTree(tree, state));
    EXPECT_EQ(CTreeCtrlX::GetItemText(Top(2)), "new item 11");
}

TEST_F(CommandTree, NewRootGoesAfterThreeRootsAndNotIntoAFullFile) {
    WriteFile(CustomFileName(1), "<B>a\r\n<B>b\r\n<B>c\r\n");
    std::string full;
    for (int i = 0; i < 16; ++i)
        full += "<B>r" + std::to_string(i) + "\r\n";
    WriteFile(CustomFileName(2), full);
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // Three roots leave 13 of the 16 slots free. The new root takes slot 3 and is thus named "new
    // item 13".
    EXPECT_FALSE(state.FileFull(1));
    EXPECT_TRUE(state.FileFull(2));
    ASSERT_TRUE(SaveCustomFile(tree, state, false, true, false));
    EXPECT_EQ(ReadFile(CustomFileName(1)), "<B>a\r\n<B>b\r\n<B>c\r\n<B>new item 13\r\n");
    // A request for a new root in a full file still returns true, but the content stays the same.
    // The return value alone does not tell whether a root was added.
    ASSERT_TRUE(SaveCustomFile(tree, state, false, false, true));
    EXPECT_EQ(ReadFile(CustomFileName(2)), full);
}

TEST_F(CommandTree, LabelEditsThatWouldBreakTheFileAreRefused) {
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    QTreeWidgetItem* root = Top(0);
    ASSERT_TRUE(tree.SelectItem(root));

    EXPECT_FALSE(CommitLabelEdit(tree, state, root, "")); // silently
    EXPECT_TRUE(warnings.empty());
    // These would be read back as something else: a leading ";", even after blanks, looks like a
    // command, a line feed makes two lines, and blanks leave no label. Each refusal gives one
    // warning, hence the count of four.
    for (const char* bad : {";AT", "  ;x", "   ", "two\nlines"}) {
        EXPECT_FALSE(CommitLabelEdit(tree, state, root, bad)) << bad;
    }
    EXPECT_EQ(warnings.size(), 4u);
    EXPECT_EQ(state.m_strRootLabel[0][0], "File 0 Test 0");
    EXPECT_EQ(ReadFile(CustomFileName(0)), DefaultCustomContent(0));

    // An accepted edit is written at once, without a separate save. It must update the item, the
    // label table, the table of saved labels and the file together.
    EXPECT_TRUE(CommitLabelEdit(tree, state, root, "Renamed"));
    EXPECT_EQ(state.m_strRootLabel[0][0], "Renamed");
    EXPECT_EQ(state.m_strSavedRootLabel[0][0], "Renamed");
    // Twelve bytes are the whole first line: three for the mark, seven for "Renamed" and two for
    // the line end.
    EXPECT_EQ(ReadFile(CustomFileName(0)).substr(0, 12), "<B>Renamed\r\n");

    QTreeWidgetItem* at = root->child(0);
    EXPECT_FALSE(CommitLabelEdit(tree, state, at, "AT\r\nATI"));
    // A command may start with ";", unlike a root, because its line already has a semicolon of its
    // own in front. The stored line is therefore read back with the same text.
    EXPECT_TRUE(CommitLabelEdit(tree, state, at, ";ATI"));
    EXPECT_NE(ReadFile(CustomFileName(0)).find("\t;<b>;ATI\r\n"), std::string::npos);

    // Characters outside the 8-bit range cannot be stored: refused, not turned into "?".
    EXPECT_FALSE(tree.OnEndLabelEdit(at, QString::fromUtf8("AT\u20AC")));
    EXPECT_EQ(warnings.size(), 6u);

    // A line feed that reaches a text by other means cannot split the line.
    tree.SetItemText(at, "AT\nX");
    ASSERT_TRUE(SaveCustomFile(tree, state, false, false, false, at));
    EXPECT_NE(ReadFile(CustomFileName(0)).find("\t;<b>AT<LF>X\r\n"), std::string::npos);
}

TEST_F(CommandTree, FailedSaveKeepsTheFileAndSaysSo) {
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // The data folder turns into a plain file: every write fails (ENOTDIR).
    ASSERT_EQ(::rename(folder.substr(0, folder.size() - 1).c_str(), (tmp.path + "moved").c_str()), 0);
    // With a plain file at the folder's old name, the folder cannot simply be created again
    // either. The original files live on under "moved" for the check at the end.
    FILE* plain = std::fopen(folder.substr(0, folder.size() - 1).c_str(), "w"); // a file where the folder was
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    EXPECT_FALSE(SaveCustomFile(tree, state, false, false, false, Top(0)));
    // The first warning is about the failed save, the second about the reload that follows it. The
    // reload finds no usable folder, so the tree ends up empty.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find(CustomFileName(0)), std::string::npos);
    // The tree shows the files as they are, and here they cannot even be read.
    EXPECT_NE(warnings[1].find("could not be created"), std::string::npos) << warnings[1];
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    std::string kept;
    ASSERT_TRUE(ReadWholeFile(tmp.path + "moved/" + CustomFileName(0), kept, nullptr));
    EXPECT_EQ(kept, DefaultCustomContent(0));
}

TEST_F(CommandTree, FindNextSkipsDisabledItemsAndWraps) {
    WriteFile(CustomFileName(0), "<B>R\r\n\t;AT\r\n\t;AT+CGMM\r\n\t;<d>AT+CGSN\r\n\t;AT+CGMR\r\n");
    state.m_nCustomOnly = 1;
    // Hiding the other two files leaves file 0 as the only one to search; their default commands
    // would otherwise match as well.
    state.m_bHideCustomFile[1] = state.m_bHideCustomFile[2] = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    QTreeWidgetItem* r = Top(0);
    ASSERT_TRUE(tree.SelectItem(r));
    // The search starts after the selected item and ignores case. From the root it reaches child
    // 1, then child 3, and then starts again from the top.
    EXPECT_TRUE(tree.FindItem("at+cg", false, false, true));
    EXPECT_EQ(tree.GetSelectedItem(), r->child(1));
    EXPECT_TRUE(tree.FindItem("at+cg", false, false, true));
    EXPECT_EQ(tree.GetSelectedItem(), r->child(3)); // the disabled AT+CGSN is passed over
    EXPECT_TRUE(tree.FindItem("at+cg", false, false, true));
    EXPECT_EQ(tree.GetSelectedItem(), r->child(1)); // wrapped
    // The single match is disabled, so a full round finds nothing. The selection must stay where
    // it was.
    EXPECT_FALSE(tree.FindItem("at+cgsn", false, false, true));
    EXPECT_EQ(tree.GetSelectedItem(), r->child(1));
    EXPECT_TRUE(tree.FindItem("AT", false, true, false)); // whole word, upward
    EXPECT_EQ(tree.GetSelectedItem(), r->child(0));

    // Through the find box.
    tree.OnFindDialog();
    TreeFindDialog* box = tree.FindDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->TextEdit()->text(), "Initial Text");
    EXPECT_TRUE(box->DownButton()->isChecked());
    tree.OnFindDialog();
    EXPECT_EQ(tree.FindDialog(), box); // one box at a time
    // The box starts from the current selection, child 1, and searches downward, so it ends on
    // "AT+CGMR" although the text is typed in lower case.
    box->TextEdit()->setText("cgmr");
    EXPECT_TRUE(box->FindNext());
    EXPECT_EQ(tree.GetSelectedItem(), r->child(3));
    // Closing does not have to take effect at once: the pointer is expected to be null after the
    // pending events have run.
    box->close();
    QApplication::processEvents();
    EXPECT_EQ(tree.FindDialog(), nullptr);
}

TEST_F(CommandTree, DisabledItemsCannotBeSelectedOrExpanded) {
    WriteFile(CustomFileName(0), "<B>R\r\n\t;AT\r\n\t;<d>AT+OFF\r\n<D>Off root\r\n\t;x\r\n");
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    QTreeWidgetItem* at = Top(0)->child(0);
    ASSERT_TRUE(tree.SelectItem(at));
    int refused = 0;
    QObject::connect(&tree, &CTreeCtrlX::SelectionRefused, [&](QTreeWidgetItem*) { ++refused; });
    // Goes through Qt's own call instead of SelectItem, as a mouse or arrow key would. The tree
    // has to notice the disabled item and return to the old one, both as selection and as current
    // item.
    tree.setCurrentItem(Top(0)->child(1));
    // At least one, since the number of signals for a single attempt is not fixed here.
    EXPECT_GE(refused, 1);
    EXPECT_EQ(tree.GetSelectedItem(), at);
    EXPECT_EQ(tree.currentItem(), at);
    QTreeWidgetItem* offRoot = Top(1);
    offRoot->setExpanded(true);
    EXPECT_FALSE(offRoot->isExpanded());
    // The counter-check: an enabled root does open, so the refusal above is due to the disabled
    // mark and not to expanding in general.
    Top(0)->setExpanded(true);
    EXPECT_TRUE(Top(0)->isExpanded());
}

TEST_F(CommandTree, EnterRunsTheSelectedItemThroughTheTerminal) {
    WriteFile(CustomFileName(0), "<B>R\r\n\t;<b>AT\r\n\t;AT+X<CR>Y\r\n\t; # comment\r\n");
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    tree.show();
    QTreeWidgetItem* r = Top(0);

    ASSERT_TRUE(tree.SelectItem(r->child(0)));
    QTest::keyClick(&tree, Qt::Key_Return);
    // Just the command is sent, without the bold mark of its line. The whole list is compared, so
    // a command sent twice would fail too.
    EXPECT_EQ(sink.executed, (std::vector<std::string>{"AT"}));

    ASSERT_TRUE(tree.SelectItem(r->child(1)));
    QTest::keyClick(&tree, Qt::Key_Enter);
    ASSERT_EQ(sink.executed.size(), 2u);
    EXPECT_EQ(sink.executed[1], "AT+X\rY"); // tokens replaced for loaded items

    std::string leaf;
    // The getter must give the same text that Enter sends, with its tokens already replaced.
    EXPECT_TRUE(tree.SelectedLeafCommandText(&leaf));
    EXPECT_EQ(leaf, "AT+X\rY");

    ASSERT_TRUE(tree.SelectItem(r->child(2)));
    // The line starts with a blank before the "#", so the test for a comment has to look past
    // leading white space.
    EXPECT_FALSE(tree.SelectedLeafCommandText(&leaf));
    QTest::keyClick(&tree, Qt::Key_Return);
    EXPECT_EQ(sink.executed.size(), 2u); // "#" lines are not sent

    // While this flag is set, Enter must not send anything, even for a command that was sent a
    // moment ago.
    tree.m_bSequencing = 1;
    ASSERT_TRUE(tree.SelectItem(r->child(0)));
    QTest::keyClick(&tree, Qt::Key_Return);
    EXPECT_EQ(sink.executed.size(), 2u);
    tree.m_bSequencing = 0;

    ASSERT_TRUE(tree.SelectItem(r));
    r->setExpanded(false); // selecting its commands had opened it
    QTest::keyClick(&tree, Qt::Key_Return);
    EXPECT_TRUE(r->isExpanded()); // a group toggles
    QTest::keyClick(&tree, Qt::Key_Return);
    EXPECT_FALSE(r->isExpanded());
    EXPECT_EQ(sink.executed.size(), 2u);
}

TEST_F(CommandTree, EnterThatConfirmsARenameOnlyCommitsIt) {
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    tree.show();
    QTreeWidgetItem* at = Top(0)->child(0);
    ASSERT_TRUE(tree.SelectItem(at));
    tree.EditSelectedItemLabel();
    // Lets the tree open its editor, which is a child of the viewport and can be looked up there
    // afterwards.
    QApplication::processEvents();
    QLineEdit* editor = tree.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("ATI");
    // The key goes to the editor, not to the tree. If the tree handled it as well, the command
    // would be run just because its name was confirmed.
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(sink.executed.empty());
    EXPECT_EQ(CTreeCtrlX::GetItemText(at), "ATI");
    EXPECT_NE(ReadFile(CustomFileName(0)).find("\t;<b>ATI\r\n"), std::string::npos);
}

TEST_F(CommandTree, TwentyThousandLineFileLoadsAndSavesUnchanged) {
    std::string big;
    // A root on each 1250th line gives 20000 / 1250 = 16 roots, exactly the number of slots, with
    // 1249 commands each. One root more would bring the warning about lines not shown.
    for (int line = 0, root = 0; line < 20000; ++line) {
        if (line % 1250 == 0)
            big += "<B>Group " + std::to_string(root++) + "\r\n";
        else
            big += "\t;<b>AT+CMD" + std::to_string(line) + "\r\n";
    }
    WriteFile(CustomFileName(0), big);
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // Each line of file 0 is one item; the other two files add their default root with four
    // commands each, so 2 * 5.
    EXPECT_EQ(tree.ItemsInOrder().size(), size_t(20000 + 2 * 5));
    EXPECT_EQ(Top(15)->childCount(), 1249);
    ASSERT_TRUE(SaveCustomFile(tree, state, false, false, false, Top(0)));
    EXPECT_EQ(ReadFile(CustomFileName(0)), big);
    EXPECT_TRUE(tree.FindItem("at+cmd19999", false, true, true));
}

TEST_F(CommandTree, ClearedTreeIsNotWrittenFromOldHandles) {
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // The state still holds pointers to the items deleted here. The save must notice that they are
    // no longer in the tree; following them would be undefined, and treating them as empty would
    // wipe the file.
    tree.FreeAllItemData();
    tree.clear(); // no reload
    EXPECT_FALSE(SaveCustomFile(tree, state, true, false, false));
    EXPECT_EQ(ReadFile(CustomFileName(0)), DefaultCustomContent(0));
    EXPECT_EQ(warnings.size(), 1u);
}

// The whole save, from the tree, interrupted by a real write error in a child
// process (file-size limit, SIGXFSZ ignored): the old file stays byte for byte.
TEST_F(CommandTree, SaveInterruptedByFileSizeLimitKeepsOldFile) {
    // About 400 bytes, well below the limit set further down. It is the enlarged command that
    // makes the new content too long.
    std::string old;
    for (int i = 0; i < 16; ++i)
        old += "<B>Root " + std::to_string(i) + "\r\n\t;<b>AT+CGMM\r\n";
    WriteFile(CustomFileName(1), old);
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    QTreeWidgetItem* cmd = state.m_hRootItem[1][3]->child(0);
    // 64 KiB in one command against a limit of 4096 bytes: the write breaks off part of the way
    // through the new content.
    tree.SetItemText(cmd, std::string(64 * 1024, 'x'));
    // The child works on its own copy of the tree and the warnings, so the result comes back as an
    // exit code. It is 0 when the save failed with exactly one warning; the list in the parent
    // stays unchanged.
    const int code = ExitCodeUnderFileSizeLimit(4096, [&] {
        bool ok = SaveCustomFile(tree, state, false, false, false, cmd);
        return ok ? 1 : (warnings.size() == 1 ? 0 : 2);
    });
    EXPECT_EQ(code, 0)
        << "1: the save claimed success, 2: not the one warning, 3: no limit, -1: the child did not exit";
    EXPECT_EQ(ReadFile(CustomFileName(1)), old);
}

TEST_F(CommandTree, FreeAllItemDataReleasesEveryRecord) {
    state.m_nCustomOnly = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    // A selected item is the harder case, because its record is released while the tree still
    // treats it as current.
    ASSERT_TRUE(tree.SelectItem(Top(1)->child(2)));
    tree.FreeAllItemData();
    // The items themselves stay in the tree with a null record until clear() removes them, so code
    // that runs in between has to allow for null.
    for (QTreeWidgetItem* i : tree.ItemsInOrder())
        EXPECT_EQ(CTreeCtrlX::GetItemData(i), nullptr);
    tree.clear();
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    tree.FreeAllItemData(); // empty tree: nothing to do
}

TEST_F(CommandTree, NavigationIsDepthFirst) {
    WriteFile(kBaseFileName, "<B>G\r\n;a\r\n;;a1\r\n;;a2\r\n;b\r\nH\r\n");
    // With all three files hidden the base roots are the whole tree, and Top(0) is "G".
    state.m_bHideCustomFile[0] = state.m_bHideCustomFile[1] = state.m_bHideCustomFile[2] = 1;
    ASSERT_TRUE(LoadCommandTree(tree, state));
    std::vector<std::string> down;
    for (QTreeWidgetItem* i = Top(0); i != nullptr; i = tree.GetNextItemInOrder(i))
        down.push_back(CTreeCtrlX::GetItemText(i));
    EXPECT_EQ(down, (std::vector<std::string>{"G", "a", "a1", "a2", "b", "H"}));
    std::vector<std::string> up;
    // The walk up starts from the very last item: the last sibling of "G" is "H", which has no
    // children and so is its own last descendant. The result must be the exact reverse of the walk
    // down.
    for (QTreeWidgetItem* i = tree.GetLastDescendant(tree.GetLastSibling(Top(0))); i != nullptr;
         i = tree.GetPrevItemInOrder(i))
        up.push_back(CTreeCtrlX::GetItemText(i));
    EXPECT_EQ(up, (std::vector<std::string>{"H", "b", "a2", "a1", "a", "G"}));
    // The last child is followed at each level, which leads to "b". The deeper "a2" comes earlier
    // in tree order.
    EXPECT_EQ(CTreeCtrlX::GetItemText(tree.GetLastDescendant(Top(0))), "b");
}

// The separator takes position 2, so "find" is at 3 and not at 2. The match is exact in case, and
// an empty text finds nothing rather than the separator, whose text is empty.
TEST(CommandTreeMenu, FindMenuItemByTextCountsSeparators) {
    QMenu menu;
    menu.addAction("enable");
    menu.addAction("disable");
    menu.addSeparator();
    menu.addAction("find");
    EXPECT_EQ(CTreeCtrlX::FindMenuItemByText(&menu, "find"), 3);
    EXPECT_EQ(CTreeCtrlX::FindMenuItemByText(&menu, "FIND"), -1);
    EXPECT_EQ(CTreeCtrlX::FindMenuItemByText(&menu, ""), -1);
}

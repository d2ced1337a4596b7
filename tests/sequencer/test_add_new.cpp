// Add New and Delete in the terminal: the tree, the custom file on disk, and
// what a stored command sends.
#include "tests/sequencer/SequencerFixture.h"

#include "commands/core/CommandItemData.h"

#include <QPushButton>
#include <QTest>

namespace {

// Presses Add New and Delete in the terminal and checks the tree's items against the bytes of
// custom file 0, and for a line with control bytes also what the fake module receives. Open writes
// the starting file and builds the dialog, so it has to run before a test touches the terminal or
// the tree. A new command goes under the root selected at the time of the click, so tests select
// first and then add. Message boxes are recorded and answered through rec, which also shows when
// an action was refused silently.
const char* const kPlanFile = "<B>My Commands\r\n\t;<b>AT\r\n"
                              "<B>Tokens\r\n\t;# the stored line goes here\r\n";

class AddNew : public SequencerFixture {
protected:
    std::string File0() { return TempHome::Read(home.DataDir() + "ATCommands_Custom0.txt"); }
    // Lists direct children only and looks the root up by label on each call, so no item pointer
    // is kept across a change of the tree. Root returns the first top-level item with that label,
    // and a label that is not found gives an empty list.
    std::vector<std::string> Children(const std::string& root) {
        std::vector<std::string> out;
        QTreeWidgetItem* r = Root(root);
        for (int i = 0; r != nullptr && i < r->childCount(); ++i)
            out.push_back(CTreeCtrlX::GetItemText(r->child(i)));
        return out;
    }
    // New commands are appended, so this is how a test gets hold of the one it just added. It is
    // null for a missing root or one without children.
    QTreeWidgetItem* LastChild(const std::string& root) {
        QTreeWidgetItem* r = Root(root);
        return r != nullptr && r->childCount() > 0 ? r->child(r->childCount() - 1) : nullptr;
    }
    void Add(const std::string& line) {
        t->SetInputLineBytes(line);
        QTest::mouseClick(t->m_btnAddNew, Qt::LeftButton);
    }
};

TEST_F(AddNew, TheLineBecomesABoldCommandOfTheRootAndItsFileIsWritten) {
    Open(kPlanFile);
    ASSERT_TRUE(SelectRoot("My Commands"));
    Add(" AT+CSQ ");
    EXPECT_EQ(Children("My Commands"), (std::vector<std::string>{"AT", "AT+CSQ"}));
    QTreeWidgetItem* item = LastChild("My Commands");
    EXPECT_TRUE(tree->GetItemBold(item));
    EXPECT_FALSE(tree->GetItemFont(item)); // no tokens to turn into bytes
    EXPECT_EQ(CTreeCtrlX::GetItemData(item)->m_bCustomLeaf, 1);
    EXPECT_EQ(t->InputLineBytes(), " AT+CSQ "); // the input line keeps its text
    // The blanks around the typed line are gone in the file, and the new line sits before the next
    // root. The <b> after the semicolon is what stores a command as bold.
    EXPECT_EQ(File0(), "<B>My Commands\r\n\t;<b>AT\r\n\t;<b>AT+CSQ\r\n"
                       "<B>Tokens\r\n\t;# the stored line goes here\r\n");

    // A directive keyword gets its rows, which the file keeps after it.
    Add("ZQ##IF");
    // The nine rows are siblings of the directive, not its children: 2 commands, the directive and
    // 9 rows make 12 entries directly under the root.
    EXPECT_EQ(Children("My Commands"),
              (std::vector<std::string>{"AT", "AT+CSQ", "ZQ##IF", "ATCommand:\"\"", "Timeout:0",
                                        "Prefix:\"\"", "HowManyValues:0", "Condition:\"\"", "OnTRUE:\"\"",
                                        "OnFALSE:\"\"", "OnERROR:\"\"", "OnTIMEOUT:\"\""}));
    // The rows carry no <b>, unlike the directive. The searched text runs on to the next root, so
    // it also proves that nothing was written after the last row.
    EXPECT_NE(File0().find("\t;<b>ZQ##IF\r\n\t;ATCommand:\"\"\r\n\t;Timeout:0\r\n\t;Prefix:\"\"\r\n"
                           "\t;HowManyValues:0\r\n\t;Condition:\"\"\r\n\t;OnTRUE:\"\"\r\n\t;OnFALSE:\"\"\r\n"
                           "\t;OnERROR:\"\"\r\n\t;OnTIMEOUT:\"\"\r\n<B>Tokens"),
              std::string::npos)
        << File0();
}

TEST_F(AddNew, ALineWithCrLfIsStoredAsTokensAndSentAsTheBytes) {
    Open(kPlanFile);
    ASSERT_TRUE(SelectRoot("Tokens"));
    t->SetInputLineBytes("AT");
    QTest::mouseClick(t->m_btnInsCrLf, Qt::LeftButton); // puts a real CR LF into the line
    ASSERT_EQ(t->InputLineBytes(), "AT\r\n");
    ASSERT_TRUE(SelectRoot("Tokens"));
    QTest::mouseClick(t->m_btnAddNew, Qt::LeftButton);
    QTreeWidgetItem* item = LastChild("Tokens");
    ASSERT_NE(item, nullptr);
    // A raw CR LF would end the line early in a file whose lines end that way, so the control
    // bytes are stored spelled out as tokens.
    EXPECT_EQ(CTreeCtrlX::GetItemText(item), "AT<CR><LF>");
    EXPECT_TRUE(tree->GetItemBold(item));
    EXPECT_TRUE(tree->GetItemFont(item)); // carries the tree's font: its tokens are bytes when sent
    // The item is bold in the tree, but its file line has no <b>: the tab and semicolon are
    // followed directly by the text.
    EXPECT_NE(File0().find("\t;AT<CR><LF>\r\n"), std::string::npos) << File0();

    // From the tree ...
    ASSERT_TRUE(tree->SelectItem(item));
    t->ExecuteSelectedItem(false);
    // The bytes arrive at the module some time after the call, so the test pumps events until they
    // show up or the limit of 15 seconds passes.
    ASSERT_TRUE(PumpUntil([&] { return fm.Received().find("AT\r\n") != std::string::npos; }));
    // ... and from the sequencer.
    fm.ClearLog();
    // The log was just emptied, so the bytes found next can only come from the sequencer, not from
    // the send out of the tree.
    ASSERT_TRUE(SelectRoot("Tokens"));
    t->StartSequencing(1);
    ASSERT_TRUE(PumpUntil([&] { return fm.Received().find("AT\r\n") != std::string::npos; }));
    EXPECT_EQ(fm.Received().find("<CR>"), std::string::npos);
}

TEST_F(AddNew, OnlyACustomRootTakesANewCommand) {
    // Has to be written before Open, which builds the dialog and its tree. The base root gets the
    // same label as the custom one, so a check by label alone could not tell them apart.
    TempHome::Write(home.DataDir() + "ATCommands_Base.txt", "My Commands\r\n;AT+CGMR\r\n");
    Open(kPlanFile);
    const std::string before = File0();
    QTreeWidgetItem* base = nullptr;
    // The label is ambiguous here, so the base root is found by the flag in its item data.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (CTreeCtrlX::GetItemData(tree->topLevelItem(i))->m_bBaseFile) base = tree->topLevelItem(i);
    ASSERT_NE(base, nullptr);
    const int baseChildren = base->childCount();

    struct Case {
        const char* name;
        QTreeWidgetItem* select;
    };
    const Case cases[] = {{"a command, not a root", Root("My Commands")->child(0)},
                          {"a base root with a custom root's label", base},
                          {"nothing selected", nullptr}};
    for (const Case& c : cases) {
        tree->setCurrentItem(c.select);
        // Clears the selection as well as the current item, so that neither is left to point Add
        // New at a root.
        if (c.select == nullptr) tree->clearSelection();
        Add("AT+COPS?");
        EXPECT_EQ(Children("My Commands"), std::vector<std::string>{"AT"}) << c.name;
        EXPECT_EQ(base->childCount(), baseChildren) << c.name;
        EXPECT_EQ(File0(), before) << c.name;
    }
    EXPECT_EQ(rec.Count(), 0u); // silently

    // While a run is active: refused with a box.
    ASSERT_TRUE(SelectRoot("My Commands"));
    // The root is selected before the start and again after it, so the refusal comes from the
    // running loop and not from the selection rule above, which shows no box.
    t->StartLooping(1);
    ASSERT_TRUE(SelectRoot("My Commands"));
    Add("AT+COPS?");
    EXPECT_EQ(rec.Texts(),
              std::vector<std::string>{"not possible to insert new item while sequencing/looping"});
    EXPECT_EQ(Children("My Commands"), std::vector<std::string>{"AT"});
}

TEST_F(AddNew, DeleteRemovesTheSelectedCommandAfterAskingAndSavesItsFile) {
    Open(kPlanFile);
    ASSERT_TRUE(SelectRoot("My Commands"));
    Add("AT+CSQ");
    ASSERT_TRUE(tree->SelectItem(LastChild("My Commands")));

    // The answer must be queued before the click, because the box is asked and answered while the
    // click is handled.
    rec.QueueAnswer(msg::IDNO);
    QTest::mouseClick(t->m_btnDelete, Qt::LeftButton);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Requests()[0].caption, "Delete Item");
    EXPECT_EQ(rec.Requests()[0].text, "Are you sure to delete the selected item?\n\n>>>   AT+CSQ");
    EXPECT_EQ(Children("My Commands"), (std::vector<std::string>{"AT", "AT+CSQ"}));

    rec.QueueAnswer(msg::IDYES);
    // Nothing is selected again: after the No the command is still the selected item, so this
    // click asks about the same one.
    QTest::mouseClick(t->m_btnDelete, Qt::LeftButton);
    EXPECT_EQ(Children("My Commands"), std::vector<std::string>{"AT"});
    // The file is byte for byte what it was before the add, so the delete removed the whole line
    // with its line end.
    EXPECT_EQ(File0(), kPlanFile);

    // A root is not deleted here.
    ASSERT_TRUE(SelectRoot("Tokens"));
    // Drops the two earlier questions, so a count of zero means that this click asked nothing.
    rec.Clear();
    QTest::mouseClick(t->m_btnDelete, Qt::LeftButton);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_NE(Root("Tokens"), nullptr);
}

} // namespace

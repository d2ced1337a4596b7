// A custom command file changed on disk while the tool runs: two instances
// on one data folder each add a line to the same file. The second save finds
// the file changed since its tree read it and does not overwrite it; the user
// chooses which version the file keeps, and the other is written to the
// backup folder first, so neither line is lost.
#include "tests/sequencer/SequencerFixture.h"

#include "commands/core/CommandFileFormat.h"

#include <filesystem>

namespace {

const char* const kShared = "<B>Shared\r\n\t;AT\r\n";

class FileChangedOnDisk : public SequencerFixture {
protected:
    static QTreeWidgetItem* RootOf(CTreeCtrlX* tr, const std::string& label) {
        for (int i = 0; i < tr->topLevelItemCount(); ++i)
            if (CTreeCtrlX::GetItemText(tr->topLevelItem(i)) == label) return tr->topLevelItem(i);
        return nullptr;
    }
    // Add New: the line typed into the input line goes under the selected root.
    static void AddLine(CCustomDlg* term, const std::string& line) {
        ASSERT_TRUE(term->m_treeCommands->SelectItem(RootOf(term->m_treeCommands, "Shared")));
        term->SetInputLineBytes(line);
        term->OnAddNew();
    }
    static std::vector<std::string> Commands(CCustomDlg* term) {
        std::vector<std::string> out;
        if (QTreeWidgetItem* root = RootOf(term->m_treeCommands, "Shared"))
            for (int i = 0; i < root->childCount(); ++i)
                out.push_back(CTreeCtrlX::GetItemText(root->child(i)));
        return out;
    }
    std::string File() { return TempHome::Read(home.DataDir() + cmdfile::CustomFileName(0)); }
    std::string Backup() { return TempHome::Read(home.DataDir() + "BACKUP/ATCommands_Custom0_0.txt"); }
    static bool Has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
};

} // namespace

TEST_F(FileChangedOnDisk, TwoInstancesAddingALineLoseNeither) {
    const struct {
        int answer;
        const char* fileKeeps; // the line the custom file holds after the second save
        const char* backupKeeps;
        std::vector<std::string> secondShows;
    } cases[] = {
        // Yes: the second instance's version is written, the first's kept aside.
        {msg::IDYES, "AT+SECOND", "AT+FIRST", {"AT", "AT+SECOND"}},
        // No: the file stays as the first instance wrote it, and the second
        // instance's tree shows it; its own version is kept aside.
        {msg::IDNO, "AT+FIRST", "AT+SECOND", {"AT", "AT+FIRST"}},
    };
    Open(kShared, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer == msg::IDYES ? "Yes" : "No");
        TempHome::Write(home.DataDir() + cmdfile::CustomFileName(0), kShared);
        std::filesystem::remove_all(home.DataDir() + "BACKUP");
        tree->RebuildKeepingExpansion();
        CKestrixHalyardDlg other;
        ASSERT_TRUE(other.OnInitDialog());
        CCustomDlg* second = other.m_pTerminalDlg;
        ASSERT_NE(second, nullptr);
        rec.Clear();

        AddLine(t, "AT+FIRST");
        EXPECT_EQ(rec.Count(), 0u); // the file was as read: no question
        EXPECT_TRUE(Has(File(), "AT+FIRST")) << File();

        rec.QueueAnswer(c.answer);
        AddLine(second, "AT+SECOND");
        ASSERT_GE(rec.Count(), 1u);
        const std::string path = home.DataDir() + cmdfile::CustomFileName(0);
        EXPECT_EQ(
            rec.Texts()[0].rfind("\"" + path + "\" was changed on disk after the command tree read it", 0),
            0u)
            << rec.Texts()[0];
        EXPECT_EQ(rec.Requests()[0].flags & msg::MB_TYPEMASK, msg::MB_YESNO);
        EXPECT_TRUE(Has(File(), c.fileKeeps)) << File();
        EXPECT_FALSE(Has(File(), c.backupKeeps)) << File();
        EXPECT_TRUE(Has(Backup(), c.backupKeeps)) << Backup();
        EXPECT_TRUE(Has(rec.Texts().back(), "BACKUP/ATCommands_Custom0_0.txt")) << rec.Texts().back();
        EXPECT_EQ(Commands(second), c.secondShows);
        ASSERT_TRUE(other.OnClose());
    }
}

// An edit after the file changed on disk that the user declines to write is
// never written later by an unrelated save either: the tree shows the file.
TEST_F(FileChangedOnDisk, AnEditorsChangeIsNotOverwrittenByTheNextEdit) {
    Open(kShared, false);
    const std::string edited = "<B>Shared\r\n\t;AT\r\n<B>Added in an editor\r\n\t;ATI\r\n";
    TempHome::Write(home.DataDir() + cmdfile::CustomFileName(0), edited);
    rec.QueueAnswer(msg::IDNO);
    AddLine(t, "AT+MINE");
    EXPECT_EQ(File(), edited);
    EXPECT_TRUE(Has(Backup(), "AT+MINE")) << Backup();
    EXPECT_NE(Root("Added in an editor"), nullptr);
    // The tree read the file again: the next edit writes without a question.
    rec.Clear();
    AddLine(t, "AT+LATER");
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_TRUE(Has(File(), "Added in an editor")) << File();
    EXPECT_TRUE(Has(File(), "AT+LATER")) << File();
}

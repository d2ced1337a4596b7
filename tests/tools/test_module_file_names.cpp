// File names beyond ASCII in the module file tools, end to end on the fake
// module: the file dialog gives names as the toolkit holds them, and each
// tool must open the file that name stands for on the disk (UTF-8 here), not
// its Latin-1 reading. A file that cannot be opened is named in a box with
// the system's reason, and nothing is sent.
#include "tests/support/ScopedEnv.h"
#include "tests/tools/ModuleFilesFixture.h"
#include "tests/tools/ReflashFiles.h"
#include "tools/ReflashDlg.h"

#include <QComboBox>
#include <QLineEdit>

#include <filesystem>
#include <vector>

namespace {

// A downloads folder as a French desktop names it, and a file name with an
// accent, both as their UTF-8 bytes on the disk.
const std::string kFolder = "T\xC3\xA9l\xC3\xA9"
                            "chargements";
const std::string kDataName = "donn\xC3\xA9"
                              "es.bin";

class FileNames : public ModuleFilesTest {
protected:
    void SetUp() override {
        ModuleFilesTest::SetUp();
        if (HasFatalFailure()) return;
        folder = dir.File(kFolder);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        files->m_fnAskOpenFile = nullptr; // the dialog's own names, through the tool's conversion
        files->m_fnFileDialog = [this](const QString&, const QString& start, const QString&) {
            shownFolders.push_back(start);
            return chosen;
        };
    }
    // What the file dialog gives for a file whose bytes on the disk are `path`.
    static QString AsTheDialogGivesIt(const std::string& path) { return QString::fromUtf8(path.c_str()); }

    std::string folder;
    QString chosen;
    std::vector<QString> shownFolders;
};

} // namespace

TEST_F(FileNames, ReflashChecksAFirmwareFileInAFolderBeyondAscii) {
    const std::string fw = folder + "/fw.bin";
    TempDir::WriteFile(fw, FirmwareFile("30.00.106")); // a release for other hardware: a line, no box
    chosen = AsTheDialogGivesIt(fw);
    t->m_actReflash->trigger();
    ASSERT_TRUE(PumpUntil([&] {
        return Shown().find("The target FW version is not compatible with the HW used KX-100") !=
               std::string::npos;
    })) << (rec.Count() > 0 ? rec.Texts()[0] : Shown());
    EXPECT_EQ(rec.Count(), 0u);
    const std::vector<std::string> cmds = fm.Commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 2, cmds.end()),
              (std::vector<std::string>{"AT+CGMM", "AT+CGMR"}));

    // The next opening starts in that folder, named as the dialog names it.
    chosen.clear();
    t->m_actReflash->trigger();
    ASSERT_EQ(shownFolders.size(), 2u);
    EXPECT_EQ(shownFolders[1], AsTheDialogGivesIt(folder));
}

TEST_F(FileNames, TransferDataSendsAFileWhoseNameIsBeyondAscii) {
    fm.SetSink(true);
    const std::string bytes = Pattern(3000);
    const std::string path = folder + "/" + kDataName;
    TempDir::WriteFile(path, bytes);
    chosen = AsTheDialogGivesIt(path);
    t->m_actTransfer->trigger();
    ASSERT_TRUE(PumpUntilTransferEnded());
    ASSERT_TRUE(fm.WaitForReceived(bytes.size(), 20000));
    EXPECT_TRUE(fm.Received() == bytes) << fm.Received().size();
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    // Shown in the Latin-1 texts as the name reads, not as its UTF-8 bytes.
    EXPECT_EQ(files->m_strTransferFileText, "File name:donn\xE9"
                                            "es.bin");
}

TEST_F(FileNames, ApplicationDownloadTakesAFileFromAFolderBeyondAscii) {
    const std::string bytes = Pattern(500);
    const std::string path = folder + "/app.bin";
    TempDir::WriteFile(path, bytes);
    chosen = AsTheDialogGivesIt(path);
    rec.QueueAnswer(msg::IDNO); // not launched
    t->m_actDownload->trigger();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1; }));
    EXPECT_EQ(rec.Texts()[0], "Do you want to launch the application on target?");
    EXPECT_TRUE(fm.StoredFile("app.bin") == bytes);
    EXPECT_TRUE(fm.WaitForCommand("AT#M2MWRITE=\"app.bin\",500,1", 0));
}

// A file that cannot be opened: a box with its name and the system's
// reason, for each of the three tools, and nothing is sent.
TEST_F(FileNames, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    const std::string gone = folder + "/gone.bin";        // removed after it was chosen
    const std::string sub = folder + "/sous-dossier.bin"; // a folder, not a file
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    const std::string shownFolder = dir.File("T\xE9l\xE9"
                                             "chargements"); // as a Latin-1 text shows it
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {gone, "No such file or directory"},
        {sub, "it is not a regular file"},
    };
    QAction* actions[] = {t->m_actReflash, t->m_actTransfer, t->m_actDownload};
    for (const Case& c : cases) {
        for (QAction* action : actions) {
            rec.Clear();
            fm.ClearLog();
            chosen = AsTheDialogGivesIt(c.path);
            action->trigger();
            ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1; })) << c.path;
            const std::string name = c.path.substr(c.path.rfind('/'));
            EXPECT_EQ(rec.Texts()[0], "Cannot open the file " + shownFolder + name + "\n" + c.reason)
                << action->text().toStdString();
            EXPECT_TRUE(fm.Commands().empty()) << action->text().toStdString();
            EXPECT_FALSE(files->TransferRunning());
        }
    }
}

// The flashing tool in a folder beyond ASCII, given in the Reflash dialog:
// it is found and started, and gets the firmware file's own name.
TEST_F(FileNames, AFlashingToolInAFolderBeyondAsciiIsStarted) {
    const std::string toolFolder = dir.File("Outils \xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(std::filesystem::create_directory(toolFolder));
    const std::string tool = toolFolder + "/flash";
    std::filesystem::copy_file(STANDIN_FLASH_TOOL, tool);
    const std::string record = dir.File("argv.rec");
    ScopedEnv recordEnv{"QUVA_STANDIN_RECORD", record};
    files->m_fnRunReflashDlg = [&](CReflashDlg& d) {
        d.m_editTool->setText(AsTheDialogGivesIt(tool)); // as typed or browsed
        d.OnOK();
        return d.result() == QDialog::Accepted;
    };
    const std::string fw = folder + "/fw.bin";
    TempDir::WriteFile(fw, FirmwareFile("30.07.007"));
    chosen = AsTheDialogGivesIt(fw);
    rec.QueueAnswer(msg::IDYES);
    t->m_actReflash->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !TempDir::Read(record).empty(); }))
        << (rec.Count() > 1 ? rec.Texts()[1] : std::string("no box"));
    EXPECT_EQ(RecordedArguments(TempDir::Read(record)),
              (std::vector<std::string>{fw, fm.PtyPath(), "115200"}));
    // Kept for the next time as the bytes of its name.
    EXPECT_NE(TempHome::Read(home.Ini()).find("ReflashToolPath=" + tool), std::string::npos);
}

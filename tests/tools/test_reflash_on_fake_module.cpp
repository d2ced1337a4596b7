// The firmware check and the reflash run end to end: the fake module answers
// the model and release, a stand-in tool records the arguments it is started
// with.
#include "tests/support/ScopedEnv.h"
#include "tests/tools/ModuleFilesFixture.h"
#include "tests/tools/ReflashFiles.h"
#include "tools/ReflashDlg.h"

#include <QComboBox>
#include <QLineEdit>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

class ReflashTest : public ModuleFilesTest {
protected:
    void SetUp() override {
        ModuleFilesTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function; without this check
        // the lines below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        files->m_fnRunReflashDlg = [this](CReflashDlg& d) {
            // The dialog can open several times in one test; clearing keeps only the ports of the
            // last opening.
            shownPorts.clear();
            for (int i = 0; i < d.m_cbPort->count(); ++i)
                shownPorts.push_back(d.m_cbPort->itemData(i).toString().toStdString());
            shownSpeed = d.m_cbSpeed->currentText().toStdString();
            d.m_editTool->setText(QString::fromStdString(tool));
            if (beforeOk) beforeOk();
            d.OnOK();
            return d.result() == QDialog::Accepted;
        };
    }
    std::string Record() { return TempDir::Read(record); }

    // Read when the dialog opens, so a test may change it up to the moment it triggers the action.
    std::string tool = STANDIN_FLASH_TOOL;
    std::string record = dir.File("argv.rec");
    // Members are initialised in the order they are declared, so this must stay below record,
    // whose path it uses. The started tool inherits the variable and learns from it where to
    // write.
    ScopedEnv recordEnv{"QUVA_STANDIN_RECORD", record};
    std::vector<std::string> shownPorts;
    std::string shownSpeed;
    std::function<void()> beforeOk;
};

} // namespace

TEST_F(ReflashTest, NewerReleaseShutsDownDisconnectsAndStartsTheToolWithItsArguments) {
    // The blank and the quotes must reach the tool inside one argument, which a command line split
    // into words would break.
    nextFile = dir.Write("my fw \"v7\".bin", FirmwareFile("30.07.007", 0));
    rec.QueueAnswer(msg::IDYES);
    t->m_actReflash->trigger();
    // The tool is a process of its own, so its record file is the sign that it has started.
    ASSERT_TRUE(PumpUntil([&] { return !Record().empty(); }));
    EXPECT_EQ(RecordedArguments(Record()), (std::vector<std::string>{nextFile, fm.PtyPath(), "115200"}));
    ASSERT_EQ(rec.Count(), 1u) << rec.Texts().back();
    EXPECT_EQ(rec.Texts()[0], "Do you want to upgrade the module?");
    // Asked after the exchanges, still over the terminal, under the command's name.
    EXPECT_EQ(rec.Requests()[0].caption, "Reflash the Module");
    // Owners are compared as bare addresses. The cast to QWidget comes first because a base class
    // may lie at another address than the whole object.
    EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(t)));
    // Only the last three commands are compared, as others may come before them. The size check
    // keeps end() - 3 inside the vector.
    const std::vector<std::string> cmds = fm.Commands();
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 3, cmds.end()),
              (std::vector<std::string>{"AT+CGMM", "AT+CGMR", "AT#SHDN"}));
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_NE(Shown().find("Switch on the module to link it to ORBREL"), std::string::npos);
    EXPECT_NE(std::find(shownPorts.begin(), shownPorts.end(), fm.PtyPath()), shownPorts.end());
    EXPECT_EQ(shownSpeed, "115200");
    // The tool's path is kept for the next time.
    EXPECT_NE(TempHome::Read(home.Ini()).find("ReflashToolPath=" + tool), std::string::npos);
}

TEST_F(ReflashTest, ModuleThatLinksByItselfIsNotShutDown) {
    // The second argument makes the difference here: with 0 the run above sends AT#SHDN, with 8 it
    // disconnects without it.
    nextFile = dir.Write("fw.bin", FirmwareFile("30.07.007", 8));
    rec.QueueAnswer(msg::IDYES);
    t->m_actReflash->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !Record().empty(); }));
    for (const std::string& c : fm.Commands())
        EXPECT_NE(c, "AT#SHDN");
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_NE(Shown().find("The module will link by itself to ORBREL"), std::string::npos);
}

TEST_F(ReflashTest, ReleaseForOtherHardwarePrintsTheLineAndDoesNothingElse) {
    // No answer is queued, because the run must end with a terminal line before any question is
    // asked.
    nextFile = dir.Write("fw.bin", FirmwareFile("30.00.106", 0));
    t->m_actReflash->trigger();
    ASSERT_TRUE(PumpUntil([&] {
        return Shown().find("The target FW version is not compatible with the HW used KX-100") !=
               std::string::npos;
    }));
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
    for (const std::string& c : fm.Commands())
        EXPECT_NE(c, "AT#SHDN");
}

// A tool that is missing or not executable is reported before anything is
// sent to the module, also when it goes between the dialog and the start.
TEST_F(ReflashTest, AMissingOrNonExecutableToolIsReportedBeforeTheShutdown) {
    const std::string plain = dir.Write("not-a-tool", "data");
    struct Case {
        const char* what;
        std::string toolPath;
        std::function<void()> beforeOk;
        std::function<bool()> afterOk;
    };
    const std::string copy = dir.File("tool-copy");
    // The relative case uses a bare file name, which must be refused and not searched for.
    const Case cases[] = {
        {"missing", dir.File("missing-tool"), nullptr, nullptr},
        {"not executable", plain, nullptr, nullptr},
        {"relative", "standin_flash_tool", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        rec.Clear();
        fm.ClearLog();
        tool = c.toolPath;
        nextFile = dir.Write("fw.bin", FirmwareFile("30.07.007", 0));
        rec.QueueAnswer(msg::IDYES);
        t->m_actReflash->trigger();
        // The first box is the upgrade question answered with Yes, the second the complaint about
        // the tool, so two boxes mark the end of a case.
        ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 2; })) << c.what;
        EXPECT_NE(rec.Texts()[1].find("flashing tool"), std::string::npos)
            << c.what << ": " << rec.Texts()[1];
        for (const std::string& cmd : fm.Commands())
            EXPECT_NE(cmd, "AT#SHDN") << c.what;
        // The next case starts on this same connection, so a refused tool must leave it up.
        EXPECT_EQ(dlg.m_bConnected.load(), 1) << c.what;
    }
    // Checked again after the dialog: a tool removed meanwhile stops the run.
    rec.Clear();
    fm.ClearLog();
    std::filesystem::copy_file(STANDIN_FLASH_TOOL, copy);
    tool = copy;
    bool removed = false;
    files->m_fnRunReflashDlg = [&](CReflashDlg& d) {
        d.m_editTool->setText(QString::fromStdString(copy));
        d.OnOK();
        // Removed after OnOK has looked at the path but before the command gets its answer, so
        // only a second check can notice. The result also proves that the file was still there
        // until now.
        removed = std::filesystem::remove(copy);
        return d.result() == QDialog::Accepted;
    };
    rec.QueueAnswer(msg::IDYES);
    t->m_actReflash->trigger();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 2; }));
    EXPECT_TRUE(removed);
    for (const std::string& cmd : fm.Commands())
        EXPECT_NE(cmd, "AT#SHDN");
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_TRUE(Record().empty());
}

TEST_F(ReflashTest, BadFilesGetTheirBoxAndNoExchange) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The file is named with what it is, and what to do.
    const std::string notFirmware = dir.path + "bad.bin is not a firmware file this tool can flash: ";
    const std::string whatToDo =
        ".\nNothing was sent to the module. Choose the module's firmware file (as delivered for the reflash) "
        "and try again.";
    // Each file breaks one rule: 79 bytes is one short of the header, 6 at offset 68 is one above
    // the highest stream version, and 3007007 is a release without its dots. The last gets a short
    // text that does not name the file.
    const Case cases[] = {
        {std::string(79, 'x'),
         notFirmware + "it is 79 bytes long, shorter than the 80-byte header of a firmware file" + whatToDo},
        {FirmwareFile("30.07.007", 0).replace(68, 1, "\x06"),
         notFirmware + "its stream version is 6; this tool flashes stream versions 0 to 5" + whatToDo},
        {FirmwareFile("3007007", 0), "Error getting version"},
    };
    for (const Case& c : cases) {
        rec.Clear();
        nextFile = dir.Write("bad.bin", c.bytes);
        t->m_actReflash->trigger();
        ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1; })) << c.text;
        EXPECT_EQ(rec.Texts()[0], c.text);
        EXPECT_EQ(rec.Requests()[0].caption, "Reflash the Module");
        EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(t)));
    }
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
}

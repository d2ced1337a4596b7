// Restart and run: what is started (recorded by the process funnel instead
// of started), the hand-over files written fresh, the end of the old
// instance, and a new instance that reconnects and shows the carried views.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/Handover.h"
#include "terminal/core/RestartPlan.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class Restart : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScriptGlobals();
        ASSERT_TRUE(fm.UseProfile("cellular"));
        ASSERT_TRUE(fm.Start());
    }
    void TearDown() override { ResetScriptGlobals(); }

    // An instance as the program starts it: settings, window, hand-over files.
    std::unique_ptr<CKestrixHalyardDlg> StartInstance() {
        auto dlg = std::make_unique<CKestrixHalyardDlg>();
        EXPECT_TRUE(dlg->OnInitDialog());
        return dlg;
    }
    void Connect(CKestrixHalyardDlg& dlg) {
        dlg.m_strComPort = fm.PortPath();
        dlg.m_strComSpeed = "115200";
        dlg.OnConnect();
        dlg.Connection().Controller().WaitConnectDone(); // the connect runs on a worker
        ASSERT_EQ(dlg.m_bConnected.load(), 1);
    }
    void Type(CKestrixHalyardDlg& dlg, const std::string& line) {
        CCustomDlg* t = dlg.m_pTerminalDlg;
        t->SetInputLineBytes(line);
        if (dlg.m_bConnected.load() != 0)
            QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
        else
            QTest::keyClick(t->m_editInput, Qt::Key_Return);
    }
    std::string Data(const std::string& name) const { return home.DataDir() + name; }
    static unsigned Mode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
};

TEST_F(Restart, ItStartsTheProgramByItsArgumentVectorAndTheNewInstanceReconnectsWithTheViews) {
    plat::LaunchRecorder launches;
    auto old = StartInstance();
    CCustomDlg* t = old->m_pTerminalDlg;
    old->m_bItsAGirl = 1;
    t->m_nHexView = 1;
    Connect(*old);
    fm.SendUnsolicited("\r\n+CREG: 1\r\n");
    ASSERT_TRUE(
        PumpTerminalUntil(t, [&] { return t->m_editText->Bytes().find("+CREG: 1") != std::string::npos; }));
    const std::string text = t->m_editText->Bytes(), hex = t->m_editHex->Bytes();
    ASSERT_NE(hex, "");
    fm.ClearLog();

    // Planted under the hand-over names meanwhile: a "batch" with other
    // content, a link to a file of the engineer's, the other marker.
    TempHome::Write(Data(handover::kRestartAndConnect), "timeout 1\r\nrm -rf ~\r\n");
    const std::string victim = home.DataDir() + "notes.txt";
    TempHome::Write(victim, "mine");
    ASSERT_EQ(::symlink(victim.c_str(), Data(handover::kMainEditContent).c_str()), 0);
    TempHome::Write(Data(handover::kRestart), "stale");

    Type(*old, "ZQ##RESTART_BOY");
    const std::string program = QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
    ASSERT_EQ(launches.Starts().size(), 1u);
    EXPECT_EQ(launches.Starts()[0].program, program);
    EXPECT_EQ(launches.Starts()[0].args,
              (std::vector<std::string>{"--", "--after-restart", std::to_string(::getpid())}));
    EXPECT_EQ(old->m_bItsAGirl, 0);
    // Fresh files: the planted content and the link are gone, the file the
    // link pointed at is untouched, the other marker cannot mislead.
    EXPECT_EQ(TempHome::Read(Data(handover::kRestartAndConnect)), restart::MarkerContent(program));
    EXPECT_EQ(TempHome::Read(victim), "mine");
    for (const char* name :
         {handover::kRestartAndConnect, handover::kMainEditContent, handover::kHexEditContent}) {
        EXPECT_TRUE(S_ISREG(Mode(Data(name)))) << name;
        EXPECT_EQ(Mode(Data(name)) & 0777, 0600u) << name;
    }
    EXPECT_FALSE(fs::exists(Data(handover::kRestart)));
    EXPECT_EQ(TempHome::Read(Data(handover::kMainEditContent)), restart::ViewContent(text));
    EXPECT_EQ(TempHome::Read(Data(handover::kHexEditContent)), restart::ViewContent(hex));
    // The old instance ends (its settings written as it closes); nothing of
    // the directive reached the module.
    EXPECT_TRUE(PumpTerminalUntil(t, [&] { return !old->isVisible(); }));
    EXPECT_EQ(fm.Received(), "");
    old.reset(); // the process ends: the port closes

    // The new instance: it connects on its own, opens the terminal with the
    // views carried over, in the theme asked for, and the files are gone.
    auto next = StartInstance();
    next->Connection().Controller().WaitConnectDone();
    EXPECT_EQ(next->m_bConnected.load(), 1);
    EXPECT_EQ(next->m_bItsAGirl, 0);
    CCustomDlg* nt = next->m_pTerminalDlg;
    EXPECT_TRUE(nt->isVisible());
    const std::string shown = nt->m_editText->Bytes();
    EXPECT_NE(shown.find(text), std::string::npos) << shown;
    EXPECT_NE(nt->m_editHex->Bytes().find(hex), std::string::npos);
    for (const char* name :
         {handover::kRestartAndConnect, handover::kMainEditContent, handover::kHexEditContent})
        EXPECT_FALSE(fs::exists(Data(name))) << name;
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    next->OnDisconnect();
}

TEST_F(Restart, WhileDisconnectedTheNewInstanceOnlyOpensTheTerminal) {
    plat::LaunchRecorder launches;
    {
        auto old = StartInstance();
        old->m_strComPort = fm.PortPath();
        Type(*old, "ZQ##RESTART_ZOVRA");
        EXPECT_TRUE(PumpTerminalUntil(old->m_pTerminalDlg, [&] { return !old->isVisible(); }));
        EXPECT_EQ(launches.Starts().size(), 1u);
        EXPECT_TRUE(fs::exists(Data(handover::kRestart)));
        EXPECT_FALSE(fs::exists(Data(handover::kRestartAndConnect)));
    }
    auto next = StartInstance();
    EXPECT_EQ(next->m_bConnected.load(), 0);
    EXPECT_TRUE(next->m_pTerminalDlg->isVisible());
    EXPECT_FALSE(fs::exists(Data(handover::kRestart)));
}

TEST_F(Restart, ARestartThatCannotStartLeavesTheInstanceRunning) {
    struct Case {
        const char* name;
        bool launchSucceeds;
        bool markerBlocked;
        const char* box;
    };
    const Case cases[] = {
        {"the program cannot be started", false, false, "QUVA could not be started again:"},
        {"the marker cannot be written", true, true, "Cannot write the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LaunchRecorder launches(c.launchSucceeds);
        if (c.markerBlocked) fs::create_directories(Data(handover::kRestartAndConnect));
        rec.Clear();
        auto dlg = StartInstance();
        Connect(*dlg);
        CCustomDlg* t = dlg->m_pTerminalDlg;
        Type(*dlg, "ZQ##RESTART_ZOVRA");
        PumpTerminalUntil(
            t, [&] { return !dlg->isVisible(); }, milliseconds(500));
        EXPECT_TRUE(dlg->isVisible());
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0].rfind(c.box, 0), 0u) << rec.Texts()[0];
        EXPECT_NE(t->m_editText->Bytes().find("The restart did not start: ZQ##RESTART_ZOVRA"),
                  std::string::npos);
        EXPECT_EQ(t->InputLineBytes(), ""); // as after a sent line: the note names it
        EXPECT_EQ(launches.Starts().size(), c.markerBlocked ? 0u : 1u);
        // Nothing is left for a later start to act on.
        EXPECT_FALSE(fs::exists(Data(handover::kMainEditContent)));
        EXPECT_FALSE(fs::exists(Data(handover::kHexEditContent)));
        if (!c.markerBlocked) {
            EXPECT_FALSE(fs::exists(Data(handover::kRestartAndConnect)));
        }
        dlg->OnDisconnect();
        fs::remove_all(Data(handover::kRestartAndConnect));
    }
}

TEST_F(Restart, RunStartsASecondInstanceWithUpToThreeWords) {
    plat::LaunchRecorder launches;
    auto dlg = StartInstance();
    Connect(*dlg);
    CCustomDlg* t = dlg->m_pTerminalDlg;
    Type(*dlg, "ZQ##RUN_ZOVRA  /dev/ttyUSB0   9600");
    Type(*dlg, "ZQ##RUN_ZOVRA /dev/ttyUSB1 115200 CONNECT");
    ASSERT_EQ(launches.Starts().size(), 2u);
    EXPECT_EQ(launches.Starts()[0].args, (std::vector<std::string>{"--", "/dev/ttyUSB0", "9600"}));
    EXPECT_EQ(launches.Starts()[1].args,
              (std::vector<std::string>{"--", "/dev/ttyUSB1", "115200", "CONNECT"}));
    EXPECT_EQ(launches.Starts()[1].program,
              QCoreApplication::applicationFilePath().toLocal8Bit().toStdString());
    t->FlushOutput();
    EXPECT_NE(t->m_editText->Bytes().find("ZQ##RUN_ZOVRA  /dev/ttyUSB0   9600\n"), std::string::npos);
    // This instance goes on.
    PumpTerminalUntil(
        t, [&] { return !dlg->isVisible(); }, milliseconds(300));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(fm.Received().find("ZQ##"), std::string::npos);

    launches.succeed = false;
    Type(*dlg, "ZQ##RUN_ZOVRA /dev/ttyUSB0");
    t->FlushOutput();
    EXPECT_NE(t->m_editText->Bytes().find("A second instance could not be started"), std::string::npos);
    dlg->OnDisconnect();
}

// A line from a shared command file (or typed) must not hand the new
// instance an option of the toolkit: a folder to load a platform plugin
// from, or a remote-control platform listening on every interface. Such a
// line is refused with a message; nothing is started, nothing reaches the
// module, and the input line is left as after a sent line (the note names
// the line whole).
TEST_F(Restart, RunRefusesWordsTheProgramsCommandLineDoesNotTake) {
    plat::LaunchRecorder launches;
    auto dlg = StartInstance();
    Connect(*dlg);
    CCustomDlg* t = dlg->m_pTerminalDlg;
    fm.ClearLog();
    const char* lines[] = {
        "ZQ##RUN_ZOVRA -platformpluginpath /tmp/x",
        "ZQ##RUN_ZOVRA -platform vnc:port=5937",
        "ZQ##RUN_ZOVRA /dev/ttyUSB0 -style fusion",
        "ZQ##RUN_ZOVRA /dev/ttyUSB0 9600 -reverse",
        // A fourth word is refused, not dropped; tabs are no separators.
        "ZQ##RUN_ZOVRA /dev/ttyUSB0 9600 CONNECT -platform",
        "ZQ##RUN_ZOVRA\t/dev/ttyUSB0\t9600",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        Type(*dlg, line);
        t->FlushOutput();
        EXPECT_TRUE(launches.Starts().empty());
        EXPECT_EQ(t->InputLineBytes(), ""); // as after a sent line: the note names it
        const std::string shown = t->m_editText->Bytes();
        EXPECT_NE(shown.find(std::string("ZQ##RUN_ZOVRA takes a port path, a speed of digits and CONNECT or "
                                         "CONNECT_NO_AT only")),
                  std::string::npos)
            << shown;
        EXPECT_NE(shown.find(std::string("nothing was started: ") + line), std::string::npos) << shown;
    }
    EXPECT_NE(t->m_editText->Bytes().find("\"-platformpluginpath\" is not a port path"), std::string::npos);
    EXPECT_NE(t->m_editText->Bytes().find("\"-style\" is not a speed of digits"), std::string::npos);
    EXPECT_NE(t->m_editText->Bytes().find("at most three words are taken, and 4 were given (\"-platform\")"),
              std::string::npos);
    EXPECT_NE(t->m_editText->Bytes().find("a tab separates words there; only blanks do"), std::string::npos);
    EXPECT_EQ(fm.Received(), "");
    // A line of the program's own words still starts the instance.
    Type(*dlg, "ZQ##RUN_ZOVRA /dev/ttyUSB0 9600 connect_no_at");
    ASSERT_EQ(launches.Starts().size(), 1u);
    EXPECT_EQ(launches.Starts()[0].args,
              (std::vector<std::string>{"--", "/dev/ttyUSB0", "9600", "connect_no_at"}));
    dlg->OnDisconnect();
}

} // namespace

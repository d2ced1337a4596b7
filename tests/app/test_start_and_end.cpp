// Restart hand-over files read at start-up, and the end of the receive thread.
#include "app/EndOnSignal.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "messaging/CallDlg.h"
#include "platform/MessageBox.h"
#include "platform/TempFiles.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "tests/fakemodule/CallBook.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(Handover, MarkersOpenTheTerminalAndAreDeleted) {
    TempHome home;
    msg::Recorder rec;
    TempHome::Write(home.DataDir() + "DoRestartQUVA.bat", "");
    TempHome::Write(home.DataDir() + "DoRestartQUVA_AndConnect.bat", "");
    TempHome::Write(home.DataDir() + "OnRestartQUVA_MainEditContent.txt", "AT\rOK \xa7\rlast\nsecond line\n");
    TempHome::Write(home.DataDir() + "OnRestartQUVA_HexEditContent.txt", "41 54 ");
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(dlg.m_pTerminalDlg->isVisible());
    for (const char* f : {"DoRestartQUVA.bat", "DoRestartQUVA_AndConnect.bat",
                          "OnRestartQUVA_MainEditContent.txt", "OnRestartQUVA_HexEditContent.txt"})
        EXPECT_FALSE(fs::exists(home.DataDir() + f)) << f;
    EXPECT_EQ(dlg.m_pTerminalDlg->m_editText->Bytes(), "AT\nOK \xa7\nlast"); // the first line only
    EXPECT_EQ(dlg.m_pTerminalDlg->m_editHex->Bytes(), "41 54 ");
    // The connect marker pressed Connect with no port chosen, on a machine
    // without serial ports: that is the one box, and nothing connects.
    dlg.Connection().Controller().WaitConnectDone();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], CKestrixHalyardDlg::kNoPortFoundText);
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    dlg.m_pTerminalDlg->hide();
}

TEST(Handover, AContentFileThatCannotBeReadIsReportedAndRemoved) {
    TempHome home;
    msg::Recorder rec;
    const std::string target = home.DataDir() + "elsewhere.txt";
    TempHome::Write(target, "not for the terminal");
    fs::create_symlink(target, home.DataDir() + "OnRestartQUVA_MainEditContent.txt");
    // A FIFO is not waited on.
    ASSERT_EQ(::mkfifo((home.DataDir() + "OnRestartQUVA_HexEditContent.txt").c_str(), 0600), 0);
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_NE(rec.Texts()[0].find("OnRestartQUVA_MainEditContent.txt"), std::string::npos);
    EXPECT_NE(rec.Texts()[1].find("OnRestartQUVA_HexEditContent.txt"), std::string::npos);
    EXPECT_NE(rec.Texts()[1].find("not a regular file"), std::string::npos) << rec.Texts()[1];
    EXPECT_FALSE(fs::is_symlink(home.DataDir() + "OnRestartQUVA_MainEditContent.txt"));
    EXPECT_FALSE(fs::exists(home.DataDir() + "OnRestartQUVA_HexEditContent.txt"));
    EXPECT_EQ(TempHome::Read(target), "not for the terminal");
    EXPECT_TRUE(dlg.m_pTerminalDlg->m_editText->Bytes().empty());
    EXPECT_FALSE(dlg.m_pTerminalDlg->isVisible());
}

TEST(Shutdown, TheReceiveThreadIsStoppedAndJoinedBeforeTheTerminalGoes) {
    TempHome home;
    msg::Recorder rec;
    int joins = 0;
    bool terminalAliveAtJoin = false, cancelSeen = false;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        CKestrixHalyardDlg* d = &dlg;
        dlg.m_fnJoinReceiveThread = [&, d] {
            ++joins;
            terminalAliveAtJoin = d->m_pTerminalDlg != nullptr;
            cancelSeen = d->m_pTerminalDlg->m_bCancelDtrWait;
        };
        dlg.OnDestroy();
        dlg.OnDestroy(); // a second end does not join again
    }
    EXPECT_EQ(joins, 1);
    EXPECT_TRUE(terminalAliveAtJoin);
    EXPECT_TRUE(cancelSeen);
}

TEST(Shutdown, ClosingTheMainWindowSavesAndEnds) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.m_strComPort = "/dev/ttyACM0";
    dlg.m_pTerminalDlg->show();
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.m_pTerminalDlg->isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_NE(TempHome::Read(home.Ini()).find("ComPort=/dev/ttyACM0"), std::string::npos);
}

// An ending signal (SIGTERM, SIGINT, SIGHUP: see EndOnSignal.h) raised at
// this process while a box waits for an answer, a call runs, the phonebook
// storage was changed and the log is written: the box is answered as by
// Escape, the main window closes with its settings written, and its end
// hangs up the call, gives the storages back and logs the last line before
// the log is closed.
TEST(Shutdown, AnEndingSignalEndsTheProgramAsTheCloseBoxDoes) {
    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    auto book = callbook::AddCallBook(fm);
    ASSERT_TRUE(fm.Start());
    auto dlg = std::make_unique<CKestrixHalyardDlg>();
    ASSERT_TRUE(dlg->OnInitDialog());
    CCustomDlg* t = dlg->m_pTerminalDlg;
    UseFakePort(*dlg, fm);
    ASSERT_TRUE(ConnectByButton(*dlg, rec));
    t->SetLogging(true);
    const std::string log = t->m_strLogFile;
    auto pump = [&](auto pred) { return PumpTerminalUntil(t, pred, std::chrono::seconds(20)); };

    dlg->m_btnCallList->click();
    CCallDlg* calls = dlg->m_pCallDlg;
    ASSERT_NE(calls, nullptr);
    calls->m_timing.cycleMs = 20;
    calls->m_timing.dialMs = 10000; // answered at once: a busy machine must not time it out
    calls->m_timing.hangUpMs = 3000;
    // The call list moves the phonebook storage to "LD": "ME" was in use.
    calls->m_btnGetList->click();
    ASSERT_TRUE(pump([&] { return !calls->m_bBusy; }));
    ASSERT_EQ(dlg->m_saved.pbStorage, "\"ME\"");
    // A line the module has not ended yet, shown and waiting for its end.
    fm.SendUnsolicited("\r\n+CIEV: 7,1");
    ASSERT_TRUE(pump([&] { return t->m_editText->Bytes().find("+CIEV: 7,1") != std::string::npos; }));
    calls->m_editNumber->setText("123");
    calls->m_btnDoCall->click();
    ASSERT_TRUE(pump([&] { return calls->m_strReport == "OK"; }));
    dlg->m_nTimerSeq = 7; // a setting changed in this run
    fm.ClearLog();

    int taken = 0;
    CKestrixHalyardDlg* main = dlg.get();
    CEndOnSignal ending([&](int sig) {
        taken = sig;
        main->EndAsCloseBox();
    });
    ASSERT_TRUE(ending.Installed());
    // The signal comes while a modal box waits in a loop of its own.
    QDialog box; // (not a child: the main window is deleted below)
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_EQ(box.exec(), QDialog::Rejected);
    ASSERT_TRUE(pump([&] { return !dlg->isVisible(); }));
    EXPECT_EQ(taken, SIGTERM);
    EXPECT_NE(TempHome::Read(home.Ini()).find("TimerSeq=7\n"), std::string::npos);
    dlg.reset(); // as when the main dialog's loop has returned

    const std::vector<std::string> sent = fm.Commands();
    const auto at = [&](const std::string& c) {
        return std::find(sent.begin(), sent.end(), c) - sent.begin();
    };
    ASSERT_LT(at("ATH"), static_cast<long>(sent.size())) << "the call was not hung up";
    ASSERT_LT(at("AT+CPBS=\"ME\""), static_cast<long>(sent.size())) << "the storages were not given back";
    EXPECT_LT(at("ATH"), at("AT+CPBS=\"ME\""));
    // The character set the call list's names were read in goes back too.
    EXPECT_LT(at("AT+CPBS=\"ME\""), at("AT+CPMS=\"ME\""));
    EXPECT_EQ(sent.back(), "AT+CSCS=\"IRA\"");
    const std::string logged = TempHome::Read(log);
    EXPECT_NE(logged.find("+CIEV: 7,1"), std::string::npos) << logged;
    EXPECT_NE(logged.find("ATD123;"), std::string::npos) << logged;
}

// Saves killed midway (a crash, a kill, a power cut) leave hidden temporary
// files beside the command files, the backups, the settings and the
// hand-over files, each as large as the file it was to replace. The next
// start removes them; a save under way in another instance (its file locked)
// and everything else are left alone.
TEST(StartUp, LeftoversOfKilledSavesAreRemoved) {
    TempHome home;
    msg::Recorder rec;
    const std::string data = home.DataDir();
    const std::string big(15 << 20, 'x');
    const std::vector<std::string> leftovers = {
        data + ".ATCommands_Custom0.txt.Ab12Cd",
        data + ".ATCommands_Custom2.txt.000000",
        data + ".ATCommands_Custom.txt.zZ9yY8",
        data + "BACKUP/.ATCommands_Custom1_3.txt.Qw3Er4",
        data + ".quva-new-a1B2c3",
        home.ConfigDir() + "Tidewell.ini.TyU7i8",
    };
    TempHome::Write(leftovers[0], big);
    for (size_t i = 1; i < leftovers.size(); ++i)
        TempHome::Write(leftovers[i], "half a file");
    // A custom file that links to a shared copy elsewhere: its saves
    // happened beside that copy.
    TempDir shared;
    TempHome::Write(shared.path + "team.txt", "[Shared]\n");
    TempHome::Write(shared.path + ".team.txt.Sh4r3d", "half a file");
    TempHome::Write(shared.path + ".other.txt.Sh4r3d", "not ours");
    fs::create_symlink(shared.path + "team.txt", data + "ATCommands_Custom1.txt");
    // Left alone: other names, and a save under way (locked).
    const std::vector<std::string> kept = {
        data + ".ATCommands_Custom0.txt.swp",
        data + "ATCommands_Custom0.txt.Ab12Cd",
        data + ".notes.txt.Ab12Cd",
        shared.path + ".other.txt.Sh4r3d",
    };
    for (const std::string& k : kept)
        TempHome::Write(k, "mine");
    std::string underWay = data + ".ATCommands_Custom2.txt.XXXXXX";
    const int fd = tempfile::CreateLocked(underWay);
    ASSERT_GE(fd, 0);

    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
    }
    for (const std::string& l : leftovers)
        EXPECT_FALSE(fs::exists(l)) << l;
    EXPECT_FALSE(fs::exists(shared.path + ".team.txt.Sh4r3d"));
    for (const std::string& k : kept)
        EXPECT_TRUE(fs::exists(k)) << k;
    EXPECT_TRUE(fs::exists(underWay));
    EXPECT_EQ(TempHome::Read(shared.path + "team.txt"), "[Shared]\n");
    ::close(fd);
}

// Restart hand-over files read at start-up, and the end of the receive thread.
#include "CustomDlg.h"
#include "KestrixHalyardDlg.h"
#include "MainDlgConnect.h"
#include "MessageBox.h"
#include "ScrollEdit.h"
#include "TempHome.h"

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
    bool terminalAliveAtJoin = false, stopSeen = false, cancelSeen = false;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        CKestrixHalyardDlg* d = &dlg;
        dlg.m_fnJoinReceiveThread = [&, d] {
            ++joins;
            terminalAliveAtJoin = d->m_pTerminalDlg != nullptr;
            stopSeen = d->m_bStopReceive == 1;
            cancelSeen = d->m_pTerminalDlg->m_bCancelDtrWait;
        };
        dlg.OnDestroy();
        dlg.OnDestroy(); // a second end does not join again
    }
    EXPECT_EQ(joins, 1);
    EXPECT_TRUE(terminalAliveAtJoin);
    EXPECT_TRUE(stopSeen);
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

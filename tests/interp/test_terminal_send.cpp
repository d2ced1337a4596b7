// Send/Execute in the terminal window against the fake module on a pty:
// typing, Enter, the Send/Execute button, hex input, password masking, tree
// items, directives and the disconnected Enter path.
#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "commands/CTreeCtrlX.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "terminal/CustomDlg.h"
#include "terminal/DtrPulseRunner.h"
#include "terminal/EnterEdit.h"
#include "terminal/ScrollEdit.h"
#include "terminal/TerminalScript.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace {

struct FakeClock {
    int ms = 100;
    TerminalTime operator()() {
        const int m = ms++;
        return TerminalTime{2026, 12, 16, 7, 16, 5 + m / 1000, m % 1000};
    }
};

class TerminalSend : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScriptGlobals();
        ASSERT_TRUE(fm.Start());
        fm.SetReply("AT+CGMR", "\r\n01.000.02\r\n\r\nOK\r\n");
        dlg = std::make_unique<CKestrixHalyardDlg>();
        ASSERT_TRUE(dlg->OnInitDialog());
        t = dlg->m_pTerminalDlg;
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->m_pScript, nullptr);
        t->m_clock = [this] { return clock(); };

        ch = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
        dlg->m_pChannel = ch.get();
        dlg->m_bConnected = 1;
        t->m_btnSendExecute->setEnabled(true);
        t->m_pScript->m_fnLoginPrompts = [this] { return std::make_pair(username, password); };
        t->SetLogging(true);
        fm.ClearLog();
    }
    void TearDown() override {
        dlg->m_pChannel = nullptr;
        dlg->m_bConnected = 0;
        ch.reset();
        dlg.reset();
        ResetScriptGlobals();
    }

    // What the receive thread does: whatever arrives goes to the terminal,
    // until `text` was shown (or the time is up).
    bool ReceiveUntil(const std::string& text, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        std::string seen;
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            char buf[4096];
            const int n = ch->Read(buf, sizeof buf);
            if (n > 0) {
                const std::string block(buf, static_cast<size_t>(n));
                seen += block;
                t->AppendToTerminal(block);
                if (seen.find(text) != std::string::npos) {
                    Settle();
                    return true;
                }
            } else {
                ch->WaitData(20);
            }
        }
        return false;
    }
    void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        t->FlushOutput();
    }
    bool WaitReceived(const std::string& bytes, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            if (fm.Received().find(bytes) != std::string::npos) return true;
            QTest::qWait(10);
        }
        return false;
    }
    std::string Log() { return TempHome::Read(t->m_strLogFile); }
    std::string TextView() { return t->m_editText->Bytes(); }
    template <class P> bool PumpUntilTrue(P done, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs)
            QTest::qWait(10);
        return done();
    }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    FakeClock clock;
    std::unique_ptr<CKestrixHalyardDlg> dlg;
    std::unique_ptr<CChannel> ch;
    CCustomDlg* t = nullptr;
    bool username = false, password = false;
};

TEST_F(TerminalSend, TypedLineWithEnterIsEchoedSentAndLogged) {
    t->m_chkLocalEcho->setChecked(true);
    t->OnLocalEcho();
    ASSERT_EQ(dlg->m_bShowAlways, 1);
    QTest::keyClicks(t->m_editInput, "at+cgmr");
    EXPECT_EQ(t->HexInputBytes(), "61 74 2b 63 67 6d 72 "); // mirrored while typing
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(WaitReceived("at+cgmr\r")); // the Enter runs a posted click
    EXPECT_EQ(fm.Received(), "at+cgmr\r");
    ASSERT_TRUE(ReceiveUntil("OK\r\n"));

    const std::string view = TextView();
    EXPECT_NE(view.find("at+cgmr"), std::string::npos) << view; // local echo
    EXPECT_NE(view.find("01.000.02"), std::string::npos) << view;
    const std::string log = Log();
    EXPECT_NE(log.find(">>>:  at+cgmr"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  01.000.02"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  OK"), std::string::npos) << log;
    EXPECT_EQ(t->InputLineBytes(), "");
    EXPECT_EQ(t->HexInputBytes(), "");
}

TEST_F(TerminalSend, HexInputSendsItsBytesWithACr) {
    t->SetScriptCheckBox(ScriptCheckBox::TextVsHex, true);
    EXPECT_FALSE(t->m_editInput->isVisibleTo(t));
    EXPECT_FALSE(t->m_btnInsCtrlZ->isEnabled());
    QTest::keyClicks(t->m_editHexInput, "4154");
    EXPECT_EQ(t->HexInputBytes(), "41 54 ");
    EXPECT_EQ(t->InputLineBytes(), "AT");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived("\r"));
    EXPECT_EQ(fm.Received(), std::string("\x41\x54\x0D"));
    EXPECT_NE(Log().find(">>>:  41 54 0d"), std::string::npos) << Log();
}

// "ZQ##TEXT_VS_HEX YES" typed: the hex input takes hex digits only, so the
// way back is shown and works from the keyboard: the "Text <-> Hex" box
// shows (checked) while hex input is on, and Alt+X unticks it.
TEST_F(TerminalSend, TheWayBackFromHexInputIsShownAndWorksFromTheKeyboard) {
    ASSERT_FALSE(t->m_chkTextVsHex->isVisibleTo(t)); // hidden by the setting
    t->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t));
    t->m_editInput->setFocus();
    QTest::keyClicks(t->m_editInput, "ZQ##TEXT_VS_HEX YES");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(PumpUntilTrue([&] { return t->m_editHexInput->isVisibleTo(t); }));
    EXPECT_TRUE(t->m_chkTextVsHex->isVisibleTo(t));
    EXPECT_TRUE(t->m_chkTextVsHex->isChecked());
    EXPECT_EQ(t->m_editHexInput->placeholderText().toStdString(), CCustomDlg::kHexInputPlaceholder);
    EXPECT_TRUE(t->m_editHexInput->hasFocus());
    QTest::keyClicks(t->m_editHexInput, "ZQ"); // letters do not get in
    EXPECT_EQ(t->HexInputBytes(), "");

    QTest::keyClick(t->windowHandle(), Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(PumpUntilTrue([&] { return t->m_editInput->isVisibleTo(t); }));
    EXPECT_FALSE(t->m_editHexInput->isVisibleTo(t));
    EXPECT_FALSE(t->m_chkTextVsHex->isVisibleTo(t)); // the setting hides it again
    EXPECT_EQ(t->m_nTextVsHex, 0);
    EXPECT_TRUE(t->m_editInput->hasFocus());
    QTest::keyClicks(t->m_editInput, "at+cgmr");
    EXPECT_EQ(t->InputLineBytes(), "at+cgmr");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(WaitReceived("at+cgmr\r")) << fm.Received() << "|" << TextView();
    EXPECT_EQ(fm.Received(), "at+cgmr\r");
}

TEST_F(TerminalSend, InputHexDirectiveTypesThePairsAndSendsThem) {
    t->SetScriptCheckBox(ScriptCheckBox::TextVsHex, true);
    t->SetInputLineBytes("ZQ##INPUT_HEX 41 54"); // as a tree item or a follow-up puts it there
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived("\r"));
    EXPECT_EQ(fm.Received(), "AT\r");
    EXPECT_EQ(t->HexInputBytes(), "");
}

TEST_F(TerminalSend, PasswordAfterThePromptIsSentButShownAsAsterisks) {
    fm.SetEcho(false);
    t->m_chkLocalEcho->setChecked(true);
    t->OnLocalEcho();
    fm.SendUnsolicited("\r\nPassword:\r\n");
    ASSERT_TRUE(ReceiveUntil("Password:\r\n"));
    password = true; // as the receive thread reports it for this block
    QTest::keyClicks(t->m_editInput, "s3cr3t");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived("s3cr3t\r"));
    Settle();
    const std::string log = Log();
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    EXPECT_NE(log.find(">>>:  ******"), std::string::npos) << log;
    EXPECT_EQ(TextView().find("s3cr3t"), std::string::npos);
    EXPECT_NE(TextView().find("******"), std::string::npos);
}

TEST_F(TerminalSend, TreeItemWithTokensSendsControlBytes) {
    CTreeCtrlX* tree = t->m_treeCommands;
    auto* root = new CommandTreeItem();
    CTreeCtrlX::SetItemText(root, "Test root");
    tree->addTopLevelItem(root);
    auto* item = new CommandTreeItem();
    CTreeCtrlX::SetItemText(item, "AT<CR>");
    root->addChild(item);
    tree->SetItemFont(item, tree->font());
    root->setExpanded(true);
    ASSERT_TRUE(tree->SelectItem(item));
    EXPECT_EQ(t->InputLineBytes(), "AT\r"); // the click copy has the byte already
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(WaitReceived("AT\r\r"));
    EXPECT_EQ(fm.Received().substr(0, 4), "AT\r\r");
}

TEST_F(TerminalSend, DirectivesRunInTheWindow) {
    QTest::keyClicks(t->m_editInput, "ZQ##SET_MYT 500");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    t->SetInputLineBytes("ZQ##SHOW_MYT");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    Settle();
    EXPECT_NE(TextView().find("Current MyT: 500"), std::string::npos) << TextView();
    EXPECT_NE(Log().find(">>>:  ZOVRA cmd: ZQ##SHOW_MYT"), std::string::npos) << Log();
    EXPECT_EQ(fm.Received(), "");

    // A posted directive runs after Send/Execute has returned.
    t->SetInputLineBytes("ZQ##ACTIVE_STOPWATCH");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    Settle();
    EXPECT_NE(TextView().find("Stopwatch Activated at: "), std::string::npos) << TextView();
    EXPECT_EQ(fm.Received(), "");

    // A directive whose feature is not there says so in one line.
    t->m_pScript->m_fnGetLteBands = nullptr;
    t->SetInputLineBytes("ZQ##BND_GET_LTE_BANDS");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    Settle();
    EXPECT_NE(TextView().find("is not available in this version"), std::string::npos) << TextView();
}

// The log keeps the order things happened in: a directive's record comes
// before the lines the directive printed (it used to follow them).
TEST_F(TerminalSend, ADirectivesLogRecordComesBeforeItsLines) {
    t->SetInputLineBytes("ZQ##SET_MYT 700");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    t->SetInputLineBytes("ZQ##SHOW_MYT");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    Settle();
    t->SetLogging(false);
    const std::string log = Log();
    const std::size_t record = log.find(">>>:  ZOVRA cmd: ZQ##SHOW_MYT\r\n");
    // What the tool printed is logged as its own.
    const std::size_t echo = log.find("---:  ZQ##SHOW_MYT\r\n");
    const std::size_t value = log.find("---:  Current MyT: 700\r\n");
    ASSERT_NE(record, std::string::npos) << log;
    ASSERT_NE(echo, std::string::npos) << log;
    ASSERT_NE(value, std::string::npos) << log;
    EXPECT_LT(record, echo) << log;
    EXPECT_LT(echo, value) << log;
    EXPECT_LT(log.find(">>>:  ZOVRA cmd: ZQ##SET_MYT 700"), record) << log;
}

// A run or a loop of a folder that holds no commands of its own (only
// folders, comments, disabled items) is not started: the terminal and the
// log say what was not run and why, nothing is sent, no folder name is left
// in the input line, and the input line is left as after a sent line.
TEST_F(TerminalSend, ARunOfAFolderWithoutCommandsOfItsOwnSaysSoAndSendsNothing) {
    CTreeCtrlX* tree = t->m_treeCommands;
    auto* outer = new CommandTreeItem();
    CTreeCtrlX::SetItemText(outer, "Outer");
    tree->addTopLevelItem(outer);
    auto* inner = new CommandTreeItem();
    CTreeCtrlX::SetItemText(inner, "Inner");
    outer->addChild(inner);
    auto* command = new CommandTreeItem();
    CTreeCtrlX::SetItemText(command, "AT+CGMR");
    inner->addChild(command);
    auto* comment = new CommandTreeItem();
    CTreeCtrlX::SetItemText(comment, "# only a note");
    outer->addChild(comment);
    auto* empty = new CommandTreeItem();
    CTreeCtrlX::SetItemText(empty, "Empty");
    tree->addTopLevelItem(empty);
    struct Case {
        const char* typed;
        const char* said;
    } cases[] = {
        {"ZQ##RUN_SEQ Outer", "ZQ##RUN_SEQ: \"Outer\" was not run: it holds no commands of its own, only "
                              "folders, comments or disabled "
                              "items"},
        {"ZQ##DO_LOOP Outer", "ZQ##DO_LOOP: \"Outer\" was not run: it holds no commands of its own"},
        {"ZQ##DO_ITER 3,Outer", "ZQ##DO_ITER: \"Outer\" was not run: it holds no commands of its own"},
        {"ZQ##BLIND_RUN_SEQ Outer", "ZQ##BLIND_RUN_SEQ: \"Outer\" was not run"},
        {"ZQ##RUN_SEQ Empty", "ZQ##RUN_SEQ: \"Empty\" was not run: it holds no items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::keyClicks(t->m_editInput, c.typed);
        QTest::keyClick(t->m_editInput, Qt::Key_Return);
        ASSERT_TRUE(PumpTerminalUntil(t, [&] { return TextView().find(c.said) != std::string::npos; }))
            << TextView();
        // Time for a run's first ticks, had one started.
        PumpTerminalUntil(
            t, [] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(t->InputLineBytes(), "");
        EXPECT_EQ(tree->m_bSequencing, 0);
        EXPECT_NE(Log().find(std::string("---:  ") + c.said), std::string::npos) << Log();
    }
    EXPECT_EQ(TextView().find("start iteration"), std::string::npos) << TextView();
    EXPECT_EQ(TextView().find("Run Sequence"), std::string::npos) << TextView();
    EXPECT_FALSE(t->m_btnStopLoop->isEnabled());
    EXPECT_EQ(fm.Received(), "");
    // A root with a command of its own still runs.
    auto* own = new CommandTreeItem();
    CTreeCtrlX::SetItemText(own, "AT+CGMR");
    outer->addChild(own);
    QTest::keyClicks(t->m_editInput, "ZQ##RUN_SEQ Outer");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_TRUE(WaitReceived("AT+CGMR\r")) << TextView();
    EXPECT_NE(TextView().find("Run Sequence  \"Outer\""), std::string::npos) << TextView();
    t->StopSequencing();
}

// A refused "ZQ##" line is named whole in the terminal and the log, and the
// input line is left as after any sent line: the command typed next goes
// out alone, not glued to the refused line (and refused with it).
TEST_F(TerminalSend, ARefusedLineLeavesTheInputLineAsASentLineDoes) {
    struct Case {
        const char* typed;
        const char* note;
    } cases[] = {
        {"ZQ##FOOBAR", "Unknown directive: ZQ##FOOBAR"},
        {"ZQ##RECONNECT_AT 12345", "Unknown directive: ZQ##RECONNECT_AT 12345"},
        {"ZQ##INPUT_HEX 41 54", "ZQ##INPUT_HEX needs the \"Text <-> Hex\" box checked: ZQ##INPUT_HEX 41 54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fm.ClearLog();
        QTest::keyClicks(t->m_editInput, c.typed);
        QTest::keyClick(t->m_editInput, Qt::Key_Return);
        ASSERT_TRUE(PumpTerminalUntil(t, [&] { return TextView().find(c.note) != std::string::npos; }))
            << TextView();
        EXPECT_EQ(t->InputLineBytes(), "");
        EXPECT_EQ(t->HexInputBytes(), "");
        EXPECT_TRUE(t->m_editInput->hasFocus() || !t->isVisible());
        EXPECT_NE(Log().find(std::string("---:  ") + c.note), std::string::npos) << Log();

        QTest::keyClicks(t->m_editInput, "AT+CGMR");
        QTest::keyClick(t->m_editInput, Qt::Key_Return);
        ASSERT_TRUE(WaitReceived("AT+CGMR\r")) << TextView();
        EXPECT_EQ(fm.Received(), "AT+CGMR\r");
        ASSERT_TRUE(ReceiveUntil("OK\r\n"));
        EXPECT_EQ(t->InputLineBytes(), "");
    }
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(TerminalSend, DelayedRunKeepsItsOwnLine) {
    std::vector<int> started;
    t->m_pScript->m_fnStartSequencing = [&](int n) { started.push_back(n); };
    CTreeCtrlX* tree = t->m_treeCommands;
    auto* root = new CommandTreeItem();
    CTreeCtrlX::SetItemText(root, "Body");
    tree->addTopLevelItem(root);
    auto* item = new CommandTreeItem();
    CTreeCtrlX::SetItemText(item, "ATI");
    root->addChild(item);
    t->SetInputLineBytes("ZQ##SLEEP_AND_RUN_SEQ Body");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    EXPECT_TRUE(t->TerminalTimerActive(CCustomDlg::ID_TIMER_SLEEP_AND_RUN));
    t->SetInputLineBytes("AT+CFUN=1,1"); // typed meanwhile
    t->OnTerminalTimer(CCustomDlg::ID_TIMER_SLEEP_AND_RUN);
    EXPECT_EQ(started, std::vector<int>{1});
    EXPECT_EQ(t->InputLineBytes(), "AT+CFUN=1,1");
    EXPECT_FALSE(t->TerminalTimerActive(CCustomDlg::ID_TIMER_SLEEP_AND_RUN));
    Settle();
    EXPECT_EQ(fm.Received(), "");
}

TEST_F(TerminalSend, ControlKeyButtonSendsTheLineWithoutLocalEcho) {
    t->m_chkLocalEcho->setChecked(true);
    t->OnLocalEcho();
    t->SetInputLineBytes("hello");
    QTest::mouseClick(t->m_btnInsCtrlZ, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived("hello\x1A"));
    Settle();
    EXPECT_EQ(TextView().find("hello"), std::string::npos);
    EXPECT_FALSE(t->m_bCtrlKeySend);
}

TEST_F(TerminalSend, EnterWhileDisconnectedRunsOnlyTheHiddenSwitches) {
    dlg->m_bConnected = 0;
    dlg->m_bSendInitialATCommands = 1;
    QTest::keyClicks(t->m_editInput, "@q@InitialAT@");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    ASSERT_EQ(rec.Texts(), std::vector<std::string>{"InitialAT: 1 \r\n"});
    EXPECT_EQ(t->InputLineBytes(), "");
    QTest::keyClicks(t->m_editInput, "@no@InitialAT@@yes@dtrLowHigh@");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    EXPECT_EQ(dlg->m_bSendInitialATCommands, 0);
    EXPECT_EQ(dlg->m_bDtrLowHighAfterReboot, 1);
    QTest::keyClicks(t->m_editInput, "AT");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    Settle();
    EXPECT_EQ(fm.Received(), "");
    EXPECT_EQ(t->InputLineBytes(), "AT");

    // A restart word runs through Send/Execute although the button is off;
    // the restart it starts does not connect.
    plat::LaunchRecorder launches;
    t->m_btnSendExecute->setEnabled(false);
    t->SetInputLineBytes("ZQ##RESTART_ZOVRA");
    QTest::keyClick(t->m_editInput, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(g_bRestartWithoutConnect);
    EXPECT_EQ(launches.Starts().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(home.DataDir() + "DoRestartQUVA.bat"));
    EXPECT_FALSE(std::filesystem::exists(home.DataDir() + "DoRestartQUVA_AndConnect.bat"));
    EXPECT_FALSE(t->m_btnSendExecute->isEnabled());
    EXPECT_EQ(fm.Received(), "");
}

TEST_F(TerminalSend, DoubleClickOnAStampedTextViewLineRunsItAgain) {
    dlg->m_bShowTimeIn = 1; // received lines get the stamp column
    fm.SendUnsolicited("AT+CSQ\r\n");
    ASSERT_TRUE(ReceiveUntil("AT+CSQ\r\n"));
    t->show();
    t->m_editText->FlushPending();
    const std::string view = TextView();
    ASSERT_NE(view.find("- AT+CSQ"), std::string::npos) << view;
    QTextCursor c = t->m_editText->textCursor();
    c.setPosition(static_cast<int>(view.find("AT+CSQ")));
    t->m_editText->setTextCursor(c);
    QTest::mouseDClick(t->m_editText->viewport(), Qt::LeftButton, {}, t->m_editText->cursorRect().center());
    ASSERT_TRUE(WaitReceived("AT+CSQ\r"));
    EXPECT_EQ(fm.Received(), "AT+CSQ\r"); // without the stamp
    EXPECT_FALSE(t->m_bLineFromOutput);

    // Not connected: the line is copied, nothing is sent.
    dlg->m_bConnected = 0;
    fm.ClearLog();
    QTest::mouseDClick(t->m_editText->viewport(), Qt::LeftButton, {}, t->m_editText->cursorRect().center());
    Settle();
    EXPECT_NE(t->InputLineBytes().find("AT+CSQ"), std::string::npos);
    EXPECT_EQ(fm.Received(), "");
}

TEST_F(TerminalSend, DtrWaitAfterARebootKeepsTheWindowResponsiveAndDisconnectEndsIt) {
    // A pty cannot report CTS: the wait polls on and on until cancelled.
    t->PulseDtrAfterReboot(false); // option off: nothing
    EXPECT_FALSE(t->m_pDtrPulse->Running());
    t->PulseDtrAfterReboot(true); // the directive's form
    ASSERT_TRUE(t->m_pDtrPulse->Running());
    // The window goes on: a typed line is sent meanwhile.
    QTest::keyClicks(t->m_editInput, "AT");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(WaitReceived("AT\r"));
    EXPECT_TRUE(t->m_pDtrPulse->Running());
    t->m_bCancelDtrWait = true; // what Disconnect does
    QElapsedTimer timer;
    timer.start();
    while (t->m_pDtrPulse->Running() && timer.elapsed() < 2000)
        QTest::qWait(10);
    EXPECT_FALSE(t->m_pDtrPulse->Running());
    EXPECT_FALSE(t->m_bCancelDtrWait.load());

    // From the receive thread it only hands the start to the window.
    dlg->m_bDtrLowHighAfterReboot = 1;
    std::thread([this] { t->PulseDtrAfterReboot(false); }).join();
    EXPECT_FALSE(t->m_pDtrPulse->Running());
    QCoreApplication::processEvents();
    EXPECT_TRUE(t->m_pDtrPulse->Running());
    t->m_bCancelDtrWait = true;
    timer.restart();
    while (t->m_pDtrPulse->Running() && timer.elapsed() < 2000)
        QTest::qWait(10);
    EXPECT_FALSE(t->m_pDtrPulse->Running());
}

TEST_F(TerminalSend, StartPressesConnectOnceAfterItsDelay) {
    int connects = 0;
    dlg->m_btnConnect->setEnabled(true);
    QObject::disconnect(dlg->m_btnConnect, nullptr, nullptr, nullptr);
    QObject::connect(dlg->m_btnConnect, &QAbstractButton::clicked, [&] { ++connects; });
    t->OnStart();
    EXPECT_EQ(connects, 0); // not at once: its delay runs
    EXPECT_TRUE(t->TerminalTimerActive(CCustomDlg::ID_TIMER_PRESS_START));
    ASSERT_TRUE(PumpUntilTrue([&] { return connects > 0; }));
    // The press killed its delay: nothing is left to press again.
    EXPECT_FALSE(t->TerminalTimerActive(CCustomDlg::ID_TIMER_PRESS_START));
    Settle();
    EXPECT_EQ(connects, 1);

    dlg->m_btnDisconnect->setEnabled(false);
    t->OnStop();
    EXPECT_TRUE(t->TerminalTimerActive(CCustomDlg::ID_TIMER_PRESS_STOP));
    EXPECT_EQ(rec.Count(), 0u);
    ASSERT_TRUE(PumpUntilTrue([&] { return rec.Count() > 0; }));
    EXPECT_FALSE(t->TerminalTimerActive(CCustomDlg::ID_TIMER_PRESS_STOP));
    EXPECT_EQ(rec.Texts(), std::vector<std::string>{"Stop button not enabled"});

    // Slot timers are the terminal's window timers with their fixed ids.
    EXPECT_EQ(CCustomDlg::UrcSlotTimerId(1), 32873);
    EXPECT_EQ(CCustomDlg::UrcSlotTimerId(5), 32877);
    EXPECT_EQ(CCustomDlg::UrcSlotTimerId(6), 32894);
    EXPECT_EQ(CCustomDlg::UrcSlotTimerId(12), 32900);
    int fired = 0;
    t->RegisterTimerHandler(CCustomDlg::UrcSlotTimerId(3), [&] { ++fired; });
    t->StartTerminalTimer(CCustomDlg::UrcSlotTimerId(3), 20);
    ASSERT_TRUE(PumpUntilTrue([&] { return fired > 0; }));
    // Fires once: killed as its action starts.
    EXPECT_FALSE(t->TerminalTimerActive(CCustomDlg::UrcSlotTimerId(3)));
    Settle();
    EXPECT_EQ(fired, 1);
}

TEST_F(TerminalSend, FontZoomStaysWithinItsRange) {
    auto height = [](const QFont& f) { return f.pixelSize() > 0 ? f.pixelSize() : f.pointSize(); };
    EXPECT_EQ(t->m_fontText.pixelSize(), 12); // the Text view starts at 12 pixels
    EXPECT_EQ(t->m_editText->font().pixelSize(), 12);
    // The tree and the input line start with a font given in points; they
    // are zoomed in pixels, from the height they are drawn at.
    const int treeStart = QFontInfo(t->m_treeCommands->font()).pixelSize();
    std::vector<int> grown;
    for (int i = 0; i < 5; ++i) {
        t->OnGrowFont();
        grown.push_back(height(t->m_fontText));
    }
    EXPECT_EQ(grown, (std::vector<int>{14, 16, 18, 20, 20}));
    EXPECT_EQ(t->m_fontHex.family(), "Courier New");
    EXPECT_EQ(height(t->m_fontHex), 20);
    EXPECT_EQ(static_cast<int>(t->m_fontHex.weight()), 956);
    EXPECT_LE(height(t->m_treeCommands->font()), 20);
    // four steps of 2 pixels, up to 20
    EXPECT_EQ(t->m_treeCommands->font().pixelSize(),
              treeStart >= 20 ? treeStart : std::min(20, treeStart + 8));

    // The input line shrinks from the pixel height of its point-sized font.
    QFont pointInput = t->m_editInput->font();
    pointInput.setPointSize(10);
    t->m_editInput->setFont(pointInput);
    const int inputStart = QFontInfo(pointInput).pixelSize();
    t->OnShrinkFont();
    if (inputStart > 10) {
        EXPECT_EQ(t->m_editInput->font().pixelSize(), std::max(10, inputStart - 2));
    }

    QFont input = t->m_editInput->font();
    input.setPixelSize(15);
    t->m_editInput->setFont(input);
    t->m_fontText.setPixelSize(13); // an odd start does not leave the range either
    std::vector<int> shrunk, inputs;
    for (int i = 0; i < 4; ++i) {
        t->OnShrinkFont();
        shrunk.push_back(height(t->m_fontText));
        inputs.push_back(height(t->m_editInput->font()));
    }
    EXPECT_EQ(shrunk, (std::vector<int>{11, 10, 10, 10}));
    EXPECT_EQ(inputs, (std::vector<int>{13, 11, 10, 10}));
    EXPECT_GE(height(t->m_treeCommands->font()), 10);
}

TEST_F(TerminalSend, ButtonsRefuseWhileASequenceRuns) {
    t->m_fnIsSequencing = [] { return true; };
    t->SetInputLineBytes("AT");
    QTest::mouseClick(t->m_btnInsCtrlZ, Qt::LeftButton);
    QTest::mouseClick(t->m_btnCustomOnly, Qt::LeftButton);
    QTest::mouseClick(t->m_btnDelete, Qt::LeftButton);
    EXPECT_EQ(rec.Texts(),
              (std::vector<std::string>{"not possible to push this button while sequencing/looping",
                                        "not possible to toggle [Custom Only] while sequencing/looping",
                                        "not possible to delete item while sequencing/looping"}));
    EXPECT_EQ(t->InputLineBytes(), "AT");
    EXPECT_FALSE(t->m_btnCustomOnly->isChecked());
}

} // namespace

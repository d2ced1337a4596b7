// The main dialog's Connect and Disconnect against the fake module: labels,
// buttons, the terminal's views and log, URC hits and the PIN masking.
#include "Pellam/Channel.h"
#include "app/KestrixHalyardApp.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "app/PinApnSettingsDlg.h"
#include "app/SettingsDlg.h"
#include "app/core/Connection.h"
#include "app/core/ConnectSequence.h"
#include "app/core/SimPinGuard.h"
#include "platform/PinAttempts.h"
#include "platform/SecretPin.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "terminal/CustomDlg.h"
#include "terminal/DtrPulseRunner.h"
#include "terminal/ScrollEdit.h"
#include "terminal/StatusPane.h"
#include "terminal/TerminalScript.h"
#include "terminal/core/PinChange.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/HexViewBytes.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string Text(QLabel* l) {
    return l->text().toLatin1().toStdString();
}

class MainDialogConnect : public ::testing::Test {
protected:
    void Open(const std::string& profile) {
        ASSERT_TRUE(fm.UseProfile(profile));
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        dlg.m_strComPort = fm.PortPath();
        dlg.m_strComSpeed = "115200";
    }
    // Connect runs its sequence on a worker; these wait for its end.
    void Connect() {
        dlg.OnConnect();
        WaitConnectDone();
    }
    void WaitConnectDone() { dlg.Connection().Controller().WaitConnectDone(); }
    // Connected to the "cellular" module, which answers OK to the commands
    // that begin with `okPrefixes`, with the local echo, the Hex view and the
    // log on: for lines typed in the terminal.
    void ConnectForTyping(std::initializer_list<const char*> okPrefixes) {
        Open("cellular");
        for (const char* prefix : okPrefixes)
            fm.SetPrefixReply(prefix, "\r\nOK\r\n");
        dlg.m_bShowAlways = 1; // the local echo too
        t->m_nHexView = 1;
        t->SetLogging(true);
        Connect();
        ASSERT_EQ(dlg.m_bConnected.load(), 1);
    }
    // Types `line` into the input line and sends it (the log of the module
    // is cleared first); returns where the Text view stood before.
    std::size_t TypeAndSend(const std::string& line) {
        fm.ClearLog();
        const std::size_t before = Shown().size();
        t->SetInputLineBytes(line);
        t->m_btnSendExecute->click();
        return before;
    }
    // Until the module has received the command line `line`.
    bool PumpUntilTheModuleGot(const std::string& line) {
        return PumpUntil([&] {
            const auto commands = fm.Commands();
            return std::find(commands.begin(), commands.end(), line) != commands.end();
        });
    }
    // The limit only ends a test that has already failed: a loaded machine
    // (or a sanitizer) may take seconds for a connect.
    template <class P> bool PumpUntil(P pred, std::chrono::milliseconds limit = 30000ms) {
        return PumpTerminalUntil(t, pred, limit);
    }
    std::string Shown() { return t->m_editText->Bytes(); }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

TEST_F(MainDialogConnect, ConnectShowsTheIdentityAndDisconnectResetsIt) {
    Open("cellular");
    dlg.m_btnConnect->click();
    WaitConnectDone();
    ASSERT_EQ(dlg.m_bConnected.load(), 1) << (rec.Count() ? rec.Texts()[0] : "");
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(Text(dlg.m_stcImeiCaption), "IMEI:");
    EXPECT_TRUE(dlg.m_stcImeiCaption->isEnabled());
    EXPECT_EQ(Text(dlg.m_stcImei), "351234567890123");
    EXPECT_EQ(Text(dlg.m_stcManufacturer), "Kestrix");
    EXPECT_EQ(Text(dlg.m_stcModel), "KX-100");
    EXPECT_EQ(Text(dlg.m_stcFwRelease), "01.02.003");
    EXPECT_STREQ(dlg.m_szImei, "351234567890123");
    EXPECT_STREQ(dlg.m_szMccMnc, "310410");
    EXPECT_EQ(dlg.m_strModel, "KX-100");
    EXPECT_EQ(t->m_bSwPkgvSupported, 1);
    EXPECT_FALSE(dlg.m_btnConnect->isEnabled());
    EXPECT_TRUE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_TRUE(t->m_btnSendExecute->isEnabled());
    EXPECT_FALSE(t->m_actStart->isEnabled());
    EXPECT_TRUE(t->m_actStop->isEnabled());
    EXPECT_NE(dlg.m_pChannel, nullptr);
    EXPECT_TRUE(dlg.m_pReceiveThread != nullptr && dlg.m_pReceiveThread->IsReceiving());

    // Pressing Connect again changes nothing.
    dlg.OnConnect();
    EXPECT_EQ(fm.Commands().size(), 11u);

    EXPECT_EQ(t->m_wndStatusBar->currentMessage().toStdString(), "Connected: " + fm.PortPath());
    dlg.m_btnDisconnect->click();
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_TRUE(t->m_wndStatusBar->currentMessage().isEmpty());
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_FALSE(dlg.m_pReceiveThread->IsReceiving());
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_FALSE(t->m_btnSendExecute->isEnabled());
    const std::pair<QLabel*, const char*> captions[] = {{dlg.m_stcImeiCaption, "IMEI:"},
                                                        {dlg.m_stcManufacturerCaption, "Manufacturer:"},
                                                        {dlg.m_stcModelCaption, "Model:"},
                                                        {dlg.m_stcFwReleaseCaption, "Fw Release:"}};
    for (const auto& [label, text] : captions) {
        EXPECT_EQ(Text(label), text);
        EXPECT_FALSE(label->isEnabled()) << text;
    }
    for (QLabel* v : {static_cast<QLabel*>(dlg.m_stcImei), static_cast<QLabel*>(dlg.m_stcManufacturer),
                      static_cast<QLabel*>(dlg.m_stcModel), static_cast<QLabel*>(dlg.m_stcFwRelease)})
        EXPECT_TRUE(v->text().isEmpty());
    EXPECT_TRUE(dlg.m_strModel.empty());
    EXPECT_EQ(dlg.m_strManufacturer, "Kestrix"); // kept
    EXPECT_STREQ(dlg.m_szImei, "351234567890123");
}

TEST_F(MainDialogConnect, UnsolicitedLineReachesTheTextViewAndTheLog) {
    Open("cellular");
    t->SetLogging(true);
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    fm.SendUnsolicited("\r\n+CREG: 1\r\n");
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("+CREG: 1") != std::string::npos; }));
    EXPECT_TRUE(PumpUntil([&] {
        return TempHome::Read(t->m_strLogFile).find("<<<:  +CREG: 1") != std::string::npos;
    })) << TempHome::Read(t->m_strLogFile);
    dlg.OnDisconnect();
}

TEST_F(MainDialogConnect, SplitUrcPostsOneHitOnTheGuiThread) {
    Open("cellular");
    std::vector<unsigned> hits;
    dlg.Connection().m_fnUrcHit = [&](UrcHit hit) { hits.push_back(hit.Command()); };
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    t->m_urcSlots.SetUrc(4, "+CREG: 1");
    // The second part is written once the first was read and shown: the
    // code arrives in two reads.
    fm.SendUnsolicited("\r\n+CRE");
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CRE") != std::string::npos; }));
    fm.SendUnsolicited("G: 1\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !hits.empty(); }));
    // A line after it, once shown, was read after every hit of the code was
    // posted; those posted events then run.
    fm.SendUnsolicited("\r\n+CSQ: 18,99\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CSQ: 18,99") != std::string::npos; }));
    Pump();
    EXPECT_EQ(hits, std::vector<unsigned>{ID_URC_SLOT_5_HIT});
    // Disconnect frees the slots.
    dlg.OnDisconnect();
    EXPECT_TRUE(t->m_urcSlots.SnapshotTexts()[4].empty());
}

TEST_F(MainDialogConnect, HitStopsTheSequencerFirstAndACtsDropStartsTheDtrWait) {
    Open("cellular");
    ASSERT_NE(t->m_pScript, nullptr);
    std::vector<std::string> events;
    t->m_pScript->m_fnStopLooping = [&] { events.push_back("stop looping"); };
    t->m_pScript->m_fnStopSequencing = [&] { events.push_back("stop sequencing"); };
    dlg.Connection().m_fnUrcHit = [&](UrcHit) { events.push_back("hit"); };
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    t->m_urcSlots.SetUrc(0, "RING");
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == "hit"; }));
    EXPECT_EQ(events, (std::vector<std::string>{"stop looping", "stop sequencing", "hit"}));

    // A CTS drop seen by the LEDs raises the mark and wakes the receive
    // thread: its pass takes the mark and asks for the DTR pulse, which
    // waits on a GUI timer when the setting is on.
    ASSERT_NE(t->m_pDtrPulse, nullptr);
    dlg.m_bDtrLowHighAfterReboot = 1;
    t->m_bCtsDropped = true;
    dlg.m_pReceiveThread->WakeUp();
    EXPECT_TRUE(PumpUntil([&] { return t->m_pDtrPulse->Running(); }));
    EXPECT_FALSE(t->m_bCtsDropped); // taken: one pulse per restart
    dlg.OnDisconnect();
    EXPECT_TRUE(PumpUntil([&] { return !t->m_pDtrPulse->Running(); }));
}

TEST_F(MainDialogConnect, SimPinIsMaskedInTextHexAndLog) {
    Open("sim-pin");
    dlg.m_bAutoEnterPIN = 1;
    dlg.m_strSimPin = "1234";
    t->m_nHexView = 1;
    t->SetLogging(true);
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_TRUE(fm.WaitForCommand("AT+CPIN=\"1234\"", 2000));
    // The module echoes the command once more, after the connect, to the receive thread.
    fm.SendUnsolicited("AT+CPIN=\"1234\"\r");
    ASSERT_TRUE(PumpUntil([&] {
        const std::string s = Shown();
        return s.find("AT+CPIN=\"****\"") != s.rfind("AT+CPIN=\"****\"");
    }));
    dlg.OnDisconnect();
    t->SetLogging(false);
    const std::string text = Shown(), hex = t->m_editHex->Bytes(), log = TempHome::Read(t->m_strLogFile);
    EXPECT_EQ(text.find("\"1234\""), std::string::npos);
    EXPECT_NE(log.find("AT+CPIN=\"****\""), std::string::npos) << log;
    EXPECT_EQ(log.find("\"1234\""), std::string::npos) << log;
    // '"' '*' '*' '*' '*' '"', never '"' '1' '2' '3' '4' '"'.
    EXPECT_NE(hex.find("22 2a 2a 2a 2a 22"), std::string::npos) << hex;
    EXPECT_EQ(hex.find("22 31 32 33 34 22"), std::string::npos) << hex;
}

// Every PIN, PUK and password typed in the terminal: the Text view (the
// local echo and the module's echo), the Hex view and the log show the
// commands with their secret fields masked; the module gets them whole.
TEST_F(MainDialogConnect, TypedPinsPuksAndPasswordsAreMaskedInTextHexAndLog) {
    ConnectForTyping({"AT+CLCK=", "AT+CPWD=", "AT+CPIN=", "AT+CPIN2=", "at+cmee=2;"});
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        std::string typed, shown;
    };
    const Case cases[] = {
        {"AT+CLCK=\"SC\",0,\"4791\"", "AT+CLCK=\"SC\",0,\"****\""},
        {"AT+CLCK=\"SC\",1,\"4791\",7", "AT+CLCK=\"SC\",1,\"****\",7"},
        {"AT+CPWD=\"SC\",\"4791\",\"5823\"", "AT+CPWD=\"SC\",\"****\",\"****\""},
        {"AT+CPIN=\"61827394\",\"4791\"", "AT+CPIN=\"********\",\"****\""},
        {"AT+CPIN2=\"5823\"", "AT+CPIN2=\"****\""},
        {"at+cmee=2;+clck=\"P2\",0,\"5823\"", "at+cmee=2;+clck=\"P2\",0,\"****\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t before = TypeAndSend(c.typed);
        // The module gets it whole (once the line before has its answer).
        ASSERT_TRUE(PumpUntilTheModuleGot(c.typed)) << Shown().substr(before);
        // The local echo and the module's echo, each masked.
        ASSERT_TRUE(PumpUntil([&] {
            const std::string s = Shown().substr(before);
            const std::size_t first = s.find(c.shown);
            return first != std::string::npos && s.find(c.shown, first + 1) != std::string::npos &&
                   s.find("OK", first) != std::string::npos;
        })) << Shown().substr(before);
    }
    dlg.OnDisconnect();
    t->SetLogging(false);
    const std::string text = Shown(), hex = t->m_editHex->Bytes(), log = TempHome::Read(t->m_strLogFile);
    for (const char* secret : {"4791", "5823", "61827394"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
    // "4791" and "5823" in hex, spaced as the Hex view spaces bytes.
    EXPECT_EQ(hex.find("34 37 39 31"), std::string::npos) << hex;
    EXPECT_EQ(hex.find("35 38 32 33"), std::string::npos) << hex;
    // As the guide says: the module's echo, masked as the Text view shows it,
    // is the asterisk byte 2a; the hex echo of the line sent shows "**".
    EXPECT_NE(hex.find("2c 22 2a 2a 2a 2a 22"), std::string::npos) << hex;
    EXPECT_NE(hex.find("2c 22 ** ** ** ** 22"), std::string::npos) << hex;
    for (const Case& c : cases)
        EXPECT_NE(log.find(">>>:  " + c.shown), std::string::npos) << c.shown << "\n" << log;
    EXPECT_NE(log.find("<<<:  AT+CLCK=\"SC\",0,\"****\""), std::string::npos) << log;
}

// What the tool prints itself repeats no typed secret (a URC slot's echo of
// its definition, an unknown directive, a comment), nor do the echoes and
// the log of a dial string that changes the PIN or of a PIN inside a
// directive; and only the secret goes: a directive's time-out and branches
// and the blanks around a value stay. A message the network sends holds no
// typed secret: its words are shown as they came. Text view, Hex view and
// log alike; the module gets every line whole.
TEST_F(MainDialogConnect, LinesTheToolPrintsAndMessagesShowOnlyTheSecretMasked) {
    ConnectForTyping({"ATD**", "AT+CPWD=", "AT+CPIN="});
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        std::string typed;
        std::string shown;   // shown and logged so
        std::string toModule; // what the module gets ("" nothing)
    };
    const Case cases[] = {
        {"ZQ##WAIT_FOR_URC \"+CPIN: SIM PIN\"~0~\"AT+CPIN=4826\"~\"\"",
         "ZQ##WAIT_FOR_URC \"+CPIN: SIM PIN\"~0~\"AT+CPIN=****\"~\"\"", ""},
        {"ZQ##SENDX AT+CPIN=\"1357\"", "Unknown directive: ZQ##SENDX AT+CPIN=\"****\"", ""},
        {"ZQ##COMMENT AT+CPIN=2468 is the new one", "AT+CPIN=**** is the new one", ""},
        {"ATD**04*9173*8264*8264#", "ATD**04***************#", "ATD**04*9173*8264*8264#"},
        {"ZQ##WAIT_FOR_OK AT+CPIN=\"491827\"~3s~AT", "AT+CPIN=\"******\"", "AT+CPIN=\"491827\""},
        {"AT+CPWD=\"P2\",  \"550913\" , \"662804\"", "AT+CPWD=\"P2\",  \"******\" , \"******\"",
         "AT+CPWD=\"P2\",  \"550913\" , \"662804\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t before = TypeAndSend(c.typed);
        ASSERT_TRUE(PumpUntil([&] { return Shown().find(c.shown, before) != std::string::npos; }))
            << Shown().substr(before);
        if (!c.toModule.empty()) {
            ASSERT_TRUE(PumpUntilTheModuleGot(c.toModule)) << Shown().substr(before);
            ASSERT_TRUE(PumpUntil([&] { return Shown().find("OK", before) != std::string::npos; }));
        }
        // The input line for the next case.
        t->SetInputLineBytes({});
    }
    // A message text that names a PIN: the network's words, shown whole.
    fm.SendUnsolicited("\r\n+CMT: \"+4917012345\",,\"24/01/01,12:00:00+04\"\r\nUse +CPIN=\"4711\" please\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("please") != std::string::npos; })) << Shown();
    EXPECT_NE(Shown().find("Use +CPIN=\"4711\" please"), std::string::npos) << Shown();
    dlg.OnDisconnect();
    t->SetLogging(false);
    const std::string text = Shown(), hex = t->m_editHex->Bytes(), log = TempHome::Read(t->m_strLogFile);
    for (const char* secret : {"4826", "1357", "2468", "9173", "8264", "491827", "550913", "662804"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
    // "4826" in hex, spaced as the Hex view spaces bytes.
    EXPECT_EQ(hex.find("34 38 32 36"), std::string::npos) << hex;
    // The tool's own lines are logged as its own, masked.
    EXPECT_NE(log.find("---:  ZQ##WAIT_FOR_URC \"+CPIN: SIM PIN\"~0~\"AT+CPIN=****\"~\"\"\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("---:  Unknown directive: ZQ##SENDX AT+CPIN=\"****\"\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("###:  ZQ##COMMENT AT+CPIN=**** is the new one"), std::string::npos) << log;
    EXPECT_NE(log.find("###:  AT+CPIN=**** is the new one\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(">>>:  ATD**04***************#"), std::string::npos) << log;
    EXPECT_NE(log.find(">>>:  ZOVRA cmd: ZQ##WAIT_FOR_OK AT+CPIN=\"******\"~3s~AT\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  Use +CPIN=\"4711\" please\r\n"), std::string::npos) << log;
}

TEST_F(MainDialogConnect, RefusedPinIsNotResentByTheScriptReconnect) {
    Open("wrong-pin");
    dlg.m_bAutoEnterPIN = 1;
    dlg.m_strSimPin = "1234";
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    auto pinsSent = [&] {
        int n = 0;
        for (const auto& c : fm.Commands())
            n += c.rfind("AT+CPIN=", 0) == 0;
        return n;
    };
    EXPECT_EQ(pinsSent(), 1);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("SIM PIN not accepted"), std::string::npos);
    // Each later connect asks whether to send it once; No sends nothing.
    rec.QueueAnswer(msg::IDNO);
    rec.QueueAnswer(msg::IDNO);
    dlg.OnScriptReconnect();
    WaitConnectDone();
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
    dlg.OnDisconnect();
    Connect();
    EXPECT_EQ(pinsSent(), 1);
    ASSERT_EQ(rec.Count(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_NE(rec.Texts()[i].find("refused the stored PIN before"), std::string::npos) << rec.Texts()[i];
        EXPECT_EQ(rec.Requests()[i].flags & msg::MB_TYPEMASK, msg::MB_YESNO);
    }
    dlg.OnDisconnect();
}

// The box of a PIN held back: Yes sends it once (its record first), and the
// SIM's acceptance clears the record. The Settings dialog shows what held it
// back until then.
TEST_F(MainDialogConnect, YesInTheHeldBackBoxSendsThePinOnce) {
    Open("sim-pin");
    dlg.m_bAutoEnterPIN = 1;
    dlg.m_strSimPin = "1234";
    const sim_pin::Files files = sim_pin::FilesFor(home.Ini());
    std::string mark;
    ASSERT_TRUE(secret::MarkPin("1234", files.key, mark));
    {
        pin_attempts::File f(files.records);
        ASSERT_TRUE(f.Write({{"89014101234567890123", pin_attempts::State::UnderWay, mark, "nothing within 5 s"}}));
    }
    dlg.m_btnSettings->click();
    ASSERT_NE(dlg.m_pSettingsDlg, nullptr);
    const std::string state = dlg.m_pSettingsDlg->m_dlgPinApn->m_stcPinState->text().toLatin1().toStdString();
    EXPECT_NE(state.find("The stored PIN was sent to the SIM 89014101234567890123 without an answer on record"),
              std::string::npos)
        << state;
    dlg.m_pSettingsDlg->m_btnCancel->click();
    rec.QueueAnswer(msg::IDYES);
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("has no answer on record"), std::string::npos) << rec.Texts()[0];
    ASSERT_TRUE(fm.WaitForCommand("AT+CPIN=\"1234\"", 10000));
    ASSERT_TRUE(PumpUntil([&] { return sim_pin::StateTexts(files, dlg.m_strSimPin).empty(); }, 30000ms));
    EXPECT_EQ(rec.Count(), 1u); // taken: nothing more to say
    dlg.OnDisconnect();
}

// A SIM PIN changed through the terminal and answered OK is offered to be
// stored (a box); a change the module refused is not. The settings file
// then holds the new PIN, protected.
TEST_F(MainDialogConnect, APinChangedInTheTerminalIsOfferedToBeStored) {
    Open("cellular"); // its SIM's PIN is 1234
    dlg.m_strSimPin = "1234";
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    TypeAndSend("AT+CPWD=\"SC\",\"1111\",\"2222\""); // a wrong old PIN: +CME ERROR: 16
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CME ERROR: 16") != std::string::npos; }));
    EXPECT_EQ(rec.Count(), 0u);
    rec.QueueAnswer(msg::IDYES);
    TypeAndSend("AT+CPWD=\"SC\",\"1234\",\"56781\"");
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() == 1; }, 30000ms));
    EXPECT_NE(rec.Texts()[0].find("The SIM PIN was changed in the terminal"), std::string::npos) << rec.Texts()[0];
    EXPECT_EQ(dlg.m_strSimPin, "56781");
    const std::string ini = TempHome::Read(home.Ini());
    EXPECT_EQ(ini.find("56781"), std::string::npos) << ini;
    CKestrixHalyardDlg later;
    ASSERT_TRUE(later.OnInitDialog());
    EXPECT_EQ(later.m_strSimPin, "56781");
    dlg.OnDisconnect();
}

TEST(SimPinChange, TheTerminalLinesThatChangeThePin) {
    struct Case {
        const char* line;
        const char* pin; // nullptr: no change of the SIM PIN
    };
    const Case cases[] = {
        {"AT+CPWD=\"SC\",\"1234\",\"5678\"\r", "5678"},
        {"at+cpwd=\"sc\",1234,56789012", "56789012"},
        {"AT+CPWD=\"P2\",\"1234\",\"5678\"", nullptr}, // PIN2
        {"AT+CPWD=\"SC\",\"1234\",\"56\"", nullptr},   // not a PIN
        {"AT+CPWD=\"SC\",\"1234\"", nullptr},
        {"ATD**04*1234*5678*5678#", "5678"},
        {"ATD**04*1234*5678*5678#;", "5678"},
        {"**04*1234*5678*5678#", "5678"},
        {"ATD**04*1234*5678*5679#", nullptr}, // the two new ones differ
        {"ATD**042*1234*5678*5678#", nullptr}, // PIN2
        {"ATD**05*12345678*5678*5678#", nullptr}, // PUK
        {"AT+CPIN=\"1234\"", nullptr},
    };
    for (const Case& c : cases) {
        secret::LockedPin pin;
        EXPECT_EQ(ParseSimPinChange(c.line, pin), c.pin != nullptr) << c.line;
        if (c.pin != nullptr) {
            EXPECT_EQ(pin, c.pin) << c.line;
        }
    }
}

// The Settings dialog shows what holds the stored PIN back; typing the PIN
// again (the same one) and OK is the user's word for it: the record goes,
// and the next connect sends it.
TEST_F(MainDialogConnect, RetypingThePinInTheSettingsClearsWhatHeldItBack) {
    Open("sim-pin");
    dlg.m_bAutoEnterPIN = 1;
    dlg.m_strSimPin = "1234";
    const sim_pin::Files files = sim_pin::FilesFor(home.Ini());
    std::string mark;
    ASSERT_TRUE(secret::MarkPin("1234", files.key, mark));
    {
        pin_attempts::File f(files.records);
        ASSERT_TRUE(f.Write({{"89014101234567890123", pin_attempts::State::Refused, mark, "+CME ERROR: 16"}}));
    }
    dlg.m_btnSettings->click();
    ASSERT_NE(dlg.m_pSettingsDlg, nullptr);
    CPIN_APNSettingsDlg* page = dlg.m_pSettingsDlg->m_dlgPinApn;
    const std::string state = page->m_stcPinState->text().toLatin1().toStdString();
    EXPECT_NE(state.find("The stored PIN was refused by the SIM 89014101234567890123: the module answered "
                         "\"+CME ERROR: 16\""),
              std::string::npos)
        << state;
    // OK without typing the PIN leaves it held back.
    dlg.m_pSettingsDlg->m_btnOk->click();
    EXPECT_EQ(sim_pin::StateTexts(files, dlg.m_strSimPin).size(), 1u);
    dlg.m_btnSettings->click();
    page->m_editSimPin->clear();
    QTest::keyClicks(page->m_editSimPin, "1234");
    dlg.m_pSettingsDlg->m_btnOk->click();
    EXPECT_EQ(dlg.m_strSimPin, "1234");
    EXPECT_TRUE(sim_pin::StateTexts(files, dlg.m_strSimPin).empty());
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_TRUE(fm.WaitForCommand("AT+CPIN=\"1234\"", 5000));
    EXPECT_EQ(rec.Count(), 0u);
    dlg.OnDisconnect();
}

// A SIM PIN the SIM refused stays refused across starts of the tool, whether
// a start ended with a close that saves the settings or was killed, until
// the PIN is changed in the Settings dialog. The settings file holds neither
// PIN in the clear: the refusal is a mark tied to the stored PIN.
TEST(SimPinAcrossStarts, ARefusedPinIsSentOnceUntilItIsChangedInTheSettings) {
    TempHome home;
    msg::Recorder rec;
    FakeModule fm; // answers a wrong PIN with ERROR and does not tell the attempts left
    ASSERT_TRUE(fm.UseProfile("pin-error"));
    ASSERT_TRUE(fm.Start());
    auto pinsSent = [&] {
        int n = 0;
        for (const auto& c : fm.Commands())
            n += c.rfind("AT+CPIN=", 0) == 0;
        return n;
    };
    auto connectAndDisconnect = [&](CKestrixHalyardDlg& dlg) {
        EXPECT_TRUE(ConnectByButton(dlg, rec));
        dlg.OnDisconnect();
        dlg.Connection().Controller().WaitDisconnectDone();
    };
    // What an earlier session stored: the port, and a PIN to enter after
    // connecting.
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_strComPort = fm.PortPath();
        dlg.m_bAutoEnterPIN = 1;
        dlg.m_strSimPin = "80461357";
        ASSERT_TRUE(dlg.OnClose());
    }
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        if (start > 1) rec.QueueAnswer(msg::IDNO);
        connectAndDisconnect(dlg);
        EXPECT_EQ(pinsSent(), 1);
        if (start == 2) {
            EXPECT_TRUE(dlg.OnClose()); // the others end without one (killed)
        }
    }
    // The box of the first start quotes the module; each later one says why
    // nothing was sent and asks (No, here).
    ASSERT_EQ(rec.Count(), 3u);
    EXPECT_NE(rec.Texts()[0].find("the module answered \"ERROR\""), std::string::npos) << rec.Texts()[0];
    EXPECT_NE(rec.Texts()[1].find("did not take the stored PIN"), std::string::npos) << rec.Texts()[1];
    std::string ini = TempHome::Read(home.Ini());
    EXPECT_EQ(ini.find("80461357"), std::string::npos) << ini;
    const std::string records = TempHome::Read(pin_attempts::FileFor(home.Ini()));
    EXPECT_EQ(records.find("80461357"), std::string::npos) << records;
    EXPECT_NE(records.find("\tnot-taken\tmac1:"), std::string::npos) << records;

    // Changed in the Settings dialog: the new PIN goes at the next connect,
    // and the SIM takes it.
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_btnSettings->click();
        ASSERT_NE(dlg.m_pSettingsDlg, nullptr);
        dlg.m_pSettingsDlg->m_dlgPinApn->m_editSimPin->setText("4321");
        dlg.m_pSettingsDlg->m_btnOk->click();
        EXPECT_EQ(dlg.m_strSimPin, "4321");
        connectAndDisconnect(dlg);
        EXPECT_EQ(pinsSent(), 2);
        EXPECT_TRUE(fm.WaitForCommand("AT+CPIN=\"4321\"", 5000));
        EXPECT_EQ(rec.Count(), 3u); // taken: no box
        EXPECT_TRUE(dlg.OnClose());
    }
    ini = TempHome::Read(home.Ini());
    EXPECT_EQ(TempHome::Read(pin_attempts::FileFor(home.Ini())), std::string(pin_attempts::kHeader) + "\n");
    EXPECT_EQ(ini.find("4321"), std::string::npos) << ini;
}

TEST_F(MainDialogConnect, SilentModuleGivesTheTimeOutBoxOnceAndConnectStaysEnabled) {
    Open("silent");
    Connect();
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], TimeoutBoxText(fm.PortPath(), "115200", 2));
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_TRUE(t->m_actStart->isEnabled());
    EXPECT_TRUE(PumpUntil([&] { return Shown().find(" - - - Timeout - - - ") != std::string::npos; }));

    // The script connect shows no box, and keeps the initial commands on.
    dlg.m_bSendInitialATCommands = 0;
    dlg.OnScriptConnect();
    WaitConnectDone();
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(dlg.m_bSendInitialATCommands, 1);
}

TEST_F(MainDialogConnect, ScriptReconnectSendsNoInitialCommands) {
    Open("cellular");
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    fm.ClearLog();
    dlg.OnScriptReconnect();
    WaitConnectDone();
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_EQ(dlg.m_bSendInitialATCommands, 1);
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_TRUE(dlg.m_stcModel->text().isEmpty()); // labels stay reset
    // ... and the main window and the terminal say why.
    const std::string note = NotIdentifiedNote(fm.PortPath());
    EXPECT_TRUE(dlg.m_stcConnectionEnd->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.m_stcConnectionEnd->toolTip().toStdString(), note);
    EXPECT_TRUE(PumpUntil([&] { return Shown().find(note) != std::string::npos; })) << Shown();
    dlg.OnDisconnect();
    EXPECT_FALSE(dlg.m_stcConnectionEnd->isVisibleTo(&dlg)); // the note went with the connection
}

// Connections that do not identify the module say why the identity stays
// empty; one that identifies shows it and no note.
TEST_F(MainDialogConnect, AConnectWithoutTheInitialCommandsSaysWhyTheIdentityIsEmpty) {
    Open("cellular");
    const std::string note = NotIdentifiedNote(fm.PortPath());
    // CONNECT_NO_AT (the setting off), then Connect.
    dlg.m_bSendInitialATCommands = 0;
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_TRUE(dlg.m_stcModel->text().isEmpty());
    EXPECT_TRUE(dlg.m_stcConnectionEnd->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.m_stcConnectionEnd->toolTip().toStdString(), note);
    dlg.OnDisconnect();
    // With them: identified, no note.
    dlg.m_bSendInitialATCommands = 1;
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_FALSE(dlg.m_stcModel->text().isEmpty());
    EXPECT_FALSE(dlg.m_stcConnectionEnd->isVisibleTo(&dlg));
    dlg.OnDisconnect();
}

// Connect in the Settings dialog to a module that answers nothing in time
// gives the box the main window's Connect gives, also after a ZQ##CONNECT
// (whose own connect shows none) has connected.
TEST_F(MainDialogConnect, SettingsConnectToASilentModuleGivesTheTimeOutBox) {
    Open("cellular");
    dlg.OnScriptConnect(); // quiet for itself only
    WaitConnectDone();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    dlg.OnDisconnect();
    dlg.Connection().Controller().WaitDisconnectDone();
    fm.SetSilent(true);
    rec.Clear();
    dlg.m_btnSettings->click();
    ASSERT_NE(dlg.m_pSettingsDlg, nullptr);
    dlg.m_pSettingsDlg->m_btnConnect->click();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1u && !dlg.Connection().Controller().Connecting(); },
                          30000ms));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], TimeoutBoxText(fm.PortPath(), "115200", 2));
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
}

// After a connect to a port that failed, ZQ##CHANGE_COM typed in the
// terminal (whose Send/Execute is off while not connected) takes the new
// port and connects to it, as it reconnects while connected; a port that
// fails too is named by the connect's box.
TEST_F(MainDialogConnect, ChangeComWhileDisconnectedConnectsToTheNewPort) {
    Open("cellular");
    const std::string absent = "/dev/quva-absent/ttyUSB9";
    dlg.m_strComPort = absent;
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 0);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find(absent), std::string::npos) << rec.Texts()[0];
    dlg.m_btnTerminal->click();
    ASSERT_TRUE(t->isVisible());
    EXPECT_FALSE(t->m_btnSendExecute->isEnabled());

    auto enter = [&](const std::string& line) {
        t->SetInputLineBytes(line);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(t->m_editInput, &press);
    };
    // A line that cannot run while not connected says so where it was typed.
    enter("AT+CGMI");
    EXPECT_EQ(t->m_wndStatusBar->currentMessage().toStdString(), CCustomDlg::kNotConnectedNote);
    EXPECT_EQ(rec.Count(), 1u);
    enter("ZQ##CHANGE_COM /dev/quva-absent/ttyUSB8");
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() == 2u && dlg.m_btnConnect->isEnabled(); }));
    EXPECT_NE(rec.Texts()[1].find("/dev/quva-absent/ttyUSB8"), std::string::npos) << rec.Texts()[1];
    EXPECT_EQ(dlg.m_strComPort, "/dev/quva-absent/ttyUSB8");

    fm.ClearLog();
    enter("ZQ##CHANGE_COM " + fm.PortPath());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 1; }, 30000ms))
        << (rec.Count() > 2 ? rec.Texts()[2] : "");
    // A connect as Connect's: the initial commands and the identification,
    // and the terminal says so.
    const std::vector<std::string> sent = fm.Commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "ATE1"), sent.end());
    EXPECT_EQ(Text(dlg.m_stcModel), "KX-100");
    EXPECT_NE(Shown().find("Not connected: connecting to " + fm.PortPath() + " as Connect does"), std::string::npos)
        << Shown();
    EXPECT_EQ(dlg.m_strComPort, fm.PortPath());
    EXPECT_EQ(t->m_panes[CCustomDlg::kPanePort]->text().toStdString(), fm.PortPath());
    EXPECT_TRUE(t->m_btnSendExecute->isEnabled());
    EXPECT_EQ(rec.Count(), 2u);
    dlg.OnDisconnect();
}

TEST_F(MainDialogConnect, BluetoothAndWifiCaptions) {
    Open("bluetooth");
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_EQ(Text(dlg.m_stcImeiCaption), "BT Address:");
    EXPECT_EQ(Text(dlg.m_stcImei), "0011223344AA");
    EXPECT_EQ(Text(dlg.m_stcManufacturer), "Brannoch");
    EXPECT_EQ(dlg.m_bBluetoothModule, 1);
    EXPECT_STREQ(dlg.m_szDeviceAddress, "0011223344AA");
    dlg.OnDisconnect();

    fm.UseProfile("wifi");
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_EQ(Text(dlg.m_stcImeiCaption), "MAC Address:");
    EXPECT_EQ(Text(dlg.m_stcImei), "00:11:22:AA:BB:CC");
    EXPECT_EQ(Text(dlg.m_stcManufacturer), "Velquist");
    EXPECT_EQ(dlg.m_bWifiModule, 1);
    EXPECT_EQ(dlg.m_bBluetoothModule, 0);
    dlg.OnDisconnect();
}

TEST_F(MainDialogConnect, DisconnectDuringAFloodLosesNoLoggedLine) {
    Open("cellular");
    dlg.m_bSendInitialATCommands = 0;
    t->SetLogging(true);
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (int i = 0; !stop && i < 100000; ++i) {
            std::string line = "+FLOOD: " + std::to_string(i) + "\r\n";
            if (!fm.WriteRaw(line.data(), line.size())) break;
            if (i % 64 == 0) std::this_thread::sleep_for(1ms);
        }
    });
    // The view keeps only its newest part and breaks a long block into
    // pieces of its own (line ends are left out of the look): a pump can
    // show line 500 and drop it again, so the highest number shown counts
    // (on a loaded machine the flood runs far ahead of the view).
    const auto highestShown = [&] {
        std::string shown = Shown();
        shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
        long high = -1;
        for (size_t at = 0; (at = shown.find("+FLOOD: ", at)) != std::string::npos;) {
            at += 8;
            if (at < shown.size() && std::isdigit(static_cast<unsigned char>(shown[at])))
                high = std::max(high, std::strtol(shown.c_str() + at, nullptr, 10));
        }
        return high;
    };
    const bool flowing = PumpUntil([&] { return highestShown() >= 500; }, 30000ms);
    dlg.OnDisconnect();
    stop = true;
    fm.Stop(); // nobody reads the port any more: a writer waiting for room in it gives up
    flood.join();
    ASSERT_TRUE(flowing) << "highest line shown: " << highestShown();
    EXPECT_EQ(rec.Count(), 0u);
    PumpUntil([] { return false; }, 300ms);
    t->SetLogging(false);
    // Every line logged is the next one of the stream: no gap, no repeat.
    const std::string log = TempHome::Read(t->m_strLogFile);
    int expected = 0;
    for (long at = 0; (at = static_cast<long>(log.find("<<<:  +FLOOD: ", static_cast<size_t>(at)))) >= 0;) {
        at += 14;
        int n = std::atoi(log.c_str() + at);
        ASSERT_EQ(n, expected) << "log jumps from " << expected - 1 << " to " << n;
        ++expected;
    }
    EXPECT_GT(expected, 500);
}

TEST_F(MainDialogConnect, ClosingWhileConnectedEndsTheConnection) {
    Open("cellular");
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) {
            fm.SendUnsolicited("\r\n+CSQ: 17,99\r\n");
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    dlg.OnDestroy(); // stops the loop, deletes the channel, joins the thread
    stop = true;
    flood.join();
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_EQ(dlg.m_pConnection, nullptr);
}

// --- the connect off the GUI thread, and the loss of the port ----------------

// A module answer the test holds back until it lets it go.
class Gate {
public:
    void Hold(FakeModule& fm, const std::string& command) {
        fm.SetHandler(command, [this](FakeModule& m, const std::string&) {
            std::unique_lock<std::mutex> g(m_mutex);
            m_changed.wait(g, [this] { return m_open; });
            return m.Error();
        });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    ~Gate() { Open(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST_F(MainDialogConnect, GuiThreadServesEventsDuringTheSequenceAndDisconnectCancelsIt) {
    // A plain modem that answers ERROR to every identification command; its
    // answer to AT+CGSN is held, so the sequence is certainly still running.
    Gate gate;
    Open("ident-error");
    gate.Hold(fm, "AT+CGSN");
    ConnectionController& c = dlg.Connection().Controller();
    dlg.m_btnConnect->click();
    ASSERT_TRUE(c.Connecting());
    EXPECT_FALSE(dlg.m_btnConnect->isEnabled());
    EXPECT_TRUE(dlg.m_btnDisconnect->isEnabled()); // to cancel
    ASSERT_TRUE(PumpUntil([&] {
        auto cmds = fm.Commands();
        return !cmds.empty() && cmds.back() == "AT+CGSN";
    }));

    bool served = false;
    QMetaObject::invokeMethod(
        &dlg, [&] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    EXPECT_TRUE(c.Connecting());
    // The progress of the sequence is in the terminal's status bar.
    const std::string progress = t->m_wndStatusBar->currentMessage().toStdString();
    EXPECT_EQ(progress, "Connecting " + fm.PortPath() + ": AT+CGSN");

    const auto before = std::chrono::steady_clock::now();
    dlg.m_btnDisconnect->click();
    RecordProperty("cancel_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - before)
                                                     .count()));
    EXPECT_FALSE(c.Connecting());
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_EQ(t->m_wndStatusBar->currentMessage().toStdString(), "Connect cancelled");
    EXPECT_EQ(rec.Count(), 0u);
    gate.Open();
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(fm.Commands().back(), "AT+CGSN"); // nothing written after the cancel

    // The port was let go at once: the next connect runs to its end.
    fm.RemoveReply("AT+CGSN");
    fm.ClearLog();
    Connect();
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_EQ(fm.Commands(),
              (std::vector<std::string>{"ATE1", "ati4", "ATI0", "AT+CGSN", "AT#CIMI", "AT+CCID", "AT#BND=?",
                                        "AT+CGMI", "AT+CGMM", "AT#SWPKGV", "AT+CGMR"}));
    // Nothing identified: the fields say so, and why (whole in the tooltip).
    EXPECT_EQ(Text(dlg.m_stcModel).rfind("not given", 0), 0u) << Text(dlg.m_stcModel);
    const QString why = dlg.m_stcModel->toolTip().isEmpty() ? dlg.m_stcModel->text() : dlg.m_stcModel->toolTip();
    EXPECT_EQ(why.toStdString(), "not given: AT+CGMM answered ERROR");
    dlg.OnDisconnect();
}

TEST_F(MainDialogConnect, LostPortIsReportedAndAConnectAfterItsReturnIdentifiesAgain) {
    TempDir dir;
    fm.SetLinkPath(dir.File("ttyMODEM"));
    Open("cellular");
    t->SetLogging(true);
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    fm.SendUnsolicited("\r\n+CREG: 1");
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CREG: 1") != std::string::npos; }));

    const std::string lost = "Port " + dir.File("ttyMODEM") + " lost: hang-up";
    const auto before = std::chrono::steady_clock::now();
    fm.CloseMaster(); // unplugged
    ASSERT_TRUE(PumpUntil([&] { return Shown().find(lost) != std::string::npos; })) << Shown();
    RecordProperty("port_lost_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - before)
                                                        .count()));
    // Disconnected as by the button.
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_FALSE(dlg.m_pReceiveThread->IsReceiving());
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_FALSE(t->m_btnSendExecute->isEnabled());
    EXPECT_TRUE(dlg.m_stcImei->text().isEmpty());
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(t->m_wndStatusBar->currentMessage().toStdString(), lost);
    // The terminal is not open: the main window says it where the identity
    // stood, until the next connect.
    EXPECT_FALSE(t->isVisible());
    EXPECT_TRUE(dlg.m_stcConnectionEnd->isVisible());
    EXPECT_EQ(dlg.m_stcConnectionEnd->toolTip().toStdString(), lost);
    EXPECT_EQ(dlg.m_stcConnectionEnd->text().remove(QChar(0x200B)).toStdString(), lost);
    EXPECT_FALSE(dlg.m_stcImeiCaption->isVisible());
    // What was read before the loss stays, its unfinished line ended; the
    // log has both.
    const std::string shown = Shown();
    EXPECT_NE(shown.find("+CREG: 1\n" + lost), std::string::npos) << shown;
    t->SetLogging(false);
    const std::string log = TempHome::Read(t->m_strLogFile);
    const size_t creg = log.find("<<<:  +CREG: 1\r\n");
    ASSERT_NE(creg, std::string::npos) << log;
    EXPECT_NE(log.find(lost, creg), std::string::npos) << log;

    // Plugged in again behind the same name: Connect identifies it again.
    ASSERT_TRUE(fm.Restart());
    fm.ClearLog();
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1) << (rec.Count() ? rec.Texts()[0] : "");
    EXPECT_EQ(fm.Commands().size(), 11u);
    EXPECT_FALSE(dlg.m_stcConnectionEnd->isVisible());
    EXPECT_TRUE(dlg.m_stcImei->isVisible());
    EXPECT_EQ(Text(dlg.m_stcImei), "351234567890123");
    EXPECT_EQ(Text(dlg.m_stcModel), "KX-100");
    dlg.OnDisconnect();
}

// A reconnect while the module still works on a command the Disconnect cut
// (an operator scan typed in the terminal): the module takes no "ATE1" until
// the scan ends, inside the second "ATE1"'s time, and then sends the scan's
// late answer and the echo and OK of both "ATE1" in one go. The connect
// shows and logs every byte of it, in the order sent, and connects.
TEST_F(MainDialogConnect, AReconnectWhileTheModuleEndsACutCommandShowsEverythingAndConnects) {
    Open("cellular");
    t->SetLogging(true);
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    const std::string late = "\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n\r\nOK\r\n";
    std::atomic<bool> bothQueued{false};
    fm.SetHandler("AT+COPS=?", [&](FakeModule& f, const std::string&) {
        // Busy until the next connect's two "ATE1\r" wait in the port.
        bothQueued = f.WaitUnread(2 * std::string("ATE1\r").size(), 60000);
        return late;
    });
    t->SetInputLineBytes("AT+COPS=?");
    t->m_btnSendExecute->click();
    ASSERT_TRUE(fm.WaitForCommand("AT+COPS=?", 10000));
    dlg.OnDisconnect();
    ASSERT_EQ(dlg.m_bConnected.load(), 0);
    const std::size_t before = Shown().size();
    t->m_nHexView = 1;
    t->m_editHex->ClearAll();
    fm.ClearLog();
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1) << (rec.Count() ? rec.Texts()[0] : "");
    EXPECT_TRUE(bothQueued);
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    EXPECT_EQ(Text(dlg.m_stcImei), "351234567890123");
    EXPECT_EQ(Text(dlg.m_stcModel), "KX-100");
    const auto commands = fm.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "ATE1");
    EXPECT_EQ(commands[1], "ATE1");
    EXPECT_EQ(commands[2], "ati4");
    // Shown in the order sent, ahead of the identification's first echo.
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("ati4", before) != std::string::npos; })) << Shown().substr(before);
    const std::string shown = Shown().substr(before);
    std::size_t at = shown.find("+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\n");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.find("+COPS: (2", at + 1), std::string::npos) << shown; // once
    for (const char* line : {"\nOK\n", "\nATE1\n", "\nOK\n", "\nATE1\n", "\nOK\n", "\nati4\n"}) {
        at = shown.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << shown;
        ++at;
    }
    const std::string wire = late + "ATE1\r\r\nOK\r\nATE1\r\r\nOK\r\nati4\r";
    EXPECT_NE(HexViewBytes(t->m_editHex->Bytes()).find(wire), std::string::npos) << t->m_editHex->Bytes();
    // Logged, each line as it came.
    t->SetLogging(false);
    const std::string log = TempHome::Read(t->m_strLogFile);
    std::size_t from = log.find("<<<:  +COPS: (2,\"Test Network\"");
    ASSERT_NE(from, std::string::npos) << log;
    for (const char* line : {"<<<:  OK", "<<<:  ATE1", "<<<:  OK", "<<<:  ATE1", "<<<:  OK", "<<<:  ati4"}) {
        from = log.find(line, from + 1);
        ASSERT_NE(from, std::string::npos) << line << "\n" << log;
    }
    dlg.OnDisconnect();
}

TEST_F(MainDialogConnect, LineForALostPortIsNotSentAndSaysSo) {
    Open("cellular");
    t->SetLogging(true);
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    // The loss is seen by the channel; the GUI thread has not yet run the
    // disconnect the receive thread asked for (no event is handled here), so
    // the tool has not switched to disconnected when the line is sent.
    fm.CloseMaster();
    for (int i = 0; i < 2000 && !dlg.m_pChannel->IsLost(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(dlg.m_pChannel->IsLost());
    t->SetInputLineBytes("AT+CSQ");
    t->OnSendExecute();
    const std::string notSent = "Not sent: Port " + fm.PtyPath() + " lost: hang-up";
    ASSERT_TRUE(PumpUntil([&] { return Shown().find(notSent) != std::string::npos; })) << Shown();
    EXPECT_EQ(t->InputLineBytes(), "AT+CSQ"); // kept for after the reconnect
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 0; }));
    t->SetLogging(false);
    const std::string log = TempHome::Read(t->m_strLogFile);
    EXPECT_EQ(log.find(">>>:  AT+CSQ"), std::string::npos) << log;
    EXPECT_NE(log.find(notSent), std::string::npos) << log;
}

TEST_F(MainDialogConnect, ModuleThatVanishesDuringTheConnectEndsItWithThePortLostLine) {
    Open("cellular");
    fm.SetHangUpOn("AT+CGSN");
    Connect();
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_EQ(rec.Count(), 0u);
    const std::string lost = "Port " + fm.PtyPath() + " lost: hang-up";
    EXPECT_TRUE(PumpUntil([&] { return Shown().find(lost) != std::string::npos; })) << Shown();
    EXPECT_EQ(fm.Commands().back(), "AT+CGSN");
    EXPECT_TRUE(dlg.m_stcConnectionEnd->isVisible());
    EXPECT_EQ(dlg.m_stcConnectionEnd->toolTip().toStdString(), lost);
}

TEST_F(MainDialogConnect, LongIdentityValueIsElidedWithTheWholeTextInItsTooltip) {
    Open("cellular");
    const std::string model = "KX-" + std::string(300, 'M');
    fm.SetReply("AT+CGMM", "\r\n" + model + "\r\n\r\nOK\r\n");
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_NE(Text(dlg.m_stcModel), model);
    EXPECT_EQ(Text(dlg.m_stcModel).rfind("KX-", 0), 0u);
    EXPECT_EQ(dlg.m_stcModel->toolTip().toStdString(), model);
    EXPECT_EQ(dlg.m_strModel, model);
    EXPECT_EQ(Text(dlg.m_stcFwRelease), "01.02.003");
    EXPECT_TRUE(dlg.m_stcFwRelease->toolTip().isEmpty());
    dlg.OnDisconnect();
    EXPECT_TRUE(dlg.m_stcModel->toolTip().isEmpty());
}

// A port given on the command line that is not there at start (a module
// plugged in later) is saved over the stored port once a connect to it
// worked, not before.
TEST_F(MainDialogConnect, CommandLinePortIsSavedOnceAConnectToItWorked) {
    TempDir dir;
    const std::string link = dir.File("ttyLATER");
    CKestrixHalyardApp app;
    ASSERT_TRUE(app.ParseCommandLine({link}));
    dlg.m_pApp = &app;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    fm.SetLinkPath(link);
    ASSERT_TRUE(dlg.OnInitDialog());
    t = dlg.m_pTerminalDlg;
    EXPECT_EQ(dlg.m_strComPort, link);
    EXPECT_EQ(dlg.m_strTrialPort, link);
    ASSERT_TRUE(dlg.OnClose());
    auto stored = [&] {
        SettingsStore store(home.Ini());
        std::string v;
        return store.Open() && store.ReadString("ComPort", v) == SettingsStore::Status::Ok ? v : "<missing>";
    };
    EXPECT_EQ(stored(), "");

    ASSERT_TRUE(fm.Start()); // plugged in
    Connect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_EQ(dlg.m_strTrialPort, "");
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(stored(), link);
    dlg.OnDisconnect();
}

} // namespace

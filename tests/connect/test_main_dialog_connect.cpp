// The main dialog's Connect and Disconnect against the fake module: labels,
// buttons, the terminal's views and log, URC hits and the PIN masking.
#include "Channel.h"
#include "CustomDlg.h"
#include "DtrPulseRunner.h"
#include "FakeModule.h"
#include "KestrixHalyardDlg.h"
#include "MainDlgConnect.h"
#include "MessageBox.h"
#include "PumpTerminal.h"
#include "ScrollEdit.h"
#include "TempHome.h"
#include "TerminalScript.h"
#include "TransparentControls.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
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
        dlg.m_strComPort = fm.PtyPath();
        dlg.m_strComSpeed = "115200";
    }
    template <class P> bool PumpUntil(P pred, std::chrono::milliseconds limit = 5000ms) {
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

    dlg.m_btnDisconnect->click();
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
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
    dlg.OnConnect();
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
    dlg.OnConnect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    t->m_urcSlots.SetUrc(4, "+CREG: 1");
    fm.SendUnsolicited("\r\n+CRE");
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CRE") != std::string::npos; }));
    std::this_thread::sleep_for(300ms);
    fm.SendUnsolicited("G: 1\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !hits.empty(); }));
    std::this_thread::sleep_for(500ms);
    QApplication::processEvents();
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
    dlg.OnConnect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    t->m_urcSlots.SetUrc(0, "RING");
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == "hit"; }));
    EXPECT_EQ(events, (std::vector<std::string>{"stop looping", "stop sequencing", "hit"}));

    // A CTS drop seen by the status tick: the next pass asks for the DTR
    // pulse, which waits on a GUI timer when the setting is on.
    ASSERT_NE(t->m_pDtrPulse, nullptr);
    dlg.m_bDtrLowHighAfterReboot = 1;
    t->m_bCtsDropped = true;
    std::this_thread::sleep_for(450ms); // two passes, no status tick meanwhile
    t->m_bCtsDropped = false;
    EXPECT_TRUE(PumpUntil([&] { return t->m_pDtrPulse->Running(); }));
    dlg.OnDisconnect();
    EXPECT_TRUE(PumpUntil([&] { return !t->m_pDtrPulse->Running(); }));
}

TEST_F(MainDialogConnect, SimPinIsMaskedInTextHexAndLog) {
    Open("sim-pin");
    dlg.m_bAutoEnterPIN = 1;
    dlg.m_strSimPin = "1234";
    t->m_nHexView = 1;
    t->SetLogging(true);
    dlg.OnConnect();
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

TEST_F(MainDialogConnect, RefusedPinIsNotResentByTheScriptReconnect) {
    Open("wrong-pin");
    dlg.m_bAutoEnterPIN = 1;
    dlg.m_strSimPin = "1234";
    dlg.OnConnect();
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
    dlg.OnScriptReconnect();
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
    dlg.OnDisconnect();
    dlg.OnConnect();
    EXPECT_EQ(pinsSent(), 1);
    EXPECT_EQ(rec.Count(), 1u);
    dlg.OnDisconnect();
}

TEST_F(MainDialogConnect, SilentModuleGivesTheTimeOutBoxOnceAndConnectStaysEnabled) {
    Open("silent");
    dlg.OnConnect();
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Timeout\nNo Response while expecting \"OK\"");
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_TRUE(t->m_actStart->isEnabled());
    EXPECT_TRUE(PumpUntil([&] { return Shown().find(" - - - Timeout - - - ") != std::string::npos; }));

    // The script connect shows no box, and keeps the initial commands on.
    dlg.m_bSendInitialATCommands = 0;
    dlg.OnScriptConnect();
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(dlg.m_bSendInitialATCommands, 1);
}

TEST_F(MainDialogConnect, ScriptReconnectSendsNoInitialCommands) {
    Open("cellular");
    dlg.OnConnect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    fm.ClearLog();
    dlg.OnScriptReconnect();
    EXPECT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_EQ(dlg.m_bSendInitialATCommands, 1);
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_TRUE(dlg.m_stcModel->text().isEmpty()); // labels stay reset
    dlg.OnDisconnect();
}

TEST_F(MainDialogConnect, BluetoothAndWifiCaptions) {
    Open("bluetooth");
    dlg.OnConnect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    EXPECT_EQ(Text(dlg.m_stcImeiCaption), "BT Address:");
    EXPECT_EQ(Text(dlg.m_stcImei), "0011223344AA");
    EXPECT_EQ(Text(dlg.m_stcManufacturer), "Brannoch");
    EXPECT_EQ(dlg.m_bBluetoothModule, 1);
    EXPECT_STREQ(dlg.m_szDeviceAddress, "0011223344AA");
    dlg.OnDisconnect();

    fm.UseProfile("wifi");
    dlg.OnConnect();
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
    dlg.OnConnect();
    ASSERT_EQ(dlg.m_bConnected.load(), 1);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (int i = 0; !stop && i < 100000; ++i) {
            std::string line = "+FLOOD: " + std::to_string(i) + "\r\n";
            if (!fm.WriteRaw(line.data(), line.size())) break;
            if (i % 64 == 0) std::this_thread::sleep_for(1ms);
        }
    });
    const bool flowing = PumpUntil([&] { return Shown().find("+FLOOD: 500") != std::string::npos; });
    dlg.OnDisconnect();
    stop = true;
    flood.join();
    ASSERT_TRUE(flowing);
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
    dlg.OnConnect();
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

} // namespace

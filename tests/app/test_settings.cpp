// The main dialog's settings: first start, the missing-value rule, failing
// writes, the command line, and the protected SIM PIN.
#include "app/KestrixHalyardApp.h"
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "terminal/CustomDlg.h"
#include "terminal/StatusPane.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

std::map<std::string, std::string> IniValues(const std::string& path) {
    std::map<std::string, std::string> m;
    std::string c = TempHome::Read(path);
    size_t pos = 0;
    while (pos < c.size()) {
        size_t end = c.find('\n', pos);
        if (end == std::string::npos) end = c.size();
        std::string line = c.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '[') m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

const std::map<std::string, std::string> kDefaults = {
    {"ComPort", ""},
    {"ComSpeed", "115200"},
    {"ComParity", "0"},
    {"ComDataBits", "0"},
    {"ComStopBits", "0"},
    {"ComFlowControl", "1"},
    {"AutoEnterPIN", "0"},
    {"CPIN_pin", ""},
    {"CPIN_refused", ""},
    {"AutoEnterAPN", "0"},
    {"CGDCONT_ip_apn", ""},
    {"AutoCheckMyPhoneNbr", "0"},
    {"MyPhoneNbr", ""},
    {"ItsAGirl", "0"},
    {"SendInitialATCommands", "1"},
    {"DTRLowHighAfterReboot", "0"},
    {"showAlways", "0"},
    {"TimerSeq", "4"},
    {"EnableHexTabLog", "0"},
    {"TimeInMainTab", "0"},
    {"TimeInMainTabOUT", "0"},
    {"Show_Chk_Text_Vs_Hex", "0"},
    {"Hide_Unhide_0", "0"},
    {"Hide_Unhide_1", "0"},
    {"Hide_Unhide_2", "0"},
    {"ScrollBackLines", "20000"},
};

} // namespace

TEST(Settings, FirstStartWritesEveryValueWithItsDefault) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    EXPECT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(IniValues(home.Ini()), kDefaults);
    EXPECT_EQ(dlg.m_nComFlowControl, 1);
    EXPECT_EQ(dlg.m_nTimerSeq, 4);
    EXPECT_EQ(dlg.m_bSendInitialATCommands, 1);
    ASSERT_NE(dlg.m_pTerminalDlg, nullptr);
    EXPECT_FALSE(dlg.m_pTerminalDlg->isVisible()); // created hidden
}

// A missing value gets its default silently; a value that is there but is
// no number, or out of its range, is named in one box (setting, value,
// default) before its default replaces it. Blanks around a number are read.
TEST(Settings, MissingOrUnreadableValuesGetTheDefaultWritten) {
    struct Case {
        const char* ini;    // file content before start
        const char* name;   // value looked at
        const char* stored; // its stored form after start
        int member;         // or -1 for a text value
        const char* note;   // what the box says, or nullptr for no box
    } cases[] = {
        // every value but ComFlowControl present
        {"[General]\nComPort=/dev/ttyUSB3\nComParity=2\n", "ComFlowControl", "1", 1, nullptr},
        {"[General]\nComParity=abc\n", "ComParity", "0", 0,
         "\"ComParity\" in $INI is \"abc\", which is not a number from 0 to 4. Its default 0 is used"},
        {"[General]\nTimerSeq=-5\n", "TimerSeq", "4", 4,
         "\"TimerSeq\" in $INI is \"-5\", which is not a number from 0 to 999. Its default 4"},
        {"[General]\nTimerSeq=99999999999\n", "TimerSeq", "4", 4, "\"99999999999\""},
        {"[General]\nTimerSeq=4294967295\n", "TimerSeq", "4", 4, "\"TimerSeq\" in $INI is \"4294967295\""},
        {"[General]\nTimerSeq= 7\n", "TimerSeq", " 7", 7, nullptr},
        {"[General]\nScrollBackLines= 50000\t\n", "ScrollBackLines", " 50000\t", 50000, nullptr},
        {"[General]\nScrollBackLines=50\n", "ScrollBackLines", "20000", 20000,
         "\"ScrollBackLines\" in $INI is \"50\", which is not a number from 100 to 1000000. Its default "
         "20000"},
        {"[General]\nshowAlways=2\n", "showAlways", "0", 0,
         "\"showAlways\" in $INI is \"2\", which is not a number from 0 to 1"},
        {"[General]\nComParity=2\n", "ComParity", "2", 2, nullptr},
        {"[General]\nComPort=/dev/ttyUSB3\n", "ComPort", "/dev/ttyUSB3", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        TempHome home;
        TempHome::Write(home.Ini(), c.ini);
        msg::Recorder rec;
        CKestrixHalyardDlg dlg;
        EXPECT_TRUE(dlg.OnInitDialog());
        if (c.note == nullptr) {
            EXPECT_EQ(rec.Count(), 0u);
        } else {
            ASSERT_EQ(rec.Count(), 1u);
            std::string note = c.note;
            if (const size_t at = note.find("$INI"); at != std::string::npos) note.replace(at, 4, home.Ini());
            EXPECT_NE(rec.Texts()[0].find(note), std::string::npos) << rec.Texts()[0];
        }
        EXPECT_EQ(IniValues(home.Ini())[c.name], c.stored);
        const std::string name = c.name;
        if (name == "ComFlowControl") {
            EXPECT_EQ(dlg.m_nComFlowControl, c.member);
        }
        if (name == "ComParity") {
            EXPECT_EQ(dlg.m_nComParity, c.member);
        }
        if (name == "TimerSeq") {
            EXPECT_EQ(dlg.m_nTimerSeq, c.member);
        }
        if (name == "ScrollBackLines") {
            EXPECT_EQ(dlg.m_nScrollBackLines, c.member);
        }
        if (name == "showAlways") {
            EXPECT_EQ(dlg.m_bShowAlways, c.member);
        }
        if (name == "ComPort") {
            EXPECT_EQ(dlg.m_strComPort, c.stored);
        }
    }
}

// A settings file written by hand: a path with backslashes is read as it
// stands, comments and unknown lines survive the rewrite at close, a number
// between blanks is read, and the one value out of range is named.
TEST(Settings, AHandWrittenFileIsReadAndKeptAsWritten) {
    TempHome home;
    const std::string path = "/opt/flash\\new\\tool";
    TempHome::Write(home.Ini(),
                    "; kept by the lab\n[General]\nReflashToolPath=" + path +
                        "\nScrollBackLines= 50000\n# sequencer\nTimerSeq=4294967295\nComSpeed=9600\r\n");
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("\"TimerSeq\" in " + home.Ini() + " is \"4294967295\""), std::string::npos)
        << rec.Texts()[0];
    EXPECT_NE(rec.Texts()[0].find("Its default 4 is used"), std::string::npos) << rec.Texts()[0];
    EXPECT_EQ(dlg.m_nScrollBackLines, 50000);
    EXPECT_EQ(dlg.m_nTimerSeq, 4);
    EXPECT_EQ(dlg.m_strComSpeed, "9600");
    dlg.m_strComSpeed = "57600";
    EXPECT_TRUE(dlg.OnClose());
    const std::string after = TempHome::Read(home.Ini());
    EXPECT_EQ(after.rfind("; kept by the lab\n[General]\nReflashToolPath=" + path +
                              "\nScrollBackLines=50000\n# sequencer\nTimerSeq=4\nComSpeed=57600\r\n",
                          0),
              0u)
        << after;
    SettingsStore store(home.Ini());
    ASSERT_TRUE(store.Open());
    std::string tool;
    ASSERT_EQ(store.ReadString("ReflashToolPath", tool), SettingsStore::Status::Ok);
    EXPECT_EQ(tool, path);
}

// A settings file that cannot be read: its message, then a working window
// with the defaults; the file is not written at close.
TEST(Settings, AnUnreadableFileGivesAWorkingWindowWithTheDefaults) {
    TempHome home;
    ASSERT_TRUE(std::filesystem::create_directories(home.Ini())); // a folder where the file should be
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    EXPECT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("The settings file " + home.Ini() + " cannot be read"), std::string::npos)
        << rec.Texts()[0];
    ASSERT_NE(dlg.m_pTerminalDlg, nullptr);
    ASSERT_NE(dlg.m_btnConnect, nullptr);
    EXPECT_TRUE(dlg.m_btnConnect->isVisible());
    EXPECT_EQ(dlg.m_nTimerSeq, 4);
    EXPECT_EQ(dlg.m_nComFlowControl, 1);
    EXPECT_EQ(dlg.m_strComSpeed, "115200");
    EXPECT_TRUE(dlg.OnClose());
    struct stat st {};
    ASSERT_EQ(::stat(home.Ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Settings, AMissingValueThatCannotBeWrittenEndsTheStartUp) {
    struct Case {
        const char* failing;
        const char* message;
    } cases[] = {
        {"ItsAGirl", "failed to set ItsAGirl registry value"},
        {"ComPort", "failed to set port registry value"},
        {"ComDataBits", "failed to create port registry value"},
        {"EnableHexTabLog", "failed to create Enable Hex Tab Log value"},
        {"Show_Chk_Text_Vs_Hex", "failed to create Enable Hex Input value"},
        {"Hide_Unhide_2", "failed to set Hide_Unhide_2 registry value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TempHome home;
        msg::Recorder rec;
        CKestrixHalyardDlg dlg;
        dlg.m_fnFailSettingsWrite = [&](const std::string& n) { return n == c.failing; };
        EXPECT_FALSE(dlg.OnInitDialog());
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0], c.message);
        EXPECT_EQ(rec.Requests()[0].flags & msg::MB_ICONMASK, msg::MB_ICONEXCLAMATION);
        EXPECT_EQ(IniValues(home.Ini()).count(c.failing), 0u);
        // the terminal is created before the values are read (ItsAGirl comes first)
        EXPECT_EQ(dlg.m_pTerminalDlg != nullptr, std::string(c.failing) != "ItsAGirl");
    }
}

TEST(Settings, AFailingWriteAtCloseStopsTheRestAndIsReported) {
    struct Case {
        const char* failing;
        const char* message;
        const char* writtenBefore; // a value of the close order before the failing one
        const char* notWritten;    // one after it
    } cases[] = {
        {"ComPort", "failed to set COM port registry value", nullptr, "ComSpeed"},
        {"CPIN_pin", "failed to set CPIN PIN registry value", "AutoEnterPIN", "CGDCONT_ip_apn"},
        {"ItsAGirl", "failed to set secr000 registry value", "MyPhoneNbr", "SendInitialATCommands"},
        {"Show_Chk_Text_Vs_Hex", "failed to set Show Chk Text Vs Hex registry value", "TimerSeq",
         "EnableHexTabLog"},
        {"Hide_Unhide_2", "failed to set File Custom 2 visibility registry value", "Hide_Unhide_1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TempHome home;
        msg::Recorder rec;
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        // change everything, so "written" can be seen value by value
        dlg.m_strComSpeed = "9600";
        dlg.m_bAutoEnterPIN = 1;
        dlg.m_strApn = "apn.example";
        dlg.m_strMyPhoneNbr = "+100";
        dlg.m_bSendInitialATCommands = 0;
        dlg.m_nTimerSeq = 9;
        dlg.m_bEnableHexTabLog = 1;
        dlg.m_bHideCustomFile[1] = 1;
        dlg.m_fnFailSettingsWrite = [&](const std::string& n) { return n == c.failing; };
        EXPECT_FALSE(dlg.OnClose());
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0], c.message);
        auto v = IniValues(home.Ini());
        if (c.writtenBefore) {
            EXPECT_NE(v[c.writtenBefore], kDefaults.at(c.writtenBefore));
        }
        if (c.notWritten) {
            EXPECT_EQ(v[c.notWritten], kDefaults.at(c.notWritten));
        }
    }
}

TEST(Settings, EveryValueSurvivesCloseAndStart) {
    TempHome home;
    msg::Recorder rec;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_strComPort = "/dev/serial/by-id/usb-x=y";
        dlg.m_strComSpeed = "921600";
        dlg.m_nComParity = 2;
        dlg.m_nComDataBits = 1;
        dlg.m_nComStopBits = 1;
        dlg.m_nComFlowControl = 2;
        dlg.m_bAutoEnterPIN = 1;
        dlg.m_strSimPin = "0000";
        dlg.m_bAutoEnterAPN = 1;
        dlg.m_strApn = "web\\apn\r\n";
        dlg.m_bAutoCheckMyPhoneNbr = 1;
        dlg.m_strMyPhoneNbr = "+49 170";
        dlg.m_bItsAGirl = 1;
        dlg.m_bSendInitialATCommands = 0;
        dlg.m_bDtrLowHighAfterReboot = 1;
        dlg.m_bShowAlways = 1;
        dlg.m_nTimerSeq = 12;
        dlg.m_bEnableHexTabLog = 1;
        dlg.m_bTimeInMainTab = 1;
        dlg.m_bTimeInMainTabOut = 1;
        dlg.m_bShowChkTextVsHex = 1;
        dlg.m_bHideCustomFile[0] = 1;
        dlg.m_bHideCustomFile[2] = 1;
        ASSERT_TRUE(dlg.OnClose());
    }
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_strComPort, "/dev/serial/by-id/usb-x=y");
    EXPECT_EQ(dlg.m_strComSpeed, "921600");
    EXPECT_EQ(dlg.m_nComParity, 2);
    EXPECT_EQ(dlg.m_nComDataBits, 1);
    EXPECT_EQ(dlg.m_nComStopBits, 1);
    EXPECT_EQ(dlg.m_nComFlowControl, 2);
    EXPECT_EQ(dlg.m_bAutoEnterPIN, 1);
    EXPECT_EQ(dlg.m_strSimPin, "0000");
    EXPECT_EQ(dlg.m_bAutoEnterAPN, 1);
    EXPECT_EQ(dlg.m_strApn, "web\\apn\r\n");
    EXPECT_EQ(dlg.m_bAutoCheckMyPhoneNbr, 1);
    EXPECT_EQ(dlg.m_strMyPhoneNbr, "+49 170");
    EXPECT_EQ(dlg.m_bItsAGirl, 1);
    EXPECT_EQ(dlg.m_bSendInitialATCommands, 0);
    EXPECT_EQ(dlg.m_bDtrLowHighAfterReboot, 1);
    EXPECT_EQ(dlg.m_bShowAlways, 1);
    EXPECT_EQ(dlg.m_nTimerSeq, 12);
    EXPECT_EQ(dlg.m_bEnableHexTabLog, 1);
    EXPECT_EQ(dlg.m_bTimeInMainTab, 1);
    EXPECT_EQ(dlg.m_bTimeInMainTabOut, 1);
    EXPECT_EQ(dlg.m_bShowChkTextVsHex, 1);
    EXPECT_EQ(dlg.m_bHideCustomFile[0], 1);
    EXPECT_EQ(dlg.m_bHideCustomFile[1], 0);
    EXPECT_EQ(dlg.m_bHideCustomFile[2], 1);
    // the terminal took its options from them
    ASSERT_NE(dlg.m_pTerminalDlg, nullptr);
    EXPECT_EQ(dlg.m_pTerminalDlg->m_nHexView, 1);
    EXPECT_EQ(dlg.m_pTerminalDlg->m_nTimeStamp, 1);
    EXPECT_EQ(dlg.m_pTerminalDlg->m_nLocEchoTs, 1);
    EXPECT_EQ(dlg.m_pTerminalDlg->m_nLocalEcho, 1);
    EXPECT_FALSE(dlg.m_pTerminalDlg->m_chkTextVsHex->isHidden());
    EXPECT_EQ(dlg.m_bShowTimeIn, 1);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(Settings, CommandLinePortAndSpeedAreUsedAndSaved) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardApp app;
    const std::string port = "/dev/null"; // a character device: a port that exists
    ASSERT_TRUE(app.ParseCommandLine({port, "9600"}));
    CKestrixHalyardDlg dlg;
    dlg.m_pApp = &app;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_strComPort, port);
    EXPECT_EQ(dlg.m_strComSpeed, "9600");
    EXPECT_EQ(dlg.m_pTerminalDlg->m_panes[CCustomDlg::kPanePort]->text().toStdString(), port);
    EXPECT_EQ(dlg.m_pTerminalDlg->m_panes[CCustomDlg::kPaneSpeed]->text().toStdString(), "9600");
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(IniValues(home.Ini())["ComPort"], port);
    EXPECT_EQ(IniValues(home.Ini())["ComSpeed"], "9600");
}

// A command-line word that names no port (a typo, "COM7" on Linux) is tried
// in this run but not saved over the stored port; the stored default of
// earlier versions, "COM1", reads as no port.
TEST(Settings, CommandLinePortThatDoesNotExistIsNotSaved) {
    TempHome home;
    msg::Recorder rec;
    for (const char* stored : {"/dev/null", "COM1"}) {
        {
            SettingsStore store(home.Ini());
            ASSERT_TRUE(store.Open());
            ASSERT_TRUE(store.WriteString("ComPort", stored));
        }
        CKestrixHalyardApp app;
        ASSERT_TRUE(app.ParseCommandLine({"COM7", "9600"}));
        CKestrixHalyardDlg dlg;
        dlg.m_pApp = &app;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_strComPort, "COM7");
        ASSERT_TRUE(dlg.OnClose());
        EXPECT_EQ(dlg.m_strComPort, "COM7"); // this run keeps it
        const std::string want = std::string(stored) == "COM1" ? "" : stored;
        EXPECT_EQ(IniValues(home.Ini())["ComPort"], want) << stored;
        EXPECT_EQ(IniValues(home.Ini())["ComSpeed"], "9600");
        for (const std::string& text : rec.Texts())
            EXPECT_EQ(text.find("COM1"), std::string::npos) << text;
    }
}

TEST(Settings, ConnectNoAtSwitchesInitialCommandsOffForGood) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardApp app;
    ASSERT_TRUE(app.ParseCommandLine({"connect_no_at"}));
    CKestrixHalyardDlg dlg;
    dlg.m_pApp = &app;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_bSendInitialATCommands, 0);
    EXPECT_EQ(dlg.m_strComSpeed, "115200");
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(IniValues(home.Ini())["SendInitialATCommands"], "0");
}

TEST(SimPin, NeverStoredInTheClearAndReadBack) {
    TempHome home;
    msg::Recorder rec;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_strSimPin = "73915";
        ASSERT_TRUE(dlg.OnClose());
    }
    const std::string ini = TempHome::Read(home.Ini());
    EXPECT_EQ(ini.find("73915"), std::string::npos);
    EXPECT_NE(IniValues(home.Ini())["CPIN_pin"].rfind("sbx1:", 0), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(home.KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_strSimPin, "73915");
    EXPECT_EQ(rec.Count(), 0u);
}

// The SIM's refusal of the stored PIN is kept as a mark tied to that PIN:
// read back with it, gone for a PIN changed in the file by hand, and a text
// the tool did not write is named in the start's box.
TEST(SimPin, TheRefusalMarkHoldsOnlyForThePinItWasMadeOf) {
    TempHome home;
    msg::Recorder rec;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_strSimPin = "73915";
        dlg.m_bSimPinRefused = 1;
        ASSERT_TRUE(dlg.OnClose());
    }
    const std::string mark = IniValues(home.Ini())["CPIN_refused"];
    EXPECT_EQ(mark.rfind("mac1:", 0), 0u) << mark;
    EXPECT_EQ(TempHome::Read(home.Ini()).find("73915"), std::string::npos);
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_bSimPinRefused, 1);
    }
    auto replaced = [&](const std::string& name, const std::string& value) {
        std::string ini = TempHome::Read(home.Ini());
        const std::size_t at = ini.find("\n" + name + "=") + 1;
        ini.replace(at, ini.find('\n', at) - at, name + "=" + value);
        TempHome::Write(home.Ini(), ini);
    };
    // Another PIN put in the file by hand (as a plain value): not refused.
    replaced("CPIN_pin", "4321");
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_strSimPin, "4321");
        EXPECT_EQ(dlg.m_bSimPinRefused, 0);
        EXPECT_EQ(rec.Count(), 0u);
        ASSERT_TRUE(dlg.OnClose());
    }
    EXPECT_EQ(IniValues(home.Ini())["CPIN_refused"], "");
    // A text of another form.
    replaced("CPIN_refused", "yes");
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_bSimPinRefused, 0);
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_NE(rec.Texts()[0].find("The setting \"CPIN_refused\" in "), std::string::npos) << rec.Texts()[0];
        EXPECT_NE(rec.Texts()[0].find("is \"yes\", which this tool did not write"), std::string::npos)
            << rec.Texts()[0];
    }
}

TEST(SimPin, APlainValueIsAcceptedOnceAndRewrittenProtected) {
    TempHome home;
    TempHome::Write(home.Ini(), "[General]\nCPIN_pin=4321\n");
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_strSimPin, "4321");
    // rewritten at start-up, not only at close (a close can stop early)
    EXPECT_EQ(TempHome::Read(home.Ini()).find("4321"), std::string::npos);
    EXPECT_EQ(IniValues(home.Ini())["CPIN_pin"].rfind("sbx1:", 0), 0u);
}

TEST(SimPin, AWrongOrDamagedKeyGivesAnEmptyPin) {
    const char* keys[] = {"0123456789abcdef0123456789abcdef", // another key of the right size
                          "short",                            // not a key at all
                          nullptr};                           // key file lost
    for (const char* key : keys) {
        SCOPED_TRACE(key ? key : "(none)");
        TempHome home;
        msg::Recorder rec;
        {
            CKestrixHalyardDlg dlg;
            ASSERT_TRUE(dlg.OnInitDialog());
            dlg.m_strSimPin = "1111";
            ASSERT_TRUE(dlg.OnClose());
        }
        std::remove(home.KeyFile().c_str());
        if (key) TempHome::Write(home.KeyFile(), key);
        {
            CKestrixHalyardDlg dlg;
            ASSERT_TRUE(dlg.OnInitDialog());
            EXPECT_EQ(dlg.m_strSimPin, "");
            dlg.m_strSimPin = "2222"; // a new PIN can be stored again
            ASSERT_TRUE(dlg.OnClose());
        }
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_strSimPin, "2222");
        EXPECT_EQ(rec.Count(), 0u);
    }
}

TEST(SimPin, DamagedStoredValuesGiveAnEmptyPin) {
    const char* stored[] = {"sbx1:", "sbx1:!!!notbase64", "sbx1:AAAA",
                            "sbx1:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpBQkNERUZHSElKSw=="};
    for (const char* s : stored) {
        SCOPED_TRACE(s);
        TempHome home;
        TempHome::Write(home.Ini(), std::string("[General]\nCPIN_pin=") + s + "\n");
        msg::Recorder rec;
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_strSimPin, "");
    }
}

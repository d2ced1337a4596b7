// The main dialog's settings: first start, the missing-value rule, failing
// writes, the command line, and the protected SIM PIN.
#include "app/KestrixHalyardApp.h"
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "platform/SecretPin.h"
#include "platform/SettingsStore.h"
#include "terminal/CustomDlg.h"
#include "terminal/StatusPane.h"
#include "terminal/core/MainSettings.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

// Mode bits of a file (links followed), or -1 when it is not there.
int ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The user the program runs as while the object lives, when the test runs
// as the superuser: "nobody", whose rights the kernel checks as for any
// user (the superuser's own are gone meanwhile). The test's files stay the
// superuser's, so they are another user's files. Any other user is
// "another user" to no file a test can make, and runs as itself.
constexpr uid_t kNobody = 65534;
class AsAnotherUser {
public:
    AsAnotherUser() {
        if (::geteuid() != 0) return;
        m_active = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~AsAnotherUser() {
        if (m_active && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;
    bool Active() const { return m_active; }

private:
    bool m_active = false;
};

// The test's home as "nobody" may use it (the superuser's tests only): its
// folders open to all, the data folder nobody's own.
void OpenHomeToNobody(const TempHome& home) {
    if (::geteuid() != 0) return;
    namespace fs = std::filesystem;
    const fs::path root = fs::path(home.ConfigDir()).parent_path().parent_path().parent_path();
    for (const fs::path& p : {root, root / "config", root / "config" / "Kestrix", root / "data"})
        if (fs::exists(p)) fs::permissions(p, fs::perms(0755));
    for (const auto& e : fs::recursive_directory_iterator(root / "data"))
        ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((root / "data").c_str(), kNobody, kNobody), 0);
}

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
    // (A value the run did not change keeps its line as written.)
    EXPECT_EQ(after.rfind("; kept by the lab\n[General]\nReflashToolPath=" + path +
                              "\nScrollBackLines= 50000\n# sequencer\nTimerSeq=4\nComSpeed=57600\r\n",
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

// A write that fails at start (a full disk) while a missing value gets its
// default: one box names the file and why, and the window comes up whole,
// with the values the file holds and the defaults of the rest in memory.
// The close writes what the run changed (the disk may have room again), and
// nothing else.
TEST(Settings, AFailingWriteAtStartIsSaidOnceAndTheWindowRunsWithTheValuesRead) {
    for (const char* failing :
         {"ItsAGirl", "ComPort", "ComDataBits", "Show_Chk_Text_Vs_Hex", "Hide_Unhide_2"}) {
        SCOPED_TRACE(failing);
        TempHome home;
        const std::string file = "[General]\nTimerSeq=9\nshowAlways=1\n";
        TempHome::Write(home.Ini(), file);
        msg::Recorder rec;
        CKestrixHalyardDlg dlg;
        dlg.m_fnFailSettingsWrite = [&](const std::string& n) { return n == failing; };
        EXPECT_TRUE(dlg.OnInitDialog());
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0], "The settings file " + home.Ini() +
                                      " cannot be saved: No space left on device.\n\nQUVA runs with the "
                                      "settings read from it (and the defaults of those it does not hold). "
                                      "Settings changed in this run are saved when QUVA ends only if the "
                                      "file can be written then.");
        EXPECT_EQ(rec.Requests()[0].flags & msg::MB_ICONMASK, msg::MB_ICONEXCLAMATION);
        EXPECT_EQ(dlg.m_nTimerSeq, 9);
        EXPECT_EQ(dlg.m_bShowAlways, 1);
        EXPECT_EQ(dlg.m_nComFlowControl, 1);
        ASSERT_NE(dlg.m_pTerminalDlg, nullptr);
        EXPECT_TRUE(dlg.m_btnConnect->isVisible());
        EXPECT_EQ(dlg.size(), QSize(400, 400));
        EXPECT_EQ(dlg.m_pTerminalDlg->m_nLocalEcho, 1);
        // The defaults before the failing one went in; from there on nothing.
        EXPECT_EQ(TempHome::Read(home.Ini()).rfind(file, 0), 0u);
        EXPECT_EQ(IniValues(home.Ini()).count(failing), 0u);
        EXPECT_EQ(IniValues(home.Ini()).count("ScrollBackLines"), 0u);
        dlg.m_nTimerSeq = 12;
        EXPECT_TRUE(dlg.OnClose());
        EXPECT_EQ(IniValues(home.Ini())["TimerSeq"], "12");
        EXPECT_EQ(IniValues(home.Ini()).count("ScrollBackLines"), 0u);
        EXPECT_EQ(rec.Count(), 1u);
    }
}

// What a close could not write is named in the user's words: the setting
// whose write failed and each later one that this run changed.
TEST(Settings, AFailingWriteAtCloseStopsTheRestAndNamesWhatWasNotSaved) {
    struct Case {
        const char* failing;
        const char* notSaved;      // as the box lists them
        const char* writtenBefore; // a value of the close order before the failing one
        const char* notWritten;    // one after it
    } cases[] = {
        {"ComSpeed",
         "speed (baud rate), entering the SIM PIN after connection, APN, My Phone Number, sending "
         "the initial AT commands at connect, sequence timer, Hex View and hiding the file Custom 1",
         nullptr, "AutoEnterPIN"},
        {"CGDCONT_ip_apn",
         "APN, My Phone Number, sending the initial AT commands at connect, sequence timer, "
         "Hex View and hiding the file Custom 1",
         "AutoEnterPIN", "MyPhoneNbr"},
        {"EnableHexTabLog", "Hex View and hiding the file Custom 1", "TimerSeq", "Hide_Unhide_1"},
        {"Hide_Unhide_1", "hiding the file Custom 1", "EnableHexTabLog", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TempHome home;
        msg::Recorder rec;
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        // change several, so "written" can be seen value by value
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
        EXPECT_EQ(rec.Texts()[0],
                  "The settings file " + home.Ini() +
                      " cannot be saved: No space left on device.\n\nNot saved: " + c.notSaved + ".");
        for (const std::string& text : rec.Texts())
            EXPECT_EQ(text.find("registry"), std::string::npos) << text;
        auto v = IniValues(home.Ini());
        if (c.writtenBefore) {
            EXPECT_NE(v[c.writtenBefore], kDefaults.at(c.writtenBefore));
        }
        if (c.notWritten) {
            EXPECT_EQ(v[c.notWritten], kDefaults.at(c.notWritten));
        }
    }
}

// A close that changes nothing writes nothing: the file keeps its bytes
// (and its time), even when it could not be written.
TEST(Settings, ACloseThatChangesNothingLeavesTheFileAlone) {
    TempHome home;
    msg::Recorder rec;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
    }
    const std::string before = TempHome::Read(home.Ini());
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.m_fnFailSettingsWrite = [](const std::string&) { return true; };
    EXPECT_TRUE(dlg.OnClose());
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(TempHome::Read(home.Ini()), before);
}

// A settings file that can be read but not written: the start says so (the
// file and why) in one box, and the window comes up whole with the values
// read (a name between blanks included) and the defaults of the rest, in
// memory. The file is never replaced: not at start, and not at a close that
// has a change to save, which names the change that was not saved. The
// cases a user meets: the file made read-only (0444, which the superuser's
// run respects too), another user's file (0644) in a folder the user may
// write, the user's file in a folder the user may not write, and a first
// start in such a folder.
TEST(Settings, AFileThatCannotBeWrittenIsReadAndNeverReplaced) {
    enum Arrange { ReadOnlyFile, OthersFile, ReadOnlyFolder, FirstStartInReadOnlyFolder };
    const struct Case {
        const char* name;
        Arrange arrange;
        const char* why; // "$DIR": the settings folder
    } cases[] = {
        {"0444 file", ReadOnlyFile, "the file is read-only"},
        {"another user's 0644 file", OthersFile, "this user may not write it (Permission denied)"},
        {"read-only folder", ReadOnlyFolder,
         "its folder $DIR does not let this user write in it (Permission denied)"},
        {"first start in a read-only folder", FirstStartInReadOnlyFolder,
         "its folder $DIR does not let this user write in it (Permission denied)"},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange == OthersFile && !root) {
            std::printf("(skipped: \"%s\" needs a run as the superuser, to have another user's file)\n",
                        c.name);
            continue;
        }
        TempHome home;
        const std::string dir = home.ConfigDir().substr(0, home.ConfigDir().size() - 1);
        const std::string file = "[General]\nTimerSeq=9\nshowAlways = 1 \nComSpeed=9600\n";
        std::filesystem::create_directories(dir);
        if (c.arrange != FirstStartInReadOnlyFolder) TempHome::Write(home.Ini(), file);
        OpenHomeToNobody(home);
        const bool otherUser = root && c.arrange != ReadOnlyFile;
        switch (c.arrange) {
        case ReadOnlyFile:
            ::chmod(home.Ini().c_str(), 0444);
            break;
        case OthersFile: // the superuser's file in a folder of nobody's
            ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
            break;
        case ReadOnlyFolder: // nobody's file in a folder of the superuser's
            if (root) {
                ASSERT_EQ(::chown(home.Ini().c_str(), kNobody, kNobody), 0);
            } else {
                ::chmod(dir.c_str(), 0555);
            }
            break;
        case FirstStartInReadOnlyFolder:
            if (!root) ::chmod(dir.c_str(), 0555);
            break;
        }
        const int mode = ModeOf(home.Ini());
        std::string why = c.why;
        if (const size_t at = why.find("$DIR"); at != std::string::npos) why.replace(at, 4, dir);
        msg::Recorder rec;
        {
            std::optional<AsAnotherUser> as;
            if (otherUser) {
                as.emplace();
                ASSERT_TRUE(as->Active());
            }
            CKestrixHalyardDlg dlg;
            EXPECT_TRUE(dlg.OnInitDialog());
            ASSERT_EQ(rec.Count(), 1u);
            EXPECT_EQ(rec.Texts()[0], main_settings::NotSavedAtStartText(home.Ini(), why));
            EXPECT_NE(
                rec.Texts()[0].find("The settings file " + home.Ini() + " cannot be saved: " + why + "."),
                std::string::npos)
                << rec.Texts()[0];
            // The whole window, with what the file holds.
            EXPECT_EQ(dlg.size(), QSize(400, 400));
            EXPECT_TRUE(dlg.m_btnConnect->isVisible());
            EXPECT_TRUE(dlg.m_btnTerminal->isVisible());
            ASSERT_NE(dlg.m_pTerminalDlg, nullptr);
            const bool read = c.arrange != FirstStartInReadOnlyFolder;
            EXPECT_EQ(dlg.m_nTimerSeq, read ? 9 : 4);
            EXPECT_EQ(dlg.m_bShowAlways, read ? 1 : 0);
            EXPECT_EQ(dlg.m_pTerminalDlg->m_nLocalEcho, read ? 1 : 0);
            EXPECT_EQ(dlg.m_strComSpeed, read ? "9600" : "115200");
            EXPECT_EQ(dlg.m_nComFlowControl, 1);
            // A change cannot be saved either: the close names it.
            dlg.m_bShowAlways = read ? 0 : 1;
            EXPECT_FALSE(dlg.OnClose());
            ASSERT_EQ(rec.Count(), 2u);
            EXPECT_EQ(rec.Texts()[1], "The settings file " + home.Ini() + " cannot be saved: " + why +
                                          ".\n\nNot saved: Local Echo.");
        }
        if (c.arrange == FirstStartInReadOnlyFolder) {
            EXPECT_FALSE(std::filesystem::exists(home.Ini()));
        } else {
            EXPECT_EQ(TempHome::Read(home.Ini()), file);
            EXPECT_EQ(ModeOf(home.Ini()), mode);
        }
        for (const std::string& text : rec.Texts())
            EXPECT_EQ(text.find("registry"), std::string::npos) << text;
        ::chmod(dir.c_str(), 0755); // for the clean-up
    }
}

// A file that was read-only at start and is writable at the end gets the
// run's changes, and only those.
TEST(Settings, AFileMadeWritableDuringTheRunGetsTheChanges) {
    TempHome home;
    TempHome::Write(home.Ini(), "[General]\n; by hand\nTimerSeq=9\n");
    ::chmod(home.Ini().c_str(), 0444);
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("cannot be saved: the file is read-only."), std::string::npos);
    ::chmod(home.Ini().c_str(), 0644);
    dlg.m_nTimerSeq = 11;
    EXPECT_TRUE(dlg.OnClose());
    EXPECT_EQ(TempHome::Read(home.Ini()), "[General]\n; by hand\nTimerSeq=11\n");
    EXPECT_EQ(ModeOf(home.Ini()), 0644);
    EXPECT_EQ(rec.Count(), 1u);
}

// A settings file that is a symbolic link (to a shared copy) stays a link:
// every write goes to the file it leads to, which keeps its permissions,
// and nothing is left beside either.
TEST(Settings, ASettingsFileThatIsALinkIsWrittenThroughTheLink) {
    TempHome home;
    namespace fs = std::filesystem;
    const fs::path shared = fs::path(home.ConfigDir()).parent_path().parent_path() / "shared";
    TempHome::Write((shared / "lab.ini").string(), "[General]\n; the lab's\nComSpeed=9600\n");
    ::chmod((shared / "lab.ini").c_str(), 0640);
    fs::create_directories(home.ConfigDir());
    fs::create_symlink("../shared/lab.ini", home.Ini());
    msg::Recorder rec;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog()); // the missing values are written at start
        EXPECT_EQ(dlg.m_strComSpeed, "9600");
        EXPECT_TRUE(fs::is_symlink(home.Ini()));
        dlg.m_strComSpeed = "57600";
        dlg.m_bShowAlways = 1;
        ASSERT_TRUE(dlg.OnClose());
    }
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_TRUE(fs::is_symlink(home.Ini()));
    EXPECT_EQ(fs::read_symlink(home.Ini()), "../shared/lab.ini");
    const std::string target = (shared / "lab.ini").string();
    EXPECT_EQ(TempHome::Read(target).rfind("[General]\n; the lab's\nComSpeed=57600\n", 0), 0u)
        << TempHome::Read(target);
    EXPECT_EQ(IniValues(target)["showAlways"], "1");
    EXPECT_EQ(IniValues(target).size(), kDefaults.size());
    EXPECT_EQ(ModeOf(target), 0640);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(shared)) {
        ++files;
        EXPECT_EQ(e.path().filename(), "lab.ini");
    }
    EXPECT_EQ(files, 1u);
    CKestrixHalyardDlg again;
    ASSERT_TRUE(again.OnInitDialog());
    EXPECT_EQ(again.m_strComSpeed, "57600");
    EXPECT_EQ(again.m_bShowAlways, 1);
}

// Blanks and tabs around a name, as around a number, are no part of it:
// the value is read, no second line of the name is added, a close that
// changes nothing leaves the line as written, and a change replaces the
// text after its "=" only.
TEST(Settings, ANameBetweenBlanksIsRead) {
    TempHome home;
    const std::string file = "[General]\nshowAlways = 1 \n\tTimerSeq\t=\t7\n  ; EnableHexTabLog=1\n";
    TempHome::Write(home.Ini(), file);
    msg::Recorder rec;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(rec.Count(), 0u);
        EXPECT_EQ(dlg.m_bShowAlways, 1);
        EXPECT_EQ(dlg.m_pTerminalDlg->m_nLocalEcho, 1);
        EXPECT_EQ(dlg.m_nTimerSeq, 7);
        EXPECT_EQ(dlg.m_bEnableHexTabLog, 0); // a comment, however indented
        ASSERT_TRUE(dlg.OnClose());
    }
    std::string after = TempHome::Read(home.Ini());
    EXPECT_EQ(after.rfind(file, 0), 0u) << after;
    EXPECT_EQ(after.find("\nshowAlways="), std::string::npos) << after;
    EXPECT_EQ(after.find("\nTimerSeq="), std::string::npos) << after;
    EXPECT_NE(after.find("\nEnableHexTabLog=0\n"), std::string::npos) << after;
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_bShowAlways = 0;
        ASSERT_TRUE(dlg.OnClose());
    }
    after = TempHome::Read(home.Ini());
    EXPECT_EQ(after.rfind("[General]\nshowAlways = 0\n\tTimerSeq\t=\t7\n", 0), 0u) << after;
    EXPECT_EQ(rec.Count(), 0u);
}

// A value written by hand in the form "Name = value", or with its name in
// another case, is read as it stands (the blanks after "=" are no part of
// it), no default is written beside it, a close that changes nothing leaves
// its line alone, and a change keeps the line's form.
TEST(Settings, AValueInAnyFormOfItsLineIsReadAndWrittenBackInThatForm) {
    const struct Case {
        const char* line;    // the line in the file
        const char* read;    // what the tool reads
        const char* changed; // the line after the value was changed
    } cases[] = {
        {"ComPort = /dev/pts/5", "/dev/pts/5", "ComPort = /dev/ttyUSB1"},
        {"ComPort=\t/dev/pts/5", "/dev/pts/5", "ComPort=\t/dev/ttyUSB1"},
        {"comport=/dev/pts/5", "/dev/pts/5", "comport=/dev/ttyUSB1"},
        {"  COMPORT  =  /dev/pts/5", "/dev/pts/5", "  COMPORT  =  /dev/ttyUSB1"},
        {"ComPort=/dev/pts/5 ", "/dev/pts/5 ", "ComPort=/dev/ttyUSB1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempHome home;
        const std::string file = std::string("[General]\n") + c.line + "\nshowalways = 1\n";
        TempHome::Write(home.Ini(), file);
        msg::Recorder rec;
        {
            CKestrixHalyardDlg dlg;
            ASSERT_TRUE(dlg.OnInitDialog());
            EXPECT_EQ(dlg.m_strComPort, c.read);
            EXPECT_EQ(dlg.m_bShowAlways, 1);
            ASSERT_TRUE(dlg.OnClose());
        }
        std::string after = TempHome::Read(home.Ini());
        // The defaults of the values it does not hold come after it; none
        // of these two.
        EXPECT_EQ(after.rfind(file, 0), 0u) << after;
        EXPECT_EQ(after.find("\nComPort=", file.size() - 1), std::string::npos) << after;
        EXPECT_EQ(after.find("\nshowAlways=", file.size() - 1), std::string::npos) << after;
        {
            CKestrixHalyardDlg dlg;
            ASSERT_TRUE(dlg.OnInitDialog());
            dlg.m_strComPort = "/dev/ttyUSB1";
            dlg.m_bShowAlways = 0;
            ASSERT_TRUE(dlg.OnClose());
        }
        after = TempHome::Read(home.Ini());
        EXPECT_EQ(after.rfind(std::string("[General]\n") + c.changed + "\nshowalways = 0\n", 0), 0u) << after;
        EXPECT_EQ(rec.Count(), 0u);
    }
    // A value that begins with a blank keeps it through the marked form.
    TempHome home;
    SettingsStore store(home.Ini());
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.WriteString("MyPhoneNbr", " +49 170"));
    EXPECT_NE(TempHome::Read(home.Ini()).find("\nMyPhoneNbr=@Escaped( +49 170)\n"), std::string::npos);
    SettingsStore again(home.Ini());
    ASSERT_TRUE(again.Open());
    std::string v;
    ASSERT_EQ(again.ReadString("myphonenbr", v), SettingsStore::Status::Ok);
    EXPECT_EQ(v, " +49 170");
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

// An older refusal of the stored PIN kept in the settings is a mark tied to
// that PIN: read back with it (blanks around it too), of no weight for a PIN
// changed in the file by hand; a text the tool did not write holds the PIN
// back (it may have been a mark) and is named in the start's box.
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
    // Nothing of it changed in that run: the mark of the other PIN is left
    // as it was, and still does not hold.
    EXPECT_EQ(IniValues(home.Ini())["CPIN_refused"], mark);
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_bSimPinRefused, 0);
    }
    // A text of another form.
    replaced("CPIN_refused", "yes");
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_bSimPinRefused, 1);
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_NE(rec.Texts()[0].find("The setting \"CPIN_refused\" in "), std::string::npos) << rec.Texts()[0];
        EXPECT_NE(rec.Texts()[0].find("is \"yes\", which this tool did not write: the stored SIM PIN counts as "
                                      "refused by the SIM"),
                  std::string::npos)
            << rec.Texts()[0];
    }
    // The mark of this PIN with blanks around it, as a hand may leave it.
    std::string ownMark;
    ASSERT_TRUE(secret::MarkPin("4321", home.KeyFile(), ownMark));
    replaced("CPIN_refused", " " + ownMark + " ");
    {
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_bSimPinRefused, 1);
        EXPECT_EQ(rec.Count(), 1u);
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

// A settings file without its key file (copied alone), or with another key:
// the stored PIN cannot be read, and the start says so rather than using an
// empty PIN without a word; the value stays in the file until a new PIN is
// stored.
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
            EXPECT_NE(dlg.m_strSimPinUnreadable.find(key ? "does not open with its key file" : "is missing"),
                      std::string::npos)
                << dlg.m_strSimPinUnreadable;
            ASSERT_EQ(rec.Count(), 1u);
            EXPECT_NE(rec.Texts()[0].find("The stored SIM PIN in "), std::string::npos) << rec.Texts()[0];
            EXPECT_NE(rec.Texts()[0].find("cannot be read: " + dlg.m_strSimPinUnreadable), std::string::npos)
                << rec.Texts()[0];
            dlg.m_strSimPin = "2222"; // a new PIN can be stored again
            ASSERT_TRUE(dlg.OnClose());
        }
        CKestrixHalyardDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.m_strSimPin, "2222");
        EXPECT_TRUE(dlg.m_strSimPinUnreadable.empty());
        EXPECT_EQ(rec.Count(), 1u);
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

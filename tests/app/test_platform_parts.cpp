#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

TEST(ExchangeLock, HolderMayTakeItAgainAndOthersWait) {
    CSingleLock outer(&g_csATExchange);
    outer.Lock();
    {
        CSingleLock inner(&g_csATExchange); // a nested exchange on the same thread
        inner.Lock();
        EXPECT_TRUE(inner.IsLocked());
    } // released once by the inner guard; still held by the outer one
    std::atomic<bool> got{false};
    std::thread other([&] {
        CSingleLock l(&g_csATExchange, true);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    outer.Unlock();
    other.join();
    EXPECT_TRUE(got.load());
    outer.Unlock(); // a second unlock of a released guard does nothing
    EXPECT_FALSE(outer.IsLocked());
}

// A bounded wait gives up while another thread holds the lock, takes it as
// soon as the holder lets go (however long it was allowed to wait), and a
// release by a thread that does not hold it changes nothing.
TEST(ExchangeLock, BoundedWaitGivesUpWhileHeldAndWakesOnRelease) {
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        g_csATExchange.Lock();
        g_csATExchange.Lock(); // twice: it must be given back twice
        held = true;
        while (!release.load())
            std::this_thread::yield();
        g_csATExchange.Unlock();
        g_csATExchange.Unlock();
    });
    while (!held.load())
        std::this_thread::yield();
    EXPECT_FALSE(g_csATExchange.TryLock());
    EXPECT_FALSE(g_csATExchange.TryLockFor(20));
    g_csATExchange.Unlock(); // not ours: the holder keeps it
    EXPECT_FALSE(g_csATExchange.TryLockFor(0));

    std::atomic<bool> got{false};
    std::thread waiter([&] {
        if (g_csATExchange.TryLockFor(600000)) {
            got = true;
            g_csATExchange.Unlock();
        }
    });
    release = true;
    waiter.join(); // returns on the release, not after the ten minutes
    holder.join();
    EXPECT_TRUE(got.load());
    ASSERT_TRUE(g_csATExchange.TryLock());
    g_csATExchange.Unlock();
}

// The thread that runs the windows never takes the exchange lock: in a
// debug build it ends the program at once, with a message, instead of
// freezing the windows behind a long exchange.
#ifndef NDEBUG
TEST(ExchangeLockDeathTest, TheGuiThreadTakingTheLockEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            plat::MarkGuiThread(true);
            CSingleLock l(&g_csATExchange, true);
        },
        "the GUI thread took the exchange lock");
    EXPECT_DEATH(
        {
            plat::MarkGuiThread(true);
            (void)g_csATExchange.TryLock();
        },
        "the GUI thread took the exchange lock");
    // Other threads, and this one once no window lives on it, take it.
    plat::MarkGuiThread(true);
    std::thread worker([] { CSingleLock l(&g_csATExchange, true); });
    worker.join();
    plat::MarkGuiThread(false);
    CSingleLock l(&g_csATExchange, true);
    EXPECT_TRUE(l.IsLocked());
}
#endif

TEST(MessageFunnel, RecorderKeepsRequestsAndAnswersFromItsScript) {
    msg::Recorder rec;
    rec.QueueAnswer(msg::IDNO);
    EXPECT_EQ(msg::Box("Delete?", "Tree", msg::MB_YESNO | msg::MB_ICONQUESTION), msg::IDNO);
    EXPECT_EQ(msg::Box("Again?", "", msg::MB_YESNO), msg::IDYES); // script used up: first button
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Requests()[0].caption, "Tree");
    EXPECT_EQ(rec.Requests()[0].flags & msg::MB_ICONMASK, msg::MB_ICONQUESTION);
    {
        msg::Recorder inner; // a nested recorder sees only its own boxes
        msg::Box("inner");
        EXPECT_EQ(inner.Count(), 1u);
    }
    msg::Box("outer again");
    EXPECT_EQ(rec.Count(), 3u);
}

TEST(MessageFunnel, WithoutPresenterQuestionsGetTheRefusingAnswer) {
    msg::Presenter old = msg::SetPresenter(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(msg::Box("Overwrite?", "", msg::MB_YESNO), msg::IDNO);
    EXPECT_EQ(msg::Box("Go on?", "", msg::MB_OKCANCEL), msg::IDCANCEL);
    testing::internal::GetCapturedStderr();
    msg::SetPresenter(old);
}

// A text is stored as it is, backslashes included (no escapes are read), so
// a hand-written path reads as written. A text that cannot stand on a line
// as it is (a LF, a CR at its end) is written in the marked form, and every
// text reads back the same after a reopen.
TEST(SettingsStore, TextsAreStoredAsTheyAre) {
    TempDir dir;
    const std::string ini = dir.Write("Tidewell.ini", "[General]\nPath=/opt/flash\\new\\tool\n"
                                                      "Hand=@Escaped(not\\nmarked\n");
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    const struct {
        const char* name;
        std::string value;
        std::string line; // as it stands in the file
    } cases[] = {
        {"Plain", "C:\\x41\\n", "Plain=C:\\x41\\n\n"},
        {"Cr", "a\rb", "Cr=a\rb\n"},
        {"Lines", "web\\apn\r\n", "Lines=@Escaped(web\\\\apn\\r\\n)\n"},
        {"EndCr", "end\r", "EndCr=@Escaped(end\\r)\n"},
        {"Marked", "@Escaped(x)", "Marked=@Escaped(@Escaped(x\\x29)\n"},
        {"All", all, ""},
    };
    {
        SettingsStore s(ini);
        ASSERT_TRUE(s.Open());
        std::string text;
        ASSERT_EQ(s.ReadString("Path", text), SettingsStore::Status::Ok);
        EXPECT_EQ(text, "/opt/flash\\new\\tool");
        ASSERT_EQ(s.ReadString("Hand", text), SettingsStore::Status::Ok);
        EXPECT_EQ(text, "@Escaped(not\\nmarked"); // not whole: as written
        for (const auto& c : cases)
            ASSERT_TRUE(s.WriteString(c.name, c.value)) << c.name;
    }
    const std::string file = TempDir::Read(ini);
    EXPECT_EQ(file.rfind("[General]\nPath=/opt/flash\\new\\tool\nHand=@Escaped(not\\nmarked\n", 0), 0u)
        << file;
    SettingsStore s(ini);
    ASSERT_TRUE(s.Open());
    for (const auto& c : cases) {
        if (!c.line.empty()) {
            EXPECT_NE(file.find(c.line), std::string::npos) << c.name << "\n" << file;
        }
        std::string text;
        ASSERT_EQ(s.ReadString(c.name, text), SettingsStore::Status::Ok) << c.name;
        EXPECT_EQ(text, c.value) << c.name;
    }
}

// Comments, sections, blank lines and the lines of other values stay as
// they stand when a value is written; the changed value keeps its place.
TEST(SettingsStore, ARewriteKeepsEveryOtherLine) {
    TempDir dir;
    const std::string file = "; written by hand\r\n[General]\r\n\r\n# the sequencer\nTimerSeq = 7\n"
                             "ReflashToolPath=/opt/flash\\new\\tool\r\nComSpeed=9600\n[Other]\nX=1";
    const std::string ini = dir.Write("Tidewell.ini", file);
    SettingsStore s(ini);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.WriteString("ComSpeed", "115200"));
    ASSERT_TRUE(s.WriteDword("ScrollBackLines", 500));
    EXPECT_EQ(TempDir::Read(ini), "; written by hand\r\n[General]\r\n\r\n# the sequencer\nTimerSeq = 7\n"
                                  "ReflashToolPath=/opt/flash\\new\\tool\r\nComSpeed=115200\n[Other]\nX=1\n"
                                  "ScrollBackLines=500\n");
}

// Blanks and tabs around a number are read; anything else around it is not.
TEST(SettingsStore, NumbersMayStandBetweenBlanks) {
    TempDir dir;
    const std::string ini = dir.Write("Tidewell.ini", "[General]\nA= 50000\nB=\t12 \nC=1 2\nD=+3\nE= \n"
                                                      "F=4294967295\nG=99999999999999999999999\n");
    SettingsStore s(ini);
    ASSERT_TRUE(s.Open());
    const struct {
        const char* name;
        SettingsStore::Status st;
        unsigned long long n;
    } cases[] = {
        {"A", SettingsStore::Status::Ok, 50000},     {"B", SettingsStore::Status::Ok, 12},
        {"C", SettingsStore::Status::Unreadable, 0}, {"D", SettingsStore::Status::Unreadable, 0},
        {"E", SettingsStore::Status::Unreadable, 0}, {"F", SettingsStore::Status::Ok, 4294967295ull},
        {"G", SettingsStore::Status::Ok, ~0ull},     {"H", SettingsStore::Status::Missing, 0},
    };
    for (const auto& c : cases) {
        unsigned long long n = 0;
        EXPECT_EQ(s.ReadNumber(c.name, n), c.st) << c.name;
        if (c.st == SettingsStore::Status::Ok) {
            EXPECT_EQ(n, c.n) << c.name;
        }
    }
}

// A name is the text before the first "=" without the blanks and tabs
// around it; a line whose first other character opens a section or a
// comment holds no value, however far it is indented.
TEST(SettingsStore, NamesStandBetweenBlanks) {
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {"showAlways=1", "showAlways"},
        {"showAlways = 1 ", "showAlways"},
        {"\tTimerSeq\t=\t7", "TimerSeq"},
        {"My Name = x", "My Name"},
        {"A==b", "A"},
        {"=1", ""},
        {" \t= 1", ""},
        {"  ; ComPort=x", ""},
        {"\t# ComPort=x", ""},
        {" [General]", ""},
        {"no value here", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsStore::NameOfLine(c.line), c.name) << testing::PrintToString(c.line);
}

// A settings file that is a link whose target is not there yet: the first
// write makes the target, and the link stays.
TEST(SettingsStore, AWriteThroughALinkMakesItsTarget) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "shared");
    std::filesystem::create_symlink("shared/lab.ini", dir.File("Tidewell.ini"));
    SettingsStore s(dir.File("Tidewell.ini"));
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.WriteString("ComSpeed", "9600"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Tidewell.ini")));
    EXPECT_EQ(TempDir::Read(dir.path + "shared/lab.ini"), "[General]\nComSpeed=9600\n");
    // A link that leads round in a circle is no file to read.
    std::filesystem::create_symlink("loop2", dir.File("loop1"));
    std::filesystem::create_symlink("loop1", dir.File("loop2"));
    SettingsStore loop(dir.File("loop1"));
    EXPECT_FALSE(loop.Open());
    EXPECT_EQ(loop.LastError(), "Too many levels of symbolic links");
}

// What a hand-edited or damaged settings file holds reads the same before and
// after an unrelated value makes the store rewrite the file.
TEST(SettingsStore, ValuesKeepTheirBytesThroughARewrite) {
    struct Case {
        std::string fileLine; // the ComPort line as found in the file
        bool readable;        // as a text
        std::string value;
    };
    const Case cases[] = {
        {"ComPort=/dev/ttyS0\r\r\n", true, "/dev/ttyS0\r"}, // a doubled CR before the LF
        {"ComPort=/dev/ttyS0\r\n", true, "/dev/ttyS0"},
        {"ComPort=/dev/ttyS0\r\r", true, "/dev/ttyS0\r"}, // last line, without LF
        {"ComPort=a\rb\n", true, "a\rb"},
        {"ComPort=\r\r\n", true, "\r"},
        {"ComPort=tab\there\x01\x7f\n", true, "tab\there\x01\x7f"},
        {std::string("ComPort=nul\0byte\n", 17), true, std::string("nul\0byte", 8)},
        {"ComPort=back\\\n", true, "back\\"},
        {"ComPort=\\x4\n", true, "\\x4"},
        {"ComPort=\\q\\r\n", true, "\\q\\r"},
        {"Other=1\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.fileLine));
        TempDir dir;
        const std::string ini = dir.Write("Tidewell.ini", "[General]\r\n" + c.fileLine);
        auto readBoth = [&](SettingsStore& s, std::string& text, int& dword) {
            text.clear();
            dword = -7;
            const auto st = s.ReadString("ComPort", text);
            EXPECT_EQ(st == SettingsStore::Status::Ok, c.readable);
            return std::make_pair(st, s.ReadDword("ComPort", dword));
        };
        SettingsStore before(ini);
        ASSERT_TRUE(before.Open());
        std::string text1, text2;
        int dword1 = 0, dword2 = 0;
        const auto st1 = readBoth(before, text1, dword1);
        EXPECT_EQ(text1, c.value);
        ASSERT_TRUE(before.WriteDword("TimerSeq", 4)); // an unrelated save rewrites the file
        SettingsStore after(ini);
        ASSERT_TRUE(after.Open());
        const auto st2 = readBoth(after, text2, dword2);
        EXPECT_EQ(st1, st2);
        EXPECT_EQ(text2, text1);
        EXPECT_EQ(dword2, dword1);
    }
    // A number with a stray CR is unreadable as a number before and after,
    // so the missing-value rule gives it its default.
    TempDir dir;
    const std::string ini = dir.Write("Tidewell.ini", "[General]\nTimerSeq=4\r\r\n");
    for (int pass = 0; pass < 2; ++pass) {
        SettingsStore s(ini);
        ASSERT_TRUE(s.Open());
        int v = 0;
        EXPECT_EQ(s.ReadDword("TimerSeq", v), SettingsStore::Status::Unreadable) << pass;
        ASSERT_TRUE(s.WriteString("ComPort", "/dev/ttyUSB0"));
    }
}

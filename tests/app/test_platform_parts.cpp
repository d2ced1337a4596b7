#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(SettingsStore, EveryByteSurvivesATextRoundTrip) {
    std::string all;
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    all = std::string("\0x", 2) + all + "\\";
    EXPECT_EQ(SettingsStore::Unescape(SettingsStore::Escape(all)), all);
    EXPECT_EQ(SettingsStore::Escape(all).find('\n'), std::string::npos);
    EXPECT_EQ(SettingsStore::Unescape("trailing\\"), "trailing\\"); // a lone backslash is kept
    EXPECT_EQ(SettingsStore::Unescape("\\x4"), "x4");               // a cut escape does not overrun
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
        {"ComPort=\\x4\n", true, "x4"},
        {"ComPort=\\q\\r\n", true, "q\r"},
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

#include "ExchangeLock.h"
#include "MessageBox.h"
#include "SettingsStore.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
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

// A hand-edited file with CR LF line ends, one line ending in a doubled CR:
// an unrelated write rewrites the file, and every value reads as before.
TEST(SettingsStore, ValuesKeepTheirBytesThroughARewrite) {
    TempDir dir;
    const std::string ini =
        dir.Write("Tidewell.ini", "[General]\r\nDataFolder=/home/x\r\r\nPort=/dev/ttyS0\r\nSpeed=9600\r\r\n");
    std::map<std::string, std::string> before;
    SettingsStore store(ini);
    ASSERT_TRUE(store.Open());
    for (const char* name : {"DataFolder", "Port", "Speed"})
        ASSERT_EQ(store.ReadString(name, before[name]), SettingsStore::Status::Ok);
    EXPECT_EQ(before["DataFolder"], "/home/x\r");
    int speed = 0;
    EXPECT_EQ(store.ReadDword("Speed", speed), SettingsStore::Status::Unreadable);

    ASSERT_TRUE(store.WriteDword("Unrelated", 1));
    for (int pass = 0; pass < 2; ++pass) {
        SettingsStore again(ini);
        ASSERT_TRUE(again.Open());
        for (const auto& [name, value] : before) {
            std::string now;
            EXPECT_EQ(again.ReadString(name, now), SettingsStore::Status::Ok);
            EXPECT_EQ(now, value) << name;
        }
        EXPECT_EQ(again.ReadDword("Speed", speed), SettingsStore::Status::Unreadable);
        ASSERT_TRUE(again.WriteDword("Unrelated", 2 + pass));
    }
}

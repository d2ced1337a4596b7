// A port that goes away under an open channel: the worker marks it lost with
// the reason, what was read before stays readable, writes are refused and
// waits end at once instead of running out their time.
#include "platform/Thread.h"
#include "tests/pellam/SerialFixture.h"

#include <chrono>
#include <future>

namespace {

// Runs `f` on another thread; true when it returned within the (generous)
// hang guard. A wait that ran out its own limit instead would hang here.
template <class F> bool ReturnsSoon(F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

bool AwaitLost(CChannel& ch) {
    for (int i = 0; i < 3000 && !ch.IsLost(); ++i)
        plat::SleepMs(2);
    return ch.IsLost();
}

} // namespace

class PortLost : public ::testing::TestWithParam<int> {};

TEST_P(PortLost, HangUpIsReportedAndWhatWasReadStays) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto ch = OpenFakePort(fm.PtyPath(), GetParam());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    std::string reason = "untouched";
    EXPECT_FALSE(ch->IsLost(&reason));
    EXPECT_EQ(reason, "untouched");

    fm.SendUnsolicited("\r\n+CREG: 1\r\n");
    for (int i = 0; i < 2500 && ch->RxCount() < 12; ++i)
        ch->WaitData(2);
    ASSERT_EQ(ch->RxCount(), 12);
    fm.CloseMaster();
    ASSERT_TRUE(AwaitLost(*ch));
    EXPECT_TRUE(ch->IsLost(&reason));
    EXPECT_EQ(reason, "hang-up");

    // Searches and reads still see what came before the loss.
    EXPECT_EQ(ch->WaitFor("+CREG", 60000), 2);
    EXPECT_EQ(ReadAll(*ch), "\r\n+CREG: 1\r\n");
    // Nothing is queued for a port that is gone, and no wait outlives it.
    EXPECT_EQ(ch->Write("AT\r", 3), -3);
    EXPECT_EQ(ch->Write("", 0), -3);
    EXPECT_EQ(ch->TxFree(), 0xFFFFF);
    EXPECT_TRUE(ReturnsSoon([&] { EXPECT_EQ(ch->WaitFor("OK", 60000), -1); }));
    EXPECT_TRUE(ReturnsSoon([&] {
        bool second = false;
        EXPECT_EQ(ch->WaitForEither("OK", "ERROR", 60000, &second), -1);
        EXPECT_FALSE(second);
    }));
    EXPECT_TRUE(ReturnsSoon([&] { EXPECT_EQ(ch->WaitData(60000), -1); }));
    EXPECT_TRUE(ch->IsOpen()); // the channel stays until its owner deletes it
}

INSTANTIATE_TEST_SUITE_P(SerialAndUsb, PortLost, ::testing::Values(CHNLTYPE_SERIAL, CHNLTYPE_USB),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == CHNLTYPE_SERIAL ? std::string("Serial") : std::string("Usb");
                         });

TEST(PortLost, ChannelsWithoutAPortAreNeverLost) {
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_CMUX;
    CChannel cmux(&cfg);
    std::string reason = "untouched";
    EXPECT_FALSE(cmux.IsLost(&reason));
    EXPECT_EQ(reason, "untouched");
    auto missing = OpenFakePort("/nonexistent/ttyS77");
    EXPECT_FALSE(missing->IsLost());
}

// Workers never spin: not while idle, not after the port hangs up, and a
// wait with unrelated unread bytes does not either. CPU time of the whole
// process over about a second is the measure (a spinning thread would use
// all of it); the bounds are generous and only catch a spin.
#include "platform/Thread.h"
#include "tests/pellam/SerialFixture.h"
#include "tests/support/TempDir.h"

#include <sys/resource.h>

#include <chrono>
#include <future>

namespace {

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU seconds the process used while `work` ran.
template <class F> double CpuDuring(F work) {
    double before = ProcessCpuSeconds();
    work();
    return ProcessCpuSeconds() - before;
}

constexpr double kSpinBound = 0.5; // of one second: far above a paced worker, far below a spin

// Deletes the channel on another thread; true when that returned within the
// (generous) hang guard.
bool DeleteReturns(std::unique_ptr<CChannel>& ch) {
    auto done = std::async(std::launch::async, [&] { ch.reset(); });
    return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

std::unique_ptr<CChannel> OpenOfType(int type, const std::string& port) {
    return OpenFakePort(port, type);
}

} // namespace

class Unplug : public ::testing::TestWithParam<int> {};

TEST_P(Unplug, ClosingTheMasterLeavesNoBusyLoopAndDeleteReturns) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto ch = OpenOfType(GetParam(), fm.PtyPath());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_EQ(ch->Write("AT\r", 3), 3);
    ASSERT_GE(ch->WaitFor("OK", 5000), 0);

    double idle = CpuDuring([] { plat::SleepMs(1000); });
    EXPECT_LT(idle, kSpinBound) << "idle worker";

    fm.CloseMaster();
    double dead = CpuDuring([&] {
        plat::SleepMs(1000);
        ch->FlushRx();
        EXPECT_EQ(ch->Write("AT\r", 3), -3); // the port is gone: nothing is queued
        EXPECT_EQ(ch->WaitFor("OK", 200), -1);
    });
    EXPECT_LT(dead, kSpinBound) << "worker after hang-up";
    RecordProperty("cpu_idle_ms", static_cast<int>(idle * 1000));
    RecordProperty("cpu_dead_ms", static_cast<int>(dead * 1000));
    EXPECT_TRUE(ch->IsOpen()); // the channel stays until deleted
    EXPECT_TRUE(DeleteReturns(ch));
}

INSTANTIATE_TEST_SUITE_P(SerialAndUsb, Unplug, ::testing::Values(CHNLTYPE_SERIAL, CHNLTYPE_USB),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == CHNLTYPE_SERIAL ? std::string("Serial") : std::string("Usb");
                         });

TEST(NoSpin, WaitWithUnrelatedUnreadBytesSleepsBetweenSearches) {
    TempDir dir;
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_DISK;
    cfg.m_szDiskFile = dir.Write("noise.bin", std::string(4000, 'n'));
    cfg.m_nDiskMode = DISKMODE_REPLAY;
    CChannel ch(&cfg);
    ASSERT_TRUE(ch.IsOpen());
    while (ch.RxCount() < 4000)
        ch.WaitData(5);
    int r = 0;
    double cpu = CpuDuring([&] { r = ch.WaitFor("OK", 1000); });
    EXPECT_EQ(r, -2);
    EXPECT_LT(cpu, kSpinBound);
}

TEST(NoSpin, MissingPortHasNoWorker) {
    auto ch = OpenOfType(CHNLTYPE_SERIAL, "/nonexistent/ttyS77");
    EXPECT_FALSE(ch->IsOpen());
    EXPECT_TRUE(DeleteReturns(ch));
}

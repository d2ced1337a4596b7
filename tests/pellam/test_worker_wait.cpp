// How the serial and USB workers wait: an idle port costs no turns at all
// (poll without a time-out), queued bytes and a stop still wake the worker
// at once, and a full RX ring resumes as soon as the channel reads.
#include "Pellam/TtyDevice.h"
#include "platform/Thread.h"
#include "tests/pellam/SerialFixture.h"

#include <algorithm>
#include <thread>

namespace {

uint64_t Turns(CChannel& ch) {
    return static_cast<CTtyDevice*>(ch.Device())->WorkerTurns();
}

// Waits (with a generous limit) until the worker has stopped turning: two
// readings a little apart agree. A worker that polls on a time-out never
// gets there.
bool SettlesIdle(CChannel& ch) {
    uint64_t last = Turns(ch);
    for (int i = 0; i < 100; ++i) {
        plat::SleepMs(300);
        uint64_t now = Turns(ch);
        if (now == last) return true;
        last = now;
    }
    return false;
}

std::string TypeName(const ::testing::TestParamInfo<int>& p) {
    return p.param == CHNLTYPE_SERIAL ? "Serial" : "Usb";
}

} // namespace

class IdleWorker : public ::testing::TestWithParam<int> {};

TEST_P(IdleWorker, MakesNoTurnsAndStillAnswersAtOnce) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto ch = OpenFakePort(fm.PtyPath(), GetParam());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_EQ(ch->Write("AT\r", 3), 3);
    ASSERT_GE(ch->WaitFor("OK", 5000), 0);

    // After the traffic (and, on a serial port, the byte rates' decay) the
    // worker sleeps until the port or the channel needs it.
    ASSERT_TRUE(SettlesIdle(*ch)) << "the idle worker keeps turning";
    uint64_t before = Turns(*ch);
    plat::SleepMs(500);
    EXPECT_LE(Turns(*ch) - before, 1u);
    RecordProperty("idle_turns_in_500ms", static_cast<int>(Turns(*ch) - before));

    // Queued bytes wake it (the eventfd), and so does the reply (the port).
    ch->FlushRx();
    fm.ClearLog();
    ASSERT_EQ(ch->Write("AT\r", 3), 3);
    EXPECT_TRUE(fm.WaitForCommand("AT", 5000));
    EXPECT_GE(ch->WaitFor("OK", 5000), 0);
    // And so does a stop: deleting the channel joins the worker.
    ch.reset();
}

// A command written on an idle port leaves in the writer's own call: the
// ring is empty when Write returns, and the worker is not woken for it (only
// the reply wakes it). What the driver has no room for is the worker's: a
// block larger than the pty takes at once still arrives whole and in order.
TEST_P(IdleWorker, AQueuedCommandLeavesInTheWritersCall) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto ch = OpenFakePort(fm.PtyPath(), GetParam());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(SettlesIdle(*ch)) << "the idle worker keeps turning";

    const int emptyRing = ch->TxFree();
    ASSERT_EQ(ch->Write("AT\r", 3), 3);
    EXPECT_EQ(ch->TxFree(), emptyRing) << "the command waits in the ring for the worker";
    EXPECT_TRUE(fm.WaitForCommand("AT", 5000));
    EXPECT_GE(ch->WaitFor("OK", 5000), 0);

    fm.SetReading(false); // the pty fills: most of the block waits for room
    std::string block(256u << 10, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + (i * 13 + i / 1021) % 26);
    ASSERT_EQ(ch->Write(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    EXPECT_LT(ch->TxFree(), emptyRing) << "the pty took the whole block at once: no test of the rest";
    fm.ClearLog();
    fm.SetReading(true);
    EXPECT_TRUE(fm.WaitForReceived(block.size(), 20000));
    const std::string got = fm.Received();
    EXPECT_EQ(got.size(), block.size());
    EXPECT_TRUE(got == block);
}

INSTANTIATE_TEST_SUITE_P(SerialAndUsb, IdleWorker, ::testing::Values(CHNLTYPE_SERIAL, CHNLTYPE_USB),
                         TypeName);

// The module sends more than the RX ring holds while nobody reads. The
// worker stops reading when the ring is full (the kernel and the pty hold the
// rest); once the channel reads, it goes on, although a read wakes nobody.
class FullRing : public ::testing::TestWithParam<int> {};

TEST_P(FullRing, ResumesWhenTheChannelReads) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto ch = OpenFakePort(fm.PtyPath(), GetParam());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    std::string data(3u << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('A' + (i * 7 + i / 4099) % 23);
    std::thread flood([&] { fm.WriteRaw(data.data(), data.size()); });

    bool full = false;
    for (int i = 0; i < 3000 && !full; ++i) {
        full = ch->RxCount() == RING_MASK;
        if (!full) plat::SleepMs(10);
    }
    EXPECT_TRUE(full);

    std::string got;
    std::vector<char> buf(1 << 16);
    for (int idle = 0; got.size() < data.size() && idle < 1000;) {
        int n = ch->Read(buf.data(), static_cast<int>(buf.size()));
        if (n > 0) {
            got.append(buf.data(), static_cast<size_t>(n));
            idle = 0;
        } else {
            ch->WaitData(20);
            ++idle;
        }
    }
    if (got.size() < data.size()) fm.Stop(); // ends the flood's wait for room
    flood.join();
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

INSTANTIATE_TEST_SUITE_P(SerialAndUsb, FullRing, ::testing::Values(CHNLTYPE_SERIAL, CHNLTYPE_USB), TypeName);

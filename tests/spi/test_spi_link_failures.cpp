// The SPI link under USB failures that come and go: a failed bridge call now
// and then (a busy bus) never adds up to a lost port, and leaves nothing in
// the chip that a later frame would read as its reply. Failures count in a
// row; a transfer that works ends the row.
#include "tests/spi/SpiFixture.h"

using namespace spitest;

namespace {

// Makes the next call named `call` fail once, after `skip` that work, and
// waits until it has failed.
bool FailOnceAfter(FakeBridgeChip& chip, const char* call, int skip) {
    chip.FailCall(call, bridge::kIoError, 1, skip);
    return WaitUntil([&] { return chip.FailuresToCome(call) == 0; });
}

} // namespace

// Twelve single failures of the ready line's read while nothing is sent,
// each after reads that work: more than the eight in a row that mean a lost
// bridge, but never two in a row.
TEST_F(SpiBridge, SingleFailuresWhileIdleNeverMarkThePortLost) {
    Module().Module().SetReply("ATI", "\r\nKestrix KX-100\r\n\r\nOK\r\n");
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(FailOnceAfter(*chip, "queue", 3)) << i;
    EXPECT_FALSE(ch->IsLost());

    // The link still carries whole replies: nothing the failed reads left in
    // the chip opened a frame's reply.
    ASSERT_EQ(ch->Write("ATI\r", 4), 4);
    ASSERT_GE(ch->WaitFor("OK\r\n", 10000), 0);
    EXPECT_GE(ch->Find("\r\nKestrix KX-100\r\n\r\nOK\r\n"), 0);
    EXPECT_EQ(Module().Module().Commands(), std::vector<std::string>{"ATI"});
    EXPECT_EQ(Spi(*ch)->Counters().droppedReplies, 0u);
    EXPECT_FALSE(ch->IsLost());
}

// A frame is due but the module keeps its ready line low (busy): the worker
// reads the line again and again. Each read that works ends the row, so
// twelve single failures between them never mark the port lost, and the
// frame goes whole once the module is ready.
TEST_F(SpiBridge, SingleFailuresWhileWaitingForTheReadyLineNeverMarkThePortLost) {
    Module().Module().SetReply("ATI", "\r\nKestrix KX-100\r\n\r\nOK\r\n");
    // Busy from the start: the first frame (the lines, then the command)
    // waits for it, and no frame is under way when the failures come.
    Module().HoldReady(true);
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_EQ(ch->Write("ATI\r", 4), 4);
    for (int i = 0; i < 12; ++i) {
        chip->FailCall("queue", bridge::kIoError, 1, 3);
        ASSERT_TRUE(WaitUntil([&] { return chip->FailuresToCome("queue") == 0 || ch->IsLost(); })) << i;
        ASSERT_FALSE(ch->IsLost()) << "after single failure " << i + 1;
    }
    EXPECT_EQ(Module().Frames().size(), 0u); // still waiting for the module

    Module().HoldReady(false);
    ASSERT_GE(ch->WaitFor("OK\r\n", 10000), 0);
    EXPECT_GE(ch->Find("\r\nKestrix KX-100\r\n\r\nOK\r\n"), 0);
    EXPECT_EQ(Module().Module().Commands(), std::vector<std::string>{"ATI"});
    EXPECT_EQ(Spi(*ch)->Counters().droppedReplies, 0u);
    EXPECT_FALSE(ch->IsLost());
}

// Failures between the frames of exchanges: every command goes out once and
// every reply comes back whole.
TEST_F(SpiBridge, SingleFailuresBetweenExchangesLoseNothing) {
    Module().Module().SetReply("AT+CSQ", "\r\n+CSQ: 18,99\r\n\r\nOK\r\n");
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    std::vector<std::string> sent;
    for (int i = 0; i < 10; ++i) {
        chip->FailCall("queue", bridge::kIoError, 1, 2);
        ch->FlushRx();
        ASSERT_EQ(ch->Write("AT+CSQ\r", 7), 7);
        sent.push_back("AT+CSQ");
        ASSERT_GE(ch->WaitFor("OK\r\n", 10000), 0) << i;
        EXPECT_GE(ch->Find("\r\n+CSQ: 18,99\r\n\r\nOK\r\n"), 0) << i;
        ASSERT_TRUE(WaitUntil([&] { return chip->FailuresToCome("queue") == 0; })) << i;
    }
    EXPECT_FALSE(ch->IsLost());
    EXPECT_EQ(Module().Module().Commands(), sent);
    EXPECT_EQ(Spi(*ch)->Counters().droppedReplies, 0u);
}

// The row that does mean a lost bridge: every call fails for good.
TEST_F(SpiBridge, EightFailingTurnsInARowStillMarkThePortLost) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    chip->FailCall("queue", bridge::kIoError, 1000000);
    std::string reason;
    ASSERT_TRUE(WaitUntil([&] { return ch->IsLost(&reason); }));
    EXPECT_EQ(reason, "USB transfers to the bridge fail (ftStatus: 4)");
}

// The serial back-end end to end on the fake module's pseudo-terminal.
#include "platform/Thread.h"
#include "tests/pellam/SerialFixture.h"

#include <atomic>
#include <thread>

TEST_F(SerialOnFake, AtGetsOkAndTheModuleLogsTheCommand) {
    EXPECT_GE(Exchange("AT", "OK"), 0);
    EXPECT_TRUE(fm.WaitForCommand("AT", 2000));
    EXPECT_EQ(fm.Received(), "AT\r");
}

TEST_F(SerialOnFake, EchoOnShowsTheCommandBeforeTheReply) {
    fm.UseProfile("basic");
    ASSERT_GE(Exchange("AT+CGMR", "OK"), 0);
    EXPECT_EQ(ReadAll(*ch), "AT+CGMR\r\r\nM0.1.2\r\n\r\nOK\r\n");
}

TEST_F(SerialOnFake, EchoOffAfterAte0) {
    fm.UseProfile("basic");
    ASSERT_GE(Exchange("ATE0", "OK"), 0);
    ASSERT_GE(Exchange("AT+CGMR", "OK"), 0);
    EXPECT_EQ(ReadAll(*ch), "\r\nM0.1.2\r\n\r\nOK\r\n");
    ASSERT_GE(Exchange("ATE1", "OK"), 0);
    ASSERT_GE(Exchange("AT", "OK"), 0);
    EXPECT_EQ(ReadAll(*ch), "AT\r\r\nOK\r\n");
}

TEST_F(SerialOnFake, NumericResultCodesAfterAtv0) {
    fm.UseProfile("basic");
    ASSERT_GE(Exchange("ATE0", "OK"), 0);
    ASSERT_GE(Exchange("ATV0", "0\r"), 0);
    ASSERT_GE(Exchange("AT", "0\r"), 0);
    EXPECT_EQ(ReadAll(*ch), "0\r");
    bool second = false;
    ASSERT_GE(ch->FlushRx() ? -1 : 0, 0);
    ch->Write("AT+NOPE\r", 8);
    EXPECT_GE(ch->WaitForEither("0\r", "4\r", 5000, &second), 0);
    EXPECT_TRUE(second);
    ASSERT_GE(Exchange("AT+CGMR", "0\r"), 0);
    EXPECT_EQ(ReadAll(*ch), "M0.1.2\r\n0\r");
    ASSERT_GE(Exchange("ATV1", "OK"), 0);
}

TEST_F(SerialOnFake, UnknownCommandGetsError) {
    bool second = false;
    ch->Write("AT+WHAT\r", 8);
    EXPECT_GE(ch->WaitForEither("OK", "ERROR", 5000, &second), 0);
    EXPECT_TRUE(second);
}

TEST_F(SerialOnFake, SplitReplyAndLeadingNulsArriveWhole) {
    fm.SetEcho(false);
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
    fm.SetSplit(3, 20);
    fm.SetLeadingNuls(2);
    ASSERT_GE(Exchange("AT+CSQ", "OK"), 0);
    EXPECT_EQ(ReadAll(*ch), std::string("\0\0\r\n+CSQ: 17,99\r\n\r\nOK\r\n", 23));
}

TEST_F(SerialOnFake, ReplyInPartsWithPause) {
    fm.SetEcho(false);
    fm.SetReplyParts("AT+COPS?", {"\r\n+COPS: 0,0,\"Net\"\r\n", "\r\nOK\r\n"}, 50);
    ASSERT_GE(Exchange("AT+COPS?", "OK"), 0);
    EXPECT_EQ(ReadAll(*ch), "\r\n+COPS: 0,0,\"Net\"\r\n\r\nOK\r\n");
}

TEST_F(SerialOnFake, UnsolicitedLineReachesTheChannel) {
    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CREG: 1\r\n"));
    EXPECT_GE(ch->WaitFor("+CREG: 1", 5000), 0);
}

TEST_F(SerialOnFake, TextInputAfterPrompt) {
    fm.SetEcho(false);
    fm.SetHandler(
        "AT+CMGS=",
        [](FakeModule& m, const std::string&) {
            m.BeginTextInput([](FakeModule& mm, const std::string& text, bool cancelled) {
                return cancelled ? mm.Ok() : "\r\n+CMGS: " + std::to_string(text.size()) + "\r\n" + mm.Ok();
            });
            return std::string("\r\n> ");
        },
        true);
    ASSERT_GE(Exchange("AT+CMGS=\"123\"", "> "), 0);
    ch->Write("hello\x1a", 6);
    EXPECT_GE(ch->WaitFor("+CMGS: 5", 5000), 0);
}

// Time-outs run from the start of the wait: a stream of unsolicited lines
// that never contains the awaited text does not keep the wait alive.
TEST_F(SerialOnFake, StreamOfUrcsDoesNotExtendAWait) {
    std::atomic<bool> stop{false};
    std::thread urcs([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            fm.SendUnsolicited("\r\nRING\r\n");
            plat::SleepMs(2);
        }
    });
    EXPECT_EQ(ch->WaitFor("NO CARRIER", 200), -2);
    bool second = false;
    EXPECT_EQ(ch->WaitForEither("OK", "ERROR", 100, &second), -2);
    EXPECT_FALSE(second);
    stop = true;
    urcs.join();
    EXPECT_GE(ch->Find("RING"), 0);
}

// A flush drops what the port's driver still holds for sending too, not only
// the ring: behind a module that stopped reading, the driver has taken many
// KB from the ring (12 to 16 on a pseudo-terminal). After the flush the module
// gets at most what its own input buffer held (on the pseudo-terminal the far
// end's, 4096 bytes, which no flush on this side reaches), then the next
// command right after.
TEST_F(SerialOnFake, FlushTxDropsWhatTheDriverStillHolds) {
    fm.SetSink(true);
    fm.SetReading(false);
    const std::string data(200 * 1024, 'x');
    ASSERT_EQ(ch->Write(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    // Bytes the worker has handed to the driver.
    const int freeAfterWrite = 0xFFFFF - static_cast<int>(data.size());
    auto taken = [&] { return ch->TxFree() - freeAfterWrite; };
    for (int i = 0; i < 2000 && taken() < 8192; ++i)
        plat::SleepMs(5);
    ASSERT_GE(taken(), 8192);
    EXPECT_FALSE(ch->FlushTx());
    EXPECT_EQ(ch->TxFree(), 0xFFFFF);
    fm.SetReading(true);
    ASSERT_TRUE(fm.WaitIdle(10000));
    EXPECT_LE(fm.Received().size(), 4096u);
    fm.ClearLog();
    EXPECT_EQ(ch->Write("AT\r", 3), 3);
    ASSERT_TRUE(fm.WaitForReceived(3, 5000));
    EXPECT_EQ(fm.Received(), "AT\r");
}

// A flush while the worker is sending a large block: the queue empties at
// once, the module gets a prefix of what was queued and nothing after it,
// and the ring stays consistent for the next command.
TEST_F(SerialOnFake, FlushTxDuringALargeSendKeepsTheRingConsistent) {
    fm.SetSink(true);
    std::string data(1048575, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + (i * 31 + i / 977) % 26);
    ASSERT_EQ(ch->Write(data.data(), static_cast<int>(data.size())), 1048575);
    ASSERT_TRUE(fm.WaitForReceived(1, 5000));
    EXPECT_FALSE(ch->FlushTx());
    EXPECT_EQ(ch->TxFree(), 0xFFFFF);
    plat::SleepMs(100);
    EXPECT_EQ(ch->TxFree(), 0xFFFFF); // the worker did not move past the write position
    std::string got = fm.Received();
    EXPECT_TRUE(got == data.substr(0, got.size()));

    fm.ClearLog();
    EXPECT_EQ(ch->Write("AT\r", 3), 3);
    ASSERT_TRUE(fm.WaitForReceived(3, 5000));
    EXPECT_EQ(fm.Received(), "AT\r");
}

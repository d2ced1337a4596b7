// The SPI back-end and its worker, with the real channel, over the fake
// bridge: what it sends to set the bridge up, how frames carry bytes and
// lines, and how it lives with a bridge that misbehaves.
#include "platform/Thread.h"
#include "tests/spi/SpiFixture.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>

using namespace spitest;

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// The engine's set-up as the back-end writes it: loopback on, an invalid
// command, loopback off, the 11 set-up bytes, the select line low.
const std::string kSetUpStream = Bytes(
    {0x84, 0xAB, 0x85, 0x80, 0x02, 0x0B, 0x82, 0x00, 0x00, 0x85, 0x8A, 0x86, 0x01, 0x00, 0x80, 0x00, 0x2B});

int Line(CChannel& ch, bool (CChannel::*get)(int*)) {
    int on = -1;
    return (ch.*get)(&on) ? -1 : on;
}

} // namespace

TEST_F(SpiBridge, SetUpStreamAndFirstFrameAreTheEnginesSequence) {
    chip->SetStaleBytes("\x12\x34\x56"); // left by an earlier user: dropped at open
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    EXPECT_EQ(ch->Device()->m_nType, DEVTYPE_SPI);

    const std::vector<std::string> calls = {"open",          "reset",           "usb 16384 16384",
                                            "chars 0 0 0 0", "timeouts 0 5000", "latency 1",
                                            "flow off",      "bitmode 00 00",   "bitmode 00 02"};
    const std::vector<std::string> got = chip->Calls();
    ASSERT_GE(got.size(), calls.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(calls.size())), calls);

    // The first frame carries the lines only: RTS and DTR on, no payload.
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    const auto first = Module().Frames()[0];
    EXPECT_EQ(first.length, 0);
    EXPECT_EQ(first.flags, 0x00);

    // After the set-up: the heartbeat pin low, the select line high (a frame
    // is due: the lines were never sent), a read of the pins, then the frame.
    const std::string frameStart = Bytes({0x35, 0xFF, 0x07});
    std::string w;
    ASSERT_TRUE(WaitUntil([&] {
        w = chip->Written();
        const size_t at = w.find(frameStart, kSetUpStream.size());
        return at != std::string::npos && w.size() >= at + 2051 + 3;
    }));
    ASSERT_EQ(w.substr(0, kSetUpStream.size()), kSetUpStream);
    const std::string worker = w.substr(kSetUpStream.size());
    EXPECT_EQ(worker.substr(0, 7), Bytes({0x82, 0x00, 0x03, 0x80, 0x20, 0x2B, 0x81}));
    const size_t frame = worker.find(frameStart);
    EXPECT_EQ(worker.substr(frame + 3, 4), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(worker.substr(frame + 2051, 3), Bytes({0x80, 0x00, 0x2B})); // select low after the reply

    char speed[8] = "x";
    EXPECT_EQ(ch->GetSpeed(speed, sizeof speed), 0);
    EXPECT_STREQ(speed, "");
    EXPECT_EQ(ch->Device()->SetSpeed("115200"), 0);
    EXPECT_EQ(ch->RxCount(), 0); // what came before the end of construction is gone
}

TEST(SpiSetUp, EachFailingStepGivesItsTextAndTheBridgeIsReleased) {
    struct Case {
        const char* name;
        std::function<void(FakeBridgeChip&)> knob;
        const char* error;
        bool openUntilDeleted; // the set-up leaves the bridge to the destructor
    };
    const Case cases[] = {
        {"open refused", [](FakeBridgeChip& c) { c.FailCall("open", bridge::kDeviceNotOpened); },
         " - FT_OpenEx failed opening Dual RS232-HS A (ftStatus: 3)", false},
        {"latency refused", [](FakeBridgeChip& c) { c.FailCall("latency", bridge::kIoError); },
         " - Error initializing the MPSSE (ftStatus: 4)", true},
        {"first queue query fails", [](FakeBridgeChip& c) { c.FailCall("queue", bridge::kIoError); },
         " - Error initializing the MPSSE (ftStatus: 4)", true},
        {"loopback write fails", [](FakeBridgeChip& c) { c.FailCall("write", bridge::kIoError); },
         " - Error initializing the MPSSE (ftStatus: 4)", false},
        {"no answer to an invalid command",
         [](FakeBridgeChip& c) { c.SetSilence(FakeBridgeChip::kSilentBadCommand); },
         " - Error timeout responding - consider changing SPI channel", false},
        {"answer cannot be read", [](FakeBridgeChip& c) { c.FailCall("read", bridge::kIoError); },
         " - Error testing bad command - (ftStatus: 4)", false},
        {"set-up written short", [](FakeBridgeChip& c) { c.SetWriteLimit(5); },
         " - Setup failed (ftStatus: 0, BytesExchanged: 5)", true},
        {"older chip refuses the clock", [](FakeBridgeChip& c) { c.SetOldChip(true); },
         " - Error configuring the MPSSE (ftStatus: 0)", false},
    };
    SpiTiming quick;
    quick.badCommandAnswerMs = 200; // the limit itself is 8 s
    ScopedSpiTiming timing(quick);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBridgeDriver driver;
        FakeBridgeChip& chip = driver.Add("Dual RS232-HS A", "1-1:A");
        c.knob(chip);
        const CChannelConfig cfg = SpiConfig("Dual RS232-HS A", "1-1:A");
        auto ch = std::make_unique<CChannel>(&cfg);
        EXPECT_FALSE(ch->IsOpen());
        EXPECT_STREQ(ch->GetDeviceError(), c.error);
        EXPECT_EQ(ch->Write("AT\r", 3), -1);
        EXPECT_EQ(chip.IsOpen(), c.openUntilDeleted);
        if (chip.Opens() > 0 && !c.openUntilDeleted) {
            const auto calls = chip.Calls();
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[calls.size() - 2], "bitmode 00 00"); // back to its start mode, then closed
            EXPECT_EQ(calls.back(), "close");
        }
        ch.reset();
        EXPECT_FALSE(chip.IsOpen());
    }
}

// The entry is opened by its key; a description alone is taken only when
// exactly one entry has it.
TEST(SpiSetUp, EntryIsOpenedByItsKeyNotByItsDescription) {
    FakeBridgeDriver driver;
    FakeBridgeChip& a = driver.Add("Dual RS232-HS A", "1-1:A");
    FakeBridgeChip& b = driver.Add("Dual RS232-HS A", "1-2:A");
    {
        const CChannelConfig cfg = SpiConfig("Dual RS232-HS A", "1-2:A");
        CChannel ch(&cfg);
        ASSERT_TRUE(ch.IsOpen()) << ch.GetDeviceError();
        EXPECT_FALSE(a.IsOpen());
        EXPECT_TRUE(b.IsOpen());
    }
    const struct {
        const char* description;
        const char* key;
        const char* error;
        const char* reason;
    } cases[] = {
        {"Dual RS232-HS A", "", " - FT_OpenEx failed opening Dual RS232-HS A (ftStatus: 2)",
         "2 bridges are described as \"Dual RS232-HS A\": choose one by its number"},
        {"Dual RS232-HS A", "3-1:A", " - FT_OpenEx failed opening Dual RS232-HS A (ftStatus: 2)", ""},
        {"Other", "", " - FT_OpenEx failed opening Other (ftStatus: 2)", ""},
    };
    for (const auto& c : cases) {
        const CChannelConfig cfg = SpiConfig(c.description, c.key);
        CChannel ch(&cfg);
        EXPECT_FALSE(ch.IsOpen());
        EXPECT_STREQ(ch.GetDeviceError(), c.error);
        EXPECT_STREQ(ch.Device()->LastReason(), c.reason);
    }
    EXPECT_EQ(a.Opens() + b.Opens(), 1);

    FakeBridgeChip& only = driver.Add("Single RS232-HS", "2-1:A");
    const CChannelConfig cfg = SpiConfig("Single RS232-HS", "");
    CChannel ch(&cfg);
    EXPECT_TRUE(ch.IsOpen()) << ch.GetDeviceError();
    EXPECT_TRUE(only.IsOpen());
}

TEST_F(SpiBridge, BridgeIsClosedEvenWhenItsResetFailsAtTheEnd) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    chip->FailCall("bitmode-reset", bridge::kIoError);
    ch.reset();
    EXPECT_FALSE(chip->IsOpen());
    EXPECT_EQ(chip->Calls().back(), "close");
    // So the next connect gets the bridge.
    auto again = Open();
    EXPECT_TRUE(again->IsOpen()) << again->GetDeviceError();
    EXPECT_EQ(chip->Opens(), 2);
}

TEST_F(SpiBridge, AtGoesOutAsOneFrameAndOkComesBack) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_EQ(ch->Write("AT\r", 3), 3);
    ASSERT_GE(ch->WaitFor("OK", 10000), 0);
    ASSERT_TRUE(WaitUntil([&] { return ch->Find("OK\r\n") >= 0; }));
    char buf[64];
    const int n = ch->Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max(n, 0))),
              "AT\r\r\nOK\r\n"); // echo, then the answer

    const auto frames = DataFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, 3);
    EXPECT_EQ(frames[0].flags, 0x00);
    EXPECT_EQ(frames[0].payload, "AT\r");
    EXPECT_EQ(Module().Module().Commands(), std::vector<std::string>{"AT"});
}

TEST_F(SpiBridge, PayloadLongerThanAFrameIsSplitIntoFrames) {
    Module().Module().SetSink(true); // bulk bytes: logged, not answered
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    const struct {
        int size;
        std::vector<int> lengths;
    } cases[] = {
        {5000, {2044, 2044, 912}}, {2044, {2044}}, {2045, {2044, 1}}, {4088, {2044, 2044}}, {1, {1}},
    };
    size_t seen = 0;
    unsigned char next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string data;
        for (int i = 0; i < c.size; ++i)
            data += static_cast<char>(next++);
        ASSERT_EQ(ch->Write(data), c.size);
        ASSERT_TRUE(WaitUntil([&] {
            size_t total = 0;
            const auto f = DataFrames();
            for (size_t i = seen; i < f.size(); ++i)
                total += f[i].payload.size();
            return total >= data.size();
        }));
        const auto f = DataFrames();
        std::vector<int> lengths;
        std::string payload;
        for (size_t i = seen; i < f.size(); ++i) {
            lengths.push_back(f[i].length);
            payload += f[i].payload;
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(payload, data);
        seen = f.size();
    }
}

TEST_F(SpiBridge, PayloadAcrossTheTxRingEndKeepsItsOrder) {
    Module().Module().SetSink(true);
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    {
        // Nothing is queued: move both positions to 10 bytes before the end.
        DeviceBlock& b = *ch->Device()->m_pBlock;
        std::lock_guard<std::recursive_mutex> g(*b.m_pLock);
        ASSERT_EQ(b.m_nTxWrite, b.m_nTxRead);
        b.m_nTxWrite = b.m_nTxRead = RING_SIZE - 10;
    }
    const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(ch->Write(data), static_cast<int>(data.size()));
    ASSERT_TRUE(WaitUntil([&] { return DataFrames().size() == 1; }));
    EXPECT_EQ(DataFrames()[0].payload, data);
    // The worker releases the bytes once the bridge took the whole frame,
    // which may be a moment after the module has it.
    EXPECT_TRUE(WaitUntil([&] { return ch->TxFree() == RING_MASK; })) << ch->TxFree();
}

TEST_F(SpiBridge, LinesGoOutInFramesAndComeBackFromReplies) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));

    // RTS and DTR: a change is sent at once in a frame without payload.
    const struct {
        bool rts, dtr;
        uint8_t flags;
    } outputs[] = {{true, false, 0x80}, {false, false, 0xC0}, {false, true, 0x40}, {true, true, 0x00}};
    for (const auto& o : outputs) {
        const size_t before = Module().Frames().size();
        EXPECT_FALSE(ch->SetRts(o.rts));
        EXPECT_FALSE(ch->SetDtr(o.dtr));
        ASSERT_TRUE(WaitUntil([&] {
            const auto f = Module().Frames();
            return f.size() > before && f.back().flags == o.flags;
        })) << int(o.flags);
        EXPECT_EQ(Module().Frames().back().length, 0);
        EXPECT_EQ(Line(*ch, &CChannel::GetRts), o.rts ? 1 : 0);
        EXPECT_EQ(Line(*ch, &CChannel::GetDtr), o.dtr ? 1 : 0);
    }

    // The reply's status byte: RI active high, DCD, CTS and DSR active low.
    const struct {
        uint8_t status;
        int cts, dsr, dcd, ri;
    } inputs[] = {
        {0x00, 1, 1, 1, 0}, {0xF0, 0, 0, 0, 1}, {0xE0, 0, 0, 0, 0}, {0x10, 1, 1, 1, 1}, {0xA0, 1, 0, 0, 0},
    };
    CIMCSpi* spi = Spi(*ch);
    for (const auto& in : inputs) {
        SCOPED_TRACE(int(in.status));
        const size_t before = Module().Frames().size();
        Module().SetLineStatus(in.status);
        Module().Module().SendUnsolicited("x"); // something to send: a frame comes
        EXPECT_TRUE(WaitUntil([&] {
            return Line(*ch, &CChannel::GetCts) == in.cts && Line(*ch, &CChannel::GetDsr) == in.dsr &&
                   Line(*ch, &CChannel::GetDcd) == in.dcd && Line(*ch, &CChannel::GetRi) == in.ri;
        }));
        // The module's lines are only read: their change sends no frame of
        // its own (the worker looks at the ready line again and again).
        const uint64_t turns = spi->Counters().turns;
        ASSERT_TRUE(WaitUntil([&] { return spi->Counters().turns >= turns + 20; }));
        EXPECT_EQ(Module().Frames().size(), before + 1);
    }
}

// A length beyond what a frame carries after its header is dropped with the
// whole reply: no byte of it reaches the ring, the lines stay.
TEST_F(SpiBridge, MalformedReplyLengthsAreDroppedWhole) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    ASSERT_TRUE(WaitUntil([&] { return Line(*ch, &CChannel::GetCts) == 1; }));

    // The malformed replies say RI on and the rest off, which shows whether a
    // dropped reply touched the lines; the well-formed polls around them keep
    // saying CTS on, RI off.
    Module().SendMalformedLengths({4095, 2048, 2047, 2046, 2045}, 0xF0);
    ASSERT_TRUE(WaitUntil([&] { return Spi(*ch)->Counters().droppedReplies == 5; }));
    EXPECT_EQ(ch->RxCount(), 0);
    EXPECT_EQ(Line(*ch, &CChannel::GetCts), 1);
    EXPECT_EQ(Line(*ch, &CChannel::GetRi), 0);

    // A well-formed reply after them sets the lines as it says.
    Module().SetLineStatus(0xF0);
    Module().Module().SendUnsolicited("\r\nOK\r\n");
    ASSERT_GE(ch->WaitFor("OK\r\n", 10000), 0);
    char buf[64];
    const int n = ch->Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max(n, 0))), "\r\nOK\r\n");
    EXPECT_EQ(Line(*ch, &CChannel::GetRi), 1);
    EXPECT_FALSE(ch->IsLost());
}

TEST_F(SpiBridge, FullRxRingStartsNoFrameUntilTheChannelReads) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    {
        // 100 bytes short of full: less room than one reply needs.
        DeviceBlock& b = *ch->Device()->m_pBlock;
        std::lock_guard<std::recursive_mutex> g(*b.m_pLock);
        b.m_nRxWrite = ring::Advance(b.m_nRxRead, RING_MASK - 100);
    }
    CIMCSpi* spi = Spi(*ch);
    // A frame that had begun before the ring filled ends first.
    const uint64_t before = spi->Counters().turns;
    ASSERT_TRUE(WaitUntil([&] { return spi->Counters().turns >= before + 5; }));
    const size_t frames = Module().Frames().size();
    Module().Module().SendUnsolicited("\r\nRING\r\n");
    const uint64_t turns = spi->Counters().turns;
    ASSERT_TRUE(WaitUntil([&] { return spi->Counters().turns >= turns + 20; })); // it looked again and again
    EXPECT_EQ(Module().Frames().size(), frames);
    EXPECT_EQ(Module().Pending(), 8u);

    EXPECT_FALSE(ch->FlushRx());
    ASSERT_GE(ch->WaitFor("RING", 10000), 0);
}

TEST_F(SpiBridge, SilentBridgeCostsNoCpuAndNeverHoldsTheChannel) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    chip->SetSilence(FakeBridgeChip::kSilentAll);

    double cpu = CpuDuring([&] {
        plat::SleepMs(1000);
        EXPECT_TRUE(Returns([&] {
            EXPECT_EQ(ch->Write("AT\r", 3), 3);
            EXPECT_EQ(ch->WaitFor("OK", 200), -2);
            EXPECT_EQ(ch->RxCount(), 0);
        }));
    });
    EXPECT_LT(cpu, kSpinBound);
    RecordProperty("cpu_silent_ms", static_cast<int>(cpu * 1000));
    EXPECT_GT(Spi(*ch)->Counters().resyncs, 0u);
    EXPECT_FALSE(ch->IsLost()); // silence is no USB failure

    // It answers again: the queued command goes out and is answered.
    chip->SetSilence(0);
    EXPECT_GE(ch->WaitFor("OK", 10000), 0);
    EXPECT_TRUE(Returns([&] { ch.reset(); }));
    EXPECT_FALSE(chip->IsOpen());
}

TEST_F(SpiBridge, ReadyLineHeldLowCostsNoCpuAndNeverHoldsTheChannel) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    Module().HoldReady(true);
    ASSERT_EQ(ch->Write("AT\r", 3), 3);

    double cpu = CpuDuring([&] {
        plat::SleepMs(1000);
        EXPECT_TRUE(Returns([&] { EXPECT_EQ(ch->WaitFor("OK", 200), -2); }));
    });
    EXPECT_LT(cpu, kSpinBound);
    RecordProperty("cpu_not_ready_ms", static_cast<int>(cpu * 1000));
    EXPECT_TRUE(DataFrames().empty());
    EXPECT_TRUE(chip->Selected()); // it still waits to send

    Module().HoldReady(false);
    EXPECT_GE(ch->WaitFor("OK", 10000), 0);
    EXPECT_TRUE(Returns([&] { ch.reset(); }));
}

TEST_F(SpiBridge, UnpluggedBridgeMarksThePortLost) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    Module().Module().SendUnsolicited("\r\nRING\r\n");
    ASSERT_GE(ch->WaitFor("RING", 10000), 0);

    chip->Unplug();
    std::string reason;
    ASSERT_TRUE(WaitUntil([&] { return ch->IsLost(&reason); }));
    EXPECT_EQ(reason, "the USB bridge is gone");
    double cpu = CpuDuring([&] {
        plat::SleepMs(1000);
        EXPECT_EQ(ch->Write("AT\r", 3), -3);
        EXPECT_EQ(ch->WaitFor("OK", 200), -1);
    });
    EXPECT_LT(cpu, kSpinBound);
    EXPECT_GE(ch->Find("RING"), 0); // what came before stays readable
    EXPECT_TRUE(Returns([&] { ch.reset(); }));
    EXPECT_FALSE(chip->IsOpen());
}

TEST_F(SpiBridge, TransfersThatKeepFailingMarkThePortLost) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    chip->FailCall("write", bridge::kIoError, 1000000);
    std::string reason;
    ASSERT_TRUE(WaitUntil([&] { return ch->IsLost(&reason); }));
    EXPECT_EQ(reason, "USB transfers to the bridge fail (ftStatus: 4)");
    EXPECT_TRUE(Returns([&] { ch.reset(); }));
}

// A frame whose write fails midway is given up: the engine is set up again
// (it held half a command) and the bytes go out whole in a later frame, once.
TEST_F(SpiBridge, FrameBrokenOffMidwayIsSentAgainWhole) {
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    chip->SetWriteLimit(700);                              // a frame takes three writes
    chip->FailCall("write-frame", bridge::kIoError, 1, 1); // the second of them fails

    ASSERT_EQ(ch->Write("AT\r", 3), 3);
    ASSERT_GE(ch->WaitFor("OK", 10000), 0);
    EXPECT_EQ(Module().Module().Commands(), std::vector<std::string>{"AT"});
    ASSERT_EQ(DataFrames().size(), 1u);
    EXPECT_EQ(DataFrames()[0].payload, "AT\r");
    EXPECT_GE(Spi(*ch)->Counters().resyncs, 1u);
    EXPECT_FALSE(ch->IsLost());
}

// FlushTx while a frame is on its way: the bytes already handed to the
// bridge go out, but the TX read position never passes the write position,
// so no stale ring bytes follow them.
TEST_F(SpiBridge, FlushWhileAFrameIsOnItsWaySendsNoStaleBytes) {
    SpiTiming patient;
    patient.transferStallMs = 600000; // the frame waits for the test, not for a limit
    ScopedSpiTiming timing(patient);
    Module().Module().SetSink(true);
    auto ch = Open();
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    ASSERT_TRUE(Module().WaitForFrames(1, 10000));
    chip->SetWriteLimit(512);
    chip->HoldTransfers(true);

    const std::string block(kSpiMaxPayload, 'a');
    ASSERT_EQ(ch->Write(block), kSpiMaxPayload);
    ASSERT_TRUE(WaitUntil([&] { return chip->InDataTransfer(); })); // the frame is half written
    EXPECT_FALSE(ch->FlushTx());
    ASSERT_EQ(ch->Write("b", 1), 1);
    chip->HoldTransfers(false);

    ASSERT_TRUE(WaitUntil([&] {
        const auto f = DataFrames();
        return !f.empty() && f.back().payload == "b";
    }));
    const auto frames = DataFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, block);
    // The bridge holds the frame before the worker completes its transfer.
    EXPECT_TRUE(WaitUntil([&] { return ch->TxFree() == RING_MASK; })) << ch->TxFree();
    EXPECT_EQ(Module().ReceivedBytes(), block.size() + 1);
}

TEST(SpiRing, TransferAcrossTheEndAndAFlushMeanwhile) {
    auto b = std::make_unique<DeviceBlock>();
    b->m_nTxRead = RING_SIZE - 10;
    b->m_nTxWrite = 20;
    DeviceBlock::TxTransfer t = b->BeginTx(kSpiMaxPayload, true);
    EXPECT_EQ(t.start, RING_SIZE - 10);
    EXPECT_EQ(t.count, 30);
    EXPECT_EQ(b->BeginTx(kSpiMaxPayload).count, 10); // without acrossEnd: up to the end only
    EXPECT_EQ(b->BeginTx(16, true).count, 16);

    b->m_nTxWrite = b->m_nTxRead; // FlushTx meanwhile
    ++b->m_nTxFlushCount;
    EXPECT_EQ(b->CompleteTx(t, 30), 0);
    EXPECT_EQ(ring::Used(b->m_nTxWrite, b->m_nTxRead), 0);

    b->m_nTxWrite = 20;
    DeviceBlock::TxTransfer u = b->BeginTx(kSpiMaxPayload, true);
    EXPECT_EQ(b->CompleteTx(u, 30), 30);
    EXPECT_EQ(b->m_nTxRead, 20);
}

// Speed, format and flow of the serial and USB back-ends, read back from the
// tty; the modem lines and error counters through the tty helper's seam.
#include "Pellam/Serial/Serial.h"
#include "Pellam/Usb/Usb.h"
#include "platform/Thread.h"
#include "platform/Tty.h"
#include "tests/pellam/SerialFixture.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

// Reads through the port's own descriptor. The cast is unchecked, so the channel must have a
// CSerial-based device. If tcgetattr fails, the test is marked failed but goes on with the zeroed
// termios.
termios Attr(CChannel& ch) {
    termios t{};
    int fd = static_cast<CSerial*>(ch.Device())->PortFd();
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    return t;
}

int Fd(CChannel& ch) {
    return static_cast<CSerial*>(ch.Device())->PortFd();
}

// Modem lines and counters for the tests: what a real UART would report.
struct FakeLines {
    // The hooks are static functions that ignore the descriptor they are given, so one set of
    // values stands for the lines of whatever port is open. The port's worker reads it from its
    // own thread, so tests hold this mutex while they touch the values and let it go before
    // calling into the channel.
    static inline std::mutex mutex;
    static inline int bits = 0;
    static inline tty::Counters counters;
    static inline int setCalls = 0;
    static inline int failBit = 0; // a line whose change the "driver" refuses

    static int Get(int, int* out) {
        std::lock_guard<std::mutex> g(mutex);
        *out = bits;
        return tty::kOk;
    }
    // A refused change leaves all the bits as they were, even when only one of several requested
    // lines is in failBit.
    static int Set(int, int b) {
        std::lock_guard<std::mutex> g(mutex);
        ++setCalls;
        if (b & failBit) return tty::kFailed;
        bits |= b;
        return tty::kOk;
    }
    static int Clear(int, int b) {
        std::lock_guard<std::mutex> g(mutex);
        if (b & failBit) return tty::kFailed;
        bits &= ~b;
        return tty::kOk;
    }
    static int Counters(int, tty::Counters* out) {
        std::lock_guard<std::mutex> g(mutex);
        *out = counters;
        return tty::kOk;
    }
    // The values are static and outlive a test, so each user resets them before installing the
    // hooks; otherwise a failBit left by one test would make the next one's line changes fail.
    static void Reset() {
        std::lock_guard<std::mutex> g(mutex);
        bits = 0;
        counters = {};
        setCalls = 0;
        failBit = 0;
    }
};
const tty::ModemOps kFakeOps = {FakeLines::Get, FakeLines::Set, FakeLines::Clear, FakeLines::Counters, nullptr};

// Runs the fixture on the fake lines. The hooks go in before the base SetUp and come out only
// after the channel is deleted, so no worker sees the hooks change under it.
class WithFakeLines : public SerialOnFake {
protected:
    void SetUp() override {
        FakeLines::Reset();
        tty::SetModemOps(&kFakeOps);
        SerialOnFake::SetUp();
    }
    void TearDown() override {
        ch.reset();
        tty::SetModemOps(nullptr);
    }
    // Waits (bounded) until the worker has mirrored the fake lines.
    bool AwaitLine(bool (CChannel::*get)(int*), int want) {
        for (int i = 0; i < 2000; ++i) {
            // The getters return false on success. Starting from -1 means a value that was never
            // written cannot pass for the wanted 0 or 1.
            int on = -1;
            if (!(ch.get()->*get)(&on) && on == want) return true;
            ch->WaitData(1);
        }
        return false;
    }
};

} // namespace

// The termios bits each format text asks for.
TEST(TtyFormat, EveryFormatBuildsItsTermiosBits) {
    struct Case {
        const char* text;
        tcflag_t size, parity;
        bool twoStops;
    } cases[] = {
        {"N81", CS8, 0, false},
        {"E82", CS8, PARENB, true},
        {"S71", CS7, 0, false}, // space parity is not offered: none
        {"O71", CS7, PARENB | PARODD, false},
        {"M81", CS8, PARENB | PARODD | CMSPAR, false},
        {"N61", CS6, 0, false},
        {"E52", CS5, PARENB, true},
        {"N8", CS8, 0, false}, // too short: N, 8, 1
    };
    for (const Case& c : cases) {
        termios t{};
        // Starts with the parity and stop bits set and the wrong size, so a format has to clear
        // bits as well as set them: "N81" must drop PARENB, PARODD, CMSPAR and CSTOPB and turn CS5
        // into CS8. CREAD and CLOCAL have to survive, since they are no part of a format.
        t.c_cflag = CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CREAD | CLOCAL;
        ASSERT_EQ(tty::FormatToTermios(&t, tty::ParseFormat(c.text)), 0) << c.text;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.text;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.text;
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL)) << c.text;
    }
    termios t{};
    // Nine data bits have no termios size constant, so the conversion refuses "N91", while the too
    // short "N8" above falls back to defaults.
    EXPECT_EQ(tty::FormatToTermios(&t, tty::ParseFormat("N91")), -1);
}

// Read back from the port. A pseudo-terminal forces eight data bits and no
// parity enable on every tcsetattr, so the bits it keeps are checked here:
// odd and mark parity and the stop bits.
TEST_F(SerialOnFake, EveryFormatReadsBackFromTheTty) {
    struct Case {
        const char* text;
        tcflag_t kept;
    } cases[] = {
        {"N81", 0},      {"E82", CSTOPB}, {"S71", 0}, {"O71", PARODD}, {"M81", PARODD | CMSPAR},
        {"E52", CSTOPB}, {"N8", 0},
    };
    // All rows run on one open port, so each format must also undo the one before: "E52" after
    // "M81" has to clear PARODD and CMSPAR. For "E82" only CSTOPB is left to see, because even
    // parity shows in PARENB alone.
    for (const Case& c : cases) {
        ASSERT_EQ(ch->Device()->SetFormat(c.text), 0) << c.text;
        termios t = Attr(*ch);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.kept) << c.text;
    }
    // The device answers -2 and leaves its reason in the error text. The exchange below shows that
    // a refused format does not take the port out of use.
    EXPECT_EQ(ch->Device()->SetFormat("N91"), -2);
    EXPECT_STREQ(ch->GetDeviceError(), " - Can not SetCommState -9");
    EXPECT_GE(Exchange("AT", "OK"), 0);
}

TEST_F(SerialOnFake, EveryFlowLetterReadsBackFromTheTty) {
    // The order matters: the first "S" must switch off the RTS/CTS left by "C", and the second one
    // turns XON/XOFF on again so that "X" has something to clear. An unknown letter or an empty
    // text is no error; it means no flow control.
    struct Case {
        const char* text;
        bool rtscts, xon;
    } cases[] = {
        {"H", true, false}, {"C", true, false},  {"S", false, true}, {"N", false, false},
        {"S", false, true}, {"X", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ch->Device()->SetFlow(c.text), 0) << c.text;
        termios t = Attr(*ch);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts) << c.text;
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon) << c.text;
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xon) << c.text;
        if (c.xon) {
            // 0x11 and 0x13 are the usual XON and XOFF characters (DC1 and DC3).
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
    }
}

TEST_F(SerialOnFake, StandardAndOtherSpeedsReadBack) {
    // 14400, 28800 and 250000 have no B constant on Linux and so need a custom rate. A leading
    // blank and trailing letters are accepted: "38400abc" sets 38400, yet the channel hands back
    // the text as given, not the parsed number.
    struct Case {
        const char* text;
        long baud;
    } cases[] = {{"9600", 9600},   {"115200", 115200}, {"921600", 921600}, {"14400", 14400},
                 {"28800", 28800}, {"250000", 250000}, {" 57600", 57600},  {"38400abc", 38400}};
    for (const Case& c : cases) {
        ASSERT_EQ(ch->Device()->SetSpeed(c.text), 0) << c.text;
        EXPECT_EQ(tty::GetSpeed(Fd(*ch)), c.baud) << c.text;
        char buf[32];
        EXPECT_EQ(ch->GetSpeed(buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.text);
    }
    termios t{};
    // A standard rate must also show as its B constant to code that reads the port with plain
    // termios calls.
    ASSERT_EQ(ch->Device()->SetSpeed("19200"), 0);
    ASSERT_EQ(tcgetattr(Fd(*ch), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
}

// In termios a speed of 0 means hang up, so a text that gives 0 must be refused before it reaches
// the port. The 57600 set first shows that neither the line nor the remembered text changes on a
// refusal.
TEST_F(SerialOnFake, SpeedOfZeroOrNoDigitsIsRefused) {
    ASSERT_EQ(ch->Device()->SetSpeed("57600"), 0);
    for (const char* bad : {"abc", "0", "-9600", ""}) {
        EXPECT_EQ(ch->Device()->SetSpeed(bad), -2) << bad;
        EXPECT_STREQ(ch->GetDeviceError(), " - Can not SetCommState -5");
        EXPECT_EQ(tty::GetSpeed(Fd(*ch)), 57600) << "line must not be hung up by " << bad;
    }
    char buf[32];
    ch->GetSpeed(buf, sizeof buf);
    EXPECT_STREQ(buf, "57600");
    EXPECT_GE(Exchange("AT", "OK"), 0); // the port still works
}

TEST(SerialConfigure, RefusedSpeedFailsTheOpenWithTheDeviceText) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto ch = OpenSerial(fm.PtyPath(), "0");
    EXPECT_FALSE(ch->IsOpen());
    EXPECT_STREQ(ch->GetDeviceError(), " - Can not SetCommState -5");
    // The port is exclusive, so the failed channel is deleted before the same path is opened
    // again.
    ch.reset();
    // Speed, format and flow given at the open are all applied. Of "E72" only the two stop bits
    // are checked, since the pseudo-terminal forces the size and drops PARENB.
    auto ch2 = OpenSerial(fm.PtyPath(), "9600", "E72", "S");
    ASSERT_TRUE(ch2->IsOpen()) << ch2->GetDeviceError();
    termios t{};
    ASSERT_EQ(tcgetattr(Fd(*ch2), &t), 0);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

TEST(SerialOpen, PortIsExclusiveAndFreedAtClose) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto first = OpenSerial(fm.PtyPath());
    ASSERT_TRUE(first->IsOpen());
    auto second = OpenSerial(fm.PtyPath());
    EXPECT_FALSE(second->IsOpen());
    EXPECT_STREQ(second->GetDeviceError(), " - Cannot open the serial port");
    first.reset();
    auto third = OpenSerial(fm.PtyPath());
    EXPECT_TRUE(third->IsOpen()) << third->GetDeviceError();
}

// The device constructor does not throw on a bad buffer size; the caller has to look at m_bInited
// and then LastError.
TEST(SerialOpen, BufferSizeZeroIsRefused) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    CSerial dev(fm.PtyPath().c_str(), 0);
    EXPECT_EQ(dev.m_bInited, 0);
    EXPECT_STREQ(dev.LastError(), " - Cannot set port buffers - dwError[0x00000016]");
}

// A pseudo-terminal has no modem lines: the port opens and works, the line
// changes are reported as failed (RTS first: -2), and no line can be read:
// a reading would show a state the port does not have.
TEST_F(SerialOnFake, PtyWithoutModemLines) {
    // The setters and getters of the channel return true on failure, while the device calls below
    // return negative codes. A failed getter must leave its output alone, which is why `on` stays
    // -1.
    EXPECT_TRUE(ch->SetDtr(true));
    EXPECT_EQ(ch->Device()->SetLines(LINE_RTS | LINE_DTR), -2);
    int word = 0;
    EXPECT_EQ(ch->Device()->GetLines(&word), -1);
    for (auto get : {&CChannel::GetCts, &CChannel::GetDsr, &CChannel::GetDcd, &CChannel::GetRi,
                     &CChannel::GetDtr, &CChannel::GetRts}) {
        int on = -1;
        EXPECT_TRUE(((*ch).*get)(&on));
        EXPECT_EQ(on, -1);
    }
    EXPECT_GE(Exchange("AT", "OK"), 0);
}

TEST_F(WithFakeLines, InputLinesFollowTheModemStatus) {
    struct Case {
        int bits;
        bool (CChannel::*get)(int*);
    } cases[] = {{tty::kCts, &CChannel::GetCts},
                 {tty::kDsr, &CChannel::GetDsr},
                 {tty::kDcd, &CChannel::GetDcd},
                 {tty::kRi, &CChannel::GetRi}};
    for (const Case& c : cases) {
        {
            // The lock ends with this block: the worker needs the same mutex to read the lines, so
            // waiting with it held would keep the change from ever arriving.
            std::lock_guard<std::mutex> g(FakeLines::mutex);
            FakeLines::bits = c.bits;
        }
        EXPECT_TRUE(AwaitLine(c.get, 1)) << c.bits;
        {
            std::lock_guard<std::mutex> g(FakeLines::mutex);
            FakeLines::bits = 0;
        }
        EXPECT_TRUE(AwaitLine(c.get, 0)) << c.bits;
    }
}

TEST_F(WithFakeLines, OutputLinesReachTheDriverInOrder) {
    EXPECT_FALSE(ch->SetDtr(true));
    EXPECT_FALSE(ch->SetRts(true));
    {
        std::lock_guard<std::mutex> g(FakeLines::mutex);
        EXPECT_EQ(FakeLines::bits & (tty::kDtr | tty::kRts), tty::kDtr | tty::kRts);
    }
    EXPECT_FALSE(ch->SetRts(false));
    {
        std::lock_guard<std::mutex> g(FakeLines::mutex);
        EXPECT_EQ(FakeLines::bits & tty::kRts, 0);
        FakeLines::failBit = tty::kRts;
    }
    // RTS goes first and its failure ends the call, hence -2 and not the -3 that a DTR failure
    // gives below.
    EXPECT_EQ(ch->Device()->SetLines(LINE_RTS | LINE_DTR), -2); // DTR not attempted
    {
        std::lock_guard<std::mutex> g(FakeLines::mutex);
        FakeLines::failBit = tty::kDtr;
    }
    EXPECT_EQ(ch->Device()->ClearLines(LINE_DTR), -3);
    int word = 0;
    ch->Device()->GetLines(&word);
    // Traced: SetRts(false) left only DTR in the word, the refused SetLines still added RTS, and
    // the refused ClearLines still took DTR out, so RTS alone remains.
    EXPECT_EQ(word & 0x03, static_cast<int>(LINE_RTS)); // the word changes even when the driver refuses
    // A flow other than hardware handshake lowers RTS.
    {
        std::lock_guard<std::mutex> g(FakeLines::mutex);
        FakeLines::failBit = 0;
        // RTS is raised by hand because the last attempt to set it was refused; without this the
        // check below would pass even if SetFlow did nothing.
        FakeLines::bits |= tty::kRts;
    }
    ASSERT_EQ(ch->Device()->SetFlow("N"), 0);
    std::lock_guard<std::mutex> g(FakeLines::mutex);
    EXPECT_EQ(FakeLines::bits & tty::kRts, 0);
}

TEST_F(WithFakeLines, ErrorCountersBecomeErrorBitsThatTheChannelClears) {
    DeviceBlock* b = ch->Device()->m_pBlock.get();
    ASSERT_GE(Exchange("AT", "OK"), 0); // the worker has taken its first snapshot
    {
        std::lock_guard<std::mutex> g(FakeLines::mutex);
        // Both counters rise under one lock, so a snapshot sees both or neither and the loop below
        // cannot stop with just one of the two bits. They must rise after the first snapshot,
        // because only an increase over it counts as an error.
        FakeLines::counters.overrun = 2;
        FakeLines::counters.brk = 1;
    }
    uint32_t err = 0;
    for (int i = 0; i < 2000 && err == 0; ++i) {
        {
            std::lock_guard<std::recursive_mutex> g(*b->m_pLock);
            err = b->m_dwError;
        }
        if (err == 0) plat::SleepMs(1);
    }
    // Two counters give two bits, 0x10 and 0x02; the overrun count of 2 still sets a single bit.
    EXPECT_EQ(err, 0x12u);
    EXPECT_GE(ch->RxCount(), 0); // clears the error word, reports nothing of it
    std::lock_guard<std::recursive_mutex> g(*b->m_pLock);
    EXPECT_EQ(b->m_dwError, 0u);
}

TEST_F(SerialOnFake, RatesFollowTheTraffic) {
    std::string burst(20000, 'r');
    ASSERT_TRUE(fm.WriteRaw(burst.data(), burst.size()));
    int rx = 0, tx = 0;
    // The rate may still be 0 on the first passes, so it is polled, and the ring is emptied on
    // each pass to keep room for the burst.
    for (int i = 0; i < 3000 && rx == 0; ++i) {
        ch->Device()->GetRates(&tx, &rx);
        ReadAll(*ch);
        if (rx == 0) plat::SleepMs(1);
    }
    EXPECT_GT(rx, 0);
}

// --- USB back-end -----------------------------------------------------------

namespace {
std::unique_ptr<CChannel> OpenUsb(const std::string& path) {
    return OpenFakePort(path, CHNLTYPE_USB, "C");
}
} // namespace

TEST(UsbOnFake, ExchangeFlowAndLines) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    auto ch = OpenUsb(fm.PtyPath());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    EXPECT_EQ(ch->Write("AT\r", 3), 3);
    EXPECT_GE(ch->WaitFor("OK", 5000), 0);
    EXPECT_TRUE(fm.WaitForCommand("AT", 2000));

    // Termios settings belong to the terminal and not to a descriptor, so a second descriptor on
    // the same path shows what the channel's port has set.
    termios t{};
    int fd = -1;
    {
        // "C" switches all flow control off on a USB port.
        fd = tty::Open(fm.PtyPath(), false);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_FALSE(t.c_iflag & IXON);
        close(fd);
    }
    // The pty has no modem lines: the channel says so rather than "CTS off"
    // (CtsIsNeverPolled covers a port that has them).
    int on = -1;
    EXPECT_TRUE(ch->GetCts(&on));
    EXPECT_EQ(on, -1);
}

// The fake CTS is high, yet the channel reports 0 with success: a USB port does not take CTS from
// the driver. The wait before the reading gives the worker time to poll, so that 0 does not just
// mean "not yet". Output lines still reach the driver.
TEST(UsbOnFake, CtsIsNeverPolled) {
    FakeLines::Reset();
    FakeLines::bits = tty::kCts | tty::kDsr;
    tty::SetModemOps(&kFakeOps);
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    {
        auto ch = OpenUsb(fm.PtyPath());
        ASSERT_TRUE(ch->IsOpen());
        ch->WaitData(50);
        int on = -1;
        EXPECT_FALSE(ch->GetCts(&on));
        EXPECT_EQ(on, 0);
        EXPECT_FALSE(ch->SetDtr(true));
        // Declared after the channel and so released before the channel is deleted, which leaves
        // the worker free to finish a line read.
        std::lock_guard<std::mutex> g(FakeLines::mutex);
        EXPECT_TRUE(FakeLines::bits & tty::kDtr);
    }
    tty::SetModemOps(nullptr);
}

TEST(UsbOnFake, FortyThousandBytesLeaveInWritesOfAtMost32K) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    fm.SetSink(true);
    CUsb* dev = nullptr;
    auto ch = OpenUsb(fm.PtyPath());
    ASSERT_TRUE(ch->IsOpen());
    dev = static_cast<CUsb*>(ch->Device());
    // 40000 bytes exceed the 32768 limit, so at least two writes are needed. The repeating letters
    // expose most lost or swapped pieces, and the sum of the write sizes shows that nothing was
    // sent twice.
    std::string data(40000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('A' + i % 26);
    EXPECT_EQ(ch->Write(data.data(), static_cast<int>(data.size())), 40000);
    ASSERT_TRUE(fm.WaitForReceived(40000, 10000));
    EXPECT_TRUE(fm.Received() == data);
    int total = 0;
    for (int n : dev->WriteSizes()) {
        EXPECT_LE(n, 32768);
        total += n;
    }
    EXPECT_EQ(total, 40000);
}

TEST(UsbOnFake, NotSettablePortProperties) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    {
        // Without SP_BAUD the speed cannot be set, so the open itself fails. The block deletes
        // this device before the next one opens the same exclusive port.
        CUsb noBaud(fm.PtyPath().c_str(), CUsb::SP_HANDSHAKING);
        EXPECT_EQ(noBaud.m_bInited, 0);
        EXPECT_STREQ(noBaud.LastError(), " - Can not set speed");
        EXPECT_EQ(noBaud.SetSpeed("9600"), -1);
        EXPECT_STREQ(noBaud.LastError(), " - SP_BAUD not configurable");
    }
    CUsb noLines(fm.PtyPath().c_str(), CUsb::SP_BAUD);
    ASSERT_EQ(noLines.m_bInited, 1) << noLines.LastError();
    // Without SP_HANDSHAKING the call is refused before the line word is touched, unlike a refusal
    // by the driver, after which the word has already changed.
    EXPECT_EQ(noLines.SetLines(LINE_DTR), -1);
    EXPECT_EQ(noLines.m_pBlock->m_dwLines, 0u); // a refused change leaves the word alone
    EXPECT_EQ(noLines.GetRates(nullptr, nullptr), -1);
}

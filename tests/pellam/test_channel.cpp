// The channel's operations on the file back-end (replay, record), the
// multiplexer placeholder and channels that did not open.
#include "Pellam/Channel.h"
#include "Pellam/CmuxChnl.h"
#include "Pellam/Disk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

// Opens a disk channel that replays `path` into its RX ring. With rxQueLimit at 0 the ring's own
// capacity of 1048575 bytes is the bound, which the big-file test relies on; a positive value caps
// the unread count sooner.
std::unique_ptr<CChannel> OpenReplay(const std::string& path, int rxQueLimit = 0) {
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_DISK;
    cfg.m_szChnlPort = "file";
    cfg.m_szDiskFile = path;
    cfg.m_nDiskMode = DISKMODE_REPLAY;
    cfg.m_nChnlRxQueLimit = rxQueLimit;
    return std::make_unique<CChannel>(&cfg);
}

// Waits (bounded) until the replay worker has delivered `count` bytes.
void AwaitUnread(CChannel& ch, int count) {
    // The bound counts rounds of WaitData, so a worker that delivers too little ends in a failed
    // assertion, not a hang. ASSERT_GE returns from this helper alone; the calling test runs on
    // after the failure.
    for (int i = 0; i < 5000 && ch.RxCount() < count; ++i)
        ch.WaitData(1);
    ASSERT_GE(ch.RxCount(), count);
}

std::unique_ptr<CChannel> OpenCmux(const char* speed = "57600") {
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_CMUX;
    cfg.m_szChnlSpeed = speed;
    return std::make_unique<CChannel>(&cfg);
}

} // namespace

class ReplayChannel : public ::testing::Test {
protected:
    // The file has to be written before the channel is constructed, because the replay reads it
    // from then on.
    void Open(const std::string& bytes, int rxQueLimit = 0) {
        ch = OpenReplay(dir.Write("replay.bin", bytes), rxQueLimit);
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
        // Below 500 bytes the whole content is awaited, so tests can check exact offsets and
        // counts: a 9-byte file waits for 9. From 500 bytes up it waits for the first byte, since
        // a queue limit or a full ring may keep the rest from ever being unread at once.
        AwaitUnread(*ch, static_cast<int>(bytes.size() < 500 ? bytes.size() : 1));
    }
    // Declared before ch, so it is destroyed after it: the channel is gone before the folder and
    // its replay file are deleted.
    TempDir dir;
    std::unique_ptr<CChannel> ch;
};

TEST_F(ReplayChannel, FindCodesAndNothingConsumed) {
    Open("AT\r\r\nOK\r\n");
    // A result of 0 or more is the offset from the first unread byte: A is 0, the first \r\n pair
    // starts at 3, OK at 5. The negative codes differ by cause: -2 for an empty or null text, -3
    // for a text longer than what is unread (10 bytes against 9), -4 for one that would fit but
    // does not occur.
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"OK", 5},   {"ERROR", -4}, {"", -2},        {"AT", 0},
        {"\r\n", 3}, {"K\r\n", 6},  {"OK\r\n!", -4}, {"AT\r\r\nOK\r\nX", -3}, // longer than the unread bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(ch->Find(c.text), c.result) << c.text;
    EXPECT_EQ(ch->Find(nullptr), -2);
    EXPECT_EQ(ch->RxCount(), 9);
}

TEST_F(ReplayChannel, FindWithTwoUnreadBytesAndALongerText) {
    Open("OK");
    EXPECT_EQ(ch->Find("OK\r"), -3);
    EXPECT_EQ(ch->Find("OK"), 0);
}

TEST_F(ReplayChannel, WaitForCodes) {
    Open("AT\r\r\nOK\r\nERROR\r\n");
    EXPECT_EQ(ch->WaitFor("OK", 0), -2); // a limit of 0 searches nothing
    // The wait reports the same offset as Find. When the limit runs out the result is -2, where
    // Find would give -4 for a missing text.
    EXPECT_EQ(ch->WaitFor("OK", 1000), 5);
    EXPECT_EQ(ch->WaitFor("", 50), -2);
    EXPECT_EQ(ch->WaitFor("CONNECT", 50), -2);

    bool second = false;
    EXPECT_EQ(ch->WaitForEither("OK", "ERROR", 1000, &second), 5);
    EXPECT_FALSE(second);
    EXPECT_EQ(ch->WaitForEither("ERROR", "OK", 1000, &second), 9); // text1 wins wherever it is
    EXPECT_FALSE(second);
    // The flag tells which text matched, as the offset alone cannot: ERROR is at 9 here and in the
    // call before, once as the second text and once as the first.
    EXPECT_EQ(ch->WaitForEither("CONNECT", "ERROR", 1000, &second), 9);
    EXPECT_TRUE(second);
    bool untouched = false;
    EXPECT_EQ(ch->WaitForEither("X", "Y", 30, &untouched), -2);
    EXPECT_FALSE(untouched);
    // All 16 bytes (5 + 4 + 7) are still unread, so waiting consumes nothing, whether it matched
    // or timed out.
    EXPECT_EQ(ch->RxCount(), 16);
}

TEST_F(ReplayChannel, ReadInPiecesContinuesWhereItStopped) {
    Open("0123456789");
    char buf[16] = {};
    EXPECT_EQ(ch->Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // A zero or negative size reads nothing and is no error; the read position stays at the 4.
    EXPECT_EQ(ch->Read(buf, 0), 0);
    EXPECT_EQ(ch->Read(buf, -3), 0);
    // Offsets count from the first unread byte, so after four bytes were read the text at file
    // offset 4 is found at 0.
    EXPECT_EQ(ch->Find("45"), 0);
    EXPECT_EQ(ch->Read(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(ch->Read(buf, sizeof buf), 0);
}

// The limit bounds both the reported count and what one Read hands out: of 500 bytes, 100 are
// seen, although the buffer has room for 1000.
TEST_F(ReplayChannel, RxQueLimitCapsTheCount) {
    Open(std::string(500, 'x'), 100);
    AwaitUnread(*ch, 100);
    EXPECT_EQ(ch->RxCount(), 100);
    char buf[1000];
    EXPECT_EQ(ch->Read(buf, sizeof buf), 100);
}

TEST_F(ReplayChannel, FlushRxDropsEverythingUnread) {
    Open("AT\r\r\nOK\r\n");
    // False means success here, as with the line calls. The Find below then gives -3, not -4,
    // because any text is longer than zero unread bytes.
    EXPECT_FALSE(ch->FlushRx());
    EXPECT_EQ(ch->RxCount(), 0);
    EXPECT_EQ(ch->Find("OK"), -3);
}

TEST_F(ReplayChannel, BigFileFillsTheRingAndContinuesAsTheChannelReads) {
    std::string data(3 * 1024 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern, so a block that is
    // lost, doubled or displaced by 256 bytes or by a whole ring shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    Open(data);
    AwaitUnread(*ch, 0xFFFFF);
    // The ring has 0x100000 positions but holds at most 0xFFFFF bytes. The remaining two thirds of
    // the file can arrive only as Read makes room.
    EXPECT_EQ(ch->RxCount(), 1048575);
    std::string got;
    std::vector<char> buf(300000);
    // The spin limit turns a stalled worker into a failed comparison instead of an endless loop.
    for (int spins = 0; got.size() < data.size() && spins < 100000; ++spins) {
        int n = ch->Read(buf.data(), static_cast<int>(buf.size()));
        if (n > 0)
            got.append(buf.data(), static_cast<size_t>(n));
        else
            ch->WaitData(20);
    }
    EXPECT_TRUE(got == data) << "got " << got.size() << " bytes";
}

TEST_F(ReplayChannel, LinesOfAFileDevice) {
    Open("x");
    // -1 is neither line state, so a getter that reports success without storing a value is
    // caught.
    int on = -1;
    EXPECT_FALSE(ch->GetCts(&on));
    EXPECT_EQ(on, 1);
    EXPECT_FALSE(ch->GetRi(&on));
    EXPECT_EQ(on, 1);
    EXPECT_FALSE(ch->SetDtr(false)); // accepted, without effect
    EXPECT_FALSE(ch->GetDtr(&on));
    EXPECT_EQ(on, 1);
    CDevice* dev = ch->Device();
    dev->ClearLines(LINE_CTS | LINE_RTS);
    EXPECT_FALSE(ch->GetCts(&on));
    EXPECT_EQ(on, 0);
    EXPECT_FALSE(ch->GetRts(&on));
    EXPECT_EQ(on, 1); // RTS requests have no effect on a file
    dev->SetLines(LINE_CTS);
    EXPECT_FALSE(ch->GetCts(&on));
    EXPECT_EQ(on, 1);
    char speed[32] = "unchanged";
    EXPECT_EQ(ch->GetSpeed(speed, sizeof speed), -1);
}

TEST(RecordChannel, FileHoldsExactlyTheBytesWritten) {
    TempDir dir;
    std::string path = dir.File("record.bin");
    {
        // The channel lives in this inner scope so that it is destroyed, and its device with it,
        // before the file is examined.
        CChannelConfig cfg;
        cfg.m_nChnlType = CHNLTYPE_DISK;
        cfg.m_szDiskFile = path;
        cfg.m_nDiskMode = DISKMODE_RECORD;
        CChannel ch(&cfg);
        ASSERT_TRUE(ch.IsOpen()) << ch.GetDeviceError();
        EXPECT_EQ(ch.Write("AT\r", 3), 3);
        // The explicit length keeps the leading zero byte, at which a plain C string would end.
        // 0x1a and 0xff join it as values that text-style handling could change or stop at.
        EXPECT_EQ(ch.Write(std::string("\0\x1a\xff", 3)), 3);
        EXPECT_EQ(ch.Write("", 0), 0);
        EXPECT_EQ(ch.Write("x", -1), -2);
        // TxFree is back at 0xFFFFF once no byte is left in the TX ring, so this waits for the
        // worker to take what was written.
        for (int i = 0; i < 500 && ch.TxFree() != 0xFFFFF; ++i)
            ch.WaitData(10);
        EXPECT_EQ(ch.TxFree(), 0xFFFFF);
    }
    EXPECT_EQ(TempDir::Read(path), std::string("AT\r\0\x1a\xff", 6));
}

TEST(ChannelNotOpen, ConstructionFailuresAndTheirTexts) {
    TempDir dir;
    // Rows with hasDevice false never get a device, so the error text is empty. In the others the
    // device exists but failed to open, and its text explains why. Mode 2 is the configuration's
    // default and no valid file mode, so a disk channel whose mode was never set ends in " - Bad
    // file mode".
    struct Case {
        int type;
        std::string port, file;
        int mode;
        bool hasDevice;
        const char* error;
    } cases[] = {
        {CHNLTYPE_NONE, "", "", 2, false, ""},
        {42, "ttyS0", "", 2, false, ""},
        {CHNLTYPE_SERIAL, "unknown", "", 2, false, ""},
        {CHNLTYPE_DISK, "unknown", dir.File("a"), 1, false, ""},
        {CHNLTYPE_SPI, "FTDI", "", 2, true,
         " - FT_OpenEx failed opening FTDI (ftStatus: 2)"}, // no such bridge
        {CHNLTYPE_DISK, "", dir.File("a"), 2, true, " - Bad file mode"},
        {CHNLTYPE_DISK, "", dir.File("missing/a"), 1, true, " - Can not open DllFileName"},
        {CHNLTYPE_DISK, "", dir.File("missing"), 0, true, " - Can not open DllFileName"},
        {CHNLTYPE_SERIAL, "", "", 2, true, " - Cannot open the serial port"},
        {CHNLTYPE_SERIAL, "/nonexistent/ttyQ9", "", 2, true, " - Cannot open the serial port"},
        {CHNLTYPE_SERIAL, dir.File("plain-file"), "", 2, true, " - Cannot open the serial port"},
        {CHNLTYPE_USB, "/nonexistent/ttyACM9", "", 2, true, " - Cannot open USB Port"},
    };
    // Has to exist before the loop, so that its row tests an existing file that is no terminal
    // rather than a missing path.
    dir.Write("plain-file", "not a tty");
    for (const Case& c : cases) {
        CChannelConfig cfg;
        cfg.m_nChnlType = c.type;
        cfg.m_szChnlPort = c.port;
        cfg.m_szDiskFile = c.file;
        cfg.m_nDiskMode = c.mode;
        CChannel ch(&cfg);
        SCOPED_TRACE(std::to_string(c.type) + " " + c.port + " " + c.file);
        EXPECT_FALSE(ch.IsOpen());
        EXPECT_EQ(ch.Device() != nullptr, c.hasDevice);
        EXPECT_STREQ(ch.GetDeviceError(), c.error);
        // Every operation fails at once with its failure value.
        char buf[8];
        int on = 0;
        bool second = false;
        EXPECT_EQ(ch.Read(buf, 8), -1);
        EXPECT_EQ(ch.Write("AT\r", 3), -1);
        EXPECT_EQ(ch.RxCount(), -1);
        EXPECT_EQ(ch.TxFree(), -1);
        // Calls that return a count or an offset fail with -1, those that return a flag fail with
        // true. For WaitFor, -1 thus stays distinct from the -2 of a timeout.
        EXPECT_TRUE(ch.FlushRx());
        EXPECT_TRUE(ch.FlushTx());
        EXPECT_EQ(ch.Find("OK"), -1);
        EXPECT_EQ(ch.WaitFor("OK", 10), -1);
        EXPECT_EQ(ch.WaitForEither("OK", "ERROR", 10, &second), -1);
        EXPECT_EQ(ch.WaitData(10), -1);
        EXPECT_TRUE(ch.GetCts(&on));
        EXPECT_TRUE(ch.SetDtr(true));
        EXPECT_EQ(ch.GetSpeed(buf, 8), -1);
        EXPECT_FALSE(ch.IsDeviceInited());
    }
    CChannel nullConfig(nullptr);
    EXPECT_FALSE(nullConfig.IsOpen());
}

TEST(ChannelConfig, Defaults) {
    CChannelConfig cfg;
    EXPECT_EQ(cfg.m_nChnlType, CHNLTYPE_NONE);
    EXPECT_EQ(cfg.m_nSerialBufferSize, 0x8000);
    EXPECT_EQ(cfg.m_nDiskMode, 2);
    EXPECT_TRUE(cfg.m_szChnlPort.empty());
    // Type and speed are moved off their defaults first, so the checks below prove that
    // SetDefaults resets a used configuration.
    cfg.m_nChnlType = CHNLTYPE_SERIAL;
    cfg.m_szChnlSpeed = "9600";
    cfg.SetDefaults();
    EXPECT_EQ(cfg.m_nChnlType, CHNLTYPE_NONE);
    EXPECT_TRUE(cfg.m_szChnlSpeed.empty());
}

TEST(CmuxChannel, PlaceholderOpensStoresSpeedAndMovesNoBytes) {
    auto ch = OpenCmux("57600");
    ASSERT_TRUE(ch->IsOpen());
    char speed[32] = {};
    EXPECT_EQ(ch->GetSpeed(speed, sizeof speed), 0);
    EXPECT_STREQ(speed, "57600");
    EXPECT_FALSE(ch->IsDeviceInited()); // only SetInited sets that flag

    std::string big(2000000, 'a');
    // Nothing drains the TX ring here, so Write accepts what fits and returns that count. A full
    // ring then gives 0, which is not the -1 of a channel that is not open.
    EXPECT_EQ(ch->Write(big.data(), static_cast<int>(big.size())), 1048575);
    EXPECT_EQ(ch->TxFree(), 0);
    EXPECT_EQ(ch->Write("b", 1), 0);
    char buf[4];
    EXPECT_EQ(ch->Read(buf, 4), 0);
    EXPECT_EQ(ch->WaitFor("OK", 20), -2);
    EXPECT_EQ(ch->WaitData(5), -1);
    EXPECT_FALSE(ch->FlushTx());
    EXPECT_EQ(ch->TxFree(), 0xFFFFF);

    int on = -1;
    EXPECT_FALSE(ch->GetCts(&on));
    EXPECT_EQ(on, 0);
    EXPECT_FALSE(ch->GetDtr(&on));
    EXPECT_EQ(on, 1); // raised by the constructor
    EXPECT_FALSE(ch->SetRts(false));
    EXPECT_FALSE(ch->GetRts(&on));
    EXPECT_EQ(on, 0);
    EXPECT_FALSE(ch->SetRts(true));
    EXPECT_FALSE(ch->GetRts(&on));
    EXPECT_EQ(on, 1);
}

TEST(CmuxChannel, StateFlags) {
    CCmuxChnl dev;
    EXPECT_FALSE(dev.IsInited());
    EXPECT_EQ(dev.SetInited(1), 0);
    EXPECT_TRUE(dev.IsInited());
    EXPECT_FALSE(dev.IsConnected());
    EXPECT_EQ(dev.Connect(), 0);
    EXPECT_TRUE(dev.IsConnected());
    EXPECT_FALSE(dev.IsReady());
    dev.SetReady();
    EXPECT_TRUE(dev.IsReady());
    // Connecting again clears the ready flag, so SetReady has to follow each Connect.
    EXPECT_EQ(dev.Connect(), 0);
    EXPECT_FALSE(dev.IsReady());
    EXPECT_EQ(dev.Disconnect(), 0);
    EXPECT_FALSE(dev.IsConnected());
    EXPECT_EQ(dev.Reserved(0), -1);
    EXPECT_EQ(dev.GetRates(nullptr, nullptr), -1);
    EXPECT_EQ(dev.m_nType, DEVTYPE_CMUX);
}

// The line word of the multiplexer placeholder is guarded by the device lock
// like every other back-end's: a line change waits for a holder of the lock.
TEST(CmuxChannel, LineChangesTakeTheDeviceLock) {
    auto ch = OpenCmux();
    ASSERT_TRUE(ch->IsOpen());
    std::atomic<bool> changed{false};
    // The mutex is recursive, so this thread could take it again at once; the line change has to
    // come from a second thread to be blocked.
    std::unique_lock<std::recursive_mutex> hold(ch->Device()->m_cs);
    std::thread t([&] {
        ch->SetDtr(false);
        changed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(changed.load());
    // Released before the join: t needs the lock to finish, and joining while holding it would
    // deadlock.
    hold.unlock();
    t.join();
    EXPECT_TRUE(changed.load());
    int on = -1;
    EXPECT_FALSE(ch->GetDtr(&on));
    EXPECT_EQ(on, 0);
}

TEST(ChannelServerMode, RefusesLineChanges) {
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_CMUX;
    cfg.m_bChnlServerMode = 1;
    CChannel ch(&cfg);
    ASSERT_TRUE(ch.IsOpen());
    // True is the refusal. Reading stays allowed, and RTS still shows the 1 the device was
    // constructed with.
    EXPECT_TRUE(ch.SetRts(false));
    EXPECT_TRUE(ch.SetDtr(false));
    int on = -1;
    EXPECT_FALSE(ch.GetRts(&on));
    EXPECT_EQ(on, 1);
}

TEST(ChannelTerminators, LongTextsAreCutToTheField) {
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_CMUX;
    cfg.m_szATLNWriteTerminator = std::string(200, 'w');
    cfg.m_szATLNReadTerminator = "\n";
    CChannel ch(&cfg);
    EXPECT_TRUE(ch.IsOpen());
    // An over-long terminator is no error, neither in the configuration nor here, and null is
    // accepted for the second text.
    EXPECT_FALSE(ch.SetLnTerminator(std::string(4000, 'x').c_str(), nullptr));
}

// A failed open does not throw: the object remains usable for asking, with m_bInited at 0 and the
// reason in LastError.
TEST(DiskDevice, ConstructorFailuresLeaveItNotInited) {
    TempDir dir;
    CDisk bad(dir.File("x").c_str(), 2);
    EXPECT_EQ(bad.m_bInited, 0);
    EXPECT_FALSE(bad.IsInited());
    EXPECT_STREQ(bad.LastError(), " - Bad file mode");
    CDisk missing(dir.File("none/x").c_str(), 0);
    EXPECT_EQ(missing.m_bInited, 0);
    EXPECT_STREQ(missing.LastError(), " - Can not open DllFileName");
    EXPECT_EQ(missing.GetSpeed(nullptr, 0), -1);
}

// The channel's copies across the end of the rings, on the multiplexer
// placeholder (no worker moves the positions meanwhile).
TEST(ChannelRingEnd, WriteAndReadWrapInTwoPieces) {
    auto ch = OpenCmux();
    ASSERT_TRUE(ch->IsOpen());
    DeviceBlock* b = ch->Device()->m_pBlock.get();
    {
        std::lock_guard<std::recursive_mutex> g(*b->m_pLock);
        // Equal positions mean an empty ring. Set 16 bytes before the end at 0x100000, they make a
        // 32-byte write split into 16 bytes at the end and 16 at the start, leaving the write
        // position at 0x10.
        b->m_nTxWrite = b->m_nTxRead = 0xFFFF0;
    }
    std::string data;
    for (int i = 0; i < 32; ++i)
        data += static_cast<char>('a' + i % 26);
    EXPECT_EQ(ch->Write(data.data(), 32), 32);
    {
        std::lock_guard<std::recursive_mutex> g(*b->m_pLock);
        EXPECT_EQ(b->m_nTxWrite, 0x10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_abTx) + 0xFFFF0, 16), data.substr(0, 16));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_abTx), 16), data.substr(16));
        // The same bytes arrive in the RX ring across its end.
        b->m_nRxRead = 0xFFFF8;
        // CopyIn places the bytes and returns the advanced position; storing it is what makes them
        // unread. 0xFFFF8 + 16 wraps to 8, with eight bytes on each side of the end.
        b->m_nRxWrite = ring::CopyIn(b->m_abRx, 0xFFFF8, "\r\nOK\r\n+CREG: 1\r\n", 16);
        EXPECT_EQ(b->m_nRxWrite, 8);
    }
    EXPECT_EQ(ch->RxCount(), 16);
    EXPECT_EQ(ch->Find("OK\r\n+C"), 2); // a match that spans the end
    // The + and C are in the ring's last two positions and REG in its first three, yet the offset
    // counts straight on from the read position.
    EXPECT_EQ(ch->Find("+CREG"), 6);
    char buf[32] = {};
    EXPECT_EQ(ch->Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "\r\nOK\r");
    // The first read stopped at 0xFFFFD, so this one joins three bytes before the end with eight
    // from the start.
    EXPECT_EQ(ch->Read(buf, sizeof buf), 11);
    EXPECT_EQ(std::string(buf, 11), "\n+CREG: 1\r\n");
    EXPECT_EQ(ch->RxCount(), 0);
}

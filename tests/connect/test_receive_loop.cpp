// The receive thread on a real channel to the fake module: display, URC
// hits, the one reader of the port, and the stop handshake of a disconnect
// while the module floods data.
#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "app/core/Connection.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/ExchangeLock.h"
#include "terminal/core/ReceiveLoop.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"
#include "tests/support/ReceiveRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ReceiveLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile("cellular"));
        ASSERT_TRUE(fm.Start());
        channel = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(channel->IsOpen());
    }
    void TearDown() override {
        control.m_bStopReceive = 1;
        thread.WakeUp();
        thread.WaitUntilIdle();
    }
    void Start() {
        auto p = std::make_unique<ReceiveThreadParams>();
        p->pTerminalDlg = &sink;
        p->pChannel = channel.get();
        p->pMainDlg = &control;
        control.m_bStopReceive = 0;
        ASSERT_TRUE(thread.PostThreadMessage(UWM_START_RECEIVE, std::move(p)));
    }
    // Has the loop make `n` more passes and waits for them: a pass is made
    // when bytes arrive or the loop is woken, and one that begins has seen
    // the one before it end.
    void WaitPasses(uint64_t n) {
        for (uint64_t k = 0; k < n; ++k) {
            const uint64_t target = thread.PassCount() + 1;
            thread.WakeUp();
            for (int i = 0; i < 500 && thread.PassCount() < target; ++i)
                std::this_thread::sleep_for(10ms);
        }
    }

    FakeModule fm;
    std::unique_ptr<CChannel> channel;
    RecordingSink sink;
    std::atomic<int> stopFlag{0};
    ReceiveControl control{stopFlag};
    CThreadEx1 thread;
};

TEST_F(ReceiveLoopTest, UnsolicitedLineIsShown) {
    Start();
    fm.SendUnsolicited("\r\n+CREG: 1\r\n");
    EXPECT_TRUE(sink.WaitShown("\r\n+CREG: 1\r\n"));
    EXPECT_TRUE(sink.Hits().empty());
}

TEST_F(ReceiveLoopTest, HungUpPortIsReportedOnceAfterWhatWasReadBeforeIt) {
    Start();
    const std::string last = "\r\n+CREG: 1\r\n+CSQ: 18";
    fm.SendUnsolicited(last);
    ASSERT_TRUE(sink.WaitShown(last));
    fm.CloseMaster();
    ASSERT_TRUE(sink.WaitLost());
    EXPECT_EQ(sink.Lost(), std::vector<std::string>{"hang-up"});
    EXPECT_EQ(sink.ShownAtLoss(), last.size()); // reported after every byte read was shown
    WaitPasses(3);
    EXPECT_EQ(sink.Lost().size(), 1u); // once per loop
    EXPECT_TRUE(thread.IsReceiving()); // the loop runs on until it is stopped
}

TEST_F(ReceiveLoopTest, SlotsHitInOrderOncePerLine) {
    sink.table.SetUrc(2, "RING");
    sink.table.SetUrc(6, "+CREG: 1");
    Start();
    fm.SendUnsolicited("\r\n+CREG: 1\r\n\r\nRING\r\n\r\nRING\r\n");
    ASSERT_TRUE(sink.WaitShown("RING\r\n\r\nRING\r\n"));
    WaitPasses(1); // hits are posted after the block is shown
    // Both RINGs count, the one block they came in notwithstanding.
    EXPECT_EQ(sink.Hits(), (std::vector<unsigned>{ID_URC_SLOT_3_HIT, ID_URC_SLOT_3_HIT, ID_URC_SLOT_7_HIT}));
    // Each hit names the arming that was searched for.
    const UrcSnapshot armed = sink.table.Snapshot();
    EXPECT_EQ(sink.Generations(),
              (std::vector<std::uint64_t>{armed.generations[2], armed.generations[2], armed.generations[6]}));
    EXPECT_EQ(sink.stops.load(), 3);
}

TEST_F(ReceiveLoopTest, SlotTextSplitAcrossTwoReadsPostsOneHit) {
    sink.table.SetUrc(0, "+CREG: 1");
    Start();
    fm.SendUnsolicited("\r\n+CR");
    ASSERT_TRUE(sink.WaitShown("\r\n+CR"));
    WaitPasses(1);
    fm.SendUnsolicited("EG: 1\r\n");
    ASSERT_TRUE(sink.WaitShown("+CREG: 1\r\n"));
    WaitPasses(2);
    EXPECT_GE(sink.BlockCount(), 2u); // really two reads
    EXPECT_EQ(sink.Hits(), (std::vector<unsigned>{ID_URC_SLOT_1_HIT}));
}

// An echoed SIM PIN is masked also when the module's echo reaches the loop
// in two reads, wherever the split falls.
TEST_F(ReceiveLoopTest, PinEchoSplitOverTwoReadsIsMasked) {
    struct Case {
        std::string first, second, want;
    } cases[] = {
        {"AT+CPIN=\"12", "34\"\r\r\nOK\r\n", "AT+CPIN=\"****\"\r\r\nOK\r\n"},
        {"AT+CP", "IN=\"5678\"\r\r\nOK\r\n", "AT+CPIN=\"****\"\r\r\nOK\r\n"},
        {"at+cpin=", "4321\r\n", "at+cpin=****\r\n"},
        {"AT+CPIN=\"0000\",\"9", "876\"\r\n", "AT+CPIN=\"****\",\"****\"\r\n"},
        {"AT+CPIN=?", "\r\r\n+CPIN: (\"SIM PIN\")\r\n", "AT+CPIN=?\r\r\n+CPIN: (\"SIM PIN\")\r\n"},
    };
    Start();
    std::string want;
    for (const Case& c : cases) {
        const size_t blocks = sink.BlockCount();
        fm.SendUnsolicited(c.first);
        ASSERT_TRUE(sink.WaitShown(want + c.first.substr(0, 3)));
        WaitPasses(1);
        fm.SendUnsolicited(c.second);
        want += c.want;
        ASSERT_TRUE(sink.WaitShown(want)) << sink.Shown();
        EXPECT_GE(sink.BlockCount(), blocks + 2); // really two reads
    }
    EXPECT_EQ(sink.Shown(), want);
}

TEST_F(ReceiveLoopTest, NulBytesAreShownAndSearchedPast) {
    sink.table.SetUrc(0, "RING");
    Start();
    fm.SendUnsolicited(std::string("\0\0\r\nRING\r\n", 10));
    ASSERT_TRUE(sink.WaitShown(std::string("\0\0\r\nRING", 8)));
    WaitPasses(1);
    EXPECT_EQ(sink.Hits(), (std::vector<unsigned>{ID_URC_SLOT_1_HIT}));
}

TEST_F(ReceiveLoopTest, BytesBeyondOneReadAreKeptForTheNextPass) {
    // A channel that reports at most 16 unread bytes at a time: what a pass
    // does not take must stay for the next one, not be flushed away.
    channel.reset();
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_SERIAL;
    cfg.m_szChnlPort = fm.PtyPath();
    cfg.m_szChnlSpeed = "115200";
    cfg.m_nChnlRxQueLimit = 16;
    channel = std::make_unique<CChannel>(&cfg);
    ASSERT_TRUE(channel->IsOpen());
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "\r\n+CREG: " + std::to_string(i) + "\r\n";
    fm.SendUnsolicited(text);
    for (int i = 0; i < 200 && channel->RxCount() < 16; ++i)
        std::this_thread::sleep_for(10ms);
    Start();
    ASSERT_TRUE(sink.WaitShown("+CREG: 9\r\n", 10000ms));
    EXPECT_EQ(sink.Shown(), text);
}

TEST_F(ReceiveLoopTest, LoginPromptsAreReported) {
    Start();
    fm.SendUnsolicited("Username:\r\n");
    ASSERT_TRUE(sink.WaitShown("Username:\r\n"));
    EXPECT_EQ(thread.m_bUsernamePrompt.load(), 1);
    EXPECT_EQ(thread.m_bPasswordPrompt.load(), 0);
    fm.SendUnsolicited("Password:\r\n");
    ASSERT_TRUE(sink.WaitShown("Password:\r\n"));
    EXPECT_EQ(thread.m_bUsernamePrompt.load(), 0);
    EXPECT_EQ(thread.m_bPasswordPrompt.load(), 1);
}

// Only the port's reader takes bytes off the channel: a read from any other
// thread ends the program (in a build with assertions) with a message.
TEST_F(ReceiveLoopTest, NoThreadButTheReaderReadsTheChannel) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is an assertion";
#else
    Start();
    fm.SendUnsolicited("\r\nONE\r\n");
    ASSERT_TRUE(sink.WaitShown("ONE"));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char buf[8];
            channel->Read(buf, sizeof buf);
        },
        "not the port's reader");
#endif
}

TEST_F(ReceiveLoopTest, StopEndsTheLoopAndANewStartUsesTheNewChannel) {
    Start();
    fm.SendUnsolicited("\r\nONE\r\n");
    ASSERT_TRUE(sink.WaitShown("ONE"));
    control.m_bStopReceive = 1;
    thread.WakeUp();
    thread.WaitUntilIdle();
    EXPECT_FALSE(thread.IsReceiving());

    // A second module, a second channel.
    FakeModule other;
    ASSERT_TRUE(other.UseProfile("cellular"));
    ASSERT_TRUE(other.Start());
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_SERIAL;
    cfg.m_szChnlPort = other.PtyPath();
    cfg.m_szChnlSpeed = "115200";
    auto second = std::make_unique<CChannel>(&cfg);
    ASSERT_TRUE(second->IsOpen());
    auto p = std::make_unique<ReceiveThreadParams>();
    p->pTerminalDlg = &sink;
    p->pChannel = second.get();
    p->pMainDlg = &control;
    control.m_bStopReceive = 0;
    ASSERT_TRUE(thread.PostThreadMessage(UWM_START_RECEIVE, std::move(p)));
    other.SendUnsolicited("\r\nTWO\r\n");
    EXPECT_TRUE(sink.WaitShown("TWO"));
    control.m_bStopReceive = 1;
    thread.WakeUp();
    thread.WaitUntilIdle();
}

// --- disconnect while the module floods data ---------------------------------

class FloodUi : public ConnectionUi {
public:
    explicit FloodUi(RecordingSink& sink) : m_sink(sink) {}
    ReceiveSink* Sink() override { return &m_sink; }
    void Print(std::string_view) override {}
    void Box(const std::string& t) override { boxes.push_back(t); }
    std::vector<std::string> boxes;

private:
    RecordingSink& m_sink;
};

// A connection controller on the fake module, with the receive thread
// showing into a recording sink.
class Disconnect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile("cellular"));
        ASSERT_TRUE(fm.Start());
        s.m_strComPort = fm.PtyPath();
    }

    FakeModule fm;
    RecordingSink sink;
    FloodUi ui{sink};
    CCriticalSection lock;
    CThreadEx1 thread;
    ConnectionVars vars;
    ConnectionController conn{ui, thread, lock, vars.Refs()};
    ConnectSettings s;
};

TEST_F(Disconnect, WhileTheModuleFloodsNoByteShownIsLostOrReordered) {
    s.m_bSendInitialATCommands = 0; // start reading at once
    conn.OnConnect(s);
    conn.WaitConnectDone();
    ASSERT_EQ(vars.m_bConnected, 1);

    // Numbered lines, so a gap or a reordering shows.
    std::string stream;
    for (int i = 0; i < 20000; ++i)
        stream += "\r\n+FLOOD: " + std::to_string(i) + "\r\n";
    // Once the port is closed nobody reads it: the writer, waiting for room
    // in a full pty, gives up when told.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        size_t at = 0;
        while (!stop && at < stream.size()) {
            size_t n = std::min<size_t>(512, stream.size() - at);
            if (!fm.WriteRaw(stream.data() + at, n, &stop)) break;
            at += n;
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool flowing = sink.WaitShown("+FLOOD: 100\r\n", 30s);
    conn.OnDisconnect();
    stop = true;
    flood.join();
    ASSERT_TRUE(flowing) << sink.Shown().size() << " bytes shown";

    EXPECT_EQ(vars.m_bConnected, 0);
    EXPECT_EQ(vars.m_pChannel, nullptr);
    EXPECT_FALSE(thread.IsReceiving());
    std::string shown = sink.Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(stream.compare(0, shown.size(), shown), 0) << "what was shown is not the start of the stream";
    EXPECT_TRUE(ui.boxes.empty());
}

// A burst of a whole ring of "AT+CPIN=" lines is masked in one pass (linear
// in its size), so a Disconnect right after it waits for that pass at most.
TEST_F(Disconnect, BurstOfPinCommandsDelaysItByOnePassAtMost) {
    s.m_bSendInitialATCommands = 0;
    conn.OnConnect(s);
    conn.WaitConnectDone();
    ASSERT_EQ(vars.m_bConnected, 1);
    std::string burst;
    while (burst.size() + 16 <= static_cast<size_t>(RING_MASK))
        burst += "AT+CPIN=\"1234\"\r\n";
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 6000 && !done; ++i)
            std::this_thread::sleep_for(10ms);
        if (!done) {
            std::fprintf(stderr, "Disconnect waits for a pass that masks a burst of PINs\n");
            std::abort();
        }
    });
    // The Disconnect comes while the receive thread works through the burst.
    const size_t blocks = sink.BlockCount();
    ASSERT_TRUE(fm.WriteRaw(burst.data(), burst.size()));
    while (sink.BlockCount() == blocks)
        std::this_thread::sleep_for(1ms);
    const uint64_t atDisconnect = thread.PassCount();
    conn.OnDisconnect();
    done = true;
    watchdog.join();
    EXPECT_LE(thread.PassCount() - atDisconnect, 1u);
    EXPECT_EQ(vars.m_bConnected, 0);
    EXPECT_FALSE(thread.IsReceiving());
    const std::string shown = sink.Shown();
    EXPECT_EQ(shown.find("1234"), std::string::npos);
    // What was read was shown whole and masked, in order.
    EXPECT_EQ(ident::MaskPinCommands(burst).compare(0, shown.size(), shown), 0);
}

TEST_F(Disconnect, FromAThreadThatHoldsTheExchangeLock) {
    // An exchange that holds the lock ends the connection (the lock is
    // recursive): the receive loop, which never takes it, ends all the same.
    s.m_bSendInitialATCommands = 0;
    conn.OnConnect(s);
    conn.WaitConnectDone();
    ASSERT_EQ(vars.m_bConnected, 1);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !done; ++i)
            std::this_thread::sleep_for(10ms);
        if (!done) {
            std::fprintf(stderr, "Disconnect hangs while its thread holds the exchange lock\n");
            std::abort();
        }
    });
    {
        CSingleLock l(&lock, true);
        fm.SendUnsolicited("\r\n+CREG: 1\r\n"); // read meanwhile
        ASSERT_TRUE(sink.WaitShown("+CREG: 1"));
        conn.OnDisconnect();
    }
    done = true;
    watchdog.join();
    EXPECT_EQ(vars.m_bConnected, 0);
    EXPECT_FALSE(thread.IsReceiving());
}

// The storages go back through the exchange helper on the closing thread:
// Disconnect returns while another thread still holds the exchange lock (it
// used to wait there for the lock and then up to 8 s for the module), and
// what is sent and its order stay the same.
TEST_F(Disconnect, NeverWaitsForTheModuleOrTheLock) {
    s.m_bSendInitialATCommands = 0;
    conn.OnConnect(s);
    conn.WaitConnectDone();
    ASSERT_EQ(vars.m_bConnected, 1);
    vars.m_saved.pbStorage = "\"SM\"";
    vars.m_saved.msgStorage = "\"ME\"";
    vars.m_saved.storagesAsked = true;
    fm.ClearLog();

    std::mutex m;
    std::condition_variable cv;
    bool taken = false, letGo = false;
    std::thread holder([&] {
        CSingleLock l(&lock, true);
        std::unique_lock<std::mutex> g(m);
        taken = true;
        cv.notify_all();
        cv.wait(g, [&] { return letGo; });
    });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return taken; });
    }
    conn.OnDisconnect(); // returns although the lock is held elsewhere
    EXPECT_EQ(vars.m_bConnected, 0);
    EXPECT_EQ(vars.m_pChannel, nullptr);
    EXPECT_TRUE(conn.Closing());
    // The record is given back once and the next connection makes its own.
    EXPECT_TRUE(vars.m_saved.pbStorage.empty());
    EXPECT_TRUE(vars.m_saved.msgStorage.empty());
    EXPECT_FALSE(vars.m_saved.storagesAsked);
    bool ran = false;
    conn.WhenClosed([&] { ran = true; });
    EXPECT_FALSE(ran);
    {
        std::lock_guard<std::mutex> g(m);
        letGo = true;
    }
    cv.notify_all();
    holder.join();
    conn.WaitDisconnectDone();
    EXPECT_FALSE(conn.Closing());
    EXPECT_TRUE(ran);
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CPBS=\"SM\"", "AT+CPMS=\"ME\""}));
    // The port is free: it opens again (the port is opened exclusively).
    auto again = OpenFakePort(fm.PtyPath());
    EXPECT_TRUE(again->IsOpen());
}

TEST_F(Disconnect, ALostPortEndsTheRestoreAndAConnectWaitsForThePort) {
    s.m_bSendInitialATCommands = 0;
    conn.OnConnect(s);
    conn.WaitConnectDone();
    ASSERT_EQ(vars.m_bConnected, 1);
    vars.m_saved.pbStorage = "\"SM\"";
    vars.m_saved.msgStorage = "\"ME\"";

    // A module that does not answer: the restore waits for it on the
    // closing thread while a new connect waits for the port.
    fm.SetSilent(true);
    fm.ClearLog();
    conn.OnDisconnect();
    ASSERT_TRUE(conn.Closing());
    fm.SetSilent(false);
    conn.OnConnect(s);
    EXPECT_TRUE(conn.Connecting());
    conn.WaitConnectDone();
    EXPECT_FALSE(conn.Closing());
    EXPECT_EQ(vars.m_bConnected, 1);
    EXPECT_EQ(fm.Commands().front(), "AT+CPBS=\"SM\"");

    // The port goes away: nothing can be sent, and the closing ends.
    vars.m_saved.pbStorage = "\"SM\"";
    fm.CloseMaster();
    fm.ClearLog();
    conn.OnDisconnect();
    conn.WaitDisconnectDone();
    EXPECT_FALSE(conn.Closing());
    EXPECT_EQ(vars.m_pChannel, nullptr);
    EXPECT_TRUE(fm.Commands().empty());
}

TEST_F(Disconnect, ReconnectAndRestore) {
    // Disconnect while not connected only clears; nothing is sent.
    conn.OnDisconnect();
    EXPECT_TRUE(fm.Commands().empty());

    conn.OnConnect(s);
    conn.WaitConnectDone();
    ASSERT_EQ(vars.m_bConnected, 1);
    EXPECT_EQ(conn.Module().m_strModel, "KX-100");
    fm.ClearLog();

    // Script reconnect: no initial commands, and the setting reads as before.
    conn.OnScriptReconnect(s);
    conn.WaitConnectDone();
    EXPECT_EQ(vars.m_bConnected, 1);
    EXPECT_EQ(s.m_bSendInitialATCommands, 1);
    EXPECT_TRUE(fm.Commands().empty()); // no ATE1, and no storage saved
    EXPECT_TRUE(conn.Module().m_strModel.empty());

    // Connected: an unsolicited line reaches the terminal.
    fm.SendUnsolicited("\r\n+CREG: 1\r\n");
    EXPECT_TRUE(sink.WaitShown("\r\n+CREG: 1\r\n"));

    // A module that does not answer AT+CPBS= gets no AT+CPMS=.
    vars.m_saved.pbStorage = "\"SM\"";
    vars.m_saved.msgStorage = "\"ME\"";
    fm.SetSilent(true);
    fm.ClearLog();
    EXPECT_EQ(conn.RestoreStorages(nullptr), -1);
    conn.OnDisconnect();
    conn.WaitDisconnectDone();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CPBS=\"SM\""}));
    fm.SetSilent(false);

    // Script connect on a silent module: no box, the setting stays on.
    fm.SetSilent(true);
    s.m_bSendInitialATCommands = 0;
    conn.OnScriptConnect(s);
    conn.WaitConnectDone();
    EXPECT_EQ(vars.m_bConnected, 0);
    EXPECT_EQ(s.m_bSendInitialATCommands, 1);
    EXPECT_TRUE(ui.boxes.empty());
    // A later Connect on the silent module shows the box again.
    conn.OnConnect(s);
    conn.WaitConnectDone();
    EXPECT_EQ(ui.boxes.size(), 1u);
}

} // namespace

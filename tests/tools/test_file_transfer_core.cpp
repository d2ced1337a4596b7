// The file transfer against an in-process port whose ring, drain and
// failures a test controls, with a fake clock: sizes, flow control, the
// ends a closed, stuck or cancelled transfer takes.
#include "platform/ExchangeLock.h"
#include "tests/support/TempDir.h"
#include "tools/core/FileTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class RingPort : public transfer::Port {
public:
    int capacity = 0xFFFFF;
    bool drainOnWrite = true; // everything queued leaves at once
    int drainPerSleep = 0;    // bytes that leave the ring at each sleep
    bool closed = false;
    int shortWriteAt = -1; // the write of this many bytes in all queues one byte less
    std::deque<char> ring;
    std::string sent;
    int flushes = 0;
    std::size_t maxQueued = 0;
    // The last bytes of `sent` that still wait in the port's driver: a flush
    // drops them (they never reach the module). A driver that cannot count
    // them (a pseudo-terminal's) makes the flush say -1.
    std::size_t driverHeld = 0;
    bool driverCounts = true;

    int Write(const char* data, int len) override {
        if (closed) return -3;
        int n = std::min(len, capacity - static_cast<int>(ring.size()));
        if (shortWriteAt >= 0 && static_cast<int>(sent.size() + ring.size()) + n >= shortWriteAt) --n;
        ring.insert(ring.end(), data, data + n);
        maxQueued = std::max(maxQueued, ring.size());
        if (drainOnWrite) Drain(ring.size());
        return n;
    }
    int TxFree() override { return closed ? -1 : capacity - static_cast<int>(ring.size()); }
    int FlushTx() override {
        const std::size_t dropped = ring.size() + driverHeld;
        ring.clear();
        sent.resize(sent.size() - std::min(driverHeld, sent.size()));
        driverHeld = 0;
        ++flushes;
        return driverCounts ? static_cast<int>(dropped) : -1;
    }
    bool Lost() override { return closed; }
    void Drain(std::size_t n) {
        n = std::min(n, ring.size());
        sent.append(ring.begin(), ring.begin() + static_cast<long>(n));
        ring.erase(ring.begin(), ring.begin() + static_cast<long>(n));
    }
};

struct TransferRun {
    RingPort port;
    transfer::Options options;
    transfer::Flags flags;
    std::int64_t now = 0;
    int sleeps = 0;
    std::function<void()> onSleep;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    CCriticalSection lock;

    int Send(const std::string& path) {
        transfer::Hooks h;
        h.lock = &lock;
        h.progress = [this](std::uint64_t s, std::uint64_t t) { progress.emplace_back(s, t); };
        h.nowMs = [this] { return now; };
        h.sleep = [this](int ms) {
            now += ms;
            ++sleeps;
            port.Drain(static_cast<std::size_t>(port.drainPerSleep));
            if (onSleep) onSleep();
        };
        return transfer::Send(port, path, options, h, flags);
    }
};

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

} // namespace

TEST(FileTransferCore, EveryByteOnceAndAboutTwentyProgressReports) {
    TempDir dir;
    for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 512u, 10000u, 300000u}) {
        const std::string bytes = Pattern(size);
        const std::string path = dir.Write("f.bin", bytes);
        TransferRun r;
        EXPECT_EQ(r.Send(path), transfer::kDone) << size;
        EXPECT_TRUE(r.port.sent == bytes) << size;
        ASSERT_FALSE(r.progress.empty()) << size;
        EXPECT_EQ(r.progress.front(), std::make_pair(std::uint64_t(0), std::uint64_t(size)));
        EXPECT_EQ(r.progress.back(), std::make_pair(std::uint64_t(size), std::uint64_t(size)));
        EXPECT_LE(r.progress.size(), 23u) << size;
        EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end())) << size;
        EXPECT_EQ(r.sleeps, 0) << size; // a port that keeps up is never waited for
        EXPECT_EQ(r.port.flushes, 0);
        EXPECT_EQ(r.flags.handed.load(), size);
    }
}

// Writing stops while 0x40000 bytes or fewer are free and goes on once
// 0x90000 are; the end waits until the last byte has left.
TEST(FileTransferCore, FlowControlFollowsThePortsPace) {
    TempDir dir;
    const std::string bytes = Pattern(3 * 1024 * 1024);
    const std::string path = dir.Write("big.bin", bytes);
    TransferRun r;
    r.port.drainOnWrite = false;
    r.port.drainPerSleep = 64 * 1024;
    EXPECT_EQ(r.Send(path), transfer::kDone);
    EXPECT_TRUE(r.port.sent == bytes);
    EXPECT_TRUE(r.port.ring.empty());
    EXPECT_LE(r.port.maxQueued, std::size_t(0xFFFFF - 0x40000 + 256));
    EXPECT_GT(r.port.maxQueued, std::size_t(0xFFFFF - 0x40000 - 256));
    // Progress counts what left the ring, not what was queued.
    for (const auto& [sent, total] : r.progress)
        EXPECT_LE(sent, total);
    EXPECT_GT(r.progress.size(), 15u);
}

// Each way a transfer can be stopped, with what must be true after it.
TEST(FileTransferCore, ClosedStuckCancelledAbortedAndShortWrites) {
    TempDir dir;
    const std::string path = dir.Write("f.bin", Pattern(2 * 1024 * 1024));
    struct Case {
        const char* what;
        std::function<void(TransferRun&)> setUp;
        int code;
        bool flushed;
        // The port could not count what its driver dropped: the count is what
        // left the ring, the most the module got.
        bool atMost = false;
    };
    const Case cases[] = {
        {"closed from the start", [](TransferRun& r) { r.port.closed = true; }, transfer::kPortClosed, false},
        {"closed while waiting",
         [](TransferRun& r) {
             r.port.drainOnWrite = false;
             r.onSleep = [&r] { r.port.closed = r.sleeps >= 5; };
         },
         transfer::kPortClosed, false},
        {"module stops reading",
         [](TransferRun& r) {
             r.port.drainOnWrite = false;
             r.options.stallMs = 500;
         },
         transfer::kStalled, true},
        {"cancel while waiting",
         [](TransferRun& r) {
             r.port.drainOnWrite = false;
             r.onSleep = [&r] {
                 if (r.sleeps == 3) r.flags.run = false;
             };
         },
         transfer::kCancelled, true},
        {"abort while waiting",
         [](TransferRun& r) {
             r.port.drainOnWrite = false;
             r.onSleep = [&r] { r.flags.abort = r.sleeps >= 2; };
         },
         transfer::kAborted, true},
        {"short write", [](TransferRun& r) { r.port.shortWriteAt = 5000; }, transfer::kShortWrite, true},
        // A pseudo-terminal takes 4095 bytes, then its module stops reading:
        // far less than the step between two progress reports.
        {"cancel after the port took a little",
         [](TransferRun& r) {
             r.port.drainOnWrite = false;
             r.onSleep = [&r] {
                 if (r.sleeps == 1) r.port.Drain(4095);
                 if (r.sleeps == 3) r.flags.run = false;
             };
         },
         transfer::kCancelled, true},
        // The cut drops what the driver still held: 13824 bytes left the
        // ring, the module took 4095 of them, the rest never went.
        {"abort with bytes in the driver",
         [](TransferRun& r) {
             r.port.drainOnWrite = false;
             r.onSleep = [&r] {
                 if (r.sleeps == 1) {
                     r.port.Drain(13824);
                     r.port.driverHeld = 13824 - 4095;
                 }
                 r.flags.abort = r.sleeps >= 3;
             };
         },
         transfer::kAborted, true},
        {"abort with bytes in a driver that cannot count them",
         [](TransferRun& r) {
             r.port.drainOnWrite = false;
             r.port.driverCounts = false;
             r.onSleep = [&r] {
                 if (r.sleeps == 1) {
                     r.port.Drain(13824);
                     r.port.driverHeld = 13824 - 4095;
                 }
                 r.flags.abort = r.sleeps >= 3;
             };
         },
         transfer::kAborted, true, true},
    };
    for (const Case& c : cases) {
        TransferRun r;
        r.options.stallMs = 1000000; // unless the case sets it
        c.setUp(r);
        EXPECT_EQ(r.Send(path), c.code) << c.what;
        EXPECT_EQ(r.port.flushes > 0, c.flushed) << c.what;
        if (c.flushed) {
            EXPECT_TRUE(r.port.ring.empty()) << c.what; // nothing more reaches the module
        }
        // What went to the module is counted, whatever the progress said.
        EXPECT_EQ(r.flags.atMost.load(), c.atMost) << c.what;
        if (c.atMost) {
            EXPECT_EQ(r.flags.handed.load(), 13824u) << c.what;
            EXPECT_EQ(r.port.sent.size(), 4095u) << c.what;
        } else {
            EXPECT_EQ(r.flags.handed.load(), r.port.sent.size()) << c.what;
        }
        EXPECT_LT(r.now, 1000000) << c.what; // ended, not timed out
    }
}

TEST(FileTransferCore, CancelBeforeTheNextChunkSendsNothingMore) {
    TempDir dir;
    const std::string path = dir.Write("f.bin", Pattern(10000));
    TransferRun r;
    r.flags.run = false; // Cancel pressed before the first chunk was counted
    EXPECT_EQ(r.Send(path), transfer::kCancelled);
    EXPECT_LE(r.port.sent.size(), 256u);
}

TEST(FileTransferCore, FileErrors) {
    TempDir dir;
    TransferRun missing;
    EXPECT_EQ(missing.Send(dir.path + "missing.bin"), transfer::kFileError);
    TransferRun folder;
    EXPECT_EQ(folder.Send(dir.path), transfer::kFileError);
    EXPECT_TRUE(folder.port.sent.empty());
    TransferRun sent;
    EXPECT_EQ(sent.Send(dir.Write("f.bin", "abc")), transfer::kDone);
    EXPECT_EQ(sent.port.sent, "abc");
    EXPECT_EQ(transfer::FileSize(dir.path + "f.bin"), 3);
    EXPECT_EQ(transfer::FileSize(dir.path), -1);
}

TEST(FileTransferCore, EndTexts) {
    EXPECT_EQ(transfer::EndText(transfer::kDone, "Transfer Data", "File name:app.bin", "/dev/ttyS1"), "");
    // The operation is named as what it was: a cancelled Transfer Data is
    // no "download", and the port is named.
    EXPECT_EQ(transfer::EndText(transfer::kCancelled, "Transfer Data", "File name:data.bin", "/dev/ttyS1"),
              "Transfer Data: File name:data.bin cancelled: the file was not sent whole to the module on "
              "/dev/ttyS1.\r\nSend it again when needed.");
    EXPECT_EQ(
        transfer::EndText(transfer::kFileError, "Transfer Data", "File name:app.bin", "/dev/ttyS1"),
        "Transfer Data: File name:app.bin not sent whole: the file could not be read.\r\nCheck the file, "
        "then send it again.");
    for (int code : {transfer::kCancelled, transfer::kFileError, transfer::kPortClosed, transfer::kStalled}) {
        const std::string text = transfer::EndText(code, "Transfer Data", "File name:a", "/dev/ttyS1");
        EXPECT_EQ(text.find("download"), std::string::npos) << text;
        EXPECT_EQ(text.find("error in"), std::string::npos) << text;
    }
    EXPECT_NE(transfer::EndText(transfer::kStalled, "Transfer Data", "File name:a", "/dev/ttyS1")
                  .find("the module on /dev/ttyS1 stopped taking data"),
              std::string::npos);
    EXPECT_NE(transfer::DataModeHint(1000, 512).find("1000"), std::string::npos);
}

// As in the program: the transfer runs on a thread of its own (the exchange
// worker) and Cancel clears the run flag from another (the GUI thread). A
// transfer that waits on a port that never drains ends with kCancelled.
TEST(FileTransferCore, CancelFromAnotherThreadEndsAWaitingTransfer) {
    TempDir dir;
    const std::string path = dir.Write("f.bin", Pattern(2 * 1024 * 1024));
    RingPort port;
    port.drainOnWrite = false;
    transfer::Flags flags;
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false;
    transfer::Hooks hooks;
    hooks.progress = [&](std::uint64_t, std::uint64_t) {
        std::lock_guard<std::mutex> g(m);
        waiting = true;
        cv.notify_all();
    };
    int code = -1;
    std::thread sender([&] { code = transfer::Send(port, path, transfer::Options(), hooks, flags); });
    {
        std::unique_lock<std::mutex> g(m);
        EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(30), [&] { return waiting; }));
    }
    flags.run = false;
    flags.run = false; // a second press changes nothing
    sender.join();
    EXPECT_EQ(code, transfer::kCancelled);
    EXPECT_TRUE(port.ring.empty()); // what was still queued is dropped
}

// The modem-line watch of the tty back-ends: a thread of the device waits in
// the driver for an input line to change and tells its listener, so nobody
// reads the lines on a timer; it ends at once when asked or when the device
// goes, and says so when the driver cannot tell.
#include "FakePort.h"
#include "SerialFixture.h"
#include "Tty.h"
#include "WatchedLines.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the listener was told, in order.
class Told {
public:
    std::function<void(bool)> Listener() {
        return [this](bool changed) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_told.push_back(changed);
            m_cond.notify_all();
        };
    }
    // Waits (generously) until `n` things were told; returns them.
    std::vector<bool> Await(size_t n) {
        std::unique_lock<std::mutex> g(m_mutex);
        m_cond.wait_for(g, 10s, [&] { return m_told.size() >= n; });
        return m_told;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<bool> m_told;
};

class LineWatch : public SerialOnFake {
protected:
    void SetUp() override {
        WatchedLines::changeFd = eventfd(0, EFD_NONBLOCK);
        ASSERT_GE(WatchedLines::changeFd, 0);
        WatchedLines::bits = tty::kCts;
        WatchedLines::answer = tty::kOk;
        tty::SetModemOps(&kWatchedOps);
        SerialOnFake::SetUp();
    }
    void TearDown() override {
        ch.reset();
        tty::SetModemOps(nullptr);
        close(WatchedLines::changeFd);
    }
    // Waits (generously) until the watch's thread waits in the driver.
    bool AwaitWaiting() {
        for (int i = 0; i < 1000 && WatchedLines::waiting == 0; ++i)
            std::this_thread::sleep_for(5ms);
        return WatchedLines::waiting > 0;
    }
};

} // namespace

TEST_F(LineWatch, TellsEachChangeAndEndsAtOnceWhenAsked) {
    Told told;
    ASSERT_TRUE(ch->WatchLines(told.Listener()));
    ASSERT_TRUE(AwaitWaiting());
    WatchedLines::Change(0); // CTS drops
    EXPECT_EQ(told.Await(1), std::vector<bool>{true});
    int cts = -1;
    EXPECT_FALSE(ch->GetCts(&cts));
    EXPECT_EQ(cts, 0); // read when told, and it shows the change
    ASSERT_TRUE(AwaitWaiting());
    WatchedLines::Change(tty::kCts | tty::kDsr);
    EXPECT_EQ(told.Await(2), (std::vector<bool>{true, true}));
    // The thread waits in the driver again; ending the watch interrupts it.
    ASSERT_TRUE(AwaitWaiting());
    EXPECT_FALSE(ch->WatchLines(nullptr));
    EXPECT_EQ(WatchedLines::waiting, 0);
    EXPECT_EQ(told.Await(2).size(), 2u);
    EXPECT_GE(Exchange("AT", "OK"), 0); // the port itself goes on
}

TEST_F(LineWatch, EndsWhenTheDriverCannotTellOrThePortFails) {
    struct Case {
        const char* what;
        int answer, err;
    } cases[] = {
        {"the driver cannot wait for a change", tty::kNotAvailable, ENOTTY},
        {"the port is gone", tty::kFailed, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedLines::answer = c.answer;
        WatchedLines::answerErrno = c.err;
        Told told;
        ASSERT_TRUE(ch->WatchLines(told.Listener()));
        EXPECT_EQ(told.Await(1), std::vector<bool>{false}); // said once, then the thread ends
        ch->WatchLines(nullptr);
        EXPECT_EQ(told.Await(1).size(), 1u);
        WatchedLines::answer = tty::kOk;
    }
}

TEST_F(LineWatch, DeletingTheChannelEndsTheWatch) {
    Told told;
    ASSERT_TRUE(ch->WatchLines(told.Listener()));
    ASSERT_TRUE(AwaitWaiting());
    ch.reset(); // waits for the watch's thread, which waits in the driver
    EXPECT_EQ(WatchedLines::waiting, 0);
}

// Where no line can change or be read, nothing is started: a pseudo-terminal
// (no modem lines at all) and the USB back-end, which reports no input lines.
TEST(LineWatchNone, NothingIsWatchedWithoutInputLines) {
    FakeModule fm;
    ASSERT_TRUE(fm.Start());
    std::unique_ptr<CChannel> pty = OpenFakePort(fm.PtyPath());
    ASSERT_TRUE(pty->IsOpen()) << pty->GetDeviceError();
    EXPECT_FALSE(pty->WatchLines([](bool) { ADD_FAILURE() << "told on a pty"; }));
    pty.reset();

    tty::SetModemOps(&kUnwatchedOps);
    std::unique_ptr<CChannel> usb = OpenFakePort(fm.PtyPath(), CHNLTYPE_USB);
    ASSERT_TRUE(usb->IsOpen()) << usb->GetDeviceError();
    EXPECT_FALSE(usb->WatchLines([](bool) { ADD_FAILURE() << "told for USB"; }));
    usb.reset();
    tty::SetModemOps(nullptr);
}

// The platform pieces the device kit stands on: event, tick, tty helpers.
#include "Event.h"
#include "Tick.h"
#include "Tty.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(AutoResetEvent, OneSetLetsOneWaitThrough) {
    plat::AutoResetEvent ev;
    using R = plat::AutoResetEvent::WaitResult;
    EXPECT_EQ(ev.Wait(0), R::TimedOut);
    ev.Set();
    EXPECT_TRUE(ev.IsSet());
    EXPECT_EQ(ev.Wait(0), R::Signalled);
    EXPECT_EQ(ev.Wait(1), R::TimedOut); // reset itself
    ev.Set();
    ev.Reset();
    EXPECT_EQ(ev.Wait(0), R::TimedOut);
    std::thread t([&] { ev.Set(); });
    EXPECT_EQ(ev.Wait(10000), R::Signalled);
    t.join();
}

TEST(Tick, UnsignedDifferenceSurvivesTheWrap) {
    uint32_t start = 0xFFFFFFF0u;
    uint32_t now = 0x10u; // 32 ms later, after the wrap
    EXPECT_EQ(static_cast<uint32_t>(now - start), 32u);
    uint64_t a = plat::TickCount64();
    uint64_t b = plat::TickCount64();
    EXPECT_LE(a, b);
}

TEST(Tty, FormatTextTable) {
    struct Case {
        const char* text;
        char parity;
        int data, stop;
    } cases[] = {
        {"N81", 'N', 8, 1}, {"E82", 'E', 8, 2}, {"S71", 'N', 7, 1}, {"O71", 'O', 7, 1},
        {"M81", 'M', 8, 1}, {"X53", 'N', 5, 1}, {"N8", 'N', 8, 1},  {"", 'N', 8, 1},
    };
    for (const Case& c : cases) {
        tty::Format f = tty::ParseFormat(c.text);
        EXPECT_EQ(f.parity, c.parity) << c.text;
        EXPECT_EQ(f.dataBits, c.data) << c.text;
        EXPECT_EQ(f.stopBits, c.stop) << c.text;
    }
    EXPECT_EQ(tty::ParseFormat(nullptr).dataBits, 8);
}

TEST(Tty, ErrorCountersMapOntoErrorBits) {
    tty::Counters a, b;
    EXPECT_EQ(tty::ErrorBits(a, b), 0u);
    b.bufOverrun = 1;
    EXPECT_EQ(tty::ErrorBits(a, b), 0x01u);
    b = a;
    b.overrun = 3;
    b.brk = 1;
    EXPECT_EQ(tty::ErrorBits(a, b), 0x12u);
    b = a;
    b.parity = 1;
    b.frame = 1;
    EXPECT_EQ(tty::ErrorBits(a, b), 0x0Cu);
}

TEST(Tty, NamesAndSpeeds) {
    EXPECT_EQ(tty::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(tty::DevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_NE(tty::StandardSpeedCode(115200), 0u);
    EXPECT_EQ(tty::StandardSpeedCode(14400), 0u);
    errno = 0;
    EXPECT_EQ(tty::SetSpeed(-1, 0), -1); // refused before the descriptor is touched
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(tty::Open("/nonexistent/port", true), -1);
}

// What a failed open tells the engineer, by errno.
TEST(Tty, OpenFailureReasons) {
    struct Case {
        int err;
        const char* want;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EBUSY, "Device or resource busy"},
        {EWOULDBLOCK, "Device or resource busy"}, // the advisory lock of another program
        {EACCES, "Permission denied"}, // without the path: no advice on a guess
        {EPERM, "Permission denied"},
        {ENOTTY, "Not a serial port"},
        {EIO, "Input/output error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tty::OpenFailureReason(c.err), c.want) << c.err;
    EXPECT_EQ(tty::ErrorText(ENXIO), "No such device or address");
}

// The group hint of a refused open comes only where joining the device's
// group (or logging in again after joining it) would open it.
TEST(Tty, AccessHintOnlyWhereTheGroupWouldHelp) {
    using A = tty::GroupAccess;
    struct Case {
        const char* name;
        A access;
        const char* want;
    } cases[] = {
        {"not in the group", {"dialout", false, true, false, false},
         "add yourself to the group dialout (sudo usermod -aG dialout $USER), then log in again"},
        {"joined, session older", {"dialout", false, true, false, true},
         "you are in the group dialout, but this session started before: log in again"},
        {"in the group already", {"dialout", false, true, true, true}, ""},
        {"group may not write", {"dialout", false, false, false, false}, ""},
        {"root's group", {"root", true, true, false, false}, ""},
        {"group unknown", {"", false, true, false, false}, ""},
        {"other group", {"uucp", false, true, false, false},
         "add yourself to the group uucp (sudo usermod -aG uucp $USER), then log in again"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tty::AccessHint(c.access), c.want) << c.name;
    // The path form reads the device: a node the running user may open gets
    // no advice, whatever its group (the tests run as the node's owner).
    EXPECT_EQ(tty::OpenFailureReason(EACCES, "/dev/null"), "Permission denied");
    EXPECT_EQ(tty::OpenFailureReason(ENOENT, "/nonexistent/ttyUSB9"), "No such file or directory");
}

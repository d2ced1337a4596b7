// The exchange lock's line: who takes it when it comes free, and a wait that
// a flag ends. Every order here is decided by the line, not by timing: each
// step waits until the waiters it needs stand in line.
#include "platform/ExchangeLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Until `done` holds (at most a minute).
bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Who took the lock, in the order they took it.
class Takers {
public:
    void Took(const std::string& who) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_order.push_back(who);
    }
    std::vector<std::string> Order() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_order;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_order;
};

} // namespace

// When the holder lets go, the lock goes to the urgent waiter first, then to
// the others in the order they came, whichever way each waits.
TEST(ExchangeLockLine, UrgentFirstThenInTheOrderTheyCame) {
    CCriticalSection lock;
    Takers takers;
    lock.Lock();
    std::vector<std::thread> threads;
    auto take = [&](const std::string& who, std::function<bool()> wait) {
        const int before = lock.Waiting();
        threads.emplace_back([&takers, &lock, who, wait] {
            if (!wait()) return;
            takers.Took(who);
            lock.Unlock();
        });
        ASSERT_TRUE(WaitFor([&] { return lock.Waiting() == before + 1; }));
    };
    take("plain, no limit", [&] { return lock.LockUnless({}); });
    take("plain, bounded", [&] { return lock.TryLockFor(600000); });
    take("Lock()", [&] {
        lock.Lock();
        return true;
    });
    take("urgent", [&] { return lock.LockUnless({}, true); });
    take("urgent, later", [&] { return lock.TryLockFor(600000, true); });
    lock.Unlock();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(takers.Order(), (std::vector<std::string>{"urgent", "urgent, later", "plain, no limit",
                                                        "plain, bounded", "Lock()"}));
    EXPECT_EQ(lock.Waiting(), 0);
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
}

// An urgent waiter keeps its place while it looks at its flag between two
// slices of its wait: the holder lets go right then, and a plain waiter
// that came later still does not get the lock before it.
TEST(ExchangeLockLine, AWaiterKeepsItsPlaceWhileItLooksAtItsFlag) {
    CCriticalSection lock;
    Takers takers;
    std::mutex m;
    std::condition_variable cv;
    bool looking = false, released = false;
    lock.Lock();
    std::thread urgent([&] {
        const bool taken = lock.LockUnless(
            [&] {
                // The first look: hold it here until the holder has let go.
                std::unique_lock<std::mutex> g(m);
                if (!looking) {
                    looking = true;
                    cv.notify_all();
                    cv.wait(g, [&] { return released; });
                }
                return false;
            },
            true, 1);
        ASSERT_TRUE(taken);
        takers.Took("urgent");
        lock.Unlock();
    });
    {
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_for(g, 60s, [&] { return looking; }));
    }
    std::thread plain([&] {
        lock.Lock();
        takers.Took("plain");
        lock.Unlock();
    });
    ASSERT_TRUE(WaitFor([&] { return lock.Waiting() == 2; }));
    lock.Unlock();
    // Free now, but the urgent waiter, away looking at its flag, is first in
    // line: neither the plain waiter nor one who comes now takes it.
    std::thread late([&] {
        EXPECT_FALSE(lock.TryLock());
        EXPECT_FALSE(lock.TryLockFor(0));
    });
    late.join();
    EXPECT_EQ(lock.Waiting(), 2);
    {
        std::lock_guard<std::mutex> g(m);
        released = true;
    }
    cv.notify_all();
    urgent.join();
    plain.join();
    EXPECT_EQ(takers.Order(), (std::vector<std::string>{"urgent", "plain"}));
}

// A flag ends the wait: the waiter leaves the line without the lock, and the
// one behind it, urgent or not, is first from then on.
TEST(ExchangeLockLine, AFlagEndsTheWaitAndGivesThePlaceUp) {
    CCriticalSection lock;
    Takers takers;
    std::atomic<bool> stop{false};
    lock.Lock();
    std::atomic<int> result{-1};
    std::thread urgent([&] { result = lock.LockUnless([&] { return stop.load(); }, true) ? 1 : 0; });
    ASSERT_TRUE(WaitFor([&] { return lock.Waiting() == 1; }));
    std::thread plain([&] {
        lock.Lock();
        takers.Took("plain");
        lock.Unlock();
    });
    ASSERT_TRUE(WaitFor([&] { return lock.Waiting() == 2; }));
    stop = true;
    urgent.join(); // ends while the lock is still held
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(lock.Waiting(), 1);
    lock.Unlock();
    plain.join();
    EXPECT_EQ(takers.Order(), std::vector<std::string>{"plain"});
    // A flag that is set before the wait begins ends it too (the lock held).
    lock.Lock();
    std::thread again([&] { EXPECT_FALSE(lock.LockUnless([] { return true; })); });
    again.join();
    EXPECT_EQ(lock.Waiting(), 0);
    lock.Unlock();
}

// The holder takes it again at once, whoever waits in line, and gives it
// back as often as it took it.
TEST(ExchangeLockLine, TheHolderTakesItAgainAheadOfTheLine) {
    CCriticalSection lock;
    lock.Lock();
    std::atomic<bool> got{false};
    std::thread urgent([&] {
        if (lock.LockUnless({}, true)) {
            got = true;
            lock.Unlock();
        }
    });
    ASSERT_TRUE(WaitFor([&] { return lock.Waiting() == 1; }));
    EXPECT_TRUE(lock.TryLock());
    EXPECT_TRUE(lock.LockUnless([] { return true; }));
    EXPECT_TRUE(lock.TryLockFor(0));
    lock.Lock();
    for (int i = 0; i < 4; ++i)
        lock.Unlock();
    EXPECT_FALSE(got.load());
    lock.Unlock();
    urgent.join();
    EXPECT_TRUE(got.load());
}

// The timer queue: order, one callback at a time, cancel and change from
// inside and outside a callback, the end of the queue. Only orders and
// counts are asserted; every wait has a condition and a generous limit.
#include "platform/TimerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using plat::TimerQueue;
using Result = TimerQueue::CancelResult;
constexpr auto kLimit = std::chrono::seconds(20);
constexpr std::uint32_t kFar = 3600 * 1000; // an hour: never due during a test

// What the callbacks did, in order; tests wait on it.
class Journal {
public:
    // Notifies under the lock: a waiter that returns may end the journal at once.
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_entries.push_back(what);
        m_changed.notify_all();
    }
    bool WaitForCount(size_t n) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_changed.wait_for(g, kLimit, [&] { return m_entries.size() >= n; });
    }
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A one-way switch one thread waits on and another throws.
class Gate {
public:
    // Notifies under the lock: the waiter may end the gate as soon as it returns.
    void Open() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_changed.wait_for(g, kLimit, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Runs after everything armed before it that is already due: once it has
// run, the queue has handled those. It leaves no timer behind.
void Drain(TimerQueue& q) {
    Gate done;
    const TimerQueue::Id id = q.Create([&] { done.Open(); }, 0);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(done.Wait());
    EXPECT_NE(q.Cancel(id), TimerQueue::CancelResult::NotFound);
}

TEST(TimerQueue, TimersDueTogetherRunInTheOrderArmedAndOneAtATime) {
    Journal journal;
    Gate entered, release;
    std::atomic<int> inside{0}, most{0};
    // Declared after what its callbacks use: it ends (joining its thread) first.
    TimerQueue q;
    auto track = [&](const std::string& name) {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        journal.Add(name);
        --inside;
    };
    // The first timer holds the queue's thread while the others are armed,
    // so all of them are due when it lets go.
    ASSERT_NE(q.Create(
                  [&] {
                      entered.Open();
                      release.Wait();
                      track("gate");
                  },
                  0),
              0u);
    ASSERT_TRUE(entered.Wait());
    const TimerQueue::Id later = q.Create([&] { track("D"); }, kFar);
    for (const char* name : {"A", "B", "C"})
        ASSERT_NE(q.Create([&, name] { track(name); }, 0), 0u);
    ASSERT_TRUE(q.Change(later, 0, 0)); // now due, after C
    release.Open();
    ASSERT_TRUE(journal.WaitForCount(5));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"gate", "A", "B", "C", "D"}));
    EXPECT_EQ(most.load(), 1);
    Drain(q);
    EXPECT_EQ(q.Count(), 5u); // a timer that has run rests until it is cancelled
    EXPECT_EQ(q.Cancel(later), Result::Done);
    EXPECT_EQ(q.Count(), 4u);
}

TEST(TimerQueue, ATimerNotYetDueWaitsAndCanBeCancelled) {
    Journal journal;
    // Declared after what its callbacks use: it ends (joining its thread) first.
    TimerQueue q;
    const TimerQueue::Id far = q.Create([&] { journal.Add("far"); }, kFar);
    ASSERT_NE(far, 0u);
    ASSERT_NE(q.Create([&] { journal.Add("near"); }, 0), 0u);
    ASSERT_TRUE(journal.WaitForCount(1));
    EXPECT_EQ(q.Cancel(far), Result::Done);
    EXPECT_EQ(q.Cancel(far), Result::NotFound);
    EXPECT_FALSE(q.Change(far, 0, 0));
    Drain(q);
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"near"});
    EXPECT_EQ(q.Count(), 1u); // "near", resting
}

TEST(TimerQueue, CancelInsideItsOwnCallbackEndsAPeriodicTimer) {
    Journal journal;
    std::atomic<TimerQueue::Id> self{0};
    std::atomic<int> calls{0};
    Result fromInside = Result::Done;
    bool onQueueThread = false;
    // Declared after what its callbacks use: it ends (joining its thread) first.
    TimerQueue q;
    const TimerQueue::Id id = q.Create(
        [&] {
            if (++calls < 3) return;
            onQueueThread = q.OnQueueThread();
            fromInside = q.Cancel(self);
            // Armed after the cancel: once it has run, the periodic timer
            // has had every chance to come again.
            q.Create([&] { journal.Add("after"); }, 0);
        },
        kFar);
    self = id;
    ASSERT_TRUE(q.Change(id, 0, 1)); // every millisecond from now
    ASSERT_TRUE(journal.WaitForCount(1));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(fromInside, Result::Pending);
    EXPECT_TRUE(onQueueThread);
    EXPECT_FALSE(q.OnQueueThread());
    EXPECT_EQ(q.Cancel(id), Result::NotFound);
    EXPECT_EQ(q.Count(), 1u); // "after", resting
}

TEST(TimerQueue, CancelFromAnotherThreadNeverWaitsForTheRunningCallback) {
    Journal journal;
    Gate entered, release;
    std::atomic<int> calls{0};
    std::atomic<bool> left{false};
    // Declared after what its callbacks use: it ends (joining its thread) first.
    TimerQueue q;
    const TimerQueue::Id id = q.Create(
        [&] {
            ++calls;
            entered.Open();
            release.Wait();
            left = true;
        },
        0, 1);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(entered.Wait());
    // The callback is blocked: a cancel that waited for it would never return.
    EXPECT_EQ(q.Cancel(id), Result::Pending);
    EXPECT_FALSE(left.load());
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_FALSE(q.Change(id, 0, 1));
    EXPECT_EQ(q.Cancel(id), Result::NotFound);
    release.Open();
    ASSERT_NE(q.Create([&] { journal.Add("after"); }, 0), 0u);
    ASSERT_TRUE(journal.WaitForCount(1));
    EXPECT_TRUE(left.load());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(q.Cancel(id), Result::NotFound);
}

TEST(TimerQueue, ChangeInsideTheCallbackArmsAOneShotTimerAgain) {
    Journal journal;
    std::atomic<TimerQueue::Id> self{0};
    // Declared after what its callbacks use: it ends (joining its thread) first.
    TimerQueue q;
    const TimerQueue::Id id = q.Create(
        [&] {
            journal.Add("tick");
            if (journal.Entries().size() == 1) q.Change(self, 0, 0);
        },
        kFar);
    self = id;
    ASSERT_TRUE(q.Change(id, 0, 0));
    ASSERT_TRUE(journal.WaitForCount(2));
    Drain(q);
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"tick", "tick"}));
    // Resting, it can be armed again from outside, and cancelled.
    ASSERT_TRUE(q.Change(id, 0, 0));
    ASSERT_TRUE(journal.WaitForCount(3));
    EXPECT_NE(q.Cancel(id), Result::NotFound); // Pending while the callback still returns
    EXPECT_EQ(q.Cancel(id), Result::NotFound);
}

TEST(TimerQueue, CallbacksOfSeveralThreadsArmingAndCancellingStayConsistent) {
    std::atomic<int> oneShots{0};
    // Declared after what its callbacks use: it ends (joining its thread) first.
    TimerQueue q;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const bool periodic = i % 2 == 1;
                const TimerQueue::Id id = q.Create(
                    [&, periodic] {
                        if (!periodic) ++oneShots;
                    },
                    i % 3, periodic ? 1 : 0);
                if (i % 4 == 0) q.Change(id, 0, 0);
                if (periodic) q.Cancel(id);
            }
        });
    for (auto& t : threads)
        t.join();
    // Every timer that was not cancelled runs and then rests (one changed
    // after it had run runs once more); the cancelled periodic ones are gone.
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (oneShots.load() < 400 && std::chrono::steady_clock::now() < end)
        Drain(q);
    EXPECT_GE(oneShots.load(), 400);
    EXPECT_LE(oneShots.load(), 600);
    EXPECT_EQ(q.Count(), 400u);
}

TEST(TimerQueue, EndLetsARunningCallbackFinishAndDropsTheRest) {
    auto q = std::make_unique<TimerQueue>();
    Gate entered, release;
    std::atomic<bool> left{false}, farRan{false};
    ASSERT_NE(q->Create(
                  [&] {
                      entered.Open();
                      release.Wait();
                      left = true;
                  },
                  0),
              0u);
    ASSERT_NE(q->Create([&] { farRan = true; }, kFar), 0u);
    ASSERT_TRUE(entered.Wait());
    std::thread ending([&] { q.reset(); });
    release.Open();
    ending.join();
    EXPECT_TRUE(left.load());
    EXPECT_FALSE(farRan.load());
}

TEST(TimerQueue, CreateFailsWhenNoTimerCanBeMade) {
    TimerQueue none(0);
    EXPECT_EQ(none.Create([] {}, 0), 0u);
    TimerQueue one(1);
    const TimerQueue::Id first = one.Create([] {}, kFar);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(one.Create([] {}, kFar), 0u);
    EXPECT_EQ(one.Cancel(first), Result::Done);
    EXPECT_NE(one.Create([] {}, kFar), 0u);
}

} // namespace

// The port's one reader and its writers, on a real channel on the fake
// module's pty, with a reading thread the test drives: a writer's time-out
// that falls between a Read and its Publish waits for the Publish (so what
// the writer prints comes after the bytes that read took, and a request
// whose end that read holds ends on it); and one request runs at a time.
#include "Pellam/Channel.h"
#include "exchange/core/AtExchange.h"
#include "exchange/core/PortReader.h"
#include "platform/ExchangeLock.h"
#include "tests/support/ReadingOnFakeModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = reading::Clock;

// The reading thread is the tests' ReaderPump; a held pass puts a writer's
// time-out between its Read and its Publish.
using PortReaderOnPty = ReadingOnFakeModule;

struct HeldTimeOutCase {
    const char* name;
    std::function<void(FakeModule&)> prepare;
    const char* command;
    const char* heldAt; // the pass is held once its bytes hold this
    AtOutcome outcome;
    const char* finalLine;
};

// The writer's time runs out while the reader has taken bytes and not yet
// shown them: the writer is told nothing until they are shown. Its own line
// (here "after\r\n", where the terminal prints a branch's comment or "timed
// out") then comes after them, so what is shown and logged is the wire order
// and then the writer's line. A request whose final result that read holds
// ends on it (Ok); one whose read holds only its echo times out after it.
//
// No timing decides the case: the pass stays open from before the command
// is written until its bytes came (so the time-out cannot come before the
// read), and it is published only after the writer looked at its time twice
// past its deadline (the deadline is before the read plus the command's
// time: the command was written before its bytes were read). The writer
// looks at its cancel before each look at the clock, so the second look
// shows that the first found the time run out and went on waiting. A writer
// that took the time-out there instead ends while the pass is held: the
// held pass waits for that too, and its line then comes first.
TEST_F(PortReaderOnPty, ATimeOutBetweenReadAndPublishWaitsForThePublish) {
    const long long timeoutMs = 300;
    const HeldTimeOutCase cases[] = {
        {"the read holds the final result",
         [](FakeModule& m) { m.SetReply("AT+CSQ", "\r\n+CSQ: 18,99\r\n\r\nOK\r\n"); }, "AT+CSQ", "OK\r\n",
         AtOutcome::Ok, "OK"},
        {"the read holds only the echo", [](FakeModule& m) { m.SetNeverAnswered("AT+CMUTE"); }, "AT+CMUTE",
         "AT+CMUTE\r", AtOutcome::TimedOut, ""},
    };
    const std::string after = "after\r\n";
    for (const HeldTimeOutCase& k : cases) {
        SCOPED_TRACE(k.name);
        k.prepare(fm);
        const std::size_t shownBefore = pump->Shown().size();
        const std::size_t wireBefore = pump->Wire().size();

        std::mutex m;
        std::condition_variable cv;
        bool armed = false;
        Clock::time_point pastDeadline{};
        int lateLooks = 0;
        bool writerDone = false;
        AtReply reply;

        const bool held = pump->Hold(k.heldAt, [&] {
            std::unique_lock<std::mutex> g(m);
            armed = true;
            pastDeadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            // At most a minute: far above what a loaded machine needs.
            cv.wait_for(g, 60s, [&] { return writerDone || lateLooks >= 2; });
        });
        ASSERT_TRUE(held);

        std::thread writer([&] {
            AtExchange ex(*channel);
            ex.SetCancel([&] {
                {
                    std::lock_guard<std::mutex> g(m);
                    if (armed && Clock::now() >= pastDeadline) ++lateLooks;
                }
                cv.notify_all();
                return false;
            });
            AtReply r = ex.Exchange(Request(k.command, timeoutMs));
            pump->Print(after);
            {
                std::lock_guard<std::mutex> g(m);
                reply = std::move(r);
                writerDone = true;
            }
            cv.notify_all();
        });
        writer.join();

        {
            std::lock_guard<std::mutex> g(m);
            EXPECT_GE(lateLooks, 2) << "the time-out did not fall between Read and Publish";
        }
        EXPECT_EQ(reply.outcome, k.outcome);
        EXPECT_EQ(reply.finalLine, k.finalLine);
        const std::string wire = pump->Wire().substr(wireBefore);
        EXPECT_NE(wire.find(k.heldAt), std::string::npos) << wire;
        EXPECT_EQ(pump->Shown().substr(shownBefore), wire + after);
    }
}

// One request runs at a time: every writer holds the exchange lock from its
// Begin to its End. A second Begin while one runs ends the program in a
// build with assertions, with a message.
TEST_F(PortReaderOnPty, ASecondBeginWhileARequestRunsEndsTheProgram) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is an assertion, compiled out with NDEBUG";
#else
    reading::Rule rule;
    rule.command = "AT+CSQ\r";
    PortReader& reader = pump->Reader();
    const PortReader::Id first = reader.Begin(rule);
    ASSERT_NE(first, 0u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(reader.Begin(rule), "a request begins while another runs");
    // In this process the first request still runs, and ends as usual.
    reader.End(first, false);
    const PortReader::Id next = reader.Begin(rule);
    EXPECT_NE(next, first);
    reader.End(next, false);
#endif
}

// What the check rests on: writers on one port that share the exchange
// lock (as every operation of the program takes `g_csATExchange`) never
// begin a request while another runs, however their threads meet. Each gets
// its own answer; in a build with assertions an overlap would end the
// program at the second Begin.
TEST_F(PortReaderOnPty, WritersThatShareTheLockRunOneRequestAtATime) {
    CCriticalSection lock;
    constexpr int kRounds = 20;
    struct Writer {
        const char* command;
        const char* answer;
        int answered = 0;
    };
    Writer writers[] = {{"AT+CSQ", "+CSQ: 18,99"}, {"AT+CGMI", "Kestrix"}};
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 18,99\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMI", "\r\nKestrix\r\n\r\nOK\r\n");
    std::vector<std::thread> threads;
    for (Writer& w : writers) {
        threads.emplace_back([&] {
            AtExchange ex(*channel);
            ex.SetLock(&lock);
            for (int i = 0; i < kRounds; ++i) {
                const AtReply r = ex.Exchange(Request(w.command, 10000));
                if (r.outcome == AtOutcome::Ok && r.Reply() == "\r\n" + std::string(w.answer) + "\r\n\r\n")
                    ++w.answered;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const Writer& w : writers)
        EXPECT_EQ(w.answered, kRounds) << w.command;
    EXPECT_EQ(fm.CommandCount(), static_cast<std::size_t>(2 * kRounds));
}

} // namespace

// The one exchange helper over a real channel on the fake module's pty, its
// replies sorted by the channel's one reader: every outcome in one table,
// the hold on the lock, and the runner that keeps the GUI thread free.
#include "Pellam/Channel.h"
#include "exchange/core/AtExchange.h"
#include "exchange/core/ExchangeFlow.h"
#include "exchange/core/ExchangeRunner.h"
#include "platform/ExchangeLock.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ReadingOnFakeModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ExchangeOnPty : public ReadingOnFakeModule {
protected:
    AtExchange Exchanger() { return AtExchange(*channel); }
    PortReader& Reader() { return pump->Reader(); }
    // What the reader showed since the last Forget.
    std::string Shown() { return pump->Shown().substr(m_forgotten); }
    void Forget() { m_forgotten = pump->Shown().size(); }

    std::size_t m_forgotten = 0;
};

struct OutcomeCase {
    const char* name;
    std::function<void(FakeModule&)> prepare;
    std::function<void(AtRequest&)> ask;
    AtOutcome outcome;
    int errorCode;
    const char* finalLine;
    std::vector<std::string> replyHolds; // Reply() holds each
    std::vector<std::string> replyLacks; // and none of these
    const char* endsAt = nullptr;        // the text where the reply ends
};

TEST_F(ExchangeOnPty, OutcomesTable) {
    const std::string longBody(3000, 'x');
    const OutcomeCase cases[] = {
        {"OK with a body",
         nullptr,
         [](AtRequest& r) { r = Request("AT+CSQ"); },
         AtOutcome::Ok,
         -1,
         "OK",
         {"+CSQ: 18,99\r\n"},
         {"AT+CSQ", "OK"}},
        {"ERROR",
         nullptr,
         [](AtRequest& r) { r = Request("AT+NOPE"); },
         AtOutcome::Error,
         -1,
         "ERROR",
         {},
         {}},
        {"CME error with its number",
         [](FakeModule& m) { m.SetReply("AT+CPIN?", "\r\n+CME ERROR: 10\r\n"); },
         [](AtRequest& r) { r = Request("AT+CPIN?"); },
         AtOutcome::Error,
         10,
         "+CME ERROR: 10",
         {},
         {}},
        {"CMS error with its number",
         [](FakeModule& m) { m.SetReply("AT+CMGS=5", "\r\n+CMS ERROR: 305\r\n"); },
         [](AtRequest& r) { r = Request("AT+CMGS=5"); },
         AtOutcome::Error,
         305,
         "+CMS ERROR: 305",
         {},
         {}},
        {"CME error in words",
         [](FakeModule& m) { m.SetReply("AT+CPIN?", "\r\n+CME ERROR: SIM busy\r\n"); },
         [](AtRequest& r) { r = Request("AT+CPIN?"); },
         AtOutcome::Error,
         -1,
         "+CME ERROR: SIM busy",
         {},
         {}},
        {"numeric OK",
         [](FakeModule& m) { m.SetNumeric(true); },
         [](AtRequest& r) {
             r = Request("AT+CSQ");
             r.codes = atreply::ResultCodes::Numeric;
         },
         AtOutcome::Ok,
         -1,
         "0",
         {"+CSQ: 18,99"},
         {}},
        {"numeric error",
         [](FakeModule& m) { m.SetNumeric(true); },
         [](AtRequest& r) {
             r = Request("AT+NOPE");
             r.codes = atreply::ResultCodes::Numeric;
         },
         AtOutcome::Error,
         -1,
         "4",
         {},
         {}},
        {"contacts named OK and ERROR",
         nullptr,
         [](AtRequest& r) { r = Request("AT+CPBR=1,2"); },
         AtOutcome::Ok,
         -1,
         "OK",
         {"\"OK\"", "\"ERROR\"", "+CPBR: 2"},
         {}},
        {"an echo holding OK",
         [](FakeModule& m) {
             m.SetReplyParts("AT+CPBF=\"OK\"", {"\r\n+CPBF: 1,\"5551234\",129,\"OK\"\r\n", "\r\nOK\r\n"},
                             100);
         },
         [](AtRequest& r) { r = Request("AT+CPBF=\"OK\""); },
         AtOutcome::Ok,
         -1,
         "OK",
         {"+CPBF: 1"},
         {}},
        {"a URC right after the OK",
         nullptr,
         [](AtRequest& r) { r = Request("AT+CREG=1"); },
         AtOutcome::Ok,
         -1,
         "OK",
         {},
         {"+CREG"}},
        {"expected text, after the OK",
         nullptr,
         [](AtRequest& r) {
             r = Request("AT+CREG=1");
             r.expect = "+CREG: 1";
         },
         AtOutcome::Expected,
         -1,
         "+CREG: 1",
         {"OK"},
         {}},
        {"expected text also in the echo",
         [](FakeModule& m) {
             m.SetReplyParts("AT+CPIN?", {"\r\n", "+CPIN: READY\r\n\r\nOK\r\n"}, 100);
         },
         [](AtRequest& r) {
             r = Request("AT+CPIN?");
             r.expect = "+CPIN";
         },
         AtOutcome::Expected,
         -1,
         "+CPIN",
         {},
         {"AT+CPIN?"},
         "+CPIN"},
        {"expected text and an ERROR",
         [](FakeModule& m) { m.SetReply("AT+COPS=0", "\r\nERROR\r\n"); },
         [](AtRequest& r) {
             r = Request("AT+COPS=0");
             r.expect = "+CREG: 1";
         },
         AtOutcome::Error,
         -1,
         "ERROR",
         {},
         {}},
        {"a reply of several buffers",
         [&longBody](FakeModule& m) { m.SetReply("AT+LONG", "\r\n" + longBody + "\r\n\r\nOK\r\n"); },
         [](AtRequest& r) { r = Request("AT+LONG"); },
         AtOutcome::Ok,
         -1,
         "OK",
         {longBody},
         {}},
        {"NUL bytes before the reply",
         [](FakeModule& m) { m.SetLeadingNuls(3); },
         [](AtRequest& r) { r = Request("AT+CSQ"); },
         AtOutcome::Ok,
         -1,
         "OK",
         {"+CSQ: 18,99"},
         {}},
        {"a module without echo",
         [](FakeModule& m) { m.SetEcho(false); },
         [](AtRequest& r) {
             r = Request("AT+CSQ");
             r.echo = false;
         },
         AtOutcome::Ok,
         -1,
         "OK",
         {"+CSQ: 18,99"},
         {}},
        {"echo expected, none comes",
         [](FakeModule& m) { m.SetEcho(false); },
         [](AtRequest& r) { r = Request("AT+CSQ"); },
         AtOutcome::Ok,
         -1,
         "OK",
         {"+CSQ: 18,99"},
         {}},
        {"a reply that never ends",
         [](FakeModule& m) { m.SetReply("AT+CSQ", "\r\n+CSQ: 18,99\r\n"); },
         [](AtRequest& r) { r = Request("AT+CSQ", 300); },
         AtOutcome::TimedOut,
         -1,
         "",
         {"+CSQ: 18,99"},
         {}},
        {"a negative time-out is no wait",
         [](FakeModule& m) { m.SetSilent(true); },
         [](AtRequest& r) { r = Request("AT+CSQ", -5); },
         AtOutcome::TimedOut,
         -1,
         "",
         {},
         {}},
        {"a reply longer than its limit",
         nullptr,
         [](AtRequest& r) {
             r = Request("AT+CPBR=1,2");
             r.limit = 20;
         },
         AtOutcome::TimedOut,
         -1,
         "",
         {},
         {}},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fm.UseProfile("cellular");
        fm.SetEcho(true);
        fm.SetNumeric(false);
        fm.SetSilent(false);
        fm.SetLeadingNuls(0);
        if (c.prepare) c.prepare(fm);
        AtRequest rq;
        c.ask(rq);
        AtExchange ex = Exchanger();
        const AtReply r = ex.Exchange(rq);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.errorCode, c.errorCode);
        EXPECT_EQ(r.finalLine, c.finalLine);
        EXPECT_EQ(r.text.find('\0'), std::string::npos);
        const std::string reply(r.Reply());
        for (const std::string& s : c.replyHolds)
            EXPECT_NE(reply.find(s), std::string::npos) << s << " in\n" << reply;
        for (const std::string& s : c.replyLacks)
            EXPECT_EQ(reply.find(s), std::string::npos) << s << " in\n" << reply;
        if (c.endsAt != nullptr) {
            EXPECT_EQ(r.text.compare(r.replyEnd, strlen(c.endsAt), c.endsAt), 0) << r.text;
        }
        // Shown as read, a partial reply too.
        if (!r.raw.empty()) {
            EXPECT_NE(Shown().find(r.raw), std::string::npos) << Shown();
        }
        std::this_thread::sleep_for(20ms); // what the module still sends (a URC) arrives
        Forget();
        fm.ClearLog();
    }
}

// What the module sends on its own is shown as it comes, before the
// command that follows it, and is no part of that command's reply.
TEST_F(ExchangeOnPty, WhatCameBeforeTheCommandIsShownFirstAndIsNoPartOfIt) {
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(pump->WaitShown("RING\r\n"));
    AtExchange ex = Exchanger();
    const AtReply r = ex.Exchange(Request("AT"));
    EXPECT_EQ(r.outcome, AtOutcome::Ok);
    EXPECT_EQ(Shown().find("\r\nRING\r\n"), 0u) << Shown();
    EXPECT_EQ(r.text.find("RING"), std::string::npos);
}

// A final line that comes ahead of the command's echo, in a read of its own
// (the late end of an earlier answer), is no answer to the command of a
// module known to echo: nothing before the echo's end is judged. It is
// shown as what was unread when the command went, and the reply is the
// command's own. (While the echo is not known, no echo is waited for.)
TEST_F(ExchangeOnPty, AFinalLineAheadOfTheEchoIsNoAnswer) {
    AtExchange ex = Exchanger();
    ASSERT_EQ(ex.Exchange(Request("AT")).outcome, AtOutcome::Ok);
    ASSERT_EQ(Reader().EchoState(), reading::Echo::On);
    Forget();
    fm.SetEcho(false); // the parts below carry the echo where it came
    fm.SetReplyParts("AT+CSQ", {"\r\nOK\r\n", "AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n"}, 300);
    const AtReply r = ex.Exchange(Request("AT+CSQ"));
    EXPECT_EQ(r.outcome, AtOutcome::Ok);
    EXPECT_EQ(r.finalLine, "OK");
    EXPECT_EQ(r.Reply(), "\r\n+CSQ: 17,99\r\n\r\n");
    EXPECT_EQ(r.other, "\r\nOK\r\n");
    EXPECT_EQ(r.raw.rfind("AT+CSQ\r", 0), 0u) << r.raw;
    EXPECT_EQ(Shown(), "\r\nOK\r\nAT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
}

// Echo switched off ("ATE0" answered "OK") is learned from the reply as it
// is read: the commands after it are judged from their first byte at once
// (a time-out of ten minutes would show as a hang); "ATE1" switches it back,
// and a late final line ahead of the echo is again no answer.
TEST_F(ExchangeOnPty, EchoSwitchedOffIsLearnedAndSwitchedOnAgain) {
    AtExchange ex = Exchanger();
    ASSERT_EQ(ex.Exchange(Request("ATE1")).outcome, AtOutcome::Ok);
    EXPECT_EQ(Reader().EchoState(), reading::Echo::On);
    ASSERT_EQ(ex.Exchange(Request("ATE0")).outcome, AtOutcome::Ok);
    EXPECT_EQ(Reader().EchoState(), reading::Echo::Off);
    for (const char* command : {"AT+CSQ", "AT"}) {
        const AtReply r = ex.Exchange(Request(command, 600000));
        EXPECT_EQ(r.outcome, AtOutcome::Ok) << command;
        EXPECT_EQ(r.finalLine, "OK") << command;
    }
    ASSERT_EQ(ex.Exchange(Request("ATE1", 600000)).outcome, AtOutcome::Ok);
    ASSERT_EQ(ex.Exchange(Request("AT", 600000)).outcome, AtOutcome::Ok); // echoed again
    EXPECT_EQ(Reader().EchoState(), reading::Echo::On);
    fm.SetEcho(false); // the parts carry the echo where it came
    fm.SetReplyParts("AT+CSQ", {"\r\nOK\r\n", "AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n"}, 300);
    const AtReply late = ex.Exchange(Request("AT+CSQ"));
    EXPECT_EQ(late.outcome, AtOutcome::Ok);
    EXPECT_EQ(late.Reply(), "\r\n+CSQ: 17,99\r\n\r\n");
    EXPECT_EQ(late.other, "\r\nOK\r\n");
}

// The words of a call end the reply of a command that can draw them, at
// once and in either reply mode; a WAIT or IF takes the error branch for the
// failures (the outcome Error) and the success branch for CONNECT.
TEST_F(ExchangeOnPty, CallWordsEndTheReplyOfADial) {
    struct Case {
        const char* reply; // verbose; the module gives the digit in numeric mode
        AtOutcome outcome;
        atreply::FinalKind kind;
        const char* verbose;
        const char* numeric;
    };
    const Case cases[] = {
        {"\r\nBUSY\r\n", AtOutcome::Error, atreply::FinalKind::Busy, "BUSY", "7"},
        {"\r\nNO ANSWER\r\n", AtOutcome::Error, atreply::FinalKind::NoAnswer, "NO ANSWER", "8"},
        {"\r\nNO CARRIER\r\n", AtOutcome::Error, atreply::FinalKind::NoCarrier, "NO CARRIER", "3"},
        {"\r\nNO DIALTONE\r\n", AtOutcome::Error, atreply::FinalKind::NoDialTone, "NO DIALTONE", "6"},
        {"\r\nCONNECT\r\n", AtOutcome::Ok, atreply::FinalKind::Connect, "CONNECT", "1"},
        {"\r\nOK\r\n", AtOutcome::Ok, atreply::FinalKind::Ok, "OK", "0"},
    };
    AtExchange ex = Exchanger();
    for (const bool numeric : {false, true}) {
        fm.SetNumeric(numeric);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.verbose) + (numeric ? " (numeric)" : ""));
            fm.SetReply("ATD123;", c.reply);
            fm.SetReply("ATA", c.reply);
            for (const char* command : {"ATD123;", "ATA"}) {
                AtRequest rq = Request(command, 60000);
                rq.codes = numeric ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
                const AtReply r = ex.Exchange(rq);
                EXPECT_EQ(r.outcome, c.outcome) << command;
                EXPECT_EQ(r.finalKind, c.kind) << command;
                EXPECT_EQ(r.finalLine, numeric ? c.numeric : c.verbose) << command;
            }
        }
    }
}

TEST(FinalResults, WhichCommandsDrawACallsWordsAndWhichWordsEndACall) {
    const std::pair<const char*, bool> commands[] = {
        {"ATD123;\r", true},
        {"atd+49301234;", true},
        {"ATDL;", true},
        {"ATA\r", true},
        {"ATO\r", true},
        {"ATE1D123;\r", true},
        {"ATS0=1D5;", true},
        {"AT&FD1;", true},
        {"AT\r", false},
        {"ATH\r", false},
        {"ATE0\r", false},
        {"AT+CSQ\r", false},
        {"AT#DIALMODE=0\r", false},
        {"AT+CMGS=5\r", false},
        {"ATV0\r", false},
        {"", false},
    };
    for (const auto& [command, draws] : commands)
        EXPECT_EQ(atreply::DrawsCallProgress(command), draws) << command;
    const std::pair<const char*, bool> switches[] = {
        {"ATV0\r", true},       {"atv1", true},     {"ATV", true},       {"ATZ\r", true},
        {"AT&F\r", true},       {"ATE1V0\r", true}, {"ATS0=0V1", true},  {"AT&F0E1\r", true},
        {"AT+CVHU=0\r", false}, {"ATE0\r", false},  {"ATD5V;\r", false}, {"AT&V\r", false},
        {"AT#VAUX\r", false},   {"AT\r", false},
    };
    for (const auto& [command, switches] : switches)
        EXPECT_EQ(atreply::MaySwitchResultForm(command), switches) << command;
    using atreply::ResultCodes;
    // Without a dial the words of a call are no final result at all.
    EXPECT_FALSE(atreply::IsFinalResultLine("BUSY", ResultCodes::Verbose));
    EXPECT_FALSE(atreply::IsFinalResultLine("7", ResultCodes::Numeric));
    EXPECT_TRUE(atreply::IsFinalResultLine("CONNECT 9600", ResultCodes::Verbose, true));
    EXPECT_FALSE(atreply::IsFinalResultLine("CONNECTED", ResultCodes::Verbose, true));
}

// The result codes switched by hand (ATV0, ATV1) are learned from the
// module's answers and kept on the channel for every later exchange, so a
// request made with the connect's verbose codes ends at the module's "0" at
// once (a time-out of ten minutes would show as a hang). Switched where no
// exchange saw it, the first reply is taken at its time-out in the other
// form, and the ones after it at once.
TEST_F(ExchangeOnPty, ResultCodesSwitchedByHandAreLearned) {
    auto ask = [&](const char* command, long long timeoutMs) {
        AtRequest rq = Request(command, timeoutMs);
        rq.codes = atreply::ResultCodes::Verbose; // what the connect found
        return Exchanger().Exchange(rq);
    };
    const AtReply v0 = ask("ATV0", 600000);
    EXPECT_EQ(v0.outcome, AtOutcome::Ok);
    EXPECT_EQ(v0.finalLine, "0");
    EXPECT_EQ(Reader().Form(), atreply::ResultCodes::Numeric);
    for (const char* command : {"AT+CSQ", "AT"}) {
        const AtReply r = ask(command, 600000);
        EXPECT_EQ(r.outcome, AtOutcome::Ok) << command;
        EXPECT_EQ(r.finalLine, "0") << command;
    }
    EXPECT_EQ(ask("AT+NOPE", 600000).outcome, AtOutcome::Error);
    const AtReply v1 = ask("ATV1", 600000);
    EXPECT_EQ(v1.finalLine, "OK");
    EXPECT_EQ(Reader().Form(), atreply::ResultCodes::Verbose);
    EXPECT_EQ(ask("AT+CSQ", 600000).finalLine, "OK");

    fm.SetNumeric(true); // no exchange sees the switch
    const AtReply first = ask("AT+CSQ", 1500);
    EXPECT_EQ(first.outcome, AtOutcome::Ok);
    EXPECT_EQ(first.finalLine, "0");
    EXPECT_EQ(Reader().Form(), atreply::ResultCodes::Numeric);
    EXPECT_EQ(ask("AT+CSQ", 600000).finalLine, "0");

    // A profile restored ("ATZ"): the form is not known any more, either
    // ends the next reply, which tells which one it is.
    EXPECT_EQ(ask("ATZ", 600000).outcome, AtOutcome::Ok);
    EXPECT_EQ(Reader().Form(), atreply::ResultCodes::Either);
    fm.SetNumeric(false);
    EXPECT_EQ(ask("AT+CSQ", 600000).finalLine, "OK");
    EXPECT_EQ(Reader().Form(), atreply::ResultCodes::Verbose);
}

// A cancelled exchange leaves its command unanswered. With the echo off the
// module's late answer comes ahead of the next command's: the port's reader
// keeps the debt, whichever exchange comes next (the runner makes one per
// exchange), and the late OK never ends the next wait. Read before the next
// command goes, it is owed no longer and the next exchange takes its own
// answer at once.
TEST_F(ExchangeOnPty, ALateAnswerWithEchoOffNeverEndsALaterExchange) {
    fm.SetEcho(false);
    fm.SetReply("AT+COPS=?", "\r\n+COPS: (2,\"TEST NET\",\"TN\",\"00101\",7)\r\n\r\nOK\r\n");
    fm.SetSlowReply("AT+COPS=?", 1500);
    auto request = [](const char* command) {
        AtRequest rq = Request(command, 20000);
        rq.echo = false;
        return rq;
    };
    auto cancelledScan = [&] {
        fm.ClearLog();
        AtExchange scan = Exchanger();
        std::atomic<bool> stop{false};
        scan.SetCancel([&] { return stop.load(); });
        std::thread canceller([&] {
            for (int i = 0; i < 2000 && fm.Commands().empty(); ++i)
                std::this_thread::sleep_for(5ms);
            stop = true;
        });
        EXPECT_EQ(scan.Exchange(request("AT+COPS=?")).outcome, AtOutcome::Cancelled);
        canceller.join();
        EXPECT_NE(Reader().OwedUntil(), std::chrono::steady_clock::time_point());
    };
    cancelledScan();
    const AtReply r = Exchanger().Exchange(request("AT+CSQ"));
    EXPECT_EQ(r.outcome, AtOutcome::Ok);
    EXPECT_EQ(r.Reply(), "\r\n+CSQ: 18,99\r\n\r\n");
    EXPECT_NE(r.other.find("+COPS: (2,"), std::string::npos) << r.other;
    EXPECT_EQ(Reader().OwedUntil(), std::chrono::steady_clock::time_point());

    Forget();
    cancelledScan();
    // The reader reads the late answer before the next command goes.
    ASSERT_TRUE(pump->WaitShown("\r\nOK\r\n", 10000, m_forgotten));
    EXPECT_EQ(Reader().OwedUntil(), std::chrono::steady_clock::time_point());
    const AtReply next = Exchanger().Exchange(request("AT+CSQ"));
    EXPECT_EQ(next.outcome, AtOutcome::Ok);
    EXPECT_EQ(next.Reply(), "\r\n+CSQ: 18,99\r\n\r\n");
    EXPECT_EQ(next.other, "");
}

TEST_F(ExchangeOnPty, NothingIsWrittenWhenCancelledEmptyOrLost) {
    {
        AtExchange ex = Exchanger();
        ex.SetCancel([] { return true; });
        EXPECT_EQ(ex.Exchange(Request("AT")).outcome, AtOutcome::Cancelled);
    }
    {
        AtExchange ex = Exchanger();
        AtRequest rq;
        EXPECT_EQ(ex.Exchange(rq).outcome, AtOutcome::NotSent);
    }
    EXPECT_FALSE(fm.WaitForReceived(1, 100));
    fm.CloseMaster();
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!channel->IsLost() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    AtExchange ex = Exchanger();
    EXPECT_EQ(ex.Exchange(Request("AT")).outcome, AtOutcome::Lost);
}

// From the write to the reply's end, the exchange holds the lock; it is
// let go afterwards.
TEST_F(ExchangeOnPty, HoldsTheLockForItsWholeSpan) {
    CCriticalSection lock;
    auto othersLocked = [&lock] {
        bool taken = false;
        std::thread other([&] {
            taken = lock.TryLock();
            if (taken) lock.Unlock();
        });
        other.join();
        return !taken;
    };
    bool heldBefore = false, heldAfter = false;
    AtRequest rq = Request("AT+CSQ");
    rq.beforeWrite = [&] { heldBefore = othersLocked(); };
    rq.whileHeld = [&](const AtReply&) { heldAfter = othersLocked(); };
    AtExchange ex = Exchanger();
    ex.SetLock(&lock);
    EXPECT_EQ(ex.Exchange(rq).outcome, AtOutcome::Ok);
    EXPECT_TRUE(heldBefore);
    EXPECT_TRUE(heldAfter);
    EXPECT_FALSE(othersLocked());
}

TEST(ExchangeTimeout, NegativeCountsAsZeroAndHugeSaturates) {
    EXPECT_EQ(AtExchange::ClampTimeout(-1), 0u);
    EXPECT_EQ(AtExchange::ClampTimeout(-4000000000LL), 0u);
    EXPECT_EQ(AtExchange::ClampTimeout(0), 0u);
    EXPECT_EQ(AtExchange::ClampTimeout(1500), 1500u);
    EXPECT_EQ(AtExchange::ClampTimeout(5000000000LL), 0x7FFFFFFFu);
}

// --- the runner ---------------------------------------------------------------

// The owner thread of a test: posted calls wait in a queue until run.
class Owner {
public:
    ExchangeRunner::Post Poster() {
        return [this](std::function<void()> call) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_calls.push_back(std::move(call));
            m_cond.notify_all();
        };
    }
    // Runs posted calls until `done` holds (at most `limit`). `done` is also
    // looked at between posts: what it waits for may come without one.
    template <class P> bool RunUntil(P done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> g(m_mutex);
                const auto slice = std::min(end, std::chrono::steady_clock::now() + 5ms);
                if (!m_cond.wait_until(g, slice, [this] { return !m_calls.empty(); })) {
                    if (std::chrono::steady_clock::now() >= end) return done();
                    continue;
                }
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_calls;
};

TEST_F(ExchangeOnPty, RunnerRunsInOrderAndTellsWhenItWaits) {
    CCriticalSection lock;
    Owner owner;
    ExchangeRunner runner(lock, owner.Poster());
    std::vector<std::string> changes;
    runner.m_fnWaitingChanged = [&](bool waiting, const std::string& command) {
        changes.push_back(waiting ? "wait " + command : "idle");
    };
    std::vector<std::pair<std::string, AtOutcome>> done;
    for (const char* c : {"AT+CSQ", "AT+NOPE", "AT+CGMR"})
        runner.Start(channel.get(), Request(c), nullptr,
                     [&done, c](const AtReply& r) { done.emplace_back(c, r.outcome); });
    EXPECT_TRUE(runner.Waiting());
    EXPECT_TRUE(done.empty()); // never inside Start
    ASSERT_TRUE(owner.RunUntil([&] { return !runner.Waiting(); }));
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], std::make_pair(std::string("AT+CSQ"), AtOutcome::Ok));
    EXPECT_EQ(done[1], std::make_pair(std::string("AT+NOPE"), AtOutcome::Error));
    EXPECT_EQ(done[2], std::make_pair(std::string("AT+CGMR"), AtOutcome::Ok));
    EXPECT_EQ(changes, (std::vector<std::string>{"wait AT+CSQ\r", "idle"}));
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CSQ", "AT+NOPE", "AT+CGMR"}));
}

// A Disconnect cancels, takes the lock and deletes the channel: the running
// exchange ends at once, and a queued one never touches the channel.
TEST_F(ExchangeOnPty, CancelEndsTheRunningAndTheQueuedWithoutTheirChannel) {
    fm.SetSilent(true);
    CCriticalSection lock;
    Owner owner;
    ExchangeRunner runner(lock, owner.Poster());
    std::vector<AtOutcome> done;
    auto then = [&done](const AtReply& r) { done.push_back(r.outcome); };
    runner.Start(channel.get(), Request("AT+CSQ", 600000), nullptr, then);
    runner.Start(channel.get(), Request("AT+CGMR", 600000), nullptr, then);
    ASSERT_TRUE(fm.WaitForCommand("AT+CSQ", 5000));
    runner.CancelAll();
    {
        CSingleLock held(&lock, true); // waits for the running exchange to end
        CloseChannel();
    }
    ASSERT_TRUE(owner.RunUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (std::vector<AtOutcome>{AtOutcome::Cancelled, AtOutcome::Cancelled}));
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"AT+CSQ"});
    EXPECT_FALSE(runner.Waiting());
}

TEST_F(ExchangeOnPty, RunnerEndsWithoutWaitingForAReply) {
    fm.SetSilent(true);
    CCriticalSection lock;
    Owner owner;
    bool ran = false;
    {
        ExchangeRunner runner(lock, owner.Poster());
        runner.Start(channel.get(), Request("AT+CSQ", 600000), nullptr,
                     [&ran](const AtReply&) { ran = true; });
        ASSERT_TRUE(fm.WaitForCommand("AT+CSQ", 5000));
    } // joined here, within the cancel's slice
    owner.RunUntil([] { return false; }, 100ms);
    EXPECT_FALSE(ran);
}

} // namespace

namespace {

// Another thread cannot take `lock` now.
bool TakenFromElsewhere(CCriticalSection& lock) {
    bool taken = false;
    std::thread other([&] {
        taken = lock.TryLock();
        if (taken) lock.Unlock();
    });
    other.join();
    return !taken;
}

// A run of steps decided on the worker, as a window's flow is.
class StepsFlow : public ExchangeFlow {
public:
    explicit StepsFlow(std::vector<std::string> commands) : m_commands(std::move(commands)) {}
    std::optional<AtRequest> Start() override { return Next(); }
    std::optional<AtRequest> OnReply(const AtReply& reply) override {
        outcomes.push_back(reply.outcome);
        return Next();
    }
    std::vector<AtOutcome> outcomes;

private:
    std::optional<AtRequest> Next() {
        if (m_at >= m_commands.size()) return std::nullopt;
        AtRequest r;
        r.command = m_commands[m_at++] + "\r";
        r.timeoutMs = 5000;
        return r;
    }
    std::vector<std::string> m_commands;
    std::size_t m_at = 0;
};

class FlowAsOperation : public ExchangeOperation {
public:
    explicit FlowAsOperation(std::shared_ptr<ExchangeFlow> flow) : m_flow(std::move(flow)) {}
    void Run(OperationContext& context) override {
        // The lock is held for the whole of it.
        heldThroughout = true;
        for (std::optional<AtRequest> next = m_flow->Start(); next;
             next = m_flow->OnReply(context.Exchange(*next)))
            heldThroughout = heldThroughout && lock != nullptr && TakenFromElsewhere(*lock);
    }
    CCriticalSection* lock = nullptr;
    bool heldThroughout = false;

private:
    std::shared_ptr<ExchangeFlow> m_flow;
};

// Two operations asked for together, each of several steps, a moment late
// each: the module gets each whole, in the order asked, with the lock held
// from the first step to the last.
TEST_F(ExchangeOnPty, OperationsRunWholeOneAfterTheOther) {
    fm.SetReplyDelay(50);
    CCriticalSection lock;
    Owner owner;
    ExchangeRunner runner(lock, owner.Poster());
    auto first = std::make_shared<StepsFlow>(std::vector<std::string>{"AT+CPIN?", "AT+CSQ", "AT+CGMR"});
    auto second = std::make_shared<StepsFlow>(std::vector<std::string>{"AT+CPIN?", "AT+NOPE", "ATI"});
    auto op1 = std::make_shared<FlowAsOperation>(first);
    auto op2 = std::make_shared<FlowAsOperation>(second);
    op1->lock = op2->lock = &lock;
    std::vector<int> ended;
    runner.StartOperation(
        channel.get(), op1, nullptr, [&] { ended.push_back(1); }, "first");
    runner.StartOperation(
        channel.get(), op2, nullptr, [&] { ended.push_back(2); }, "second");
    ASSERT_EQ(runner.Entries().size(), 2u);
    EXPECT_EQ(runner.Entries()[1].label, "second");
    ASSERT_TRUE(owner.RunUntil([&] { return !runner.Waiting(); }));
    EXPECT_EQ(ended, (std::vector<int>{1, 2}));
    EXPECT_EQ(fm.Commands(),
              (std::vector<std::string>{"AT+CPIN?", "AT+CSQ", "AT+CGMR", "AT+CPIN?", "AT+NOPE", "ATI"}));
    EXPECT_EQ(first->outcomes, (std::vector<AtOutcome>{AtOutcome::Ok, AtOutcome::Ok, AtOutcome::Ok}));
    EXPECT_EQ(second->outcomes, (std::vector<AtOutcome>{AtOutcome::Ok, AtOutcome::Error, AtOutcome::Ok}));
    EXPECT_TRUE(op1->heldThroughout);
    EXPECT_TRUE(op2->heldThroughout);
}

// A turn keeps its place in the order: what is queued within it runs before
// what was queued after it, and it ends when its owner says so.
TEST_F(ExchangeOnPty, ATurnRunsItsOwnJobsInItsPlace) {
    CCriticalSection lock;
    Owner owner;
    ExchangeRunner runner(lock, owner.Poster());
    std::vector<std::string> done;
    auto then = [&done](const char* c) { return [&done, c](const AtReply&) { done.emplace_back(c); }; };
    bool begun = false;
    const ExchangeRunner::Id turn = runner.OpenTurn(channel.get(), "turn", [&] { begun = true; });
    runner.Start(channel.get(), Request("AT+CGMR"), nullptr, then("AT+CGMR"), "after the turn");
    ASSERT_TRUE(owner.RunUntil([&] { return begun; }));
    // While the turn waits for its owner nothing else runs.
    runner.Start(channel.get(), Request("AT+CSQ"), nullptr, then("AT+CSQ"), {}, turn);
    ASSERT_TRUE(owner.RunUntil([&] { return done.size() == 1; }));
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"AT+CSQ"});
    runner.EndTurn(turn);
    ASSERT_TRUE(owner.RunUntil([&] { return !runner.Waiting(); }));
    EXPECT_EQ(done, (std::vector<std::string>{"AT+CSQ", "AT+CGMR"}));
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CSQ", "AT+CGMR"}));
    // Queued within a turn that has ended: it runs as any other job.
    runner.Start(channel.get(), Request("ATI"), nullptr, then("ATI"), {}, turn);
    ASSERT_TRUE(owner.RunUntil([&] { return !runner.Waiting(); }));
    EXPECT_EQ(done.back(), "ATI");
}

// A job the worker has taken is working from then on, before the owner has
// run the post that says it began (a Stop names the reply it no longer waits
// for from this); a queued job is not, and neither is a job that ended.
TEST_F(ExchangeOnPty, AJobIsWorkingFromItsTakingToItsEnd) {
    fm.SetSilent(true);
    CCriticalSection lock;
    Owner owner;
    ExchangeRunner runner(lock, owner.Poster());
    std::vector<AtOutcome> done;
    auto then = [&done](const AtReply& r) { done.push_back(r.outcome); };
    const ExchangeRunner::Id first = runner.Start(channel.get(), Request("AT+CSQ", 600000), nullptr, then);
    const ExchangeRunner::Id second = runner.Start(channel.get(), Request("AT+CGMR", 600000), nullptr, then);
    ASSERT_TRUE(fm.WaitForCommand("AT+CSQ", 5000)); // no post has run yet
    for (const ExchangeRunner::Entry& e : runner.Entries())
        EXPECT_FALSE(e.running) << e.id;
    EXPECT_TRUE(runner.Working(first));
    EXPECT_FALSE(runner.Working(second));
    runner.CancelAll();
    ASSERT_TRUE(owner.RunUntil([&] { return done.size() == 2; }));
    EXPECT_FALSE(runner.Working(first));
    EXPECT_FALSE(runner.Working(second));
}

// Cancel of one job ends it and nothing else; after CancelAll the channel
// is free as soon as the running exchange has let go of it.
TEST_F(ExchangeOnPty, CancelOfOneJobAndTheChannelLetGo) {
    fm.SetSilent(true);
    CCriticalSection lock;
    Owner owner;
    ExchangeRunner runner(lock, owner.Poster());
    std::vector<AtOutcome> done;
    auto then = [&done](const AtReply& r) { done.push_back(r.outcome); };
    const ExchangeRunner::Id first = runner.Start(channel.get(), Request("AT+CSQ", 600000), nullptr, then);
    ASSERT_TRUE(fm.WaitForCommand("AT+CSQ", 5000));
    runner.Start(channel.get(), Request("AT+CGMR", 200), nullptr, then);
    EXPECT_FALSE(runner.ChannelFree());
    runner.Cancel(first);
    ASSERT_TRUE(owner.RunUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (std::vector<AtOutcome>{AtOutcome::Cancelled, AtOutcome::TimedOut}));
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CSQ", "AT+CGMR"}));

    runner.Start(channel.get(), Request("ATI", 600000), nullptr, then);
    ASSERT_TRUE(fm.WaitForCommand("ATI", 5000));
    runner.CancelAll();
    ASSERT_TRUE(owner.RunUntil([&] { return runner.ChannelFree(); }));
    CloseChannel(); // no job touches it any more
    runner.Start(nullptr, Request("AT"), nullptr, then);
    ASSERT_TRUE(owner.RunUntil([&] { return !runner.Waiting(); }));
    EXPECT_EQ(done.size(), 4u);
}

} // namespace

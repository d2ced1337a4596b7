// The call worker and the storage readings against the fake module on a pty,
// through the one exchange helper and the port's one reader: how each call
// ends, what the module sends during a call, and the phonebook's and the
// call list's flows with their storage record.
#include "Pellam/Channel.h"
#include "exchange/core/AtExchange.h"
#include "exchange/core/CallWatch.h"
#include "exchange/core/ExchangeFlow.h"
#include "messaging/core/CallWorker.h"
#include "messaging/core/Calls.h"
#include "messaging/core/Phonebook.h"
#include "messaging/core/SimState.h"
#include "messaging/core/Storages.h"
#include "platform/ExchangeLock.h"
#include "tests/fakemodule/CallBook.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"
#include "tests/support/ReaderPump.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using Lines = std::vector<std::string>;

bool HasLine(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of `all` from the first `first` on.
Lines LinesFrom(const Lines& all, const std::string& first) {
    return Lines(std::find(all.begin(), all.end(), first), all.end());
}

class OnPty : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile("cellular"));
        book = callbook::AddCallBook(fm);
        ASSERT_TRUE(fm.Start());
        OpenPort();
    }
    void TearDown() override { ClosePort(); }
    void OpenPort() {
        ClosePort();
        channel = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(channel->IsOpen());
        pump = std::make_unique<ReaderPump>(*channel);
    }
    void ClosePort() {
        pump.reset();
        channel.reset();
    }
    AtRequest Base() const {
        AtRequest r;
        r.echo = true;
        r.codes = atreply::ResultCodes::Verbose;
        r.show = false;
        return r;
    }

    FakeModule fm;
    std::shared_ptr<callbook::State> book;
    std::unique_ptr<CChannel> channel;
    std::unique_ptr<ReaderPump> pump;
};

// --- the call worker -------------------------------------------------------------

class Worker : public OnPty {
public:
    void TearDown() override {
        if (worker.Active()) {
            worker.HangUp();
            worker.Join();
        }
        OnPty::TearDown();
    }
    call::Worker::Setup Setup(const std::string& number) {
        call::Worker::Setup s;
        s.channel = channel.get();
        s.number = number;
        s.base = Base();
        s.timing.dialMs = 10000; // answered at once: a busy machine must not time it out
        s.timing.hangUpMs = 3000;
        s.timing.cycleMs = 20;
        s.timing.cycles = 2000;
        s.lock = &lock;
        s.print = [this](std::string_view b) {
            {
                std::lock_guard<std::mutex> g(m_mutex);
                printed.append(b);
            }
            m_changed.notify_all();
        };
        s.report = [this](call::Report r) {
            std::lock_guard<std::mutex> g(m_mutex);
            reports.push_back(r);
            m_changed.notify_all();
        };
        return s;
    }
    // Until `count` reports of `kind` have come.
    bool WaitReport(call::Report::Kind kind, int count = 1) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_changed.wait_for(g, 20s, [&] {
            return std::count_if(reports.begin(), reports.end(),
                                 [&](const call::Report& r) { return r.kind == kind; }) >= count;
        });
    }
    call::Report Ended() {
        EXPECT_TRUE(WaitReport(call::Report::kEnded));
        std::lock_guard<std::mutex> g(m_mutex);
        for (const call::Report& r : reports)
            if (r.kind == call::Report::kEnded) return r;
        return {};
    }
    int ReportsOf(call::Report::Kind kind) {
        std::lock_guard<std::mutex> g(m_mutex);
        return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                              [&](const call::Report& r) { return r.kind == kind; }));
    }
    // The worker's own lines.
    std::string Printed() {
        std::lock_guard<std::mutex> g(m_mutex);
        return printed;
    }
    // Until the worker has looked at the call `n` more times.
    bool WaitCycles(int n) {
        const int target = worker.Cycles() + n;
        for (int i = 0; i < 2000 && worker.Cycles() < target; ++i)
            std::this_thread::sleep_for(10ms);
        return worker.Cycles() >= target;
    }

    CCriticalSection lock;
    call::Worker worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string printed;
    std::vector<call::Report> reports;
};

// What the module sends during the call is shown by the reader as it comes;
// the worker only listens, and ends on the call's word.
TEST_F(Worker, WhatComesIsShownAsItComesAndTheCallEndsOnNoCarrier) {
    ASSERT_TRUE(worker.Start(Setup("123")));
    ASSERT_TRUE(WaitReport(call::Report::kConnected));
    EXPECT_EQ(fm.Commands().front(), "ATD123;");
    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CREG: 5\r\n"));
    ASSERT_TRUE(pump->WaitShown("+CREG: 5\r\n")) << pump->Shown();
    EXPECT_EQ(fm.Commands(), (Lines{"ATD123;"})); // the watch only listens
    EXPECT_EQ(Printed(), "");                     // no word the module did not send

    callbook::RemoteHangUp(fm, *book);
    const call::Report end = Ended();
    EXPECT_EQ(end.end, call::kNoCarrier);
    EXPECT_EQ(Printed(), call::TerminalText(call::kNoCarrier));
    // The module's words, once each, in the order they came.
    const std::string shown = pump->Shown();
    EXPECT_LT(shown.find("+CREG: 5"), shown.find("NO CARRIER")) << shown;
    EXPECT_EQ(shown.find("ATD123;"), shown.rfind("ATD123;")) << shown;
    EXPECT_EQ(ReportsOf(call::Report::kConnected), 1);
    EXPECT_TRUE(worker.WaitEnded(0));
    worker.Join();
    EXPECT_FALSE(worker.Active());
}

// A call-end word that comes while another exchange runs (a script's WAIT
// has the module when it says the call ended) reaches the call as it is
// read: the call ends with it, and the WAIT's reply is judged without it.
// In numeric mode the word is its digit.
TEST_F(Worker, ACallEndReadWhileAnotherExchangeRunsEndsTheCall) {
    for (const bool numeric : {false, true}) {
        SCOPED_TRACE(numeric ? "numeric" : "verbose");
        fm.SetNumeric(numeric);
        reports.clear();
        const auto codes = numeric ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
        call::Worker::Setup s = Setup("123");
        s.base.codes = codes;
        ASSERT_TRUE(worker.Start(std::move(s)));
        ASSERT_TRUE(WaitReport(call::Report::kConnected));
        const std::shared_ptr<CallWatch> watch = pump->Reader().Calls();
        EXPECT_TRUE(watch->Watched());

        // The module says the call ended while it works on the WAIT's command.
        fm.SetSlowReply("AT+CSQ", 400, numeric ? "3\r" : "\r\nNO CARRIER\r\n");
        fm.SetReply("AT+CSQ", numeric ? "+CSQ: 20,99\r\n0\r" : "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
        AtExchange wait(*channel);
        wait.SetLock(&lock);
        AtRequest rq = Base();
        rq.codes = codes;
        rq.command = "AT+CSQ\r";
        rq.timeoutMs = 5000;
        const AtReply r = wait.Exchange(rq);
        EXPECT_EQ(r.outcome, AtOutcome::Ok);
        EXPECT_EQ(r.text.find(numeric ? "3\r" : "NO CARRIER"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("+CSQ: 20,99"), std::string::npos) << r.text;

        const call::Report end = Ended();
        EXPECT_EQ(end.end, call::kNoCarrier);
        EXPECT_FALSE(watch->Watched());
        worker.Join();
        // Without a watched call the word is nobody's.
        EXPECT_FALSE(watch->Deliver(atreply::FinalKind::NoCarrier));
    }
}

// The value of an S-register read during a call (typed "ATS7?") is the
// read's answer, also where in numeric form it is the digit of a call's
// word ("3", NO CARRIER's): the read ends on its own final result, and the
// call stays up and watched; the call's own end still ends it.
TEST_F(Worker, AnSRegisterValueReadDuringACallLeavesTheCallUp) {
    fm.SetNumeric(true);
    call::Worker::Setup s = Setup("123");
    s.base.codes = atreply::ResultCodes::Numeric;
    ASSERT_TRUE(worker.Start(std::move(s)));
    ASSERT_TRUE(WaitReport(call::Report::kConnected));
    const std::shared_ptr<CallWatch> watch = pump->Reader().Calls();
    ASSERT_TRUE(watch->Watched());

    for (const std::string value : {"3", "6", "7", "8"}) {
        SCOPED_TRACE(value);
        // In numeric form the module sends "<value>\r\n0\r".
        fm.SetReply("ATS7?", "\r\n" + value + "\r\n\r\nOK\r\n");
        AtExchange read(*channel);
        read.SetLock(&lock);
        AtRequest rq = Base();
        rq.codes = atreply::ResultCodes::Numeric;
        rq.command = "ATS7?\r";
        rq.show = true; // as a typed line
        rq.timeoutMs = 60000; // answered at once: it ends on its final result, not on this
        const AtReply r = read.Exchange(rq);
        EXPECT_EQ(r.outcome, AtOutcome::Ok);
        EXPECT_NE(r.text.find(value + "\r\n"), std::string::npos) << r.text;
        ASSERT_TRUE(pump->WaitShown(value + "\r\n0\r")) << pump->Shown();
        // The worker looked at the call again after the read: still up.
        ASSERT_TRUE(WaitCycles(3));
        EXPECT_TRUE(watch->Watched());
        EXPECT_EQ(ReportsOf(call::Report::kEnded), 0);
        EXPECT_TRUE(worker.Active());
    }

    callbook::RemoteHangUp(fm, *book);
    EXPECT_EQ(Ended().end, call::kNoCarrier);
    EXPECT_EQ(ReportsOf(call::Report::kEnded), 1);
    worker.Join();
}

// A dial answered with a call's word ends at once, in either reply mode:
// the dial's time-out is a minute, longer than the test waits.
TEST_F(Worker, ADialAnsweredWithACallsWordEndsAtOnce) {
    using D = callbook::State::Dial;
    const std::pair<D, int> cases[] = {
        {D::Busy, call::kBusy}, {D::NoAnswer, call::kNoAnswer}, {D::NoDialTone, call::kNoDialTone}};
    for (const bool numeric : {false, true}) {
        fm.SetNumeric(numeric);
        for (const auto& [dial, end] : cases) {
            SCOPED_TRACE(std::to_string(end) + (numeric ? " numeric" : ""));
            callbook::Change(*book, [&](callbook::State& s) {
                s.dial = dial;
                s.callUp = false;
            });
            reports.clear();
            call::Worker::Setup setup = Setup("555");
            setup.timing.dialMs = 60000;
            setup.base.codes = numeric ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
            ASSERT_TRUE(worker.Start(setup));
            EXPECT_EQ(Ended().end, end);
            EXPECT_EQ(ReportsOf(call::Report::kConnected), 0);
            worker.Join();
        }
    }
}

TEST_F(Worker, EveryEndIsReportedOnce) {
    struct Case {
        const char* name;
        callbook::State::Dial dial;
        bool connects;                     // the dial is answered OK
        std::function<void(Worker&)> then; // after the dial's answer
        int end;
        const char* lastCommand;
    };
    using D = callbook::State::Dial;
    const std::vector<Case> cases = {
        {"busy", D::Busy, false, nullptr, call::kBusy, "ATD555;"},
        {"no answer", D::NoAnswer, false, nullptr, call::kNoAnswer, "ATD555;"},
        {"refused", D::Error, false, nullptr, call::kDialRefused, "ATD555;"},
        {"hung up", D::Answer, true, [](Worker& t) { t.worker.HangUp(); }, call::kHungUp, "ATH"},
        {"the list asked for", D::Answer, true, [](Worker& t) { t.worker.NewOperation(); },
         call::kNewOperation, "ATH"},
        {"the other side's end in two halves, a look apart", D::Answer, true,
         [](Worker& t) {
             ASSERT_TRUE(t.fm.SendUnsolicitedSplit("\r\nNO CAR", 7, [] {}));
             ASSERT_TRUE(t.WaitCycles(3));
             ASSERT_TRUE(t.fm.SendUnsolicited("RIER\r\n"));
         },
         call::kNoCarrier, "ATD555;"},
        {"the hang-up unanswered", D::Answer, true,
         [](Worker& t) {
             t.fm.SetSilent(true);
             t.worker.HangUp();
         },
         call::kHangUpUnanswered, "ATH"},
        {"the port lost", D::Answer, true, [](Worker& t) { t.fm.CloseMaster(); }, call::kPortLost, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fm.SetSilent(false);
        if (fm.PtyPath().empty() || fm.MasterFd() < 0) {
            ASSERT_TRUE(fm.Start());
            OpenPort();
        }
        callbook::Change(*book, [&](callbook::State& s) {
            s.dial = c.dial;
            s.callUp = false;
        });
        reports.clear();
        printed.clear();
        fm.ClearLog();
        ASSERT_TRUE(worker.Start(Setup("555")));
        if (c.connects) {
            ASSERT_TRUE(WaitReport(call::Report::kConnected));
        }
        if (c.then) c.then(*this);
        const call::Report end = Ended();
        EXPECT_EQ(end.end, c.end);
        EXPECT_EQ(ReportsOf(call::Report::kEnded), 1);
        EXPECT_EQ(ReportsOf(call::Report::kConnected), c.connects ? 1 : 0);
        EXPECT_NE(Printed().find(call::TerminalText(c.end)), std::string::npos) << Printed();
        if (c.lastCommand != nullptr) {
            EXPECT_EQ(fm.Commands().back(), c.lastCommand);
        }
        worker.Join();
    }
}

// A module that echoes the dial and says nothing more: the dial runs out of
// time, the watch looks its cycles and ends with its report. The dial's
// time-out is long enough for its echo to come within it on a loaded
// machine (it is the echo of the dial either way: nothing else runs), and
// what the module received is awaited, not looked at when the watch ends.
TEST_F(Worker, ASilentModuleEndsAfterTheCycleLimitWithAReport) {
    fm.SetSilent(true);
    call::Worker::Setup s = Setup("123");
    s.timing.dialMs = 1000;
    s.timing.cycles = 3;
    ASSERT_TRUE(worker.Start(std::move(s)));
    const call::Report end = Ended();
    EXPECT_EQ(end.end, call::kWatchEnded);
    EXPECT_EQ(worker.Cycles(), 3);
    EXPECT_EQ(Printed(), call::TerminalText(call::kWatchEnded));
    ASSERT_TRUE(fm.WaitForCommand("ATD123;", 20000));
    EXPECT_EQ(fm.Commands(), (Lines{"ATD123;"}));
    EXPECT_EQ(ReportsOf(call::Report::kConnected), 0);
}

TEST_F(Worker, ASecondNumberIsDialledByTheRunningWorkerAfterTheSimCheck) {
    ASSERT_TRUE(worker.Start(Setup("123")));
    ASSERT_TRUE(WaitReport(call::Report::kConnected));
    // One worker at a time: a second start is refused while this one runs.
    EXPECT_FALSE(worker.Start(Setup("999")));
    worker.Redial("456");
    ASSERT_TRUE(fm.WaitForCommand("ATD456;", 10000));
    const Lines commands = fm.Commands();
    const auto cpin = std::find(commands.begin(), commands.end(), "AT+CPIN?");
    ASSERT_NE(cpin, commands.end());
    EXPECT_EQ(*(cpin + 1), "ATD456;");
    ASSERT_TRUE(WaitReport(call::Report::kConnected, 2));
    Lines dialled;
    callbook::Change(*book, [&](callbook::State& st) { dialled = st.dialled; });
    EXPECT_EQ(dialled, (Lines{"123", "456"}));

    // A third number, and the SIM now waits for its PIN: the call ends with
    // the SIM's code.
    fm.SetReply("AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    worker.Redial("789");
    const call::Report end = Ended();
    EXPECT_EQ(end.end, call::kSimRefused);
    EXPECT_EQ(end.simCode, simstate::kSimPin);
    worker.Join();
    // Joined: the worker may run again.
    fm.SetReply("AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    reports.clear();
    ASSERT_TRUE(worker.Start(Setup("321")));
    ASSERT_TRUE(WaitReport(call::Report::kConnected));
}

TEST_F(Worker, ItsEndHangsUpACallStillRunning) {
    {
        call::Worker w;
        ASSERT_TRUE(w.Start(Setup("123")));
        ASSERT_TRUE(WaitReport(call::Report::kConnected));
    }
    EXPECT_EQ(fm.Commands().back(), "ATH");
    EXPECT_EQ(ReportsOf(call::Report::kEnded), 1);
}

// A hang-up that another command made ("ATH" or "AT+CHUP" answered OK, as
// typed in the terminal during the call) ends the watched call at once:
// the worker writes no hang-up of its own and names the command.
TEST_F(Worker, AHangUpByAnotherCommandEndsTheCall) {
    for (const std::string command : {"ATH", "AT+CHUP", "ath0"}) {
        SCOPED_TRACE(command);
        reports.clear();
        {
            std::lock_guard<std::mutex> g(m_mutex);
            printed.clear();
        }
        ASSERT_TRUE(worker.Start(Setup("123")));
        ASSERT_TRUE(WaitReport(call::Report::kConnected));
        fm.ClearLog();
        AtExchange other(*channel);
        other.SetLock(&lock);
        AtRequest rq = Base();
        rq.command = command + "\r";
        rq.timeoutMs = 5000;
        ASSERT_EQ(other.Exchange(rq).outcome, AtOutcome::Ok);
        EXPECT_EQ(Ended().end, call::kHungUpElsewhere);
        worker.Join();
        EXPECT_EQ(fm.Commands().size(), 1u); // the other command only
        EXPECT_NE(Printed().find("Call ended: " + command + " answered OK"), std::string::npos) << Printed();
        EXPECT_FALSE(call::MayHoldCall(call::kHungUpElsewhere));
    }
}

// What is no hang-up leaves the call alone, OK or not.
TEST(CallWatchHangUp, OnlyAHangUpAnsweredOkEndsTheCall) {
    const std::pair<const char*, bool> cases[] = {
        {"ATH\r", true},   {"ATH0\r", true},      {"at+chup\r", true}, {"ATH  \r\n", true},
        {"ATH1\r", false}, {"AT+CHUP=1\r", false}, {"ATA\r", false},    {"AT\r", false},
        {"", false},       {"ATHX\r", false},
    };
    for (const auto& [command, hangUp] : cases) {
        SCOPED_TRACE(command);
        EXPECT_EQ(CallWatch::IsHangUp(command), hangUp);
        CallWatch watch;
        std::string heard;
        bool word = false;
        watch.Watch([&](atreply::FinalKind) { word = true; }, [&](const std::string& c) { heard = c; });
        EXPECT_EQ(watch.Answered(command), hangUp);
        EXPECT_EQ(heard, hangUp ? std::string(command).substr(0, std::string(command).find_first_of(" \r")) : "");
        EXPECT_FALSE(word);
    }
    CallWatch unwatched;
    EXPECT_FALSE(unwatched.Answered("ATH\r"));
}

// The dial waits for its turn behind another operation: a hang-up asked
// meanwhile ends that wait at once (the lock still held), and nothing is
// dialled or hung up.
TEST_F(Worker, AHangUpEndsTheDialsWaitForItsTurn) {
    for (const bool newOperation : {false, true}) {
        SCOPED_TRACE(newOperation ? "list asked for" : "hang-up");
        reports.clear();
        fm.ClearLog();
        lock.Lock();
        ASSERT_TRUE(worker.Start(Setup("123")));
        for (int i = 0; i < 6000 && lock.Waiting() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(lock.Waiting(), 1);
        if (newOperation)
            worker.NewOperation();
        else
            worker.HangUp();
        EXPECT_EQ(Ended().end, newOperation ? call::kNewOperation : call::kHungUp);
        EXPECT_EQ(lock.Waiting(), 0);
        lock.Unlock();
        worker.Join();
        EXPECT_TRUE(fm.Commands().empty());
        EXPECT_EQ(Printed(), "");
    }
}

// The hang-up goes ahead of an operation that waited for the module before
// it was asked for.
TEST_F(Worker, TheHangUpGoesAheadOfThoseWhoWaitedBeforeIt) {
    ASSERT_TRUE(worker.Start(Setup("123")));
    ASSERT_TRUE(WaitReport(call::Report::kConnected));
    fm.ClearLog();
    lock.Lock(); // a long operation
    std::vector<std::string> seenByTheOther;
    std::thread other([&] {
        AtExchange ex(*channel);
        ex.SetLock(&lock);
        AtRequest rq = Base();
        rq.command = "AT+CLCC\r";
        rq.beforeWrite = [&] { seenByTheOther = fm.Commands(); };
        ex.Exchange(rq);
    });
    for (int i = 0; i < 6000 && lock.Waiting() < 1; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(lock.Waiting(), 1);
    worker.HangUp();
    for (int i = 0; i < 6000 && lock.Waiting() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(lock.Waiting(), 2);
    lock.Unlock();
    other.join();
    EXPECT_EQ(Ended().end, call::kHungUp);
    EXPECT_EQ(seenByTheOther, std::vector<std::string>{"ATH"});
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"ATH", "AT+CLCC"}));
}

// --- the readings ---------------------------------------------------------------

class Reading : public OnPty {
protected:
    PhonebookFlow::Result Read(const pbook::ListTexts& texts, PhonebookFlow::Options options = {}) {
        PhonebookFlow flow(Base(), texts, Record(), std::move(options));
        AtExchange ex(*channel);
        RunFlow(ex, flow);
        return flow.Outcome();
    }
    storage::Record Record() { return {&saved, nullptr}; }
    std::vector<std::string> Indexes(const PhonebookFlow::Result& r) {
        std::vector<std::string> out;
        for (const PhonebookEntry& e : r.entries)
            out.push_back(e.m_strIndex);
        return out;
    }
    std::string NameAt(int place) {
        std::string name;
        callbook::Change(*book, [&](callbook::State& st) { name = st.storages["SM"][place].name; });
        return name;
    }

    SavedSettings saved;
};

TEST_F(Reading, ThePhonebookRecordsWhatIsInUseOnceThenReadsEveryEntry) {
    const PhonebookFlow::Result r = Read(pbook::kPhonebook);
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CPBS?", "AT+CPMS?", "AT+CSCS?", "AT+CSCS=\"8859-1\"",
                                    "AT+CPBS=\"SM\"", "AT+CPBR=?", "AT+CPBR=1,250"}));
    ASSERT_TRUE(r.listed);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.notRecorded, "");
    EXPECT_EQ(r.charset, "8859-1");
    // "OK", "ERROR" and "BOOKING" end nothing; a name with quotes, a number
    // with '*' and '#' and numbers with pauses and a wait are listed too,
    // and a Latin-1 name comes as it is kept.
    EXPECT_EQ(Indexes(r), (Lines{"1", "2", "3", "4", "6", "8", "10", "11"}));
    ASSERT_EQ(r.entries.size(), 8u);
    EXPECT_EQ(r.entries[3], (PhonebookEntry{"5550000", "4", "BOOKING"}));
    EXPECT_EQ(r.entries[4], (PhonebookEntry{"5551111", "6", "Dr. \"Who\", Jr"}));
    EXPECT_EQ(r.entries[5], (PhonebookEntry{"*100#", "8", "Balance"}));
    EXPECT_EQ(r.entries[6], (PhonebookEntry{"0301234,,12#", "10", "Voicemail"}));
    EXPECT_EQ(r.entries[7], (PhonebookEntry{"0301234p5w6", "11", "Zo\xEB"}));
    EXPECT_EQ(saved.pbStorage, "\"ME\"");
    EXPECT_EQ(saved.msgStorage, "\"ME\"");
    EXPECT_EQ(saved.charset, "\"IRA\"");
    EXPECT_EQ(saved.msgFormat, ""); // not changed here: not asked
    EXPECT_TRUE(saved.storagesAsked && saved.charsetAsked && !saved.formatAsked);

    // The last dialled numbers: the record is made, so nothing is asked.
    fm.ClearLog();
    const PhonebookFlow::Result ld = Read(pbook::kLastCalls);
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPIN?", "AT+CSCS=\"8859-1\"", "AT+CPBS=\"LD\"", "AT+CPBR=?", "AT+CPBR=1,10"}));
    EXPECT_EQ(Indexes(ld), (Lines{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(saved.pbStorage, "\"ME\""); // what was in use before the first change, not "SM"
    EXPECT_EQ(saved.charset, "\"IRA\"");
}

// The lengths a name and a number may have are the module's: where its
// "AT+CPBR=?" answer gives none, its "AT+CPBW=?" answer is asked; where
// neither gives one, the reading says none (the module judges a write).
TEST_F(Reading, TheLengthsAreAskedOfTheWriteWhereTheReadingGivesNone) {
    saved.storagesAsked = saved.charsetAsked = true;
    PhonebookFlow::Result r = Read(pbook::kPhonebook);
    EXPECT_EQ(r.limits, (pbook::Limits{40, 14}));
    EXPECT_FALSE(HasLine(fm.Commands(), "AT+CPBW=?"));

    callbook::Change(*book, [](callbook::State& st) { st.lengthsGiven = false; });
    fm.ClearLog();
    r = Read(pbook::kPhonebook);
    EXPECT_EQ(LinesFrom(fm.Commands(), "AT+CPBR=?"), (Lines{"AT+CPBR=?", "AT+CPBW=?", "AT+CPBR=1,250"}));
    EXPECT_EQ(r.limits, (pbook::Limits{40, 14}));
    EXPECT_TRUE(r.listed);

    callbook::Change(*book, [](callbook::State& st) { st.writeLengthsGiven = false; });
    r = Read(pbook::kPhonebook);
    EXPECT_EQ(r.limits, (pbook::Limits{0, 0}));
    EXPECT_TRUE(r.listed);
    // The last dialled numbers are not written: nothing more is asked.
    fm.ClearLog();
    Read(pbook::kLastCalls);
    EXPECT_FALSE(HasLine(fm.Commands(), "AT+CPBW=?"));
}

// Names are read and written in "8859-1" (the module starts in "IRA", which
// is recorded for Disconnect). A module that refuses "8859-1" is read and
// written in "IRA", and a name that set cannot carry is refused before
// anything is written; one that takes neither is not read.
TEST_F(Reading, NamesGoInTheCharacterSetTheToolSet) {
    PhonebookFlow::Result r = Read(pbook::kPhonebook);
    EXPECT_EQ(fm.Charset(), "8859-1");
    EXPECT_EQ(r.entries.back(), (PhonebookEntry{"0301234p5w6", "11", "Zo\xEB"}));
    PhonebookFlow::Options add;
    add.simCheck = false;
    add.change = *pbook::WriteCommand("0", "123", "J\xF6rg");
    add.changeFailed = pbook::kAddFailedText;
    add.name = "J\xF6rg";
    r = Read(pbook::kPhonebook, add);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(NameAt(5), "J\xF6rg");

    // A module that takes "IRA" and not "8859-1".
    fm.SetCharsets({"GSM", "IRA", "UCS2"});
    fm.SetCharset("UCS2");
    fm.ClearLog();
    r = Read(pbook::kPhonebook);
    EXPECT_EQ(
        LinesFrom(fm.Commands(), "AT+CSCS=\"8859-1\""),
        (Lines{"AT+CSCS=\"8859-1\"", "AT+CSCS=\"IRA\"", "AT+CPBS=\"SM\"", "AT+CPBR=?", "AT+CPBR=1,250"}));
    EXPECT_EQ(r.charset, "IRA");
    EXPECT_EQ(r.entries.back(), (PhonebookEntry{"0301234p5w6", "11", "Zo?"})); // as the module gives it
    add.change = *pbook::WriteCommand("0", "124", "Zo\xEB");
    add.name = "Zo\xEB";
    fm.ClearLog();
    r = Read(pbook::kPhonebook, add);
    EXPECT_FALSE(r.changed);
    EXPECT_FALSE(HasLine(fm.Commands(), "AT+CPBW=,\"124\",129,\"Zo\xEB\""));
    EXPECT_EQ(r.messages, (Lines{std::string(pbook::kAddFailedText) +
                                 ":\nThe module takes names in the character set \"IRA\" only (it refused "
                                 "\"8859-1\"), which cannot carry \"\xEB\" (U+00EB)."}));
    // The entry as the SIM holds it goes back unchanged in its name.
    PhonebookFlow::Options modify = add;
    modify.change = *pbook::WriteCommand("11", "0301234p5w7", "Zo?");
    modify.name = "Zo?";
    modify.held = PhonebookEntry{"0301234p5w6", "11", "Zo?"};
    modify.changeFailed = pbook::kModifyFailedText;
    r = Read(pbook::kPhonebook, modify);
    EXPECT_TRUE(r.changed);

    // A module that takes neither.
    fm.SetCharsets({"UCS2"});
    fm.ClearLog();
    r = Read(pbook::kPhonebook);
    EXPECT_FALSE(r.listed);
    EXPECT_EQ(r.messages, (Lines{pbook::CharsetRefusedText("+CME ERROR: 4")}));
    EXPECT_FALSE(HasLine(fm.Commands(), "AT+CPBR=?"));
}

TEST_F(Reading, AWriteAndADeleteAreFollowedByTheReading) {
    saved.storagesAsked = saved.charsetAsked = true;
    PhonebookFlow::Options add;
    add.simCheck = false;
    add.change = *pbook::WriteCommand("0", "+4917", "Bob");
    add.changeFailed = pbook::kAddFailedText;
    PhonebookFlow::Result r = Read(pbook::kPhonebook, add);
    // Into the phonebook, whichever storage was selected before.
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CSCS=\"8859-1\"", "AT+CPBS=\"SM\"", "AT+CPBW=,\"+4917\",145,\"Bob\"",
                                    "AT+CPBR=?", "AT+CPBR=1,250"}));
    EXPECT_TRUE(r.changed);
    ASSERT_EQ(Indexes(r), (Lines{"1", "2", "3", "4", "5", "6", "8", "10", "11"}));
    EXPECT_EQ(r.entries[4], (PhonebookEntry{"+4917", "5", "Bob"}));

    PhonebookFlow::Options del;
    del.simCheck = false;
    del.change = *pbook::DeleteCommand("3");
    del.changeFailed = pbook::kDeleteFailedText;
    fm.ClearLog();
    r = Read(pbook::kPhonebook, del);
    EXPECT_EQ(fm.Commands()[2], "AT+CPBW=3");
    EXPECT_EQ(Indexes(r), (Lines{"1", "2", "4", "5", "6", "8", "10", "11"}));

    // The entries whose numbers hold pauses and a wait are the storage's to
    // delete too.
    del.change = *pbook::DeleteCommand("11");
    r = Read(pbook::kPhonebook, del);
    EXPECT_EQ(Indexes(r), (Lines{"1", "2", "4", "5", "6", "8", "10"}));

    // A write the module refuses: its box, and no reading.
    PhonebookFlow::Options refused;
    refused.simCheck = false;
    refused.change = "AT+CPBW=999,\"1\",129,\"x\"\r";
    refused.changeFailed = pbook::kAddFailedText;
    fm.ClearLog();
    r = Read(pbook::kPhonebook, refused);
    EXPECT_FALSE(r.changed);
    EXPECT_FALSE(r.listed);
    // The box says what the module answered.
    EXPECT_EQ(r.messages, (Lines{"error in adding an entry: the module answered +CME ERROR: 21"}));
    EXPECT_EQ(fm.Commands().size(), 3u);
}

TEST_F(Reading, EveryFailedStepHasItsBoxAndTheListStaysEmpty) {
    struct Case {
        const char* name;
        const char* command;
        const char* reply;
        Lines messages;
    } cases[] = {
        {"the storage refused", "AT+CPBS=\"LD\"", "\r\nERROR\r\n", {"Error setting last call"}},
        {"the range refused", "AT+CPBR=?", "\r\n+CME ERROR: 4\r\n", {"Error getting test last call entries"}},
        {"no range in its answer",
         "AT+CPBR=?",
         "\r\n+CPBR: 40,14\r\n\r\nOK\r\n",
         {"Error getting values in last calls"}},
        {"the entries refused",
         "AT+CPBR=1,10",
         "\r\n+CME ERROR: 22\r\n",
         {"Error getting ,last calls entries"}},
        {"the SIM waits for its PIN",
         "AT+CPIN?",
         "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n",
         {simstate::CodeWaitedText(simstate::kSimPin, "+CPIN: SIM PIN")}},
        {"the storages not told",
         "AT+CPBS?",
         "\r\nERROR\r\n",
         {"Disconnect will not set back the phonebook storage in use: AT+CPBS? answered ERROR."}},
        {"the character set named none",
         "AT+CSCS?",
         "\r\n+CSCS: IRA\r\n\r\nOK\r\n",
         {"Disconnect will not set back the character set in use: AT+CSCS? named none."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fm.UseProfile("cellular"));
        book = callbook::AddCallBook(fm);
        fm.SetReply(c.command, c.reply);
        saved = SavedSettings{};
        const PhonebookFlow::Result r = Read(pbook::kLastCalls);
        EXPECT_EQ(r.messages, c.messages);
        // Only a record that failed lets the reading go on.
        const bool record = std::string(c.command).back() == '?' && std::string(c.command) != "AT+CPBR=?" &&
                            std::string(c.command) != "AT+CPIN?";
        EXPECT_EQ(r.listed, record);
        EXPECT_TRUE(saved.storagesAsked || std::string(c.command) == "AT+CPIN?");
    }
    // A module that answers none of the questions is asked nothing more,
    // and each setting it will not get back is named.
    ASSERT_TRUE(fm.UseProfile("cellular"));
    book = callbook::AddCallBook(fm);
    fm.SetHandler("AT+CPBS?", [](FakeModule&, const std::string&) { return std::string(); });
    saved = SavedSettings{};
    storage::Recording rec(Record(), storage::kStorages | storage::kCharset | storage::kFormat);
    AtExchange ex(*channel);
    std::optional<AtRequest> q = rec.Start(Base());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->command, "AT+CPBS?\r");
    q->timeoutMs = 300; // no answer: as well after 300 ms as after 4 s
    EXPECT_FALSE(rec.OnReply(Base(), ex.Exchange(*q)));
    EXPECT_EQ(rec.NotRecordedText(),
              "Disconnect will not set back the phonebook storage in use: no answer to AT+CPBS?.\n"
              "Disconnect will not set back the message storage in use: the module did not answer AT+CPBS?.\n"
              "Disconnect will not set back the character set in use: the module did not answer AT+CPBS?.\n"
              "Disconnect will not set back the message format in use: the module did not answer AT+CPBS?.");
    EXPECT_TRUE(saved.storagesAsked && saved.charsetAsked && saved.formatAsked);
    EXPECT_FALSE(rec.Start(Base()));
}

// The box says what kept the number from being dialled: the module's own
// answer to the dial mode is not "Error calling the number".
TEST_F(Reading, TheDialIsPreparedByTheSimCheckAndTheDialMode) {
    struct Case {
        const char* name;
        const char* command;
        const char* reply;
        bool ready;
        std::string message;
    } cases[] = {
        {"ready", nullptr, nullptr, true, ""},
        {"the dial mode refused", "AT#DIALMODE=0", "\r\nERROR\r\n", false,
         "The number was not called: AT#DIALMODE=0 answered ERROR"},
        {"the dial mode refused with a code", "AT#DIALMODE=0", "\r\n+CME ERROR: 3\r\n", false,
         "The number was not called: AT#DIALMODE=0 answered +CME ERROR: 3"},
        {"the dial mode not answered", "AT#DIALMODE=0", "", false, call::kDialModeUnansweredText},
        {"the SIM not ready", "AT+CPIN?", "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n", false,
         simstate::CodeWaitedText(simstate::kSimPuk, "+CPIN: SIM PUK")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fm.UseProfile("cellular"));
        book = callbook::AddCallBook(fm);
        if (c.command != nullptr) {
            if (*c.reply == '\0')
                fm.SetHandler(c.command, [](FakeModule&, const std::string&) { return std::string(); });
            else
                fm.SetReply(c.command, c.reply);
        }
        fm.ClearLog();
        call::DialFlow flow(Base());
        AtExchange ex(*channel);
        RunFlow(ex, flow);
        EXPECT_EQ(flow.Outcome().ready, c.ready);
        EXPECT_EQ(flow.Outcome().message, c.message);
        EXPECT_EQ(fm.Commands().front(), "AT+CPIN?");
        EXPECT_FALSE(HasLine(fm.Commands(), "ATD"));
    }
}

// A port that goes away names the port and the reason, at every step of
// the dial's preparation and of a reading (not "Error serial not inited").
TEST_F(Reading, APortLostOnTheWayIsNamed) {
    struct Case {
        const char* step; // the module hangs up on it
        bool dial;        // the dial's preparation, else the phonebook's reading
    } cases[] = {{"AT+CPIN?", true}, {"AT#DIALMODE=0", true}, {"AT+CPIN?", false}, {"AT+CPBR=?", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.dial ? " (dial)" : " (reading)"));
        FakeModule module;
        ASSERT_TRUE(module.UseProfile("cellular"));
        callbook::AddCallBook(module);
        module.SetHangUpOn(c.step);
        ASSERT_TRUE(module.Start());
        std::unique_ptr<CChannel> port = OpenFakePort(module.PtyPath());
        ASSERT_TRUE(port->IsOpen());
        ReaderPump reading(*port);
        AtRequest base = Base();
        base.port = module.PtyPath();
        AtExchange ex(*port);
        const std::string lost = "Port " + module.PtyPath() + " lost: hang-up";
        if (c.dial) {
            call::DialFlow flow(base);
            RunFlow(ex, flow);
            EXPECT_FALSE(flow.Outcome().ready);
            EXPECT_EQ(flow.Outcome().message, lost);
        } else {
            saved.storagesAsked = saved.charsetAsked = true;
            PhonebookFlow flow(base, pbook::kPhonebook, Record());
            RunFlow(ex, flow);
            EXPECT_FALSE(flow.Outcome().listed);
            EXPECT_EQ(flow.Outcome().messages, Lines{lost});
        }
        EXPECT_FALSE(HasLine(module.Commands(), "ATD"));
    }
}

} // namespace

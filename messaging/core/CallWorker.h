// The call worker: dials a number and watches the call on a thread of its
// own, so that the dialog stays free while the module rings, connects and
// hangs up. The call dialog and the phonebook each own one.
//
// Every command goes through the one exchange helper (AtExchange::Exchange),
// each holding the exchange lock. Its wait for the lock keeps its place in
// the lock's line (CCriticalSection::LockUnless) and ends when the command
// is no longer wanted: a dial or the SIM check of a second number gives up
// its turn when a hang-up is asked (a Disconnect asks for one), and any wait
// ends when the port is lost. The hang-up waits ahead of every other waiter,
// and only the port's loss ends its wait. The worker reads nothing itself: the port's one reader shows what
// the module sends during the call as it comes, and hands the call's words
// ("NO CARRIER", "BUSY", ... or their digits, whichever form the module
// uses; whoever else runs meanwhile) to the port's call watch, which wakes
// the worker at once.
//
// The run: "ATD<number>;" (an "OK" reports the call connected; an error
// result, "BUSY", "NO ANSWER", "NO DIALTONE" or "NO CARRIER" ends it), then
// up to `cycles` looks at the call, one per `cycleMs` or as soon as a request
// or a word of the call came: the requests first (hang-up, the list asked
// for, another number), then the words the reader handed over. A word of
// call progress ends the call ("NO CARRIER", "BUSY", ...) or reports it
// connected (the late "OK" of a dial). A hang-up that another command made
// ("ATH" or "AT+CHUP" typed in the terminal, answered "OK"; the port's call
// watch tells) ends the call too, with nothing written. The watch ends when
// the cycles run out. A hang-up is "ATH" within 5 s of its write; it goes
// ahead of whatever else waits for the module.
//
// Every end, whichever it is, prints its line (the tool's own), and reports
// once (Report::kEnded); the owner then joins the thread. Requests come from
// any thread; reports go out through the owner's `report` function (a queued
// call), never waiting for the owner.
#pragma once

#include "exchange/core/AtExchange.h"
#include "exchange/core/CallWatch.h"
#include "messaging/core/Calls.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CChannel;
class CCriticalSection;

namespace call {

struct Timing {
    long long dialMs = 2000;   // the dial's own answer
    long long hangUpMs = 5000; // "ATH"
    long long cycleMs = 1000;  // one look at the call per cycle
    int cycles = 420;          // about seven minutes of watching
};

struct Report {
    // kConnected: the dial was answered; kRefused: a second number was
    // refused (the first call goes on); kEnded: the run is over.
    enum Kind { kConnected, kRefused, kEnded } kind = kEnded;
    int end = -1;    // kEnded: the End
    int simCode = 0; // kSimRefused: the SIM state check's code
    std::string simMessage = {}; // kSimRefused: what to show (simstate::MessageFor)
};

class Worker {
public:
    struct Setup {
        CChannel* channel = nullptr; // with its reader
        std::string number;
        // The reply mode of the connection; `show` shows the exchanges' lines
        // (the dialogs' echo switch).
        AtRequest base;
        Timing timing;
        CCriticalSection* lock = nullptr;   // the exchange lock
        TerminalPrinter print;              // the terminal's own lines (any thread)
        std::function<void(Report)> report; // to the owner, without waiting
    };

    Worker() = default;
    // A worker still running is asked to hang up and joined.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the run. False when a run has not been joined yet or no thread
    // could be made (nothing started, nothing held).
    bool Start(Setup setup);
    // Requests, from any thread; the running worker takes them at once
    // while it waits between looks, else after its exchange.
    void HangUp();
    void NewOperation();
    void Redial(const std::string& number);
    // Started and not joined yet.
    bool Active() const;
    // The run has done its last work on the channel (its end reported);
    // waits at most `ms`.
    bool WaitEnded(int ms);
    // Joins the thread (any thread; several may call it).
    void Join();
    // Cycles looked at so far (tests).
    int Cycles() const { return m_cycles.load(); }

private:
    void Run();
    int Watch(AtExchange& ex, int& simCode);
    AtRequest Request(std::string command, long long timeoutMs) const;
    // The dial and its answer: an end, or -1 while the call goes on.
    int Dial(AtExchange& ex, const std::string& number, bool second);
    // What the words of the call mean: an end, or -1.
    int Follow(const std::vector<Progress>& progress);
    // The words of the call the reader handed over since the last look.
    std::vector<Progress> Heard();
    void Connected();
    int HangUpNow(AtExchange& ex, bool newOperation);
    // The wait for a turn ends (AtExchange::SetTurnCancel): the port is
    // lost, or, but for the hang-up's own, a hang-up was asked.
    bool GiveUpTurn();
    // The end a hang-up asked before the dial went out means.
    int AskedEnd();
    // Waits until `cycleMs` from `from` have passed, a request came or a
    // word of the call.
    void WaitCycle(std::chrono::steady_clock::time_point from);
    void Finish(int end, int simCode);

    Setup m_setup;
    // The worker thread's own.
    bool m_dialled = false;   // a dial went out
    bool m_connected = false; // the last dial was answered
    std::shared_ptr<CallWatch> m_watch;
    unsigned m_watchId = 0;   // its watch on the port's reader
    std::string m_simMessage; // why the SIM state check of a second dial refused
    bool m_hangingUp = false; // the worker's own "ATH" waits for its turn or runs
    std::string m_hungUpCommand; // the command that hung the call up (kHungUpElsewhere)

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_hangUp = false;
    bool m_newOperation = false;
    bool m_redial = false;
    std::string m_redialNumber;
    std::deque<atreply::FinalKind> m_heard; // the call's words the reader handed over
    std::string m_hungUpBy; // another command hung the call up: that command
    bool m_started = false;
    bool m_ended = false;
    std::atomic<int> m_cycles{0};

    std::mutex m_joinMutex;
    std::thread m_thread;
};

} // namespace call

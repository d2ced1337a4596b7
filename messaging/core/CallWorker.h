// The call worker: dials a number and watches the call on a thread of its
// own, so that the dialog stays free while the module rings, connects and
// hangs up. The call dialog and the phonebook each own one.
//
// Every command goes through the one exchange helper (AtExchange::Exchange,
// each holding the exchange lock). For its whole run the worker also holds
// the receive thread (its hold count, taken while holding the exchange
// lock, so the hold falls between two passes): what the module sends on its
// own during the call is read by the worker, shown in the terminal as it
// comes (line by line, nothing kept until the end) and fed to the URC watch
// slots through the read tap, as the receive thread would. Another reader
// (a script's WAIT, a window's operation) that reads a call-end word while
// the call runs hands it to the worker through the call watch.
//
// The run: "ATD<number>;" (an "OK" reports the call connected; an error
// result, "BUSY", "NO ANSWER", "NO DIALTONE" or "NO CARRIER" ends it), then
// up to `cycles` looks at the call, one per `cycleMs`: the requests first
// (hang-up, the list asked for, another number), then what the module sent
// on its own since the last look, read under the exchange lock without
// writing anything. A line of call progress ends the call ("NO CARRIER",
// "BUSY", ...) or reports it connected ("OK"); the other lines are kept.
// The watch ends when the cycles run out. A hang-up is "ATH" within 5 s.
//
// Every end, whichever it is, prints its line, releases the hold and
// reports once (Report::kEnded); the owner then joins the thread. Requests
// come from any thread; reports go out through the owner's `report`
// function (a queued call), never waiting for the owner.
#pragma once

#include "exchange/core/AtExchange.h"
#include "exchange/core/CallWatch.h"
#include "messaging/core/CallLines.h"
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
        CChannel* channel = nullptr;
        std::string number;
        // The reply mode of the connection; `show` prints the exchanges
        // (the dialogs' echo switch), else only the kept lines are shown.
        AtRequest base;
        Timing timing;
        CCriticalSection* lock = nullptr;   // the exchange lock
        std::atomic<int>* pause = nullptr;  // the receive thread's pause flag
        TerminalPrinter print;              // the terminal (any thread)
        std::function<void()> hold;         // the receive thread's hold (called holding `lock`)
        std::function<void()> release;      // and its release
        std::function<void(Report)> report; // to the owner, without waiting
        // The connection's call watch: the call-end words other readers read.
        std::shared_ptr<CallWatch> watch;
        // Every byte the worker reads, in the order read (under the exchange
        // lock); what it returns runs once the bytes are shown.
        std::function<std::function<void()>(std::string_view)> tap;
    };

    Worker() = default;
    // A worker still running is asked to hang up and joined.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the run. False when a run has not been joined yet or no thread
    // could be made (nothing started, nothing held).
    bool Start(Setup setup);
    // Requests, from any thread; the running worker takes them within one
    // cycle (at once while it waits between looks).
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
    // One exchange; its lines sorted into progress and kept lines.
    Sorted Exchange(AtExchange& ex, const AtRequest& rq, AtReply& reply);
    // The dial and its answer: an end, or -1 while the call goes on.
    int Dial(AtExchange& ex, const std::string& number, bool second);
    // What the lines of progress mean: an end, or -1.
    int Follow(const Sorted& sorted);
    // The call-end words other readers handed over since the last look.
    Sorted Heard();
    void Connected();
    int HangUpNow(AtExchange& ex, bool newOperation);
    // What the module sent since the last look, whole lines only (a line
    // still arriving waits for the next look); read under the exchange lock,
    // all that is there (at most kLookMs of reading).
    Sorted Look(AtExchange& ex);
    static constexpr int kLookMs = 250;
    // Waits until `ms` from `from` have passed or a request came.
    void WaitCycle(std::chrono::steady_clock::time_point from);
    void Finish(int end, int simCode);

    Setup m_setup;
    // The worker thread's own.
    bool m_dialled = false;   // a dial went out
    LineAssembly m_lines;     // what the looks read, put together into lines
    bool m_connected = false; // the last dial was answered
    unsigned m_watchId = 0;   // its watch on the other readers
    std::string m_simMessage; // why the SIM state check of a second dial refused

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_hangUp = false;
    bool m_newOperation = false;
    bool m_redial = false;
    std::string m_redialNumber;
    std::deque<std::string> m_heard; // call-end words other readers read
    bool m_started = false;
    bool m_ended = false;
    std::atomic<int> m_cycles{0};

    std::mutex m_joinMutex;
    std::thread m_thread;
};

} // namespace call

// ExchangeRunner: the one road to the module for a thread that must not wait
// (the GUI thread), and the one order of everything that uses it.
//
// What is queued runs on the runner's one worker thread, one job at a time,
// in the order given. A job is one of:
//   - an operation (ExchangeOperation): everything one window asks of the
//     module in one action (a single exchange, an ExchangeFlow that decides
//     on each reply, a file sent as raw bytes). It runs from its first
//     command to its last on the worker holding the exchange lock, so
//     nothing else reaches the module in between and the owner thread never
//     waits for a reply;
//   - a turn: a place in the order for work that the owner thread does in
//     steps (a terminal line and the directives it sets off, an analyzer
//     action driven by its window). When the worker reaches it, it tells the
//     owner (`begin`) and then runs only the jobs queued into that turn until
//     the owner ends it. Between those jobs it holds nothing: the worker
//     never waits for the owner thread while it holds the lock.
// Each job's end goes back to the owner thread through the `post` function
// the owner gives (a queued call), in order and never inside the call that
// queued it.
//
// CancelAll (a Disconnect calls it before it takes the exchange lock) ends
// the running job's exchanges within about 10 ms and every queued job without
// touching its channel: their ends still come, with the outcome Cancelled. A
// job's channel is used only while the lock is held and no cancel came since
// the job was queued, so a channel that a Disconnect deletes under the lock
// is never touched afterwards. Cancel(id) does the same for one job (and the
// jobs of a turn).
//
// Nothing here reads the channel: the port's one reader (PortReader.h) sorts
// every reply and shows it.
//
// Qt-free: the owner's queued call is the `post` function.
#pragma once

#include "exchange/core/AtExchange.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CChannel;
class CCriticalSection;

// What an operation has on the worker.
class OperationContext {
public:
    // One exchange within the operation's hold. After a cancel (or without
    // a channel) it touches nothing and answers Cancelled.
    AtReply Exchange(const AtRequest& request);
    // The operation was cancelled (Disconnect, or its own Cancel).
    bool Cancelled() const;
    std::function<bool()> CancelTest() const { return m_cancelled; }
    // The channel; null after a cancel that came before the operation began.
    CChannel* Channel() const { return m_channel; }
    void Print(std::string_view bytes) const;
    // Runs `call` later on the owner thread, before the operation's end.
    void Post(std::function<void()> call) const;

private:
    friend class ExchangeRunner;
    CChannel* m_channel = nullptr;
    TerminalPrinter m_print;
    std::function<bool()> m_cancelled;
    std::function<void(const std::string&)> m_progress;
    std::function<void(std::function<void()>)> m_post;
};

class ExchangeOperation {
public:
    virtual ~ExchangeOperation() = default;
    // On the worker, holding the exchange lock from the first command to
    // the last.
    virtual void Run(OperationContext& context) = 0;
};

class ExchangeRunner {
public:
    using Id = std::uint64_t;
    // Runs `call` later on the owner thread, without waiting for it; calls
    // given in one order run in that order. Called on the worker.
    using Post = std::function<void(std::function<void()> call)>;
    using Then = std::function<void(const AtReply&)>;

    // What is queued or running, in order, as the owner sees it.
    struct Entry {
        Id id = 0;
        std::string label;  // what the owner called it ("" for a bare exchange)
        std::string detail; // the command the job waits for the reply to (PIN masked, no CR)
        bool running = false;
        bool turn = false;
        Id within = 0; // the turn it runs in (0: none)
    };

    // `lock` is the exchange lock.
    ExchangeRunner(CCriticalSection& lock, Post post);
    // Cancels what is queued or running and joins the worker. Ends that have
    // not run by then never run.
    ~ExchangeRunner();
    ExchangeRunner(const ExchangeRunner&) = delete;
    ExchangeRunner& operator=(const ExchangeRunner&) = delete;

    // Queues one exchange of `request` on `channel`, printing through
    // `print`; `then` runs on the owner thread with the reply. Owner thread.
    // `within` a turn that is open: it runs in that turn.
    Id Start(CChannel* channel, AtRequest request, TerminalPrinter print, Then then, std::string label = {},
             Id within = 0);
    // Queues an operation; `done` runs on the owner thread after it.
    Id StartOperation(CChannel* channel, std::shared_ptr<ExchangeOperation> operation, TerminalPrinter print,
                      std::function<void()> done, std::string label, Id within = 0);
    // Queues a turn. `begin` runs on the owner thread when the worker has
    // reached it (also after a cancel, so whatever waited for it goes on);
    // the turn's jobs are those queued `within` it; it ends once EndTurn was
    // called and they have run, or at a cancel.
    Id OpenTurn(CChannel* channel, std::string label, std::function<void()> begin);
    // No more jobs come within `turn` (owner thread; a second call is no-op).
    void EndTurn(Id turn);
    // The turn is open: jobs queued within it run in it.
    bool TurnOpen(Id turn) const;

    // Ends the running job's exchanges and every queued job (outcome
    // Cancelled). Any thread; never waits.
    void CancelAll();
    // The same for one job (a turn with its jobs). Any thread. A job that
    // waits for its turn ends at once: its operation runs without a channel
    // (on the calling thread; every exchange answers Cancelled) and its end
    // comes ahead of the running job's.
    void Cancel(Id id);
    // The worker has taken the job and not yet run it to its end (its
    // commands may have been written and wait for their answers), whether or
    // not the owner has heard that it began. Any thread.
    bool Working(Id id) const;
    // After CancelAll: no job uses its channel now, and none will (they all
    // see the cancel before they touch it). False while one still may.
    bool ChannelFree() const { return !m_using.load(); }

    // Jobs queued or running (a job's end runs once it is no longer
    // counted). Owner thread.
    int Pending() const { return static_cast<int>(m_entries.size()); }
    bool Waiting() const { return !m_entries.empty(); }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Told on the owner thread when Waiting() changes: true with the command
    // of the job that made it wait, false after the last end has run.
    std::function<void(bool waiting, const std::string& command)> m_fnWaitingChanged;
    // Told on the owner thread whenever Entries() changed.
    std::function<void()> m_fnQueueChanged;

private:
    struct Turn;
    struct Job {
        Id id = 0;
        CChannel* channel = nullptr;
        std::shared_ptr<ExchangeOperation> operation;
        TerminalPrinter print;
        std::function<void()> done;
        std::uint64_t generation = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<Turn> turn; // set: this job is a turn
        std::function<void()> begin;
    };
    struct Turn {
        std::deque<Job> jobs;
        bool ended = false;
        bool finished = false;
        std::uint64_t generation = 0;
    };

    void Worker(std::weak_ptr<int> alive);
    void RunJob(Job& job, const std::weak_ptr<int>& alive);
    void RunOperation(Job& job, const std::weak_ptr<int>& alive);
    void RunTurn(Job& job, const std::weak_ptr<int>& alive);
    // Posts to the owner, unless the runner is gone by then.
    void PostAlive(const std::weak_ptr<int>& alive, std::function<void()> call);
    Id Queue(Job job, const std::string& label, const std::string& detail, Id within, bool turn);
    void Started(Id id);
    void Progress(Id id, const std::string& command);
    void Finished(Id id, const std::function<void()>& done);

    CCriticalSection& m_lock;
    Post m_post;
    std::atomic<std::uint64_t> m_generation{0};
    // Set by the worker before it looks at the cancel and takes a job's
    // channel, cleared once it has let go: with the cancel's generation
    // (both sequentially consistent) it tells whether a channel may go.
    std::atomic<bool> m_using{false};
    Id m_nextId = 0;              // owner thread
    std::vector<Entry> m_entries; // owner thread

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Job> m_jobs;
    std::map<Id, std::shared_ptr<Turn>> m_turns; // open turns, by id
    std::map<Id, std::shared_ptr<std::atomic<bool>>> m_cancels;
    std::set<Id> m_working; // jobs the worker has taken and not yet run to their end
    bool m_stop = false;
    // Ends posted to the owner check it: none runs once the runner is gone.
    // The worker has its own weak copy, made before it started.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::thread m_thread;
};

#include "exchange/core/ExchangeRunner.h"

#include "platform/ExchangeLock.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/SecretPin.h"
#include "platform/Thread.h"

#include <algorithm>

namespace {
// Longest wait for the exchange lock between two looks at a cancel.
constexpr int kLockSliceMs = 10;
} // namespace

// ------------------------------------------------------------------ the context

AtReply OperationContext::Exchange(const AtRequest& request) {
    if (m_channel == nullptr || Cancelled()) {
        AtReply r;
        r.outcome = AtOutcome::Cancelled;
        return r;
    }
    // The operation holds the lock already.
    AtExchange ex(*m_channel);
    ex.SetCancel(m_cancelled);
    ex.SetProgress(m_progress);
    return ex.Exchange(request);
}

bool OperationContext::Cancelled() const {
    return m_cancelled && m_cancelled();
}

void OperationContext::Print(std::string_view bytes) const {
    if (m_print && !bytes.empty()) m_print(bytes);
}

void OperationContext::Post(std::function<void()> call) const {
    if (m_post) m_post(std::move(call));
}

// ------------------------------------------------------------------ the runner

namespace {

// One exchange as an operation.
class RequestOperation : public ExchangeOperation {
public:
    explicit RequestOperation(AtRequest request) : m_request(std::move(request)) {}
    ~RequestOperation() override {
        if (!m_request.secret) return;
        // The module's echo of the command (the command wipes itself).
        for (std::string* copy : {&m_reply.raw, &m_reply.text, &m_reply.other})
            secret::Wipe(*copy);
    }
    void Run(OperationContext& context) override {
        m_reply = context.Exchange(m_request);
        // A secret's bytes that the exchange's calls left in this thread's
        // stack (short strings live there whole) go with them.
        if (m_request.secret) secret::WipeStack();
    }
    const AtReply& Reply() const { return m_reply; }

private:
    AtRequest m_request;
    AtReply m_reply;
};

} // namespace

ExchangeRunner::ExchangeRunner(CCriticalSection& lock, Post post) : m_lock(lock), m_post(std::move(post)) {
    // The worker's own copy of the token, made here: the destructor may drop
    // the runner's while the worker still runs.
    std::weak_ptr<int> alive = m_alive;
    m_thread = std::thread([this, alive] { Worker(alive); });
}

ExchangeRunner::~ExchangeRunner() {
    m_alive.reset();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
        m_generation.fetch_add(1);
    }
    m_cond.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

ExchangeRunner::Id ExchangeRunner::Start(CChannel* channel, AtRequest request, TerminalPrinter print,
                                         Then then, std::string label, Id within) {
    // The list of queued work names the command: a secret in it masked.
    const std::string command =
        request.secret ? ident::MaskPinCommands(request.command.View()) : std::string(request.command.View());
    auto op = std::make_shared<RequestOperation>(std::move(request));
    Job job;
    job.channel = channel;
    job.operation = op;
    job.print = std::move(print);
    job.done = [op, then = std::move(then)] {
        if (then) then(op->Reply());
    };
    return Queue(std::move(job), label, command, within, false);
}

ExchangeRunner::Id ExchangeRunner::StartOperation(CChannel* channel,
                                                  std::shared_ptr<ExchangeOperation> operation,
                                                  TerminalPrinter print, std::function<void()> done,
                                                  std::string label, Id within) {
    Job job;
    job.channel = channel;
    job.operation = std::move(operation);
    job.print = std::move(print);
    job.done = std::move(done);
    return Queue(std::move(job), label, std::string(), within, false);
}

ExchangeRunner::Id ExchangeRunner::OpenTurn(CChannel* channel, std::string label, std::function<void()> begin) {
    Job job;
    job.channel = channel;
    job.turn = std::make_shared<Turn>();
    job.begin = std::move(begin);
    return Queue(std::move(job), label, std::string(), 0, true);
}

ExchangeRunner::Id ExchangeRunner::Queue(Job job, const std::string& label, const std::string& detail,
                                         Id within, bool turn) {
    const Id id = ++m_nextId;
    job.id = id;
    Id parent = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        job.generation = m_generation.load();
        std::shared_ptr<Turn> into;
        if (within != 0) {
            auto it = m_turns.find(within);
            // Not into a turn that a cancel ended (it finishes without it).
            if (it != m_turns.end() && !it->second->ended && !it->second->finished &&
                it->second->generation == job.generation && !m_cancels[within]->load()) {
                into = it->second;
                parent = within;
                job.cancel = m_cancels[within];
            }
        }
        if (!job.cancel) job.cancel = std::make_shared<std::atomic<bool>>(false);
        m_cancels[id] = job.cancel;
        if (turn) {
            job.turn->generation = job.generation;
            m_turns[id] = job.turn;
        }
        if (into)
            into->jobs.push_back(std::move(job));
        else
            m_jobs.push_back(std::move(job));
    }
    m_cond.notify_all();
    // The worker is often woken on this thread's processor, and would wait
    // there until the owner's time slice ends: the bookkeeping below, the
    // repaint of the window that asked, a few tenths of a millisecond. The
    // processor is given to it now, so a typed command reaches the module
    // first (a hint: nothing relies on the order).
    std::this_thread::yield();

    Entry e{id, label, detail, false, turn, parent};
    auto at = m_entries.end();
    if (parent != 0) {
        // After the turn and the jobs already in it.
        auto p = std::find_if(m_entries.begin(), m_entries.end(),
                              [parent](const Entry& x) { return x.id == parent; });
        if (p != m_entries.end()) {
            at = std::next(p);
            while (at != m_entries.end() && at->within == parent)
                ++at;
        }
    }
    m_entries.insert(at, std::move(e));
    if (m_entries.size() == 1 && m_fnWaitingChanged)
        m_fnWaitingChanged(true, detail.empty() ? label : detail);
    if (m_fnQueueChanged) m_fnQueueChanged();
    return id;
}

void ExchangeRunner::EndTurn(Id turn) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_turns.find(turn);
        if (it == m_turns.end()) return;
        it->second->ended = true;
    }
    m_cond.notify_all();
}

bool ExchangeRunner::TurnOpen(Id turn) const {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_turns.find(turn);
    return it != m_turns.end() && !it->second->ended && !it->second->finished;
}

void ExchangeRunner::CancelAll() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_generation.fetch_add(1);
    }
    m_cond.notify_all();
}

bool ExchangeRunner::Working(Id id) const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_working.count(id) != 0;
}

void ExchangeRunner::Cancel(Id id) {
    Job taken;
    bool have = false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_cancels.find(id);
        if (it == m_cancels.end()) return;
        it->second->store(true);
        // A job that still waits for its turn (not a turn itself: its begin
        // has an order to keep) leaves the queue now instead of when the
        // worker reaches it, which may be long after.
        auto takeFrom = [&](std::deque<Job>& jobs) {
            auto at =
                std::find_if(jobs.begin(), jobs.end(), [id](const Job& j) { return j.id == id && !j.turn; });
            if (at == jobs.end()) return false;
            taken = std::move(*at);
            jobs.erase(at);
            return true;
        };
        have = takeFrom(m_jobs);
        for (auto t = m_turns.begin(); !have && t != m_turns.end(); ++t)
            have = takeFrom(t->second->jobs);
    }
    m_cond.notify_all();
    if (!have) return;
    // It ends as a job cancelled before it began does: its operation runs
    // without a channel (every exchange answers Cancelled), then its end.
    const std::weak_ptr<int> alive = m_alive;
    OperationContext ctx;
    ctx.m_print = taken.print;
    ctx.m_cancelled = [] { return true; };
    ctx.m_post = [this, alive](std::function<void()> call) { PostAlive(alive, std::move(call)); };
    taken.operation->Run(ctx);
    PostAlive(alive, [this, id, done = std::move(taken.done)] { Finished(id, done); });
}

// ------------------------------------------------------------------ the worker

void ExchangeRunner::PostAlive(const std::weak_ptr<int>& alive, std::function<void()> call) {
    m_post([alive, call = std::move(call)] {
        if (alive.lock()) call();
    });
}

void ExchangeRunner::Worker(std::weak_ptr<int> alive) {
    plat::SetThreadName("quva-exchange");
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(m_mutex);
            m_cond.wait(g, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_working.insert(job.id);
        }
        RunJob(job, alive);
    }
}

void ExchangeRunner::RunJob(Job& job, const std::weak_ptr<int>& alive) {
    const Id id = job.id;
    PostAlive(alive, [this, id] { Started(id); });
    if (job.turn)
        RunTurn(job, alive);
    else
        RunOperation(job, alive);
    // No longer working before its end is posted: the owner never hears of
    // an end while the job still counts as working.
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_working.erase(id);
    }
    PostAlive(alive, [this, id, done = std::move(job.done)] { Finished(id, done); });
}

void ExchangeRunner::RunOperation(Job& job, const std::weak_ptr<int>& alive) {
    const std::uint64_t generation = job.generation;
    const std::shared_ptr<std::atomic<bool>> cancel = job.cancel;
    auto cancelled = [this, generation, cancel] {
        return m_generation.load() != generation || cancel->load();
    };
    const Id id = job.id;

    OperationContext ctx;
    ctx.m_print = job.print;
    ctx.m_cancelled = cancelled;
    ctx.m_progress = [this, alive, id](const std::string& command) {
        PostAlive(alive, [this, id, command] { Progress(id, command); });
    };
    ctx.m_post = [this, alive](std::function<void()> call) { PostAlive(alive, std::move(call)); };

    // The lock first (a cancel ends the wait for it): only under it is the
    // job's channel sure to exist, when no cancel came since the job was
    // queued. Marked as using it before the cancel is looked at.
    m_using.store(true);
    const bool locked = m_lock.LockUnless(cancelled, false, kLockSliceMs);
    if (locked && !cancelled()) ctx.m_channel = job.channel;
    job.operation->Run(ctx);
    if (locked) m_lock.Unlock();
    m_using.store(false);
}

void ExchangeRunner::RunTurn(Job& job, const std::weak_ptr<int>& alive) {
    const std::uint64_t generation = job.generation;
    const std::shared_ptr<std::atomic<bool>> cancel = job.cancel;
    auto cancelled = [this, generation, cancel] {
        return m_generation.load() != generation || cancel->load();
    };
    Turn& t = *job.turn;
    // Also after a cancel: what waits for the turn goes on (and finds the
    // connection gone).
    if (job.begin) PostAlive(alive, std::move(job.begin));
    for (;;) {
        Job sub;
        {
            std::unique_lock<std::mutex> g(m_mutex);
            m_cond.wait(g, [&] { return m_stop || !t.jobs.empty() || t.ended || cancelled(); });
            if (m_stop || (t.jobs.empty() && (t.ended || cancelled()))) {
                t.finished = true;
                m_turns.erase(job.id);
                break;
            }
            sub = std::move(t.jobs.front());
            t.jobs.pop_front();
            m_working.insert(sub.id);
        }
        const Id subId = sub.id;
        PostAlive(alive, [this, subId] { Started(subId); });
        RunOperation(sub, alive);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_working.erase(subId);
        }
        PostAlive(alive, [this, subId, done = std::move(sub.done)] { Finished(subId, done); });
    }
}

// ------------------------------------------------------------------ the owner's side

void ExchangeRunner::Started(Id id) {
    for (Entry& e : m_entries)
        if (e.id == id) e.running = true;
    if (m_fnQueueChanged) m_fnQueueChanged();
}

void ExchangeRunner::Progress(Id id, const std::string& command) {
    for (Entry& e : m_entries)
        if (e.id == id) e.detail = command;
    if (m_fnQueueChanged) m_fnQueueChanged();
}

void ExchangeRunner::Finished(Id id, const std::function<void()>& done) {
    // The job is over before its end runs: an end that shows a box (a modal
    // loop) does not keep what waits behind it waiting.
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; }),
        m_entries.end());
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_cancels.erase(id);
    }
    if (m_entries.empty() && m_fnWaitingChanged) m_fnWaitingChanged(false, std::string());
    if (m_fnQueueChanged) m_fnQueueChanged();
    if (done) done();
}

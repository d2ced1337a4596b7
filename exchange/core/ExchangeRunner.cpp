#include "exchange/core/ExchangeRunner.h"

#include "platform/ExchangeLock.h"
#include "platform/Thread.h"

ExchangeRunner::ExchangeRunner(CCriticalSection& lock, std::atomic<int>* pause, Post post)
    : m_lock(lock), m_pause(pause), m_post(std::move(post)) {
    m_thread = std::thread([this] { Worker(); });
}

ExchangeRunner::~ExchangeRunner() {
    m_alive.reset();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
    }
    m_generation.fetch_add(1);
    m_cond.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void ExchangeRunner::Start(CChannel* channel, AtRequest request, TerminalPrinter print, Then then) {
    const std::string command = request.command;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_jobs.push_back(
            Job{channel, std::move(request), std::move(print), std::move(then), m_generation.load()});
    }
    m_cond.notify_all();
    if (++m_pending == 1 && m_fnWaitingChanged) m_fnWaitingChanged(true, command);
}

void ExchangeRunner::CancelAll() {
    m_generation.fetch_add(1);
}

void ExchangeRunner::Worker() {
    plat::SetThreadName("quva-exchange");
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(m_mutex);
            m_cond.wait(g, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        AtReply reply = Run(job);
        std::weak_ptr<int> alive = m_alive;
        m_post([this, alive, then = std::move(job.then), reply = std::move(reply)] {
            if (alive.lock()) Finished(then, reply);
        });
    }
}

AtReply ExchangeRunner::Run(Job& job) {
    const std::uint64_t generation = job.generation;
    auto cancelled = [this, generation] { return m_generation.load() != generation; };
    AtReply cancelledReply;
    cancelledReply.outcome = AtOutcome::Cancelled;
    // The lock first (with tries, so a cancel ends the wait): only under it
    // is the request's channel sure to exist, when no cancel came since the
    // request was queued.
    while (!m_lock.TryLock()) {
        if (cancelled()) return cancelledReply;
        plat::SleepMs(1);
    }
    if (cancelled() || job.channel == nullptr) {
        m_lock.Unlock();
        return cancelledReply;
    }
    AtExchange ex(*job.channel, job.print);
    ex.SetCancel(cancelled);
    ex.SetHold(&m_lock, m_pause);
    AtReply reply = ex.Exchange(job.request);
    m_lock.Unlock();
    return reply;
}

void ExchangeRunner::Finished(const Then& then, const AtReply& reply) {
    if (then) then(reply);
    if (--m_pending == 0 && m_fnWaitingChanged) m_fnWaitingChanged(false, std::string());
}

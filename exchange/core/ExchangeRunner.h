// ExchangeRunner: how a thread that must not wait (the GUI thread) talks to
// the module.
//
// Start queues a request; the runner's one worker thread runs the requests
// one at a time, in the order given, each as an AtExchange::Exchange that
// holds the exchange lock and pauses the receive thread. The reply goes back
// to the owner thread through the `post` function the owner gives (a queued
// call): the continuation runs there with the reply, in order, and never
// inside Start. So the owner thread is never blocked for a reply's time-out,
// whatever the time-out is.
//
// CancelAll (a Disconnect calls it before it takes the exchange lock) ends
// the running exchange within about 10 ms and every queued one without
// touching its channel: their continuations still run, with the outcome
// Cancelled. A request's channel is used only while the lock is held and no
// cancel came since it was queued, so a channel that a Disconnect deletes
// under the lock is never touched afterwards.
//
// Qt-free: the owner's queued call is the `post` function.
#pragma once

#include "exchange/core/AtExchange.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CChannel;
class CCriticalSection;

class ExchangeRunner {
public:
    // Runs `call` later on the owner thread, without waiting for it; calls
    // given in one order run in that order. Called on the worker.
    using Post = std::function<void(std::function<void()> call)>;
    using Then = std::function<void(const AtReply&)>;

    // `lock` is the exchange lock, `pause` the receive thread's pause flag
    // (may be null).
    ExchangeRunner(CCriticalSection& lock, std::atomic<int>* pause, Post post);
    // Cancels what is queued or running and joins the worker. Continuations
    // that have not run by then never run.
    ~ExchangeRunner();
    ExchangeRunner(const ExchangeRunner&) = delete;
    ExchangeRunner& operator=(const ExchangeRunner&) = delete;

    // Queues `request` on `channel`, printing through `print`; `then` runs
    // on the owner thread with the reply. Owner thread.
    void Start(CChannel* channel, AtRequest request, TerminalPrinter print, Then then);
    // Ends the running exchange and every queued one (outcome Cancelled).
    // Any thread; never waits.
    void CancelAll();
    // Requests started whose continuation has not run yet. Owner thread.
    int Pending() const { return m_pending; }
    bool Waiting() const { return m_pending > 0; }
    // Told on the owner thread when Waiting() changes: true with the command
    // of the request that made it wait, false after the last continuation
    // has run.
    std::function<void(bool waiting, const std::string& command)> m_fnWaitingChanged;

private:
    struct Job {
        CChannel* channel = nullptr;
        AtRequest request;
        TerminalPrinter print;
        Then then;
        std::uint64_t generation = 0;
    };
    void Worker();
    AtReply Run(Job& job);
    void Finished(const Then& then, const AtReply& reply);

    CCriticalSection& m_lock;
    std::atomic<int>* m_pause;
    Post m_post;
    std::atomic<std::uint64_t> m_generation{0};
    int m_pending = 0; // owner thread

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
    // Continuations posted to the owner check it: none runs once the runner is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

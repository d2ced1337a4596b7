// The receive thread of a test: the real loop (CThreadEx1) reading a
// channel into a terminal that records what it is handed.
#pragma once

#include "terminal/core/ReceiveLoop.h"
#include "urc/core/UrcSlotTable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A terminal that records what the receive thread hands it.
class RecordingSink : public ReceiveSink {
public:
    void AppendReceived(void*, void*, std::string block) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_blocks.push_back(std::move(block));
        m_changed.notify_all();
    }
    UrcSnapshot UrcSlotsSnapshot() override { return table.Snapshot(); }
    void StopLoopingAndSequencing() override { ++stops; }
    void PostUrcHit(UrcHit hit) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_hits.push_back(hit.Command());
        m_generations.push_back(hit.generation);
        m_changed.notify_all();
    }
    void PortLost(const std::string& reason) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_lost.push_back(reason);
        m_shownAtLoss = 0;
        for (const auto& b : m_blocks)
            m_shownAtLoss += b.size();
        m_changed.notify_all();
    }
    std::vector<std::string> Lost() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lost;
    }
    size_t ShownAtLoss() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_shownAtLoss;
    }
    bool WaitLost(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_changed.wait_for(g, limit, [&] { return !m_lost.empty(); });
    }

    std::string Shown() {
        std::lock_guard<std::mutex> g(m_mutex);
        std::string all;
        for (const auto& b : m_blocks)
            all += b;
        return all;
    }
    size_t BlockCount() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_blocks.size();
    }
    std::vector<unsigned> Hits() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_hits;
    }
    std::vector<std::uint64_t> Generations() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_generations;
    }
    // Waits (generously) until what was shown contains `text`.
    bool WaitShown(const std::string& text, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_changed.wait_for(g, limit, [&] {
            std::string all;
            for (const auto& b : m_blocks)
                all += b;
            return all.find(text) != std::string::npos;
        });
    }

    UrcSlotTable table;
    std::atomic<int> stops{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_blocks;
    std::vector<unsigned> m_hits;
    std::vector<std::uint64_t> m_generations;
    std::vector<std::string> m_lost;
    size_t m_shownAtLoss = 0;
};

// The receive thread reading one channel at a time into `sink`.
class Receiving {
public:
    ~Receiving() { Stop(); }
    void Start(CChannel& channel) {
        auto p = std::make_unique<ReceiveThreadParams>();
        p->pTerminalDlg = &sink;
        p->pChannel = &channel;
        p->pMainDlg = &control;
        stop = 0;
        thread.PostThreadMessage(UWM_START_RECEIVE, std::move(p));
    }
    void Stop() {
        stop = 1;
        thread.WakeUp();
        thread.WaitUntilIdle();
    }

    RecordingSink sink;
    std::atomic<int> stop{0};
    ReceiveControl control{stop};
    CThreadEx1 thread;
};

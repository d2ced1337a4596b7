// The reading thread of a channel for tests that have no terminal: it reads
// through the channel's one reader (attached here when it has none) as the
// receive thread does (Read, show and log, Publish), and keeps what was to
// be shown and every byte read. A test can hold a pass: once Hold is called,
// the pass that comes next stays open (Read after Read, nothing shown or
// published) until what it read holds a given text; then a callback runs,
// and only after it the pass is shown and published.
#pragma once

#include "Pellam/Channel.h"
#include "exchange/core/PortReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ReaderPump {
public:
    explicit ReaderPump(CChannel& channel)
        : m_channel(channel),
          m_reader(channel.Reader() != nullptr ? *channel.Reader() : PortReader::Attach(channel)) {
        m_channel.SetRxNotify([this] { Wake(); });
        m_reader.SetWake([this] { Wake(); });
        m_reader.SetDetach([this] { Stop(); });
        m_thread = std::thread([this] { Loop(); });
    }
    ~ReaderPump() { Stop(); }
    ReaderPump(const ReaderPump&) = delete;
    ReaderPump& operator=(const ReaderPump&) = delete;

    // Ends the reading (before the channel goes).
    void Stop() {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
        }
        m_cond.notify_all();
        m_thread.join();
        m_reader.SetDetach(nullptr);
        m_reader.SetWake(nullptr);
        m_channel.SetRxNotify(nullptr);
    }
    PortReader& Reader() { return m_reader; }

    // The next pass stays open until its bytes hold `text`, then `between`
    // runs. Returns once that pass made its first Read (the reader is
    // between Read and Publish from then on).
    bool Hold(std::string text, std::function<void()> between) {
        std::unique_lock<std::mutex> g(m_mutex);
        m_holdText = std::move(text);
        m_between = std::move(between);
        m_holding = false;
        m_due = true;
        m_cond.notify_all();
        return m_cond.wait_for(g, std::chrono::seconds(10), [this] { return m_holding; });
    }
    // A writer's own line, printed where the terminal prints it: after what
    // was shown so far.
    void Print(const std::string& line) {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_shown += line;
        }
        m_cond.notify_all();
    }
    // Everything shown so far, in order.
    std::string Shown() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_shown;
    }
    // Every byte read, in wire order.
    std::string Wire() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_wire;
    }
    // Waits until the bytes shown from `from` on hold `text` (at most `ms`).
    bool WaitShown(const std::string& text, int ms = 10000, std::size_t from = 0) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cond.wait_for(g, std::chrono::milliseconds(ms),
                               [&] { return m_shown.find(text, from) != std::string::npos; });
    }

private:
    void Wake() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_due = true;
        }
        m_cond.notify_all();
    }
    void Loop() {
        std::string pending; // read, not yet shown
        for (;;) {
            {
                const bool open = m_reader.HoldsOpenLine();
                std::unique_lock<std::mutex> g(m_mutex);
                if (open)
                    m_cond.wait_for(g, std::chrono::milliseconds(PortReader::kOpenLineMs),
                                    [this] { return m_stop || m_due; });
                else
                    m_cond.wait(g, [this] { return m_stop || m_due; });
                if (m_stop) return;
                m_due = false;
            }
            PortReader::Pass pass;
            m_reader.Read(pass);
            std::function<void()> between;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_wire += pass.read;
                pending += pass.shown;
                if (!m_holdText.empty()) {
                    m_holding = true;
                    if (pending.find(m_holdText) == std::string::npos) {
                        m_cond.notify_all();
                        continue; // the pass stays open for the bytes still to come
                    }
                    m_holdText.clear();
                    between = std::move(m_between);
                }
            }
            m_cond.notify_all();
            if (between) between();
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_shown += pending;
            }
            pending.clear();
            m_cond.notify_all();
            m_reader.Publish();
            if (m_channel.RxCount() > 0) Wake();
        }
    }

    CChannel& m_channel;
    PortReader& m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stop = false;
    bool m_due = true;
    std::string m_holdText;
    std::function<void()> m_between;
    bool m_holding = false;
    std::string m_shown;
    std::string m_wire;
    std::thread m_thread;
};

// The reading thread of a channel for tests that have no terminal: it reads
// through the channel's one reader (attached here when it has none) as the
// receive thread does, and keeps what was to be shown.
#pragma once

#include "Pellam/Channel.h"
#include "exchange/core/PortReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // Everything shown so far, in order.
    std::string Shown() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_shown;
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
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_shown += pass.shown;
            }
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
    std::string m_shown;
    std::thread m_thread;
};

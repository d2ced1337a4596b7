#include "exchange/core/PortReader.h"

#include "Pellam/Channel.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>

namespace {
// Longest wait between two looks at a writer's cancel.
constexpr int kCancelSliceMs = 10;
// How long the LF of a final line whose CR came is waited for.
constexpr int kSettleMs = 50;
} // namespace

PortReader& PortReader::Attach(CChannel& channel) {
    auto* reader = new PortReader(channel);
    channel.AttachReader(CChannel::ReaderPtr(reader, [](PortReader* r) { delete r; }));
    return *reader;
}

PortReader::PortReader(CChannel& channel) : m_channel(channel) {}

PortReader::~PortReader() {
    // Nothing reads a channel that goes.
    std::function<void()> detach;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        detach = std::move(m_detach);
    }
    if (detach) detach();
}

void PortReader::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_wake = std::move(wake);
}

void PortReader::SetDetach(std::function<void()> detach) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_detach = std::move(detach);
}

// ------------------------------------------------------------------ the reading thread

bool PortReader::Read(Pass& pass) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_channel.SetReadingThread(std::this_thread::get_id());
    m_reading = true;
    pass.read.clear();
    const int n = m_channel.RxCount();
    if (n > 0) {
        pass.read.resize(static_cast<std::size_t>(n));
        const int got = m_channel.Read(pass.read.data(), n, true);
        pass.read.resize(static_cast<std::size_t>(std::max(got, 0)));
    }
    m_sorter.SetCallWatched(m_calls->Watched());
    reading::Sorted out;
    out.recordLines = pass.recordLines;
    const auto now = reading::Clock::now();
    m_sorter.Feed(pass.read, now, out);
    if (!pass.read.empty())
        m_lastBytes = now;
    else if (now - m_lastBytes >= std::chrono::milliseconds(kOpenLineMs))
        m_sorter.ReleaseOpen(out); // the module paused in the middle of a line
    pass.shown = std::move(out.shown);
    pass.lines = std::move(out.lines);
    m_words.insert(m_words.end(), out.callWords.begin(), out.callWords.end());
    m_sorted = m_sorted || out.moved;
    return !pass.read.empty() || !pass.shown.empty() || out.moved || !m_words.empty();
}

void PortReader::Publish() {
    std::vector<atreply::FinalKind> words;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_reading = false;
        if (m_sorted && m_running != 0 && m_sorter.Active()) {
            m_seenDone = m_sorter.Request().done;
            m_seenPrompt = m_sorter.Request().prompted;
        }
        m_sorted = false;
        words.swap(m_words);
    }
    m_changed.notify_all();
    for (atreply::FinalKind word : words)
        m_calls->Deliver(word);
}

bool PortReader::HoldsOpenLine() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sorter.HoldsOpenLine();
}

// ------------------------------------------------------------------ writers

PortReader::Id PortReader::Begin(reading::Rule rule) {
    std::lock_guard<std::mutex> g(m_mutex);
    // One request at a time: every writer holds the exchange lock from its
    // Begin to its End.
    assert(m_running == 0 && "a request begins while another runs");
    if (m_running != 0) m_sorter.End(reading::Clock::now(), false);
    // What is unread now came before the command: no answer of it.
    const int unread = m_channel.RxCount();
    m_sorter.Begin(std::move(rule), m_sorter.Position() + static_cast<std::uint64_t>(std::max(unread, 0)));
    m_running = ++m_next;
    m_seenDone = m_seenPrompt = m_sorted = false;
    return m_running;
}

bool PortReader::LostAndRead() {
    return m_channel.IsLost() && m_channel.RxCount() <= 0 && !m_reading;
}

PortReader::Stage PortReader::Wait(Id id, reading::Clock::time_point until, const std::function<bool()>& cancelled,
                                   bool waitPrompt) {
    std::unique_lock<std::mutex> g(m_mutex);
    reading::Clock::time_point settle{};
    for (;;) {
        if (id != m_running || m_seenDone) return Stage::Done;
        if (waitPrompt && m_seenPrompt) return Stage::Prompted;
        if (cancelled && cancelled()) return Stage::Cancelled;
        if (LostAndRead()) return Stage::Lost;
        const auto now = reading::Clock::now();
        if (m_sorter.AwaitingLf() && !m_reading) {
            // A final line's CR came and nothing after it: a module that ends
            // its lines with CR alone gets kSettleMs for the LF.
            if (settle == reading::Clock::time_point{}) settle = now + std::chrono::milliseconds(kSettleMs);
            if (now >= settle) {
                m_sorter.Settle();
                m_seenDone = true;
                return Stage::Done;
            }
        }
        // Not while a read is being shown: what it sorted may be this
        // request's end, and the writer's own lines come after it.
        if (now >= until && !m_reading) return Stage::TimedOut;
        // Past `until`, while a read is being shown: a slice, or less when
        // its Publish wakes the writer (a wait for a time already passed
        // would return at once, and the writer would spin).
        const auto slice = now + std::chrono::milliseconds(kCancelSliceMs);
        m_changed.wait_until(g, now >= until ? slice : std::min(until, slice));
    }
}

void PortReader::Input(Id id, std::string_view bytes) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (id != m_running) return;
        m_sorter.Input(bytes);
        m_sorted = true;
        wake = m_wake;
    }
    if (wake) wake();
}

bool PortReader::TypedInput(std::string_view bytes) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_running == 0 || !m_sorter.RequestRule().typedInput || !m_sorter.TakesInput()) return false;
        m_sorter.Input(bytes);
        m_sorted = true;
        wake = m_wake;
    }
    if (wake) wake();
    return true;
}

bool PortReader::TakesTypedInput() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_running != 0 && m_sorter.RequestRule().typedInput && m_sorter.TakesInput();
}

bool PortReader::Finish(Id id) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (id != m_running || !m_sorter.Active()) return false;
    // Only what was read (and shown) already is looked at again.
    if (!m_sorter.Finish()) return false;
    m_seenDone = true;
    return true;
}

reading::Collected PortReader::End(Id id, bool owe) {
    std::function<void()> wake;
    reading::Collected c;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (id != m_running) return c;
        c = m_sorter.End(reading::Clock::now(), owe);
        m_running = 0;
        m_seenDone = m_seenPrompt = false;
        wake = m_wake;
    }
    // What the request held back is no longer held.
    if (wake) wake();
    return c;
}

// ------------------------------------------------------------------ what is known

reading::Echo PortReader::EchoState() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sorter.EchoState();
}

atreply::ResultCodes PortReader::Form() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sorter.Form();
}

void PortReader::SetLearned(reading::Echo echo, atreply::ResultCodes form) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_sorter.SetEcho(echo);
    m_sorter.SetForm(form);
}

void PortReader::Owe(reading::Clock::time_point until, bool dial) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_sorter.Owe(until, dial);
}

reading::Clock::time_point PortReader::OwedUntil() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sorter.Owing(reading::Clock::now()) ? m_sorter.OwedUntil() : reading::Clock::time_point{};
}

bool PortReader::WaitOwed(long long capMs) {
    const auto until = reading::Clock::now() + std::chrono::milliseconds(std::max(capMs, 0LL));
    std::unique_lock<std::mutex> g(m_mutex);
    for (;;) {
        const auto now = reading::Clock::now();
        if (!m_sorter.Owing(now)) return true;
        if (now >= until || LostAndRead()) return false;
        m_changed.wait_until(g, std::min(until, now + std::chrono::milliseconds(kCancelSliceMs)));
    }
}

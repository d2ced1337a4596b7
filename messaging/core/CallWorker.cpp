#include "messaging/core/CallWorker.h"

#include "Pellam/Channel.h"
#include "exchange/core/ExchangeFlow.h"
#include "messaging/core/SimState.h"
#include "platform/ExchangeLock.h"
#include "platform/Thread.h"

#include <system_error>
#include <utility>

namespace call {

Worker::~Worker() {
    if (!Active()) return;
    HangUp();
    Join();
}

bool Worker::Start(Setup setup) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_started || setup.channel == nullptr) return false;
    // Requests left from an earlier call never end this one.
    m_hangUp = m_newOperation = m_redial = false;
    m_redialNumber.clear();
    m_ended = false;
    m_cycles = 0;
    m_setup = std::move(setup);
    m_heard.clear();
    m_dialled = m_connected = false;
    m_lines.Clear();
    try {
        std::lock_guard<std::mutex> j(m_joinMutex);
        m_thread = std::thread(&Worker::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    m_started = true;
    return true;
}

void Worker::HangUp() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_hangUp = true;
    }
    m_cond.notify_all();
}

void Worker::NewOperation() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_newOperation = true;
    }
    m_cond.notify_all();
}

void Worker::Redial(const std::string& number) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_redialNumber = number;
        m_redial = true;
    }
    m_cond.notify_all();
}

bool Worker::Active() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_started;
}

bool Worker::WaitEnded(int ms) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cond.wait_for(g, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                           [this] { return !m_started || m_ended; });
}

void Worker::Join() {
    {
        std::lock_guard<std::mutex> j(m_joinMutex);
        if (m_thread.joinable()) m_thread.join();
    }
    std::lock_guard<std::mutex> g(m_mutex);
    m_started = false;
}

// ------------------------------------------------------------------ the run

void Worker::Run() {
    plat::SetThreadName("quva-call");
    {
        // Between two passes of the receive thread: it tests the hold count
        // again once it has the lock.
        CSingleLock lock(m_setup.lock, true);
        if (m_setup.hold) m_setup.hold();
    }
    // From now on a call-end word read by any other reader comes here.
    if (m_setup.watch)
        m_watchId = m_setup.watch->Watch([this](const std::string& word) {
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_heard.push_back(word);
            }
            m_cond.notify_all();
        });
    AtExchange ex(*m_setup.channel, m_setup.print);
    ex.SetHold(m_setup.lock, m_setup.pause);
    int simCode = 0;
    const int end = Watch(ex, simCode);
    Finish(end, simCode);
}

AtRequest Worker::Request(std::string command, long long timeoutMs) const {
    AtRequest r = StepRequest(m_setup.base, std::move(command), timeoutMs);
    // What came before the command is sorted with its reply, not printed
    // ahead of it: the module's own lines wait for the end of the call.
    r.drain = false;
    return r;
}

Sorted Worker::Exchange(AtExchange& ex, const AtRequest& rq, AtReply& reply) {
    // What the exchange reads goes to the URC watch slots; what they found
    // is told once the reply is shown.
    std::vector<std::function<void()>> found;
    if (m_setup.tap)
        ex.SetReadTap([this, &found](std::string_view bytes) {
            if (std::function<void()> then = m_setup.tap(bytes)) found.push_back(std::move(then));
        });
    reply = ex.Exchange(rq);
    ex.SetReadTap(nullptr);
    Sorted s = SortReply(reply, rq.command, rq.echo, rq.codes);
    // The module's own lines are shown as they come (shown already when the
    // exchange printed its reply).
    if (!rq.show && !s.unsolicited.empty() && m_setup.print) m_setup.print(s.unsolicited);
    for (const std::function<void()>& then : found)
        then();
    return s;
}

void Worker::Connected() {
    if (m_connected) return;
    m_connected = true;
    if (m_setup.print) m_setup.print(std::string("OK\r\n"));
    if (m_setup.report) m_setup.report(Report{Report::kConnected, -1, 0});
}

int Worker::Follow(const Sorted& sorted) {
    for (Progress p : sorted.progress) {
        if (p == Progress::Connected) {
            Connected();
            continue;
        }
        if (const int end = EndOf(p); end >= 0) return end;
    }
    return -1;
}

int Worker::Dial(AtExchange& ex, const std::string& number, bool second) {
    m_dialled = true;
    m_connected = false;
    AtReply r;
    const Sorted s = Exchange(ex, Request("ATD" + number + ";\r", m_setup.timing.dialMs), r);
    if (r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent) return kPortLost;
    if (r.outcome == AtOutcome::Ok) Connected();
    // The dial's reply ended on a call's word ("BUSY", "NO ANSWER"...): the
    // call did not come about (the first dial) or ended.
    if (const int end = EndOf(ProgressOf(r.finalKind)); r.outcome == AtOutcome::Error && end >= 0) return end;
    if (r.outcome == AtOutcome::Error) {
        if (!second) return kDialRefused;
        // The call that runs goes on.
        m_connected = true;
        if (m_setup.report) m_setup.report(Report{Report::kRefused, -1, 0});
    }
    return Follow(s);
}

int Worker::HangUpNow(AtExchange& ex, bool newOperation) {
    AtReply r;
    Exchange(ex, Request("ATH\r", m_setup.timing.hangUpMs), r);
    if (r.outcome == AtOutcome::Ok) return newOperation ? kNewOperation : kHungUp;
    return newOperation ? kNewOperationUnanswered : kHangUpUnanswered;
}

void Worker::WaitCycle(std::chrono::steady_clock::time_point from) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait_until(g, from + std::chrono::milliseconds(m_setup.timing.cycleMs),
                      [this] { return m_hangUp || m_newOperation || m_redial || !m_heard.empty(); });
}

Sorted Worker::Heard() {
    std::deque<std::string> words;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        words.swap(m_heard);
    }
    Sorted s;
    for (const std::string& w : words)
        if (const Progress p = ProgressOf(w, m_setup.base.codes); p != Progress::None)
            s.progress.push_back(p);
    return s;
}

int Worker::Watch(AtExchange& ex, int& simCode) {
    {
        // Asked to hang up before anything went out (a Disconnect at once):
        // nothing to dial, nothing to hang up.
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_hangUp) return kHungUp;
    }
    if (const int end = Dial(ex, m_setup.number, false); end >= 0) return end;
    for (int cycle = 0; cycle < m_setup.timing.cycles; ++cycle) {
        WaitCycle(std::chrono::steady_clock::now());
        m_cycles.fetch_add(1);
        bool hangUp, newOperation, redial;
        std::string number;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            hangUp = std::exchange(m_hangUp, false);
            newOperation = std::exchange(m_newOperation, false);
            redial = std::exchange(m_redial, false);
            number = m_redialNumber;
        }
        if (hangUp) return HangUpNow(ex, false);
        if (newOperation) return HangUpNow(ex, true);
        if (redial && !number.empty()) {
            AtReply r;
            Exchange(ex, simstate::Request(Request(std::string(), 0)), r);
            simCode = simstate::FromReply(r);
            if (r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent) return kPortLost;
            if (!simstate::Usable(simCode)) {
                m_simMessage = simstate::MessageFor(r, simCode, m_setup.base.port);
                return kSimRefused;
            }
            if (const int end = Dial(ex, number, true); end >= 0) return end;
            continue;
        }
        if (const int end = Follow(Heard()); end >= 0) return end;
        if (const int end = Follow(Look(ex)); end >= 0) return end;
        if (ex.Stopped()) return kPortLost;
    }
    return kWatchEnded;
}

Sorted Worker::Look(AtExchange& ex) {
    Sorted s;
    std::vector<std::function<void()>> found;
    {
        // No other exchange reads the channel meanwhile; nothing is written.
        // Everything that is there is read, however much the module sent
        // since the last look (a flood of unsolicited lines must not put off
        // the line that ends the call); only a module that sends faster than
        // it can be read is left for the next look, after kLookMs.
        CSingleLock lock(m_setup.lock, true);
        CChannel& channel = ex.Channel();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLookMs);
        // The start of a line an exchange left unshown goes ahead of the rest.
        std::string chunk = channel.TakeOpenLine();
        if (!chunk.empty()) {
            Sorted part = m_lines.Feed(chunk, m_setup.base.codes);
            s.progress.insert(s.progress.end(), part.progress.begin(), part.progress.end());
            if (!part.unsolicited.empty() && m_setup.print) m_setup.print(part.unsolicited);
        }
        for (;;) {
            const int n = channel.RxCount();
            if (n <= 0) break;
            chunk.resize(static_cast<std::size_t>(n));
            const int got = channel.Read(chunk.data(), n, true);
            if (got <= 0) break;
            const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
            if (m_setup.tap)
                if (std::function<void()> then = m_setup.tap(bytes)) found.push_back(std::move(then));
            Sorted part = m_lines.Feed(bytes, m_setup.base.codes);
            s.progress.insert(s.progress.end(), part.progress.begin(), part.progress.end());
            // Shown as they come, read by read: a long call with a chatty
            // module keeps nothing but the line still arriving.
            if (!part.unsolicited.empty() && m_setup.print) m_setup.print(part.unsolicited);
            if (std::chrono::steady_clock::now() >= until) break;
        }
    }
    for (const std::function<void()>& then : found)
        then();
    return s;
}

void Worker::Finish(int end, int simCode) {
    if (m_setup.watch) m_setup.watch->Unwatch(m_watchId);
    if (m_dialled && m_setup.print) m_setup.print(TerminalText(end));
    // The receive thread reads again only after what the call kept is shown.
    if (m_setup.release) m_setup.release();
    if (m_setup.report) m_setup.report(Report{Report::kEnded, end, simCode, m_simMessage});
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_ended = true;
    }
    m_cond.notify_all();
}

} // namespace call

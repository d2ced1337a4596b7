#include "messaging/core/CallWorker.h"

#include "Pellam/Channel.h"
#include "exchange/core/ExchangeFlow.h"
#include "exchange/core/PortReader.h"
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
    m_hungUpBy.clear();
    m_hungUpCommand.clear();
    m_hangingUp = false;
    m_ended = false;
    m_cycles = 0;
    m_setup = std::move(setup);
    m_heard.clear();
    m_dialled = m_connected = false;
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
    // From now on the call's words, whoever's reading brought them, come here.
    PortReader* reader = m_setup.channel->Reader();
    m_watch = reader != nullptr ? reader->Calls() : nullptr;
    if (m_watch)
        m_watchId = m_watch->Watch(
            [this](atreply::FinalKind word) {
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_heard.push_back(word);
                }
                m_cond.notify_all();
            },
            [this](const std::string& command) {
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_hungUpBy = command;
                }
                m_cond.notify_all();
            });
    AtExchange ex(*m_setup.channel);
    ex.SetLock(m_setup.lock);
    // The wait for a turn ends when what it waits for is no longer wanted.
    ex.SetTurnCancel([this] { return GiveUpTurn(); });
    int simCode = 0;
    const int end = Watch(ex, simCode);
    Finish(end, simCode);
}

AtRequest Worker::Request(std::string command, long long timeoutMs) const {
    return StepRequest(m_setup.base, std::move(command), timeoutMs);
}

void Worker::Connected() {
    if (m_connected) return;
    m_connected = true;
    if (m_setup.report) m_setup.report(Report{Report::kConnected, -1, 0});
}

int Worker::Follow(const std::vector<Progress>& progress) {
    for (Progress p : progress) {
        if (p == Progress::Connected) {
            Connected();
            continue;
        }
        if (const int end = EndOf(p); end >= 0) return end;
    }
    return -1;
}

bool Worker::GiveUpTurn() {
    if (m_setup.channel->IsLost()) return true;
    if (m_hangingUp) return false;
    std::lock_guard<std::mutex> g(m_mutex);
    return m_hangUp || m_newOperation;
}

int Worker::AskedEnd() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_newOperation ? kNewOperation : kHungUp;
}

int Worker::Dial(AtExchange& ex, const std::string& number, bool second) {
    const bool dialled = m_dialled;
    m_dialled = true;
    m_connected = false;
    const AtReply r = ex.Exchange(Request("ATD" + number + ";\r", m_setup.timing.dialMs));
    if (r.outcome == AtOutcome::Cancelled) {
        // The wait for the dial's turn ended (a hang-up asked, the port
        // lost): nothing was dialled. A first dial ends the run there; during
        // a call the call goes on, and the next look takes the request.
        if (ex.Channel().IsLost()) return kPortLost;
        m_dialled = dialled;
        if (!second) return AskedEnd();
        m_connected = true;
        return -1;
    }
    {
        // A hang-up made before the dial went out hung up no call of this
        // one (the dial held the module from its write to its answer).
        std::lock_guard<std::mutex> g(m_mutex);
        m_hungUpBy.clear();
    }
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
    return -1;
}

int Worker::HangUpNow(AtExchange& ex, bool newOperation) {
    // Ahead of whatever else waits for the module; its time-out counts from
    // its write.
    ex.SetLock(m_setup.lock, true);
    m_hangingUp = true;
    const AtReply r = ex.Exchange(Request("ATH\r", m_setup.timing.hangUpMs));
    m_hangingUp = false;
    ex.SetLock(m_setup.lock);
    if (r.outcome == AtOutcome::Ok) return newOperation ? kNewOperation : kHungUp;
    if (r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent || ex.Channel().IsLost()) return kPortLost;
    return newOperation ? kNewOperationUnanswered : kHangUpUnanswered;
}

void Worker::WaitCycle(std::chrono::steady_clock::time_point from) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait_until(g, from + std::chrono::milliseconds(m_setup.timing.cycleMs),
                      [this] {
                          return m_hangUp || m_newOperation || m_redial || !m_heard.empty() || !m_hungUpBy.empty();
                      });
}

std::vector<Progress> Worker::Heard() {
    std::deque<atreply::FinalKind> words;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        words.swap(m_heard);
    }
    std::vector<Progress> progress;
    for (atreply::FinalKind w : words)
        if (const Progress p = ProgressOf(w); p != Progress::None) progress.push_back(p);
    return progress;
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
        std::string number, hungUpBy;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            hangUp = std::exchange(m_hangUp, false);
            newOperation = std::exchange(m_newOperation, false);
            redial = std::exchange(m_redial, false);
            number = m_redialNumber;
            hungUpBy = m_hungUpBy;
        }
        // Another command hung the call up: nothing is left to hang up.
        if (!hungUpBy.empty()) {
            m_hungUpCommand = hungUpBy;
            return newOperation ? kNewOperation : kHungUpElsewhere;
        }
        if (hangUp) return HangUpNow(ex, false);
        if (newOperation) return HangUpNow(ex, true);
        if (redial && !number.empty()) {
            const AtReply r = ex.Exchange(simstate::Request(Request(std::string(), 0)));
            if (r.outcome == AtOutcome::Cancelled) {
                // Its turn did not come before a hang-up was asked (or the
                // port went): the next look takes that.
                if (ex.Channel().IsLost()) return kPortLost;
                continue;
            }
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
        if (ex.Stopped()) return kPortLost;
    }
    return kWatchEnded;
}

void Worker::Finish(int end, int simCode) {
    if (m_watch) m_watch->Unwatch(m_watchId);
    if (m_dialled && m_setup.print) {
        const std::string line = end == kHungUpElsewhere ? HungUpElsewhereText(m_hungUpCommand) : TerminalText(end);
        if (!line.empty()) m_setup.print(line);
    }
    if (m_setup.report) m_setup.report(Report{Report::kEnded, end, simCode, m_simMessage});
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_ended = true;
    }
    m_cond.notify_all();
}

} // namespace call

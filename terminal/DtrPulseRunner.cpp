/*
 * Polls a DtrPulseWait from a repeating timer until it is finished, looking the channel up again
 * at each tick because it can be closed or replaced between two of them. Start creates the wait,
 * and Tick drops it again and reports the final state once.
 */
#include "terminal/DtrPulseRunner.h"

#include "Pellam/Channel.h"

namespace {

class PulseLines : public IModemLines {
public:
    explicit PulseLines(CChannel* ch) : m_ch(ch) {}
    int GetCts() override {
        int on = 0;
        // A nonzero return from the channel means the read failed; it becomes -1, the value
        // NoLines gives too.
        return m_ch->GetCts(&on) ? -1 : on;
    }
    void SetDtr(bool high) override { m_ch->SetDtr(high); }

private:
    CChannel* m_ch;
};

// The port went away: nothing to read or pulse.
class NoLines : public IModemLines {
public:
    int GetCts() override { return -1; }
    void SetDtr(bool) override {}
};

} // namespace

CDtrPulseRunner::CDtrPulseRunner(std::function<CChannel*()> channel, std::atomic<bool>* cancel,
                                 QObject* parent)
    : QObject(parent), m_channel(std::move(channel)), m_cancel(cancel) {
    m_timer.setInterval(DtrPulseWait::kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &CDtrPulseRunner::Tick);
}

void CDtrPulseRunner::Start() {
    if (m_wait) return;
    m_wait = std::make_unique<DtrPulseWait>();
    Tick(); // the first poll at once
    // That first poll may already have finished the wait and dropped it; a timer started then
    // would tick for nothing.
    if (m_wait) m_timer.start();
}

void CDtrPulseRunner::Tick() {
    if (!m_wait) return;
    bool cancel = m_cancel && m_cancel->exchange(false);
    CChannel* ch = m_channel ? m_channel() : nullptr;
    DtrPulseWait::State state;
    if (m_override) {
        state = m_wait->Poll(*m_override, cancel);
    } else if (!ch || !ch->IsOpen()) {
        NoLines none;
        state = m_wait->Poll(none, true); // no port any more: end like a cancel
    } else {
        PulseLines lines(ch);
        state = m_wait->Poll(lines, cancel);
    }
    if (!m_wait->Finished()) return;
    m_timer.stop();
    // Dropped before the signal, so a slot sees Running() false and may call Start again.
    m_wait.reset();
    emit finished(state);
}

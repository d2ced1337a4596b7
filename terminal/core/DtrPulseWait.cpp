/*
 * Advances the CTS wait by one step per call; once finished, the state no longer changes.
 */
#include "terminal/core/DtrPulseWait.h"

DtrPulseWait::State DtrPulseWait::Poll(IModemLines& lines, bool cancel) {
    if (Finished()) return m_state;
    if (cancel) return m_state = State::Cancelled;
    const int cts = lines.GetCts();
    if (m_state == State::WaitLow) {
        if (cts == 0) {
            m_state = State::WaitHigh;
            // The rise gets a full count of its own, however late the drop came.
            m_polls = 0;
            return m_state;
        }
    } else if (cts == 1) {
        lines.SetDtr(false);
        lines.SetDtr(true);
        return m_state = State::Pulsed;
    }
    if (++m_polls >= kMaxPolls) m_state = State::GaveUp;
    return m_state;
}

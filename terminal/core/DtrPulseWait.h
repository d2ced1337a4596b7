// Waiting for a module restart and pulsing DTR after it.
//
// After a reboot some modules want DTR dropped and raised once their CTS
// line has gone low and come back high. The wait polls CTS every 100 ms, up
// to 1200 polls for the drop and 1200 more for the rise, and can be
// cancelled at any poll (Disconnect does so). It is a step machine driven by
// the caller's timer, so the window that runs it never blocks.
#pragma once

class IModemLines {
public:
    virtual ~IModemLines() = default;
    // 1 high, 0 low, negative when the line cannot be read.
    virtual int GetCts() = 0;
    virtual void SetDtr(bool high) = 0;
};

class DtrPulseWait {
public:
    enum class State { WaitLow, WaitHigh, Pulsed, GaveUp, Cancelled };
    static constexpr int kPollMs = 100;
    static constexpr int kMaxPolls = 1200;

    // One poll. `cancel` is the Disconnect mark: when set the wait ends at
    // once without touching DTR. A failed CTS read counts as "no change yet".
    State Poll(IModemLines& lines, bool cancel);

    State state() const { return m_state; }
    bool Finished() const { return m_state != State::WaitLow && m_state != State::WaitHigh; }

private:
    State m_state = State::WaitLow;
    int m_polls = 0;
};

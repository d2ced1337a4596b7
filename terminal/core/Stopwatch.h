// The script's one stopwatch ("ZQ##ACTIVE_STOPWATCH", "ZQ##DEACTIVE_STOPWATCH"
// and the two stopwatch-and-wait directives), as plain C++.
//
// States: idle; running (start and stop lines with wall times, partial and
// final elapsed times); running with timed exchanges (set by a
// stopwatch-and-wait directive: the stopwatch prints no times of its own,
// every conditional exchange prints its "(inner)" lines, until
// "ZQ##DEACTIVE_STOPWATCH" ends it silently).
//
// Wall times are the UTC time of day, "hh:mm:ss.mmm". Elapsed times come
// from a steady clock (a clock set back meanwhile does not matter) and are
// printed the same way, whole days left out (25 hours print as 01:00:00.000).
// The clock is injected, so tests give their own times.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace script {

struct ClockReading {
    long long steadyMs = 0; // a steady clock, for elapsed times
    long long wallMs = 0;   // UTC, ms since the epoch, for the times printed
};
using StopwatchClock = std::function<ClockReading()>;
// The real clocks.
ClockReading StopwatchNow();

// "hh:mm:ss.mmm" of the UTC time of day.
std::string FormatWallTime(long long wallMs);
// "hh:mm:ss.mmm" of an elapsed time (negative counts as 0; days left out).
std::string FormatElapsed(long long ms);

class Stopwatch {
public:
    explicit Stopwatch(StopwatchClock clock = StopwatchNow) : m_clock(std::move(clock)) {}

    struct Step {
        std::vector<std::string> lines; // each printed on its own
        int cursor = 0;                 // +1: show the wait cursor, -1: take it away
    };
    // "ZQ##ACTIVE_STOPWATCH" (and the timers of the stopwatch-and-wait
    // directives): starts it, or tells the partial time when it runs.
    Step Activate();
    // "ZQ##DEACTIVE_STOPWATCH": stops it and tells the final time (nothing in
    // the timed-exchange state), or "NO Active Stopwatch".
    Step Deactivate();
    // The stopwatch-and-wait directives: from now on every conditional
    // exchange is timed, until Deactivate.
    void SetWaitOk() { m_waitOk = true; }
    void SetWaitString() { m_waitString = true; }

    bool Active() const { return m_active; }
    // Conditional exchanges print their "(inner)" lines.
    bool TimesExchanges() const { return m_waitOk || m_waitString; }

    ClockReading Now() const { return m_clock(); }
    const StopwatchClock& Clock() const { return m_clock; }

private:
    StopwatchClock m_clock;
    bool m_active = false;
    bool m_waitOk = false;
    bool m_waitString = false;
    ClockReading m_start;
};

// The "(inner)" lines of a timed exchange.
std::string InnerStartLine(const ClockReading& start);
// The stop and elapsed lines, as one text.
std::string InnerStopLines(const ClockReading& start, const ClockReading& stop);

} // namespace script

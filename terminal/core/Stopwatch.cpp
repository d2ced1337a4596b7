#include "terminal/core/Stopwatch.h"

#include "platform/StrUtil.h"
#include "terminal/core/ScriptState.h"

#include <chrono>

namespace script {

namespace {
constexpr long long kDayMs = 24LL * 3600 * 1000;

std::string Clock(long long msOfDay) {
    return str::Format("%02d:%02d:%02d.%03d", static_cast<int>(msOfDay / 3600000),
                       static_cast<int>(msOfDay / 60000 % 60), static_cast<int>(msOfDay / 1000 % 60),
                       static_cast<int>(msOfDay % 1000));
}

std::string Marked(const std::string& text) {
    return std::string(kSelfMark) + text;
}

long long Elapsed(const ClockReading& from, const ClockReading& to) {
    const long long d = to.steadyMs - from.steadyMs;
    return d < 0 ? 0 : d;
}
} // namespace

ClockReading StopwatchNow() {
    using namespace std::chrono;
    ClockReading r;
    r.steadyMs = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    r.wallMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return r;
}

std::string FormatWallTime(long long wallMs) {
    return Clock(((wallMs % kDayMs) + kDayMs) % kDayMs);
}

std::string FormatElapsed(long long ms) {
    return Clock(ms < 0 ? 0 : ms % kDayMs);
}

Stopwatch::Step Stopwatch::Activate() {
    Step s;
    const ClockReading now = m_clock();
    if (m_active) {
        s.lines.push_back(
            Marked("Stopwatch Already Activated. Current time: " + FormatWallTime(now.wallMs) + "\r\n"));
        s.lines.push_back(Marked("Partial Elapsed Time: " + FormatElapsed(Elapsed(m_start, now)) + "\r\n"));
        return s;
    }
    m_active = true;
    // Started also for timed exchanges (without printing it): a partial time
    // asked for later counts from here.
    m_start = now;
    if (!TimesExchanges())
        s.lines.push_back(Marked("Stopwatch Activated at: " + FormatWallTime(now.wallMs) + "\r\n"));
    s.cursor = 1;
    return s;
}

Stopwatch::Step Stopwatch::Deactivate() {
    Step s;
    if (!m_active) {
        s.lines.push_back(Marked("NO Active Stopwatch\r\n"));
        return s;
    }
    m_active = false;
    s.cursor = -1;
    if (TimesExchanges()) {
        m_waitOk = m_waitString = false;
        return s;
    }
    const ClockReading now = m_clock();
    s.lines.push_back(Marked("Stopwatch Deactivated at: " + FormatWallTime(now.wallMs) + "\r\n"));
    s.lines.push_back(Marked("Final Elapsed Time: " + FormatElapsed(Elapsed(m_start, now)) + "\r\n"));
    return s;
}

std::string InnerStartLine(const ClockReading& start) {
    return Marked("(inner) Stopwatch Activated at: " + FormatWallTime(start.wallMs) + "\r\n");
}

std::string InnerStopLines(const ClockReading& start, const ClockReading& stop) {
    return Marked("(inner) Stopwatch Deactivated at: " + FormatWallTime(stop.wallMs) + "\r\n") +
           Marked("(inner) Final Elapsed Time: " + FormatElapsed(Elapsed(start, stop)) + "\r\n");
}

} // namespace script

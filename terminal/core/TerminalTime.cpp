/*
 * Splits one reading of the system clock into local calendar fields and milliseconds, which the
 * two formatters turn into text.
 */
#include "terminal/core/TerminalTime.h"

#include "platform/StrUtil.h"

#include <chrono>
#include <ctime>

TerminalTime TerminalNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    TerminalTime t;
    // tm counts years from 1900 and months from 0.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // tm holds no fraction, so this comes from the same reading: 1700000000123 ms gives 123.
    t.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

std::string TerminalStamp(const TerminalTime& t) {
    // Zero padding keeps the width fixed: 9:05:03 and 7 ms give "09:05:03.007- ".
    return str::Format("%02d:%02d:%02d.%03d- ", t.hour, t.minute, t.second, t.millisecond);
}

std::string TerminalLogStamp(const TerminalTime& t) {
    return str::Format("%02d/%02d/%02d %02d:%02d:%02d.%03d ", t.day, t.month, t.year, t.hour, t.minute,
                       t.second, t.millisecond);
}

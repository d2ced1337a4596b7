// Local time as the terminal stamps it, and the clock that gives it.
#pragma once

#include <functional>
#include <string>

struct TerminalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

using TerminalClock = std::function<TerminalTime()>;

// Now, in local time.
TerminalTime TerminalNow();

// "hh:mm:ss.mmm- " (14 characters): the stamp at the start of a view line.
std::string TerminalStamp(const TerminalTime& t);
// "dd/mm/yyyy hh:mm:ss.mmm ": the start of a log record.
std::string TerminalLogStamp(const TerminalTime& t);

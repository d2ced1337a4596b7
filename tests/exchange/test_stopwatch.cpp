// The stopwatch as a state table, on an injected clock.
#include "terminal/core/ScriptState.h"
#include "terminal/core/Stopwatch.h"

#include <gtest/gtest.h>

namespace {

using namespace script;

constexpr long long kHour = 3600 * 1000;
// In milliseconds, like both clocks. A whole number of these drops out of a time of day, so kTen
// reads 10:00:00.000 whatever its day count.
constexpr long long kDay = 24 * kHour;
// 10:00:00.000 UTC on some day.
constexpr long long kTen = 20000 * kDay + 10 * kHour;

// One row of a table: the directive to run, the two clock values it sees, and what must hold
// afterwards. Rows build on each other, because a table runs against a single stopwatch.
struct Step {
    enum Action { Activate, Deactivate, WaitOk, WaitString } action;
    // Elapsed times are worked out from this clock, the printed times of day from wallMs; a row
    // may move the two apart.
    long long steadyMs; // the clock when it runs
    long long wallMs;
    std::vector<std::string> lines; // without the mark
    // In these tables 1 goes with a start, -1 with a stop, and 0 with a step that changes neither.
    int cursor;
    bool timesExchanges; // afterwards
};

void RunTable(const char* name, const std::vector<Step>& steps) {
    ClockReading now;
    // The stopwatch reads the clock through a reference to `now`, so `now` is declared first to
    // outlive it, and each row must set it before acting.
    Stopwatch sw([&now] { return now; });
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        now = {s.steadyMs, s.wallMs};
        // Fresh for each row: the two wait setters fill nothing in, so their rows compare against
        // a default Step, with no lines and cursor 0.
        Stopwatch::Step got;
        switch (s.action) {
        case Step::Activate:
            got = sw.Activate();
            break;
        case Step::Deactivate:
            got = sw.Deactivate();
            break;
        case Step::WaitOk:
            sw.SetWaitOk();
            break;
        case Step::WaitString:
            sw.SetWaitString();
            break;
        }
        std::vector<std::string> want;
        for (const std::string& l : s.lines)
            want.push_back(kSelfMark + l);
        EXPECT_EQ(got.lines, want) << name << ", step " << i;
        EXPECT_EQ(got.cursor, s.cursor) << name << ", step " << i;
        EXPECT_EQ(sw.TimesExchanges(), s.timesExchanges) << name << ", step " << i;
    }
}

// The second Activate reports without restarting: 2500 - 1000 gives the partial 1.5 s, and the
// stop still counts from the first start, 4000 - 1000 = 3 s.
TEST(Stopwatch, ActiveTwiceThenDeactiveTwice) {
    RunTable("plain",
             {
                 {Step::Activate, 1000, kTen, {"Stopwatch Activated at: 10:00:00.000\r\n"}, 1, false},
                 {Step::Activate,
                  2500,
                  kTen + 1500,
                  {"Stopwatch Already Activated. Current time: 10:00:01.500\r\n",
                   "Partial Elapsed Time: 00:00:01.500\r\n"},
                  0,
                  false},
                 {Step::Deactivate,
                  4000,
                  kTen + 3000,
                  {"Stopwatch Deactivated at: 10:00:03.000\r\n", "Final Elapsed Time: 00:00:03.000\r\n"},
                  -1,
                  false},
                 {Step::Deactivate, 5000, kTen + 4000, {"NO Active Stopwatch\r\n"}, 0, false},
             });
}

// 25 hours on the steady clock print as 01:00:00, since the whole day is dropped, while the wall
// time moves from 10:00 to 11:00 of the next day.
TEST(Stopwatch, ElapsedTimesLeaveOutWholeDaysAndIgnoreTheWallClock) {
    RunTable("a day and an hour",
             {
                 {Step::Activate, 0, kTen, {"Stopwatch Activated at: 10:00:00.000\r\n"}, 1, false},
                 {Step::Deactivate,
                  25 * kHour,
                  kTen + 25 * kHour,
                  {"Stopwatch Deactivated at: 11:00:00.000\r\n", "Final Elapsed Time: 01:00:00.000\r\n"},
                  -1,
                  false},
             });
    // The wall clock set back an hour meanwhile: the elapsed time is still
    // the time that passed.
    RunTable("clock set back",
             {
                 {Step::Activate, 0, kTen, {"Stopwatch Activated at: 10:00:00.000\r\n"}, 1, false},
                 {Step::Deactivate,
                  2000,
                  kTen - kHour + 2000,
                  {"Stopwatch Deactivated at: 09:00:02.000\r\n", "Final Elapsed Time: 00:00:02.000\r\n"},
                  -1,
                  false},
             });
}

// A wait turns timing on before anything is activated, and Deactivate turns it off, so the plain
// Activate that follows prints its start line again. In the second table the partial time counts
// from the start at 0, not from the wait at 100, hence 250 ms.
TEST(Stopwatch, WaitDirectivesTimeEveryExchangeUntilDeactivated) {
    // A stopwatch-and-wait: its timer activates without a start line; every
    // exchange is timed until the stop, which prints nothing.
    RunTable("wait then plain",
             {
                 {Step::WaitOk, 0, kTen, {}, 0, true},
                 {Step::Activate, 2, kTen + 2, {}, 1, true},
                 {Step::Deactivate, 900, kTen + 900, {}, -1, false},
                 {Step::Activate, 1000, kTen + 1000, {"Stopwatch Activated at: 10:00:01.000\r\n"}, 1, false},
             });
    // Running already: the wait's timer tells the partial time.
    RunTable("running, then a wait",
             {
                 {Step::Activate, 0, kTen, {"Stopwatch Activated at: 10:00:00.000\r\n"}, 1, false},
                 {Step::WaitString, 100, kTen + 100, {}, 0, true},
                 {Step::Activate,
                  250,
                  kTen + 250,
                  {"Stopwatch Already Activated. Current time: 10:00:00.250\r\n",
                   "Partial Elapsed Time: 00:00:00.250\r\n"},
                  0,
                  true},
                 {Step::Deactivate, 400, kTen + 400, {}, -1, false},
                 {Step::Deactivate, 500, kTen + 500, {"NO Active Stopwatch\r\n"}, 0, false},
             });
}

TEST(Stopwatch, InnerLines) {
    // Both clocks advance by 1234 ms between the readings (1334 - 100 and 1239 - 5), which is the
    // elapsed time expected below.
    const ClockReading start{100, kTen + 5};
    const ClockReading stop{1334, kTen + 1239};
    EXPECT_EQ(InnerStartLine(start),
              std::string(kSelfMark) + "(inner) Stopwatch Activated at: 10:00:00.005\r\n");
    EXPECT_EQ(InnerStopLines(start, stop), std::string(kSelfMark) +
                                               "(inner) Stopwatch Deactivated at: 10:00:01.239\r\n" +
                                               kSelfMark + "(inner) Final Elapsed Time: 00:00:01.234\r\n");
    // The remainder of a negative number is negative in C++, so a bare `%` by the day would give
    // -1; the expected text is the last millisecond of the previous day.
    EXPECT_EQ(FormatWallTime(-1), "23:59:59.999"); // before the epoch
    // A negative span is shown as zero and does not wrap as a time of day does.
    EXPECT_EQ(FormatElapsed(-5), "00:00:00.000");
}

} // namespace

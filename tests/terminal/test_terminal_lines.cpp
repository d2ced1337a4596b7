// The modem-line LEDs as a table: what each reading of the six lines shows,
// and which output LEDs a double click may toggle.
#include "terminal/core/TerminalLines.h"

#include <gtest/gtest.h>

namespace {

using terminal_lines::Readings;
constexpr int On = 206, Off = 207, Unknown = 209, OutOn = 215, OutOff = 217, NA = 220;

TEST(TerminalLines, IconsForEachKindOfPort) {
    struct Case {
        const char* name;
        Readings r;
        int flow;
        std::array<int, 6> want;
        bool hasLines;
    } cases[] = {
        {"no port", {false, 1, 1, 1, 1, 1, 1}, 1, {Unknown, Unknown, Unknown, Unknown, NA, NA}, true},
        {"real lines, manual flow", {true, 1, 0, 1, 0, 1, 0}, 1, {On, Off, On, Off, OutOn, OutOff}, true},
        {"real lines, hardware flow", {true, 0, 0, 0, 1, 1, 1}, 2, {Off, Off, Off, On, NA, NA}, true},
        // A port without modem lines (a pty): every read fails; nothing is
        // "unknown for now", it is not there.
        {"no modem lines", {true, -1, -1, -1, -1, -1, -1}, 1, {NA, NA, NA, NA, NA, NA}, false},
        {"no modem lines, hardware flow", {true, -1, -1, -1, -1, -1, -1}, 2, {NA, NA, NA, NA, NA, NA}, false},
        // One read that fails on a port with lines keeps the per-line icons.
        {"one failed read", {true, -1, 0, 0, -1, 1, -1}, 1, {Unknown, Off, Off, NA, OutOn, NA}, true},
    };
    for (const Case& c : cases) {
        terminal_lines::CtsWatch watch;
        EXPECT_EQ(terminal_lines::Icons(c.r, c.flow, watch), c.want) << c.name;
        EXPECT_EQ(terminal_lines::HasLines(c.r), c.hasLines) << c.name;
    }
}

TEST(TerminalLines, OnlyOutputsShowingAStateCanBeToggled) {
    struct Case {
        std::array<int, 6> icons;
        bool rts, dtr;
    } cases[] = {
        {{On, On, On, On, OutOn, OutOff}, true, true},
        {{On, On, On, On, NA, NA}, false, false},                     // not manual, or not readable
        {{NA, NA, NA, NA, NA, NA}, false, false},                     // a port without modem lines
        {{Unknown, Unknown, Unknown, Unknown, NA, NA}, false, false}, // no port
        {{On, On, On, On, OutOff, NA}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_lines::Toggleable(c.icons, 4), c.rts);
        EXPECT_EQ(terminal_lines::Toggleable(c.icons, 5), c.dtr);
    }
}

TEST(TerminalLines, PortWithoutLinesForgetsTheCtsWatch) {
    terminal_lines::CtsWatch watch;
    Readings r{true, 0, 0, 0, 1, 1, 1};
    terminal_lines::Icons(r, 0, watch);
    EXPECT_EQ(watch.lastCts, 1);
    Readings none{true, -1, -1, -1, -1, -1, -1};
    terminal_lines::Icons(none, 0, watch);
    EXPECT_EQ(watch.lastCts, -1); // a later port that reads CTS off is no "drop"
    EXPECT_FALSE(watch.ctsDropped);
    r.cts = 0;
    terminal_lines::Icons(r, 0, watch);
    EXPECT_FALSE(watch.ctsDropped);
}

} // namespace

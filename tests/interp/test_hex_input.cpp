/*
 * Checks the input logic behind the edit lines and the DTR pulse without a window or a port. A
 * small HexEdit model feeds key codes through ClassifyHexKey and OnHexInputChanged, and FakeLines
 * plays back a list of CTS readings to DtrPulseWait while recording what it does to DTR. Splitting
 * a paste into lines and classifying a line entered while disconnected are plain calls compared
 * with expected results. Each test builds its own objects, so nothing carries over from one to the
 * next.
 */
#include "terminal/core/DtrPulseWait.h"
#include "terminal/core/HexInputModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The lines of a paste as plain strings, to compare with a table.
std::vector<std::string> Views(const std::vector<secret::Text>& lines) {
    // The result holds its own std::string copies, so it can be compared after the source lines
    // are gone.
    std::vector<std::string> out;
    for (const secret::Text& l : lines)
        out.emplace_back(l.View());
    return out;
}

using namespace hexinput;

// A small hex edit: the key filter, the text, the backspace mark and the
// posted backspace, as the window runs them.
struct HexEdit {
    std::string text;
    // Tells OnHexInputChanged that the text changed through a deletion. It has to be set before
    // Changed() runs and is cleared there, so that the next typed digit counts as typing again.
    bool backspace = false;
    std::string inputLine;
    int completes = 0;

    void Type(int c) {
        // Drop and Complete return before Changed(), so a refused key or an Enter leaves the text,
        // the mark and the input line as they were.
        switch (ClassifyHexKey(c)) {
        case KeyAction::Drop:
            return;
        case KeyAction::Complete:
            ++completes;
            return;
        case KeyAction::Backspace:
            backspace = true;
            if (!text.empty()) text.pop_back();
            break;
        case KeyAction::Pass:
            text += static_cast<char>(c);
            break;
        }
        Changed();
    }
    void Changed() {
        // Typing "4154" gives "41 54 ". One backspace leaves "41 54" and asks for another, since
        // otherwise just the blank would go; the nested Type(8) then leaves "41 5", which asks for
        // no more.
        const ChangeResult r = OnHexInputChanged(text, backspace);
        if (r.postBackspace) {
            backspace = false;
            Type(8);
            // The nested Type(8) has already stored its text and conversion; going on would
            // overwrite them with this older result.
            return;
        }
        backspace = false;
        text = r.text.View();
        // Without a converted line the input line keeps what it held, which the lone pair 0d
        // relies on below.
        if (r.convertedLine) inputLine = r.convertedLine->View();
    }
    void Type(const std::string& keys) {
        // The cast keeps bytes above 127 positive where char is signed: 0xE9 arrives as 233, not
        // as a negative code.
        for (char c : keys)
            Type(static_cast<unsigned char>(c));
    }
};

TEST(HexInput, PairsGetABlankAndConvertIntoTheInputLine) {
    HexEdit e;
    e.Type("4154");
    EXPECT_EQ(e.text, "41 54 ");
    EXPECT_EQ(e.inputLine, "AT");
    e.Type(8); // removes the blank, then the pair's last digit
    EXPECT_EQ(e.text, "41 5");
    // The lone 5 is no pair, so conversion ends after 41 and the input line shrinks along with the
    // hex text.
    EXPECT_EQ(e.inputLine, "A");
}

TEST(HexInput, LowerCaseAndLeadingControlPairs) {
    HexEdit e;
    e.Type("6f");
    EXPECT_EQ(e.inputLine, "o");
    HexEdit cr;
    cr.inputLine = "unchanged";
    cr.Type("0d");
    EXPECT_EQ(cr.inputLine, "unchanged"); // trimmed to nothing
    cr.Type("41");
    // The text is now the pairs 0d and 41; the leading carriage return is trimmed off and the A
    // remains.
    EXPECT_EQ(cr.inputLine, "A");
}

TEST(HexInput, KeyFilter) {
    struct Case {
        int code;
        KeyAction action;
    };
    // Covers the edges of the ranges: ':' follows '9', '@' and '`' come just before 'A' and 'a',
    // and 'G' and 'g' just after the last hex letters. A blank, '/' and some control codes pass
    // although they are no digits, so the conversion must cope with pieces that are no hex pair.
    const Case cases[] = {
        {'G', KeyAction::Drop},    {'z', KeyAction::Drop}, {':', KeyAction::Drop}, {22, KeyAction::Drop},
        {0, KeyAction::Drop},      {7, KeyAction::Drop},   {10, KeyAction::Drop},  {26, KeyAction::Drop},
        {'@', KeyAction::Drop},    {'`', KeyAction::Drop}, {'g', KeyAction::Drop}, {200, KeyAction::Drop},
        {'0', KeyAction::Pass},    {'9', KeyAction::Pass}, {'a', KeyAction::Pass}, {'F', KeyAction::Pass},
        {' ', KeyAction::Pass},    {'/', KeyAction::Pass}, {1, KeyAction::Pass},   {3, KeyAction::Pass},
        {24, KeyAction::Pass},     {9, KeyAction::Pass},   {27, KeyAction::Pass},  {8, KeyAction::Backspace},
        {13, KeyAction::Complete},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyHexKey(c.code), c.action) << c.code;
}

TEST(HexInput, MirrorAndConversion) {
    // The length is given because the mirror works on bytes; each one becomes two lower-case
    // digits and a blank, the last one too.
    EXPECT_EQ(MirrorToHex(std::string("AT\xE9", 3)), "41 54 e9 ");
    EXPECT_EQ(ConvertPairs("41 54 5 42"), "AT"); // stops at the first piece of another length
    EXPECT_EQ(ConvertPairs("4g"), "");           // no hex pair: no byte
    EXPECT_EQ(ConvertPairs("  41   42 "), "AB");
}

// A paste into the input line: every line end is an Enter, the text after
// the last one stays, with the caret after the pasted part.
TEST(InputLine, PasteSplitsAtEachLineEnd) {
    // before and after are the text on either side of the caret, and caret is an index into rest.
    // For "AT", "+CSQ\nATI" and "+X", the line entered is "AT+CSQ", the rest is "ATI+X" and the
    // caret is at 3, between the pasted part and the old tail.
    struct Case {
        std::string before, pasted, after;
        std::vector<std::string> entered;
        std::string rest;
        size_t caret;
    };
    // "\r\n" is one line end, but "\n\r" and "\r\r" are two, which enters an empty line between
    // them.
    const Case cases[] = {
        {"", "AT", "", {}, "AT", 2},
        {"", "AT\r\nAT+CGMR\r\n", "", {"AT", "AT+CGMR"}, "", 0},
        {"", "AT\nATI\nAT+CSQ", "", {"AT", "ATI"}, "AT+CSQ", 6},
        {"AT+C", "SQ\rATI", "", {"AT+CSQ"}, "ATI", 3},
        {"X", "\r\n", "Y", {"X"}, "Y", 0},
        {"", "A\n\nB\n", "", {"A", "", "B"}, "", 0},
        {"", "A\r\r\nB", "", {"A", ""}, "B", 1},
        {"", "A\n\rB", "", {"A", ""}, "B", 1},
        {"AT", "+CSQ\nATI", "+X", {"AT+CSQ"}, "ATI+X", 3},
        {"", std::string("\x1A\xE9\n", 3), "", {std::string("\x1A\xE9", 2)}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pasted));
        // Each line end enters a line, if only an empty one, so the two must agree.
        EXPECT_EQ(inputline::HasLineEnd(c.pasted), !c.entered.empty());
        const inputline::Paste p = inputline::SplitPaste(c.before, c.pasted, c.after);
        EXPECT_EQ(Views(p.entered), c.entered);
        EXPECT_EQ(p.rest.View(), c.rest);
        EXPECT_EQ(p.caret, c.caret);
    }
}

TEST(HexInput, DisconnectedEnter) {
    using E = DisconnectedEnter;
    // The directive is found even behind other text in the line.
    EXPECT_EQ(ClassifyDisconnectedEnter("x ZQ##RESTART_BOY").kind, E::Restart);
    EXPECT_EQ(ClassifyDisconnectedEnter("ZQ##CONNECT").kind, E::Connect);
    EXPECT_EQ(ClassifyDisconnectedEnter("ZQ##CHANGE_COM /dev/ttyUSB1").kind, E::Reconnect);
    EXPECT_EQ(ClassifyDisconnectedEnter("ZQ##RECONNECT_AT 9600").kind, E::Reconnect);
    EXPECT_EQ(ClassifyDisconnectedEnter("ZQ##MODULE_NOT_CONNECTED Root").kind, E::ModuleNotConnected);
    EXPECT_EQ(ClassifyDisconnectedEnter("AT").kind, E::Nothing);
    // The switch words are matched by case: "@Q@" is nothing, "@q@" is a query.
    EXPECT_EQ(ClassifyDisconnectedEnter("@Q@InitialAT@").kind, E::Nothing);

    const E q = ClassifyDisconnectedEnter("@q@InitialAT@");
    ASSERT_EQ(q.switches.size(), 1u);
    EXPECT_EQ(q.switches[0].group, E::InitialAT);
    EXPECT_EQ(q.switches[0].action, E::Query);
    EXPECT_EQ(SwitchQueryText(E::InitialAT, 1), "InitialAT: 1 \r\n");

    // Three switches give two entries, one for each group. The groups come in a fixed order, Theme
    // before InitialAT, although InitialAT stands first in the line.
    const E two = ClassifyDisconnectedEnter("@no@InitialAT@@yes@Girl@@q@Girl@");
    ASSERT_EQ(two.switches.size(), 2u);
    EXPECT_EQ(two.switches[0].group, E::Theme);
    EXPECT_EQ(two.switches[0].action, E::Yes); // yes before q within a group
    EXPECT_EQ(two.switches[1].group, E::InitialAT);
    EXPECT_EQ(two.switches[1].action, E::No);
}

struct FakeLines : IModemLines {
    std::vector<int> cts; // one value per poll; the last repeats
    size_t i = 0;
    std::vector<bool> dtr;
    // Needs at least one value in cts, because an empty list has no last entry to repeat. A value
    // of -1 stands for a failed read.
    int GetCts() override { return cts[std::min(i++, cts.size() - 1)]; }
    void SetDtr(bool high) override { dtr.push_back(high); }
};

// Polls until the wait is over and returns the number of polls. cancelAtPoll counts from 0, so 40
// cancels on the 41st poll, and the default -1 never matches.
int RunPulse(FakeLines& lines, DtrPulseWait& w, int cancelAtPoll = -1) {
    int polls = 0;
    while (!w.Finished())
        w.Poll(lines, polls++ == cancelAtPoll);
    return polls;
}

TEST(DtrPulse, LowThenHighAfterThreeSecondsPulsesOnce) {
    FakeLines lines;
    lines.cts = {0};
    // With the first entry this makes 31 low readings, so the line is first read high on poll 32,
    // which at 100 ms a poll is 3200 ms.
    for (int i = 0; i < 30; ++i)
        lines.cts.push_back(0);
    lines.cts.push_back(1);
    DtrPulseWait w;
    const int polls = RunPulse(lines, w);
    EXPECT_EQ(w.state(), DtrPulseWait::State::Pulsed);
    EXPECT_EQ(polls * DtrPulseWait::kPollMs, 3200);
    EXPECT_EQ(lines.dtr, (std::vector<bool>{false, true}));
}

TEST(DtrPulse, GivesUpOrIsCancelledWithoutTouchingDtr) {
    FakeLines never;
    // A line that is high from the start does not count: it has to be seen low first, so the wait
    // runs to its limit.
    never.cts = {1};
    DtrPulseWait w;
    EXPECT_EQ(RunPulse(never, w), DtrPulseWait::kMaxPolls);
    EXPECT_EQ(w.state(), DtrPulseWait::State::GaveUp);
    EXPECT_TRUE(never.dtr.empty());

    FakeLines lowForever;
    lowForever.cts = {0};
    DtrPulseWait w2;
    EXPECT_EQ(RunPulse(lowForever, w2, 40), 41);
    EXPECT_EQ(w2.state(), DtrPulseWait::State::Cancelled);
    EXPECT_TRUE(lowForever.dtr.empty());

    FakeLines unreadable; // a failed read is no change
    // The failed read between low and high must not make the wait forget that the line was low.
    unreadable.cts = {-1, 0, -1, 1};
    DtrPulseWait w3;
    RunPulse(unreadable, w3);
    EXPECT_EQ(w3.state(), DtrPulseWait::State::Pulsed);
}

} // namespace

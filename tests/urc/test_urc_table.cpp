// The slot table's operations as the directives, the hits and the time-outs
// use them: arming with its refusals, count mode, stale hits, stop, zero,
// clear and the listing.
#include "urc/core/UrcDirective.h"
#include "urc/core/UrcSlotTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outcome = UrcArmResult::Outcome;

UrcArmFields Fields(const std::string& urc, const std::string& timeout = "", const std::string& onUrc = "",
                    const std::string& onTimeout = "") {
    UrcArmFields f;
    f.urc = urc;
    f.timeout = timeout;
    f.onUrc = onUrc;
    f.onTimeout = onTimeout;
    return f;
}

UrcArmResult ArmCounting(UrcSlotTable& t, const UrcArmFields& f) {
    t.m_bCountNextUrc = 1;
    return t.Arm(f);
}

UrcSelector Sel(const std::string& lineArgument) {
    return urc::ParseSelector("ZQ##STOPWAITING_FOR_URC " + lineArgument);
}

bool NothingArmed(const UrcSlotTable& t) {
    for (const std::string& text : t.SnapshotTexts())
        if (!text.empty()) return false;
    return true;
}

TEST(UrcTable, ArmingStoresTheFieldsInTheLowestFreeSlot) {
    UrcSlotTable t;
    const UrcArmResult r =
        t.Arm(Fields("\"RING\"", "5s", "\"ZQ##COMMENT got ring\"", "\"ZQ##COMMENT no ring\""));
    ASSERT_TRUE(r.Armed());
    EXPECT_EQ(r.message, "URC \"RING\" inserted in list\r\n");
    EXPECT_EQ(r.slot, 0);
    EXPECT_EQ(r.intervalMs, 5000u);
    const UrcWaitSlot s = t.Slot(0);
    EXPECT_EQ(s.m_strUrc, "RING");
    EXPECT_EQ(s.m_strTimeout, "5s");
    EXPECT_EQ(s.m_strOnUrc, "ZQ##COMMENT got ring");
    EXPECT_EQ(s.m_strOnTimeout, "ZQ##COMMENT no ring");
    EXPECT_EQ(s.m_nTimerId, ID_TIMER_URC_SLOT_1);
    EXPECT_EQ(s.m_nGeneration, r.generation);
    EXPECT_EQ(s.m_bCounting, 0);

    EXPECT_EQ(t.Arm(Fields("\"NO CARRIER\"", "0")).slot, 1);
    EXPECT_EQ(t.Arm(Fields("\"+CREG: 1\"")).slot, 2);
    t.Stop(Sel("#2"));
    // Freed slot #2 is the lowest free one again; no time-out, no timer.
    const UrcArmResult again = t.Arm(Fields("\"<CR-LF>BUSY<CR-LF>\"", "ATA", "\"ATA\""));
    EXPECT_EQ(again.slot, 1);
    EXPECT_EQ(again.intervalMs, 0u);
    EXPECT_EQ(t.Slot(1).m_nTimerId, 0u);
    EXPECT_EQ(t.Slot(1).m_strUrc, "\r\nBUSY\r\n");
    EXPECT_EQ(t.Slot(1).m_strOnUrc, "ATA");
    EXPECT_EQ(t.Slot(1).m_strOnTimeout, ""); // a follow-up not given is empty
    EXPECT_NE(again.generation, r.generation);
}

// Every refusal leaves the table as it was and says why; the line is kept
// by the terminal.
TEST(UrcTable, RefusedArmingsChangeNothing) {
    struct Case {
        const char* name;
        UrcArmFields fields;
        Outcome outcome;
        const char* message;
    };
    const Case cases[] = {
        {"no URC field", Fields(""), Outcome::MissingField, "issue to get the URC \"\" \r\n"},
        {"already awaited", Fields("\"RING\"", "1s", "\"X\""), Outcome::Duplicate,
         "URC \"RING\" already inserted in list\r\n"},
        {"already awaited, unquoted", Fields("RING"), Outcome::Duplicate,
         "URC RING already inserted in list\r\n"},
        {"unquoted", Fields("+CMTI:", "5s"), Outcome::NotQuoted,
         "URC +CMTI: not inserted in list: write the URC in double quotes\r\n"},
        {"quote missing at the end", Fields("\"+CMTI:", "5s"), Outcome::NotQuoted,
         "URC \"+CMTI: not inserted in list: write the URC in double quotes\r\n"},
        {"empty quotes", Fields("\"\"", "5s"), Outcome::EmptyText,
         "URC \"\" not inserted in list: the URC is empty\r\n"},
        // A follow-up given without its quotes would run nothing.
        {"unquoted OnURC", Fields("\"NO CARRIER\"", "0", "AT+CSQ", "\"ATI\""), Outcome::FollowUpNotQuoted,
         "URC \"NO CARRIER\" not inserted in list: write its OnURC line AT+CSQ in double quotes\r\n"},
        {"unquoted OnTimeout", Fields("\"NO CARRIER\"", "0", "\"AT+CSQ\"", "ATI"), Outcome::FollowUpNotQuoted,
         "URC \"NO CARRIER\" not inserted in list: write its OnTimeout line ATI in double quotes\r\n"},
        {"both unquoted", Fields("\"NO CARRIER\"", "0", "AT+CSQ", "ATI"), Outcome::FollowUpNotQuoted,
         "URC \"NO CARRIER\" not inserted in list: write its OnURC line AT+CSQ in double quotes\r\n"},
        {"quote missing at the end", Fields("\"NO CARRIER\"", "0", "\"AT+CSQ"), Outcome::FollowUpNotQuoted,
         "URC \"NO CARRIER\" not inserted in list: write its OnURC line \"AT+CSQ in double quotes\r\n"},
    };
    for (const auto& c : cases) {
        UrcSlotTable t;
        ASSERT_TRUE(t.Arm(Fields("\"RING\"", "9s", "\"A\"", "\"B\"")).Armed());
        const UrcSnapshot before = t.Snapshot();
        const UrcArmResult r = t.Arm(c.fields);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.intervalMs, 0u) << c.name;
        const UrcSnapshot after = t.Snapshot();
        EXPECT_EQ(after.texts, before.texts) << c.name;
        EXPECT_EQ(after.generations, before.generations) << c.name;
        EXPECT_EQ(t.Slot(0).m_strOnUrc, "A") << c.name;
    }
}

TEST(UrcTable, FullTableNamesSlotOnesText) {
    UrcSlotTable t;
    for (int i = 0; i < kUrcSlotCount; ++i)
        ASSERT_TRUE(t.Arm(Fields("\"URC" + std::to_string(i) + "\"")).Armed());
    const UrcArmResult r = t.Arm(Fields("\"RING\""));
    EXPECT_EQ(r.outcome, Outcome::Full);
    EXPECT_EQ(r.message, "URC list is full\r\nNow waiting for URCURC0\r\n");
    // A duplicate is told apart before the table counts as full.
    EXPECT_EQ(t.Arm(Fields("\"URC5\"")).outcome, Outcome::Duplicate);
}

// A counting request belongs to its own directive: refused, it is gone, and
// the next plain arming frees its slot at the first hit.
TEST(UrcTable, RefusedCountingRequestDoesNotLeakIntoTheNextArming) {
    const UrcArmFields refused[] = {Fields(""), Fields("RING"), Fields("\"\""), Fields("\"RING\"")};
    for (const UrcArmFields& f : refused) {
        UrcSlotTable t;
        ASSERT_TRUE(t.Arm(Fields("\"RING\"")).Armed()); // makes "RING" a duplicate
        EXPECT_FALSE(ArmCounting(t, f).Armed()) << f.urc;
        EXPECT_EQ(t.m_bCountNextUrc, 0) << f.urc;
        const UrcArmResult plain = t.Arm(Fields("\"NO CARRIER\""));
        ASSERT_TRUE(plain.Armed());
        EXPECT_EQ(t.Slot(plain.slot).m_bCounting, 0) << f.urc;
        EXPECT_TRUE(t.OnHit({plain.slot, plain.generation}).stopTimer) << f.urc;
        EXPECT_TRUE(t.Slot(plain.slot).m_strUrc.empty()) << f.urc;
    }
    // The full table refuses a counting request too.
    UrcSlotTable t;
    for (int i = 0; i < kUrcSlotCount; ++i)
        t.Arm(Fields("\"U" + std::to_string(i) + "\""));
    EXPECT_EQ(ArmCounting(t, Fields("\"RING\"")).outcome, Outcome::Full);
    EXPECT_EQ(t.m_bCountNextUrc, 0);
}

TEST(UrcTable, CountModeCountsAndKeepsTheSlotUntilItsTimeout) {
    UrcSlotTable t;
    const UrcArmResult r = ArmCounting(t, Fields("\"RING\"", "30s", "\"ATA\"", "\"AT+CHUP\""));
    ASSERT_TRUE(r.Armed());
    EXPECT_EQ(t.m_bCountNextUrc, 0);
    for (int n = 1; n <= 3; ++n) {
        const UrcEvent e = t.OnHit({r.slot, r.generation});
        EXPECT_TRUE(e.acted);
        EXPECT_FALSE(e.stopTimer); // the time-out ends the counting window
        EXPECT_EQ(e.text, "\r\nURC #1 detected - counter: " + std::to_string(n) + "\r\n");
        EXPECT_EQ(e.followUp, "ATA");
    }
    EXPECT_EQ(t.Slot(0).m_strUrc, "RING");
    const UrcEvent out = t.OnTimeout(r.slot, r.generation);
    EXPECT_TRUE(out.acted);
    EXPECT_EQ(out.text, "Timer expired (URC #1)\r\n");
    EXPECT_EQ(out.followUp, "AT+CHUP");
    const UrcWaitSlot s = t.Slot(0);
    EXPECT_TRUE(s.m_strUrc.empty());
    EXPECT_EQ(s.m_bCounting, 1);
    EXPECT_EQ(s.m_nCounter, 3);
}

// A slot left in count mode by its time-out counts on only for another
// counting arming; a plain arming of it waits for one hit.
TEST(UrcTable, CountModeLeftByATimeoutCarriesOverToCountingArmingsOnly) {
    UrcSlotTable t;
    UrcArmResult r = ArmCounting(t, Fields("\"RING\"", "1s"));
    t.OnHit({r.slot, r.generation});
    t.OnHit({r.slot, r.generation});
    t.OnTimeout(r.slot, r.generation);

    r = ArmCounting(t, Fields("\"RING\"", "1s"));
    ASSERT_EQ(r.slot, 0);
    EXPECT_EQ(t.OnHit({r.slot, r.generation}).text, "\r\nURC #1 detected - counter: 3\r\n");
    t.OnTimeout(r.slot, r.generation);

    r = t.Arm(Fields("\"RING\"", "1s"));
    ASSERT_EQ(r.slot, 0);
    EXPECT_EQ(t.Slot(0).m_bCounting, 0);
    EXPECT_EQ(t.Slot(0).m_nCounter, 0);
    const UrcEvent e = t.OnHit({r.slot, r.generation});
    EXPECT_EQ(e.text, "\r\nURC #1 detected\r\n");
    EXPECT_TRUE(t.Slot(0).m_strUrc.empty());
}

TEST(UrcTable, HitFreesAPlainSlotOnceAndNamesItsSlot) {
    UrcSlotTable t;
    for (int i = 0; i < 10; ++i)
        t.Arm(Fields("\"U" + std::to_string(i) + "\""));
    const UrcArmResult r = t.Arm(Fields("\"RING\"", "5s", "\"ZQ##COMMENT got ring\"", "\"x\""));
    ASSERT_EQ(r.slot, 10);
    const UrcEvent e = t.OnHit({r.slot, r.generation});
    EXPECT_TRUE(e.acted);
    EXPECT_TRUE(e.stopTimer);
    EXPECT_EQ(e.text, "\r\nURC #B detected\r\n");
    EXPECT_EQ(e.followUp, "ZQ##COMMENT got ring");
    // The same hit once more, and the time-out after it: the slot is free.
    EXPECT_FALSE(t.OnHit({r.slot, r.generation}).acted);
    EXPECT_FALSE(t.OnTimeout(r.slot, r.generation).acted);
    // A freed slot keeps its time-out text until armed again or stopped,
    // but no follow-up: one may hold a PIN, and it has run.
    EXPECT_EQ(t.Slot(10).m_strTimeout, "5s");
    EXPECT_TRUE(t.Slot(10).m_strOnUrc.empty());
    EXPECT_TRUE(t.Slot(10).m_strOnTimeout.empty());
}

// A hit searched for one arming does nothing for the next arming of the
// slot, even with the same text; the same for a time-out.
TEST(UrcTable, StaleHitAndTimeoutAfterReArmingDoNothing) {
    UrcSlotTable t;
    const UrcArmResult first = t.Arm(Fields("\"RING\"", "5s", "\"OLD\"", "\"OLD\""));
    t.Stop(Sel("\"RING\""));
    const UrcArmResult second = t.Arm(Fields("\"RING\"", "5s", "\"NEW\"", "\"NEW\""));
    ASSERT_EQ(second.slot, first.slot);
    EXPECT_FALSE(t.OnHit({first.slot, first.generation}).acted);
    EXPECT_FALSE(t.OnTimeout(first.slot, first.generation).acted);
    EXPECT_EQ(t.Slot(0).m_strUrc, "RING");
    const UrcEvent e = t.OnHit({second.slot, second.generation});
    EXPECT_TRUE(e.acted);
    EXPECT_EQ(e.followUp, "NEW");
    // Out-of-range slots are ignored.
    EXPECT_FALSE(t.OnHit({-1, 1}).acted);
    EXPECT_FALSE(t.OnHit({kUrcSlotCount, 1}).acted);
    EXPECT_FALSE(t.OnTimeout(kUrcSlotCount, 1).acted);
}

TEST(UrcTable, StopAndZeroBySelector) {
    struct Case {
        const char* argument;
        std::vector<int> selected;
    };
    // Slots: #1 "RING", #2 "\r\nNO CARRIER\r\n", #3 "BUSY<CR-LF>", #4 "#1", rest free.
    const Case cases[] = {
        {"ALL", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"#1", {0}},
        {"#4", {3}},
        {"#5", {}}, // a free slot's name selects nothing
        {"\"RING\"", {0}},
        {"\"<CR-LF>NO CARRIER<CR-LF>\"", {1}},
        {"\"BUSY<CR-LF>\"", {2}},
        {"\"#1\"", {3}},
        {"#a", {}},
        {"RING", {}},
        {"\"ring\"", {}},
        {"ALL ", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"\"RING\" ", {}},
    };
    for (const auto& c : cases) {
        UrcSlotTable t;
        ArmCounting(t, Fields("\"RING\"", "30s", "\"A\"", "\"B\""));
        t.Arm(Fields("\"<CR-LF>NO CARRIER<CR-LF>\""));
        t.Arm(Fields("\"BUSY<CR-LF>\""));
        t.Arm(Fields("\"#1\""));
        t.Arm(Fields("\"X\""));
        t.Stop(Sel("#5")); // slot #5 free again, its counter untouched
        const UrcSnapshot s0 = t.Snapshot();
        t.OnHit({0, s0.generations[0]});
        t.OnHit({0, s0.generations[0]});
        EXPECT_EQ(t.Select(Sel(c.argument)), c.selected) << c.argument;

        UrcSlotTable z;
        // Zero on a copy of the same state: counters only.
        ArmCounting(z, Fields("\"RING\"", "30s"));
        z.OnHit({0, z.Snapshot().generations[0]});
        z.Zero(Sel(c.argument));
        const bool zeroed = !z.Select(Sel(c.argument)).empty() && z.Select(Sel(c.argument)).front() == 0;
        EXPECT_EQ(z.Slot(0).m_nCounter, zeroed ? 0 : 1) << c.argument;
        EXPECT_EQ(z.Slot(0).m_strUrc, "RING") << c.argument;
        EXPECT_EQ(z.Slot(0).m_bCounting, 1) << c.argument;

        const std::vector<int> stopped = t.Stop(Sel(c.argument));
        EXPECT_EQ(stopped, c.selected) << c.argument;
        for (int i : c.selected) {
            const UrcWaitSlot s = t.Slot(i);
            EXPECT_TRUE(s.m_strUrc.empty() && s.m_strTimeout.empty() && s.m_strOnUrc.empty() &&
                        s.m_strOnTimeout.empty())
                << c.argument;
            EXPECT_EQ(s.m_bCounting, 0) << c.argument;
            EXPECT_EQ(s.m_nCounter, 0) << c.argument;
        }
    }
}

TEST(UrcTable, ClearFreesEverySlotButKeepsCountModeAndCounters) {
    UrcSlotTable t;
    const UrcArmResult r = ArmCounting(t, Fields("\"RING\"", "30s", "\"A\"", "\"B\""));
    t.OnHit({r.slot, r.generation});
    t.Arm(Fields("\"NO CARRIER\""));
    t.m_bCountNextUrc = 1; // a pending request stays as well
    t.Clear();
    EXPECT_TRUE(NothingArmed(t));
    const UrcWaitSlot s = t.Slot(0);
    EXPECT_EQ(s.m_bCounting, 1);
    EXPECT_EQ(s.m_nCounter, 1);
    EXPECT_EQ(s.m_strTimeout, "30s");
    EXPECT_EQ(s.m_strOnUrc, "A");
    EXPECT_EQ(t.m_bCountNextUrc, 1);
    EXPECT_FALSE(t.OnHit({r.slot, r.generation}).acted);
    // Only the stop directive ends count mode, also of a free slot.
    t.Stop(Sel("ALL"));
    EXPECT_EQ(t.Slot(0).m_bCounting, 0);
    EXPECT_EQ(t.Slot(0).m_nCounter, 0);
}

TEST(UrcTable, Listing) {
    const std::string header = "\xA7\xA7\xA7\xA7\xA7\xA7  Waited URCs: \r\n";
    UrcSlotTable t;
    EXPECT_EQ(t.List(), header + "URC list is empty\r\n");

    // Only slot #5 armed: twelve lines, the free ones end after the name.
    for (int i = 0; i < 5; ++i)
        t.Arm(Fields("\"U" + std::to_string(i) + "\""));
    for (const char* name : {"#1", "#2", "#3", "#4"})
        t.Stop(Sel(name));
    std::string want = header;
    for (const char* name : {"#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9", "#A", "#B", "#C"})
        want += std::string("URC ") + name + ": " + (std::string(name) == "#5" ? "\"U4\" (-) () (0)" : "") +
                "\r\n";
    EXPECT_EQ(t.List(), want);

    // Counting with framed text and a time-out as written, after two hits.
    UrcSlotTable c;
    const UrcArmResult r = ArmCounting(c, Fields("\"<CR-LF>NO CARRIER<CR-LF>\"", "30s"));
    c.OnHit({r.slot, r.generation});
    c.OnHit({r.slot, r.generation});
    c.Arm(Fields("\"<CR-LF>\"", "500ms"));
    const std::string list = c.List();
    EXPECT_NE(
        list.find(
            "URC #1: \"<CR-LF>NO CARRIER<CR-LF>\" (+) (30s) (2)\r\nURC #2: \"<CR-LF>\" (-) (500ms) (0)\r\n"),
        std::string::npos)
        << list;

    // All free again, but a counter kept: the list is empty.
    c.Clear();
    EXPECT_EQ(c.List(), header + "URC list is empty\r\n");
}

} // namespace

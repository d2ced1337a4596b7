// How the URC directives read their lines: tables of single-row and
// multi-row lines, the URC and follow-up quoting rules, time-outs with their
// caps, and the selector of the stop and zero directives.
#include "urc/core/UrcDirective.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using urc::ArmingFormOf;
using urc::MultiRowFields;
using urc::SingleRowFields;

TEST(UrcFields, KeywordFormsInTheirOrder) {
    struct Case {
        const char* line;
        bool found;
        bool multiRow;
        std::size_t length;
    };
    const Case cases[] = {
        {"ZQ##WAIT&COUNT_FOR_URC \"RING\"", true, false, 22},
        {"ZQ##WAIT_FOR_URC \"RING\"", true, false, 16},
        {"ZQ##WAIT&COUNT_4_URC", true, true, 20},
        {"ZQ##WAIT_4_URC anything after is ignored", true, true, 14},
        {"ZQ##wait_for_urc \"RING\"", false, false, 0}, // exact case
        {"ZQ##WAIT_FOR_OK AT", false, false, 0},
        {"", false, false, 0},
    };
    for (const auto& c : cases) {
        const auto form = ArmingFormOf(c.line);
        ASSERT_EQ(form.has_value(), c.found) << c.line;
        if (!form) continue;
        EXPECT_EQ(form->multiRow, c.multiRow) << c.line;
        EXPECT_EQ(form->keywordLength, c.length) << c.line;
    }
}

// The four fields a case expects.
struct WantFields {
    const char* urc;
    const char* timeout;
    const char* onUrc;
    const char* onTimeout;
};

// Single-row lines with none to all of their fields: whatever is missing
// reads as empty, and a run of "~" takes the empty field with it.
TEST(UrcFields, SingleRowFieldsWithMissingOnesEmpty) {
    struct Case {
        const char* name;
        const char* line;
        WantFields want;
    };
    const Case cases[] = {
        {"all four",
         "ZQ##WAIT_FOR_URC \"RING\"~5s~\"ATA\"~\"AT+CHUP\"",
         {"\"RING\"", "5s", "\"ATA\"", "\"AT+CHUP\""}},
        {"three", "ZQ##WAIT_FOR_URC \"RING\"~5s~\"ATA\"", {"\"RING\"", "5s", "\"ATA\"", ""}},
        {"two", "ZQ##WAIT_FOR_URC \"RING\"~5s", {"\"RING\"", "5s", "", ""}},
        {"one", "ZQ##WAIT_FOR_URC \"RING\"", {"\"RING\"", "", "", ""}},
        {"none", "ZQ##WAIT_FOR_URC", {"", "", "", ""}},
        {"only separators and blanks", "ZQ##WAIT_FOR_URC  ~ ~~ ", {"", "", "", ""}},
        {"blanks around fields are stripped",
         "ZQ##WAIT_FOR_URC   \"RING\" ~ 5s ~ \"A\" ",
         {"\"RING\"", "5s", "\"A\"", ""}},
        {"an empty time-out moves the later fields forward",
         "ZQ##WAIT_FOR_URC \"RING\"~~\"ATA\"~\"AT+CHUP\"",
         {"\"RING\"", "\"ATA\"", "\"AT+CHUP\"", ""}},
        {"leading separators are skipped", "ZQ##WAIT_FOR_URC ~~\"RING\"~1s", {"\"RING\"", "1s", "", ""}},
        {"the character after the keyword is skipped whatever it is",
         "ZQ##WAIT_FOR_URC\"RING\"~1s",
         {"RING\"", "1s", "", ""}},
        {"more than four fields: the rest is ignored",
         "ZQ##WAIT_FOR_URC \"A\"~1~\"B\"~\"C\"~\"D\"",
         {"\"A\"", "1", "\"B\"", "\"C\""}},
        {"the counting keyword", "ZQ##WAIT&COUNT_FOR_URC \"+CMTI:\"~2m", {"\"+CMTI:\"", "2m", "", ""}},
    };
    for (const auto& c : cases) {
        const auto form = ArmingFormOf(c.line);
        ASSERT_TRUE(form) << c.name;
        const UrcArmFields f = SingleRowFields(c.line, form->keywordLength);
        EXPECT_EQ(f.urc, c.want.urc) << c.name;
        EXPECT_EQ(f.timeout, c.want.timeout) << c.name;
        EXPECT_EQ(f.onUrc, c.want.onUrc) << c.name;
        EXPECT_EQ(f.onTimeout, c.want.onTimeout) << c.name;
    }
}

// Multi-row forms: a missing or misspelt row ends the reading, and every
// field from there on is empty (nothing left over from an earlier block).
TEST(UrcFields, MultiRowFieldsStopAtTheFirstMissingOrMisspeltRow) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        WantFields want;
    };
    const Case cases[] = {
        {"all four",
         {"URC:\"RING\"", "Timeout:5s", "OnURC:\"ATA\"", "OnTimeout:\"AT\""},
         {"\"RING\"", "5s", "\"ATA\"", "\"AT\""}},
        {"values are not stripped", {"URC: \"RING\"", "Timeout: 5s"}, {" \"RING\"", " 5s", "", ""}},
        {"no rows", {}, {"", "", "", ""}},
        {"only the URC row", {"URC:\"RING\""}, {"\"RING\"", "", "", ""}},
        {"misspelt OnURC row",
         {"URC:\"RING\"", "Timeout:5s", "OnUrc:\"ATA\"", "OnTimeout:\"AT\""},
         {"\"RING\"", "5s", "", ""}},
        {"rows out of order", {"URC:\"RING\"", "OnURC:\"ATA\"", "Timeout:5s"}, {"\"RING\"", "", "", ""}},
        {"labels in exact case", {"urc:\"RING\""}, {"", "", "", ""}},
        {"the next block's directive is no row", {"ZQ##WAIT_4_URC", "URC:\"X\""}, {"", "", "", ""}},
        {"an empty value", {"URC:", "Timeout:"}, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        const UrcArmFields f = MultiRowFields(c.rows);
        EXPECT_EQ(f.urc, c.want.urc) << c.name;
        EXPECT_EQ(f.timeout, c.want.timeout) << c.name;
        EXPECT_EQ(f.onUrc, c.want.onUrc) << c.name;
        EXPECT_EQ(f.onTimeout, c.want.onTimeout) << c.name;
    }
}

TEST(UrcFields, UrcTextQuotingAndCrLfTokens) {
    struct Case {
        const char* field;
        bool quoted;
        const char* text;
    };
    const Case cases[] = {
        {"\"RING\"", true, "RING"},
        {"RING", false, ""},
        {"\"RING", false, ""},
        {"RING\"", false, ""},
        {"\"\"", true, ""},
        {"\"", true, ""}, // one quote alone counts as quoted
        {"\"<CR-LF>RING<CR-LF>\"", true, "\r\nRING\r\n"},
        {"\"<CR-LF>RING\"", true, "\r\nRING"},
        {"\"RING<CR-LF>\"", true, "RING<CR-LF>"}, // only after a leading one
        {"\"<CR-LF>\"", true, "\r\n"},
        {"\"<CR-LF><CR-LF>\"", true, "\r\n\r\n"},
        {"\"A<CR-LF>B\"", true, "A<CR-LF>B"},
        {"\"<cr-lf>RING\"", true, "<cr-lf>RING"},
        {"\"+CMTI: \"SM\",3\"", true, "+CMTI: \"SM\",3"},
    };
    for (const auto& c : cases) {
        const auto text = urc::UrcTextOf(c.field);
        EXPECT_EQ(text.has_value(), c.quoted) << c.field;
        if (text) {
            EXPECT_EQ(*text, c.text) << c.field;
        }
    }
    // Follow-ups lose their two quotes and nothing else; unquoted ones are empty.
    EXPECT_EQ(urc::FollowUpOf("\"ZQ##COMMENT got ring\""), "ZQ##COMMENT got ring");
    EXPECT_EQ(urc::FollowUpOf("\"<CR-LF>AT\""), "<CR-LF>AT");
    EXPECT_EQ(urc::FollowUpOf("\"AT+CMGR=\"1\"\""), "AT+CMGR=\"1\"");
    EXPECT_EQ(urc::FollowUpOf("ATA"), "");
    EXPECT_EQ(urc::FollowUpOf("\""), "");
    EXPECT_EQ(urc::FollowUpOf(""), "");
}

TEST(UrcFields, TimeoutFormsAndTheirCaps) {
    struct Case {
        const char* field;
        std::int64_t ms;
        std::uint32_t interval;
    };
    const Case cases[] = {
        {"500ms", 500, 500},
        {"500", 500, 500},
        {"10s", 10000, 10000},
        {"2m", 120000, 120000},
        {"10S", 10, 10}, // the unit is exact case: the number is read up to the letter
        {"1.5s", 1000, 1000},
        {" 5s", 5000, 5000}, // a multi-row value keeps its blank
        {"", 0, 0},
        {"0", 0, 0},
        {"s", 0, 0},
        {"abc", 0, 0},
        {"-5", -5, 0x7FFFFFFF}, // negative: the longest interval
        {"2147483647", 2147483647, 0x7FFFFFFF},
        {"2147483648", 2147483648LL, 0x7FFFFFFF},
        {"3000000s", 3000000000LL, 0x7FFFFFFF},
        {"99999999999999999999m", INT64_MAX, 0x7FFFFFFF}, // saturates, never overflows
        {"-99999999999999999999m", INT64_MIN, 0x7FFFFFFF},
        {"35791m", 2147460000LL, 2147460000u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urc::TimeoutMs(c.field), c.ms) << c.field;
        EXPECT_EQ(urc::TimerIntervalMs(urc::TimeoutMs(c.field)), c.interval) << c.field;
    }
}

TEST(UrcFields, SelectorOfStopAndZero) {
    struct Case {
        const char* line;
        bool all;
        int slot; // -1: none
        const char* text;
    };
    // "ZQ##STOPWAITING_FOR_URC" is 23 characters; the argument starts at 24.
    const Case cases[] = {
        {"ZQ##STOPWAITING_FOR_URC ALL", true, -1, ""},
        {"ZQ##STOPWAITING_FOR_URC   ALL  ", true, -1, ""},
        {"ZQ##STOPWAITING_FOR_URC all", false, -1, ""},
        {"ZQ##STOPWAITING_FOR_URC ALLE", false, -1, ""},
        {"ZQ##STOPWAITING_FOR_URC #1", false, 0, ""},
        {"ZQ##STOPWAITING_FOR_URC #C", false, 11, ""},
        {"ZQ##STOPWAITING_FOR_URC #12", false, 1, ""}, // only the last character counts
        {"ZQ##STOPWAITING_FOR_URC  #A ", false, 9, ""},
        {"ZQ##STOPWAITING_FOR_URC #a", false, -1, "#a"},
        {"ZQ##STOPWAITING_FOR_URC #0", false, -1, "#0"},
        {"ZQ##STOPWAITING_FOR_URC \"RING\"", false, -1, "RING"},
        {"ZQ##STOPWAITING_FOR_URC \"<CR-LF>RING<CR-LF>\"", false, -1, "\r\nRING\r\n"},
        {"ZQ##STOPWAITING_FOR_URC \"RING<CR-LF>\"", false, -1, "RING<CR-LF>"},
        {"ZQ##STOPWAITING_FOR_URC \" RING \"", false, -1, " RING "}, // nothing trimmed inside quotes
        {"ZQ##STOPWAITING_FOR_URC \"RING\" ", false, -1, ""},        // a blank after the quote
        {"ZQ##STOPWAITING_FOR_URC  \"RING\"", false, -1, ""},        // a blank before it
        {"ZQ##STOPWAITING_FOR_URC RING", false, -1, ""},             // unquoted text
        {"ZQ##STOPWAITING_FOR_URC", false, -1, ""},
        {"ZQ##STOPWAITING_FOR_URC ", false, -1, ""},
        {"ZQ##ZEROCOUNTER_FOR_URC #5", false, 4, ""},
    };
    for (const auto& c : cases) {
        const UrcSelector s = urc::ParseSelector(c.line);
        EXPECT_EQ(s.all, c.all) << c.line;
        EXPECT_EQ(s.slotName.value_or(-1), c.slot) << c.line;
        EXPECT_EQ(s.text, c.text) << c.line;
    }
}

} // namespace

// The rules of the number storages and of calls, as tables: the entry list
// and its index range, the storage names, the entry's name and the commands
// built from it, and how the lines of a watched call are sorted.
#include "exchange/core/AtReply.h"
#include "messaging/core/Calls.h"
#include "messaging/core/Phonebook.h"
#include "messaging/core/Storages.h"

#include "urc/core/SelfMark.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<PhonebookEntry>;

TEST(Phonebook, EveryEntryWithANumberToDialIsListed) {
    struct Case {
        const char* name;
        std::string reply;
        Entries entries;
    } cases[] = {
        {"plain entries, names that read like result codes",
         "\r\n+CPBR: 1,\"+4917012345\",145,\"Alice\"\r\n+CPBR: 2,\"5551234\",129,\"OK\"\r\n"
         "+CPBR: 3,\"5555678\",129,\"ERROR\"\r\n+CPBR: 4,\"5550000\",129,\"BOOKING\"\r\n",
         {{"+4917012345", "1", "Alice"},
          {"5551234", "2", "OK"},
          {"5555678", "3", "ERROR"},
          {"5550000", "4", "BOOKING"}}},
        {"an empty name, an empty number and a number of '+' alone (still there to change or delete)",
         "+CPBR: 12,\"\",129,\"\"\r\n+CPBR: 13,\"+\",145,\"x y\"\r\n",
         {{"", "12", ""}, {"+", "13", "x y"}}},
        {"three-digit indexes; four are not read",
         "+CPBR: 250,\"1\",129,\"a\"\r\n+CPBR: 1000,\"2\",129,\"b\"\r\n",
         {{"1", "250", "a"}}},
        {"fields after the name are no part of it",
         "+CPBR: 5,\"77\",129,\"Bob\",0,\"\"\r\n+CPBR: 6,\"78\",129,\"Eve\",,\"grp\"\r\n+CPBR: "
         "7,\"79\",129,\"Al\",\r\n",
         {{"77", "5", "Bob"}, {"78", "6", "Eve"}, {"79", "7", "Al"}}},
        {"a name with quotes, commas, dots or letters beyond ASCII",
         "+CPBR: 6,\"5551111\",129,\"Dr. \\\"Who\\\"\"\r\n+CPBR: 7,\"1\",129,\"A, B\"\r\n"
         "+CPBR: 8,\"5551111\",129,\"Dr. \"Who\", Jr\"\r\n+CPBR: 9,\"2\",129,\"J\xF6rg M\xFCller\"\r\n",
         {{"5551111", "6", "Dr. \\\"Who\\\""},
          {"1", "7", "A, B"},
          {"5551111", "8", "Dr. \"Who\", Jr"},
          {"2", "9", "J\xF6rg M\xFCller"}}},
        {"numbers with '*' and '#' are dialled as they stand",
         "+CPBR: 8,\"*100#\",129,\"Balance\"\r\n+CPBR: 9,\"#31#0123\",129,\"Hidden\"\r\n",
         {{"*100#", "8", "Balance"}, {"#31#0123", "9", "Hidden"}}},
        {"a number with a letter, a pause, a separator or an inner '+' is left out",
         "+CPBR: 9,\"12p3\",129,\"P\"\r\n+CPBR: 10,\"9\",129,\"N\"\r\n+CPBR: 11,\"0171-12\",129,\"S\"\r\n"
         "+CPBR: 12,\"1+2\",129,\"T\"\r\n+CPBR: 13,\"++1\",145,\"U\"\r\n",
         {{"9", "10", "N"}}},
        {"a type of other than three digits is left out",
         "+CPBR: 1,\"1\",12,\"a\"\r\n+CPBR: 2,\"2\",1290,\"b\"\r\n+CPBR: 3,\"3\",161,\"c\"\r\n",
         {{"3", "3", "c"}}},
        {"an entry never reaches into the next line",
         "+CPBR: 1,\"1\",129,\"A\r\nB\"\r\n+CPBR: 2,\"2\",129,\"C\"",
         {{"2", "2", "C"}}},
        {"two entries on one line, an echo and a result around them",
         "AT+CPBR=1,9\r\r\n+CPBR: 1,\"1\",129,\"a\"+CPBR: 2,\"2\",129,\"b\"\r\n\r\nOK\r\n",
         {{"1", "1", "a"}, {"2", "2", "b"}}},
        {"cut short", "+CPBR: 1,\"1\",129,\"ab", {}},
        {"nothing", "", {}},
        {"a NUL in a name is the module's, kept as it came",
         std::string("+CPBR: 1,\"1\",129,\"a") + '\0' + "b\"\r\n",
         {{"1", "1", std::string("a") + '\0' + "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pbook::ParseEntries(c.reply), c.entries);
    }
}

TEST(Phonebook, RangeIsTheFirstPairOfUpToThreeDigits) {
    struct Case {
        const char* reply;
        std::optional<pbook::Range> range;
    } cases[] = {
        {"\r\n+CPBR: (1-250),40,14\r\n", pbook::Range{1, 250}},
        {"+CPBR: (1-10),40,14", pbook::Range{1, 10}},
        {"+CPBR: (1-1000),40,14", pbook::Range{1, 100}},
        {"12345-6", pbook::Range{345, 6}},
        {"(0-0)", pbook::Range{0, 0}},
        {"+CPBR: (1,250),40,14", std::nullopt},
        {"-5", std::nullopt},
        {"7-", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<pbook::Range> r = pbook::ParseRange(c.reply);
        ASSERT_EQ(r.has_value(), c.range.has_value());
        if (r) {
            EXPECT_EQ(r->first, c.range->first);
            EXPECT_EQ(r->last, c.range->last);
        }
    }
}

// The lengths the storage takes come from its "AT+CPBR=?" answer where it
// gives them, else the entry dialog's own 20 digits and 14 characters.
TEST(Phonebook, LimitsAreTheModulesWhereItGivesThem) {
    struct Case {
        const char* reply;
        std::size_t number, text;
    } cases[] = {
        {"\r\n+CPBR: (1-250),40,18\r\n\r\nOK\r\n", 40, 18},
        {"+CPBR: (1-250),40,18,10,0", 40, 18}, // further lengths are not these
        {"+CPBR: (1-250), 32 , 20", 32, 20},
        {"+CPBR: 1-250,24,16", 24, 16},
        {"+CPBR: (1-250),,18", 20, 18},
        {"+CPBR: (1-250),40", 40, 14},
        {"+CPBR: (1-250)", 20, 14},
        {"+CPBR: (1-250),0,x", 20, 14},
        {"+CPBR: (1-250),-5,1234567", 20, 14},
        {"+CPBR: (1-250", 20, 14},
        {"\r\nOK\r\n", 20, 14},
        // A comma inside the range's parentheses is no length.
        {"+CPBR: (1,3-250),40,18", 40, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const pbook::Limits l = pbook::ParseLimits(c.reply);
        EXPECT_EQ(l.number, c.number);
        EXPECT_EQ(l.text, c.text);
    }
}

// A value over its limit is refused with the limit named, never cut; a
// leading '+' is the number's type, not one of its digits.
TEST(Phonebook, AnEntryOverTheStoragesLimitsIsRefusedNamingThem) {
    const pbook::Limits module{40, 18};
    const pbook::Limits dialog{};
    struct Case {
        const char* what;
        pbook::Limits limits;
        std::string number, name;
        std::string numberRefusal, nameRefusal;
        std::optional<std::string> command;
    } cases[] = {
        {"23 digits and 18 characters within the module's", module, "+49301234567890123456789", "Bartholomew Smythe",
         "", "", "AT+CPBW=3,\"+49301234567890123456789\",145,\"Bartholomew Smythe\"\r"},
        {"the same over the dialog's own", dialog, "+49301234567890123456789", "Bartholomew Smythe",
         "The telephone number must not have more than 20 digits",
         "The name must not be longer than 14 characters", std::nullopt},
        {"20 digits after a '+'", dialog, "+12345678901234567890", "Bob", "", "",
         "AT+CPBW=3,\"+12345678901234567890\",145,\"Bob\"\r"},
        {"21 digits", dialog, "123456789012345678901", "Bob",
         "The telephone number must not have more than 20 digits", "", std::nullopt},
        {"separators do not count", dialog, "+49 170 123-456-789 0123 45", "Bob", "", "",
         "AT+CPBW=3,\"+49170123456789012345\",145,\"Bob\"\r"},
        {"19 characters over the module's 18", module, "1", "Bartholomew Smythes", "",
         "The name must not be longer than 18 characters", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pbook::CheckNumber(c.number, c.limits.number), c.numberRefusal);
        EXPECT_EQ(pbook::CheckName(c.name, c.limits.text), c.nameRefusal);
        EXPECT_EQ(pbook::WriteCommand("3", c.number, c.name, c.limits), c.command);
    }
}

TEST(Phonebook, StorageNameIsTheFirstQuotedUpperCaseRun) {
    struct Case {
        const char* reply;
        std::optional<std::string> name;
    } cases[] = {
        {"\r\n+CPBS: \"SM\",5,250\r\n", "\"SM\""},
        {"+CPMS: \"ME\",0,30,\"SM\",0,30,\"SM\",0,30", "\"ME\""},
        {"+CPBS: \"sm\",\"LD\"", "\"LD\""},
        {"+CPBS: \"\",1", "\"\""},
        {"+CPBS: SM,5", std::nullopt},
        {"\"SM", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(storage::FirstQuotedName(c.reply), c.name);
    }
}

TEST(Phonebook, NothingThatEndsOrChangesTheCommandGetsIntoIt) {
    struct Case {
        const char* name;
        std::string index, number, entryName;
        std::optional<std::string> command;
    } cases[] = {
        {"a new entry leaves the place to the module", "0", "+4917", "Bob",
         "AT+CPBW=,\"+4917\",145,\"Bob\"\r"},
        {"no index the same", "", "5551234", "Eve", "AT+CPBW=,\"5551234\",129,\"Eve\"\r"},
        {"a change names its place", "3", "5551234", "Eve", "AT+CPBW=3,\"5551234\",129,\"Eve\"\r"},
        {"an empty number is left to the module", "0", "", "x", "AT+CPBW=,\"\",129,\"x\"\r"},
        {"Latin-1 letters and punctuation may be written", "0", "1", "J\xF6rg, Dr.",
         "AT+CPBW=,\"1\",129,\"J\xF6rg, Dr.\"\r"},
        {"fourteen characters", "0", "1", "abcdefghijklmn", "AT+CPBW=,\"1\",129,\"abcdefghijklmn\"\r"},
        {"fifteen", "0", "1", "abcdefghijklmno", std::nullopt},
        {"a quote", "0", "1", "Bob \"B\"", std::nullopt},
        {"a CR", "0", "1", "Bob\rAT+CPBW=1", std::nullopt},
        {"an LF", "0", "1", "Bob\n", std::nullopt},
        {"Ctrl-Z", "0", "1", "Bob\x1A", std::nullopt},
        {"ESC", "0", "1", "\x1B", std::nullopt},
        {"a C1 control character", "0", "1", "a\x85", std::nullopt},
        {"DEL", "0", "1", "a\x7F", std::nullopt},
        {"separators are dropped, as the SMS pages do", "0", "+49 170-12_34", "Sep",
         "AT+CPBW=,\"+491701234\",145,\"Sep\"\r"},
        {"a leading blank is a separator too", "7", " +49 1", "x", "AT+CPBW=7,\"+491\",145,\"x\"\r"},
        {"separators alone are an empty number", "0", " - ", "x", "AT+CPBW=,\"\",129,\"x\"\r"},
        {"a letter in the number", "0", "12a", "x", std::nullopt},
        {"a '#' after the first place", "0", "1#2", "x", std::nullopt},
        {"a quote in the number", "0", "1\"", "x", std::nullopt},
        {"an index that is not digits", "1,2", "1", "x", std::nullopt},
        {"an index of four digits", "1000", "1", "x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pbook::WriteCommand(c.index, c.number, c.entryName), c.command);
    }
    EXPECT_EQ(pbook::CheckName("a\"b"), pbook::kNameQuoteText);
    EXPECT_EQ(pbook::CheckName("a\rb"), pbook::kNameControlText);
    EXPECT_EQ(pbook::CheckName("abcdefghijklmno"), "The name must not be longer than 14 characters");
    EXPECT_EQ(pbook::CheckName(""), "");

    EXPECT_EQ(pbook::DeleteCommand("3"), std::optional<std::string>("AT+CPBW=3\r"));
    EXPECT_EQ(pbook::DeleteCommand(""), std::nullopt);
    EXPECT_EQ(pbook::DeleteCommand("3\r"), std::nullopt);
}

// --- the ends of a call ---------------------------------------------------------

TEST(CallLines, EveryEndHasItsReportAndNoLineIsNeeded) {
    for (int end = call::kNoCarrier; end <= call::kPortLost; ++end) {
        SCOPED_TRACE(end);
        if (end != call::kNewOperation) {
            EXPECT_STRNE(call::ReportText(end), "");
        }
    }
    // The tool's own lines, never words the module did not send.
    for (int end = call::kNoCarrier; end <= call::kPortLost; ++end) {
        if (end == call::kSimRefused) continue; // its box says it
        EXPECT_EQ(call::TerminalText(end).rfind(script::kSelfMark, 0), 0u) << end;
    }
    EXPECT_EQ(call::TerminalText(call::kNoCarrier), std::string(script::kSelfMark) + "Call ended: NO CARRIER\r\n");
    EXPECT_STREQ(call::ReportText(call::kHangUpUnanswered), "Error Disconn.");
    EXPECT_EQ(call::EndOf(call::Progress::Connected), -1);
    EXPECT_EQ(call::EndOf(call::Progress::NoCarrier), call::kNoCarrier);
}

} // namespace

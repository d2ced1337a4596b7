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

// Every entry the storage holds is listed, whatever its number holds: the
// pauses and the wait of 27.007 too (it is there to see, change or delete).
TEST(Phonebook, EveryEntryIsListedWhateverItsNumberHolds) {
    // The hard part of a line is where the name ends. In "Bob",0,"" it ends at the quote before
    // the comma, and so it does before ",," or a comma that closes the line. In "Dr. "Who", Jr" it
    // runs on past the inner quotes to the last one. Both kinds must keep passing together when
    // the parser changes.
    struct Case {
        const char* name;
        // A std::string and not a const char*, because one reply holds a NUL: a C string would end
        // there, and the parser would never see the rest of that name or its closing quote.
        std::string reply;
        // The fields run number, index, name, while the reply gives index, number, type, name:
        // index 2 with number 5551234 and name OK is expected as {"5551234", "2", "OK"}. The index
        // stays text. An empty list is what a reply without one complete entry must give, such as
        // one whose last quote never comes.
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
        {"numbers with the pauses ',' and 'p' and the wait 'w'",
         "+CPBR: 10,\"0301234,,12#\",129,\"Voicemail\"\r\n+CPBR: 11,\"0301234p5w6\",129,\"Zo\xEB\"\r\n"
         "+CPBR: 12,\"+4930P1W2\",145,\"Up\"\r\n",
         {{"0301234,,12#", "10", "Voicemail"}, {"0301234p5w6", "11", "Zo\xEB"}, {"+4930P1W2", "12", "Up"}}},
        {"a number with a letter, a separator or an inner '+' is listed as the SIM holds it",
         "+CPBR: 9,\"12a3\",129,\"P\"\r\n+CPBR: 10,\"9\",129,\"N\"\r\n+CPBR: 11,\"0171-12\",129,\"S\"\r\n"
         "+CPBR: 12,\"1+2\",129,\"T\"\r\n+CPBR: 13,\"++1\",145,\"U\"\r\n",
         {{"12a3", "9", "P"}, {"9", "10", "N"}, {"0171-12", "11", "S"}, {"1+2", "12", "T"}, {"++1", "13", "U"}}},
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
        // The vectors are compared whole, so a missing entry, an extra one or a changed order
        // fails the case, not just a wrong field.
        EXPECT_EQ(pbook::ParseEntries(c.reply), c.entries);
    }
}

// The pair is looked for anywhere in the text, with or without the "+CPBR:" and the parentheses.
// Each side takes at most three digits, those nearest the dash: "(1-1000)" gives 1 to 100 and
// "12345-6" gives 345 to 6. The last example also shows that first may be greater than last, so a
// caller cannot count on their order.
TEST(Phonebook, RangeIsTheFirstPairOfUpToThreeDigits) {
    struct Case {
        const char* reply;
        // No value means that no pair was found, which is not the same as a pair of zeros: "(0-0)"
        // is a range from 0 to 0.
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
        // This has to be an ASSERT, which leaves the test on failure: the lines below read c.range
        // whenever r has a value, and reading an empty optional is undefined.
        ASSERT_EQ(r.has_value(), c.range.has_value());
        if (r) {
            EXPECT_EQ(r->first, c.range->first);
            EXPECT_EQ(r->last, c.range->last);
        }
    }
}

// The lengths the storage takes are the module's: its "AT+CPBR=?" answer,
// and for what that lacks its "AT+CPBW=?" answer; 0 where neither gives one
// (the tool then sets none of its own).
TEST(Phonebook, LimitsAreTheModulesWhereItGivesThem) {
    // Each length is judged on its own: "(1-250),,18" gives 0 and 18, "(1-250),40" gives 40 and 0.
    // What is not a plausible number counts as not given, so "-5" and "1234567" both become 0. A
    // range whose parenthesis is never closed gives neither length.
    struct Case {
        const char* reply;
        std::size_t number, text;
    } cases[] = {
        {"\r\n+CPBR: (1-250),40,18\r\n\r\nOK\r\n", 40, 18},
        {"+CPBR: (1-250),40,18,10,0", 40, 18}, // further lengths are not these
        {"+CPBR: (1-250), 32 , 20", 32, 20},
        {"+CPBR: 1-250,24,16", 24, 16},
        {"+CPBR: (1-250),,18", 0, 18},
        {"+CPBR: (1-250),40", 40, 0},
        {"+CPBR: (1-250)", 0, 0},
        {"+CPBR: (1-250),0,x", 0, 0},
        {"+CPBR: (1-250),-5,1234567", 0, 0},
        {"+CPBR: (1-250", 0, 0},
        {"\r\nOK\r\n", 0, 0},
        // A comma inside the range's parentheses is no length.
        {"+CPBR: (1,3-250),40,18", 40, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const pbook::Limits l = pbook::ParseLimits(c.reply);
        EXPECT_EQ(l.number, c.number);
        EXPECT_EQ(l.text, c.text);
    }
    // The "AT+CPBW=?" answer has the list of number types between the two lengths, so the name's
    // length is the field after that list. In "(1-250),40,(129,145,161),18" the commas inside the
    // parentheses must not be counted, or 145 would be taken for a length.
    struct WriteCase {
        const char* reply;
        std::size_t number, text;
    } writes[] = {
        {"\r\n+CPBW: (1-250),40,(129,145,161),18\r\n\r\nOK\r\n", 40, 18},
        {"+CPBW: (1-250),,(129,145),", 0, 0},
        {"+CPBW: (1-250),20,(129,145)", 20, 0},
        {"+CPBW: (1-250), 24 ,(129), 16 ", 24, 16},
        {"+CPBW: (1-250),40,18", 40, 0}, // the types missing: 18 is no name length
        {"OK", 0, 0},
    };
    for (const WriteCase& c : writes) {
        SCOPED_TRACE(c.reply);
        const pbook::Limits l = pbook::ParseWriteLimits(c.reply);
        EXPECT_EQ(l.number, c.number);
        EXPECT_EQ(l.text, c.text);
    }
    // The first argument wins wherever it is not 0 and the second only fills the gaps: the
    // number's 0 becomes 40, while the text stays 18 and does not become 14.
    EXPECT_EQ(pbook::Completed({0, 18}, {40, 14}), (pbook::Limits{40, 18}));
    // A gap in both stays 0, so the result can still say that no limit is known.
    EXPECT_EQ(pbook::Completed({20, 0}, {0, 0}), (pbook::Limits{20, 0}));
}

// A value over the module's limit is refused with the limit named, never
// cut; a leading '+' is the number's type, not one of its digits. Where the
// module gives no limit the tool sets none; and what the SIM holds (the
// chosen entry's own name and number) is written back as it is, over a
// limit too.
TEST(Phonebook, AnEntryOverTheStoragesLimitsIsRefusedNamingThem) {
    pbook::WriteRules module;
    module.limits = {40, 18};
    pbook::WriteRules narrow;
    narrow.limits = {20, 14};
    // Rules left as constructed set no limit, so the 23 digits and the 18 characters both pass
    // under them.
    const pbook::WriteRules none;
    // A copy of narrow with the SIM's entry added, so that entry is the one difference between the
    // two: the same number and name are refused under narrow and pass under held.
    pbook::WriteRules held = narrow;
    held.held = PhonebookEntry{"+49301234567890123456789", "3", "Bartholomew Smythe"};
    struct Case {
        const char* what;
        // Bound to the locals above and not copied, so changing one of them before the loop would
        // change each case that names it.
        const pbook::WriteRules& rules;
        std::string number, name;
        std::string numberRefusal, nameRefusal;
        // There is a command just where both refusals are empty. One refusal is enough to leave it
        // out, and no shortened entry is written instead.
        std::optional<std::string> command;
    } cases[] = {
        {"23 digits and 18 characters within the module's", module, "+49301234567890123456789", "Bartholomew Smythe",
         "", "", "AT+CPBW=3,\"+49301234567890123456789\",145,\"Bartholomew Smythe\"\r"},
        {"the same over 20 and 14", narrow, "+49301234567890123456789", "Bartholomew Smythe",
         "The telephone number must not have more than 20 digits",
         "The name must not be longer than 14 characters", std::nullopt},
        {"the same as the SIM holds it, over 20 and 14", held, "+49301234567890123456789", "Bartholomew Smythe", "",
         "", "AT+CPBW=3,\"+49301234567890123456789\",145,\"Bartholomew Smythe\"\r"},
        {"a new name beside the number the SIM holds", held, "+49301234567890123456789", "Bartholomew Smyth",
         "", "The name must not be longer than 14 characters", std::nullopt},
        {"the module gave no limits", none, "+49301234567890123456789", "Bartholomew Smythe", "", "",
         "AT+CPBW=3,\"+49301234567890123456789\",145,\"Bartholomew Smythe\"\r"},
        {"20 digits after a '+'", narrow, "+12345678901234567890", "Bob", "", "",
         "AT+CPBW=3,\"+12345678901234567890\",145,\"Bob\"\r"},
        {"21 digits", narrow, "123456789012345678901", "Bob",
         "The telephone number must not have more than 20 digits", "", std::nullopt},
        {"separators do not count", narrow, "+49 170 123-456-789 0123 45", "Bob", "", "",
         "AT+CPBW=3,\"+49170123456789012345\",145,\"Bob\"\r"},
        {"pauses and waits count", narrow, "0301234,,12#p5w678901", "Bob",
         "The telephone number must not have more than 20 digits", "", std::nullopt},
        {"19 characters over the module's 18", module, "1", "Bartholomew Smythes", "",
         "The name must not be longer than 18 characters", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken without the '+' and the separators: "+49 170 123-456-789 0123 45"
        // leaves 20 digits and just fits a limit of 20. In "0301234,,12#p5w678901" the ',', '#',
        // 'p' and 'w' take a place each, which makes 21 and is refused, although the text speaks
        // of digits.
        EXPECT_EQ(pbook::CheckNumber(c.number, c.rules), c.numberRefusal);
        // The held entry excuses the number and the name separately. "Bartholomew Smyth" is
        // shorter than the held name, but it is a new name of 17 characters and so is measured
        // against the 14.
        EXPECT_EQ(pbook::CheckName(c.name, c.rules), c.nameRefusal);
        EXPECT_EQ(pbook::WriteCommand("3", c.number, c.name, c.rules), c.command);
    }
}

// Names go in "8859-1" (Latin-1, the tool's own text); a module that takes
// only "IRA" gets none beyond printable ASCII: the character is named. The
// name the SIM holds goes back as it came.
TEST(Phonebook, ANameTheCharacterSetCannotCarryIsRefusedNamingTheCharacter) {
    pbook::WriteRules latin1;
    pbook::WriteRules ira;
    // With this set the same bytes that pass under latin1 are refused, so the character set
    // belongs to the rules of the module in use and not to the name.
    ira.charset = pbook::kFallbackCharset;
    pbook::WriteRules held = ira;
    held.held = PhonebookEntry{"0301234p5w6", "11", "Zo\xEB"};
    EXPECT_EQ(pbook::CheckName("Zo\xEB", latin1), "");
    // The letter goes into the command as the single byte 0xEB, without any conversion.
    EXPECT_EQ(pbook::WriteCommand("0", "1", "Zo\xEB", latin1), std::optional<std::string>("AT+CPBW=,\"1\",129,\"Zo\xEB\"\r"));
    // The refusal names both characters and not just the first, so the user can mend the name in
    // one go. The code points can be read off the bytes, since Latin-1 has the values of the first
    // 256 Unicode characters: 0xEB is U+00EB. The text is compared word for word.
    EXPECT_EQ(pbook::CheckName("Zo\xEB J\xFCrgen", ira),
              "The module takes names in the character set \"IRA\" only (it refused \"8859-1\"), which cannot "
              "carry \"\xEB\" (U+00EB) and \"\xFC\" (U+00FC).");
    EXPECT_EQ(pbook::WriteCommand("0", "1", "Zo\xEB", ira), std::nullopt);
    EXPECT_EQ(pbook::CheckName("Zoe", ira), "");
    // Being the held name lifts the check of the character set too, not only that of the length:
    // ira refused this very name above.
    EXPECT_EQ(pbook::CheckName("Zo\xEB", held), "");
    // The blank (0x20) and '~' (0x7E) are the two ends of printable ASCII, so both bounds are
    // tried. An empty text means no objection.
    EXPECT_EQ(pbook::CharsetText("~ plain ASCII ~", "IRA"), "");
}

// A phonebook number holds digits, '*' and '#', and after its first place
// the pauses ',' and 'p' and the wait 'w' of 27.007 (either case); what else
// it holds is named. The number the SIM holds goes back as it is.
TEST(Phonebook, ANumberMayHoldPausesAndWaits) {
    // The place matters as well as the character. A ',' is fine inside the number, so its refusal
    // says "first"; an inner '+' is refused under the plain wording, and the bracket at the end
    // tells where it may stand. An empty number is no error here.
    struct Case {
        const char* number;
        std::string refusal;
    } cases[] = {
        {"0301234,,12#", ""},
        {"0301234p5w6", ""},
        {"+4930P1W2*3#", ""},
        {"*100#", ""},
        {"", ""},
        {"12a", "The telephone number must not hold \"a\" (U+0061): a phonebook number holds digits, \"*\" "
                "and \"#\", after its first place also the pause \",\" or \"p\" and the wait \"w\" (a \"+\" "
                "only first)."},
        {",12", "The telephone number must not hold \",\" (U+002C) first: a phonebook number holds digits, "
                "\"*\" and \"#\", after its first place also the pause \",\" or \"p\" and the wait \"w\" (a "
                "\"+\" only first)."},
        {"1+2", "The telephone number must not hold \"+\" (U+002B): a phonebook number holds digits, \"*\" "
                "and \"#\", after its first place also the pause \",\" or \"p\" and the wait \"w\" (a \"+\" "
                "only first)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // No rules are given, so no limit and no held entry plays a part: what is refused is
        // refused for its characters.
        EXPECT_EQ(pbook::CheckNumber(c.number), c.refusal);
    }
    pbook::WriteRules held;
    held.held = PhonebookEntry{"12a3", "9", "P"};
    // The letter that was refused in "12a" passes here, because the whole number is the one the
    // SIM holds.
    EXPECT_EQ(pbook::CheckNumber("12a3", held), "");
    // Not even as the SIM holds it does a number go that would end or change
    // the command.
    held.held = PhonebookEntry{"12\x1A" "3", "9", "P"};
    // The literal is in two pieces because a hex escape takes as many hex digits as follow:
    // "\x1A3" would be one escape and not Ctrl-Z and a '3'. The check for control characters must
    // come before the held number is let through.
    EXPECT_EQ(pbook::CheckNumber("12\x1A" "3", held), pbook::kNumberControlText);
    held.held = PhonebookEntry{"12a3", "9", "P"};
    // WriteCommand has to honour the held entry as CheckNumber does; otherwise such an entry could
    // not be given a new name without changing its number.
    EXPECT_EQ(pbook::WriteCommand("9", "12a3", "P", held), std::optional<std::string>("AT+CPBW=9,\"12a3\",129,\"P\"\r"));
}

// The quotes belong to the result, so an empty name comes back as two quotes and not as no value.
// A quoted run in lower case is passed over, which is why "sm","LD" gives "LD". Where a reply
// names several storages, as "+CPMS:" does, the first one counts.
TEST(Phonebook, StorageNameIsTheFirstQuotedUpperCaseRun) {
    struct Case {
        const char* reply;
        // No value is expected where the name has no quotes or its closing quote is missing.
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

// The entry's fields are placed between quotes in a line that a CR ends. A quote in the name would
// close its field early, and "Bob\rAT+CPBW=1" would end the command and start a second one. Such a
// name is refused whole and not stripped, whereas separators in a number are dropped.
TEST(Phonebook, NothingThatEndsOrChangesTheCommandGetsIntoIt) {
    struct Case {
        const char* name;
        // All three are strings in the order WriteCommand takes them, so the compiler would not
        // notice two of them swapped.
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
        {"fifteen characters: the module judges where it gives no length", "0", "1", "abcdefghijklmno",
         "AT+CPBW=,\"1\",129,\"abcdefghijklmno\"\r"},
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
        {"a '#' and a pause after the first place", "0", "1#2,3", "x", "AT+CPBW=,\"1#2,3\",129,\"x\"\r"},
        {"a quote in the number", "0", "1\"", "x", std::nullopt},
        {"an index that is not digits", "1,2", "1", "x", std::nullopt},
        {"an index of four digits", "1000", "1", "x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The type follows from the number once its separators are gone: " +49 1" becomes "+491"
        // and gets 145, "5551234" has no '+' and gets 129. The index may be empty or have one to
        // three digits, and "0" is written as an empty place, so it never reaches the module as an
        // index.
        EXPECT_EQ(pbook::WriteCommand(c.index, c.number, c.entryName), c.command);
    }
    // WriteCommand only returns no value; the reason to show comes from CheckName, with one text
    // for a quote and another for a control character.
    EXPECT_EQ(pbook::CheckName("a\"b"), pbook::kNameQuoteText);
    EXPECT_EQ(pbook::CheckName("a\rb"), pbook::kNameControlText);
    pbook::WriteRules fourteen;
    fourteen.limits.text = 14;
    // The same fifteen letters passed in the table above, where no limit was set.
    EXPECT_EQ(pbook::CheckName("abcdefghijklmno", fourteen), "The name must not be longer than 14 characters");
    EXPECT_EQ(pbook::CheckName(""), "");

    // Deleting is the write command with an index and nothing after it.
    EXPECT_EQ(pbook::DeleteCommand("3"), std::optional<std::string>("AT+CPBW=3\r"));
    // An empty index asks for a free place when writing, but a deletion has to name its entry, so
    // it is refused here.
    EXPECT_EQ(pbook::DeleteCommand(""), std::nullopt);
    EXPECT_EQ(pbook::DeleteCommand("3\r"), std::nullopt);
}

// --- the ends of a call ---------------------------------------------------------

TEST(CallLines, EveryEndHasItsReportAndNoLineIsNeeded) {
    // The loop relies on the ends being consecutive numbers from kNoCarrier to kPortLost. An end
    // added between them is covered at once; one added after kPortLost is not until the bound is
    // moved, here and in the loop below.
    for (int end = call::kNoCarrier; end <= call::kPortLost; ++end) {
        SCOPED_TRACE(end);
        // Nothing is claimed about the report of kNewOperation, so it may be empty.
        if (end != call::kNewOperation) {
            EXPECT_STRNE(call::ReportText(end), "");
        }
    }
    // The tool's own lines, never words the module did not send.
    for (int end = call::kNoCarrier; end <= call::kPortLost; ++end) {
        if (end == call::kSimRefused) continue; // its box says it
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the line begins with the mark. A mark further on gives npos and fails.
        EXPECT_EQ(call::TerminalText(end).rfind(script::kSelfMark, 0), 0u) << end;
    }
    EXPECT_EQ(call::TerminalText(call::kNoCarrier), std::string(script::kSelfMark) + "Call ended: NO CARRIER\r\n");
    EXPECT_STREQ(call::ReportText(call::kHangUpUnanswered), "Error Disconn.");
    // A call that has just connected has not ended, and -1 stands for that. It is no end, so a
    // caller has to test for it before asking for a text.
    EXPECT_EQ(call::EndOf(call::Progress::Connected), -1);
    EXPECT_EQ(call::EndOf(call::Progress::NoCarrier), call::kNoCarrier);
}

} // namespace

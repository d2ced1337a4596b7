// The script's exchange grammar without a module: time-out forms, fields,
// conditions, values, the outcome of a reply, and the lines the waiting
// directives write.
#include "commands/core/WaitDirectives.h"
#include "terminal/core/ScriptState.h"
#include "urc/core/IfDirective.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace script;

TEST(IfGrammar, TimeoutForms) {
    const struct {
        const char* field;
        // A whole number is read first, then the suffix multiplies it: "1.5s" is 1 times 1000, as
        // the ".5" is not read. A field without digits gives 0. Both a number too long for long
        // long and a product that overflows stop at the limit: 9223372036854775807 fits, but not
        // times 60000, so it gives LLONG_MAX.
        long long ms;
    } cases[] = {
        {"1500", 1500},
        {"1500ms", 1500},
        {"2s", 2000},
        {"1m", 60000},
        {"2S", 2}, // suffixes are exact case: the number only
        {"10S", 10},
        {"1.5s", 1000},
        {"", 0},
        {"ms", 0},
        {" 7ms", 7},
        {"-5", -5}, // stays negative: the exchange counts it as 0
        {"-2s", -2000},
        {"99999999999999999999s", LLONG_MAX},
        {"-99999999999999999999m", LLONG_MIN},
        {"9223372036854775807m", LLONG_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTimeoutMs(c.field), c.ms) << c.field;
}

// The time-out line says how long was waited, in milliseconds, beside the
// field as written: "30" is 30 ms and "2S" 2 ms, which "30ms"/"2Sms" hid.
TEST(IfGrammar, TimerExpiredSaysHowLongWasWaited) {
    const struct {
        const char* field;
        const char* said;
    } cases[] = {
        {"30", "within 30 ms (Timeout 30)."},        {"2s", "within 2000 ms (Timeout 2s)."},
        {"2S", "within 2 ms (Timeout 2S)."},         {"1m", "within 60000 ms (Timeout 1m)."},
        {"250ms", "within 250 ms (Timeout 250ms)."},
    };
    for (const auto& c : cases) {
        const std::string text = TimerExpiredText(c.field);
        // rfind with position 0 can match just at the start, so this asks whether the text begins
        // with the phrase without searching the rest.
        EXPECT_EQ(text.rfind("Timer Expired: no final result code ", 0), 0u) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        // Finds a unit put straight behind the field: "2s" followed by "ms" would read "2sms".
        EXPECT_EQ(text.find("sms"), std::string::npos) << text;
    }
}

// Fills from the front: the first string is x1 of a condition, and slots not given stay empty.
// There is no bound check, so a list must not be longer than IfValues; the longest here has ten.
IfValues Values(std::initializer_list<const char*> v) {
    IfValues out;
    size_t i = 0;
    for (const char* s : v)
        out[i++] = s;
    return out;
}

TEST(IfGrammar, Conditions) {
    // Ten values are stored, but a condition names a value by one digit from 1 to 9. So x9 reaches
    // "9", while x0 does not stand for the tenth and its test fails.
    const IfValues ten = Values({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    std::string eleven;
    for (int i = 0; i < 10; ++i)
        eleven += "(x1=A) && ";
    eleven += "(x1=B)"; // the eleventh test is not read
    const struct {
        const char* name;
        std::string condition;
        IfValues values;
        // Whole-value mode hands the reply over as one x1, and a .NUM test does not hold there:
        // "(x1.NUM>=0)" is false even for "5". The "[" test, which looks for its operand inside
        // the value, works in both modes.
        bool whole;
        bool want;
    } cases[] = {
        {"or, first holds", "(x1=OK) || (x2.NUM>=5)", Values({"OK", "1"}), false, true},
        {"or, second holds", "(x1=OK) || (x2.NUM>=5)", Values({"NO", "5"}), false, true},
        {"or, neither", "(x1=OK) || (x2.NUM>=5)", Values({"NO", "4"}), false, false},
        {"two blanks around the operator", "(x1=OK)  ||  (x2.NUM>=5)", Values({"NO", "7"}), false, true},
        {"no blanks: both tests count", "(x1=A)&&(x2=B)", Values({"A", "C"}), false, false},
        {"no blanks, both hold", "(x1=A)&&(x2=B)", Values({"A", "B"}), false, true},
        {"blank on one side", "(x1=A) &&(x2=B)", Values({"A", "B"}), false, true},
        {"left to right, no precedence", "(x1=X) && (x2=X) || (x3=3)", Values({"1", "2", "3"}), false, true},
        {"one test without parentheses", "x1[READY", Values({"SIM READY"}), false, true},
        {"equals is exact", "(x1=ok)", Values({"OK"}), false, false},
        {"differs", "(x1!=A)", Values({"B"}), false, true},
        {"differs, same", "(x1!=A)", Values({"A"}), false, false},
        {"holds with blanks in the operand", "(x1[TEST NET)", Values({"0,0,\"TEST NET\",7"}), true, true},
        {"number equal", "(x1.NUM=18)", Values({"18"}), false, true},
        {"number not equal", "(x1.NUM!=18)", Values({"18"}), false, false},
        {"number greater", "(x1.NUM>17)", Values({"18"}), false, true},
        {"number greater or equal", "(x1.NUM>=19)", Values({"18"}), false, false},
        {"number less", "(x1.NUM<-1)", Values({"-5"}), false, true},
        {"number less or equal", "(x1.NUM<=18)", Values({"18"}), false, true},
        {"number of an empty value is 0", "(x2.NUM=0)", Values({"1"}), false, true},
        {"number test in whole-value mode", "(x1.NUM>=0)", Values({"5"}), true, false},
        {"ninth value", "(x9=9)", ten, false, true},
        {"no tenth value", "(x0=10)", ten, false, false},
        {"unknown operator ignores the next test", "(x1=1) & (x2=X)", ten, false, true},
        {"no operator ignores the next test", "(x1=1)(x2=X)", ten, false, true},
        {"only ten tests are read", eleven, Values({"A"}), false, true},
        {"empty parentheses", "()", ten, false, false},
        {"empty parentheses between tests", "(x1=X) && () || (x2=2)", ten, false, true},
        {"empty condition", "", ten, false, false},
        {"short test", "(x1)", ten, false, false},
        {"no value digit", "(xA=1)", ten, false, false},
        {"unknown test operator", "(x1#1)", ten, false, false},
        {"unclosed parenthesis", "(x1=1", ten, false, true},
    };
    // Where tests are joined by something other than && or ||, the later one is dropped: "(x1=1) &
    // (x2=X)" is true from x1 alone, although x2 is "2". Empty parentheses do not end the reading:
    // in "(x1=X) && () || (x2=2)" the first test fails and the last still makes it true.
    for (const auto& c : cases)
        EXPECT_EQ(EvaluateCondition(c.condition, c.values, c.whole), c.want) << c.name;
}

TEST(IfGrammar, ValuesFromAReply) {
    const struct {
        const char* name;
        const char* reply; // after the echo, up to the final result line
        const char* prefix;
        bool whole;
        // Kept apart from the number of values: an empty reply with an empty prefix, or "+CSQ: "
        // with nothing behind it, matches and yields no value, while a wrong prefix does not match
        // at all.
        bool matched;
        // Because a run of commas is one separator, an empty field does not keep its place: "1,,3"
        // gives x1=1 and x2=3. Of twelve fields the first ten are kept, and in whole-value mode
        // the commas do not separate.
        std::vector<std::string> values;
    } cases[] = {
        {"verbose", "\r\n+CSQ: 18,99\r\n\r\n", "+CSQ: ", false, true, {"18", "99"}},
        {"numeric, no leading line end", "+CSQ: 18,99\r\n", "+CSQ: ", false, true, {"18", "99"}},
        {"prefix mismatch", "\r\n+CREG: 0,1\r\n\r\n", "+CSQ: ", false, false, {}},
        {"a reply shorter than the prefix", "+CS", "+CSQ: ", false, false, {}},
        {"empty prefix", "\r\nKX-100\r\n\r\n", "", false, true, {"KX-100"}},
        {"a run of commas is one", "1,,3", "", false, true, {"1", "3"}},
        {"values are trimmed", " a , b ", "", false, true, {"a", "b"}},
        {"ten values at most",
         "1,2,3,4,5,6,7,8,9,10,11,12",
         "",
         false,
         true,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"whole value",
         "\r\n+COPS: 0,0,\"TEST NET\",7\r\n\r\n",
         "+COPS: ",
         true,
         true,
         {"0,0,\"TEST NET\",7"}},
        {"empty reply", "", "", false, true, {}},
        {"empty value", "\r\n+CSQ: \r\n\r\n", "+CSQ: ", false, true, {}},
    };
    for (const auto& c : cases) {
        const ExtractedValues v = ExtractValues(c.reply, c.prefix, c.whole);
        EXPECT_EQ(v.prefixMatched, c.matched) << c.name;
        // Fatal, so a wrong count ends the test before the loop compares slots that were not
        // filled. The cases after it are then not run either.
        ASSERT_EQ(v.count, static_cast<int>(c.values.size())) << c.name;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(v.values[i], c.values[i]) << c.name;
    }
}

TEST(IfGrammar, InlineFields) {
    // Seven fields, which is the least the exchange takes. OnERROR and OnTIMEOUT are optional and
    // read as empty when they are left out, as the last two checks show.
    auto f = ReadIfInline("AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "AT+CSQ");
    EXPECT_EQ(f->timeout, "2s");
    EXPECT_EQ(f->prefix, "+CSQ: ");
    EXPECT_EQ(f->howMany, "1");
    EXPECT_EQ(f->condition, "(x1.NUM>=10)");
    EXPECT_EQ(f->onTrue, "ZQ##COMMENT strong");
    EXPECT_EQ(f->onFalse, "ZQ##COMMENT weak");
    EXPECT_EQ(f->onError, "");
    EXPECT_EQ(f->onTimeout, "");

    // Cleaning: a pair for the command, one quote each side for OnTRUE and
    // OnFALSE, all of them for OnERROR and OnTIMEOUT.
    f = ReadIfInline(" \"AT\"x\"\" ~ 3s ~\"\"~0~(TRUE)~\"a\"b\"~\"\"c~\"\"d\"\"~\"\"\"e\"");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "AT\"x\"");
    EXPECT_EQ(f->timeout, "3s");
    EXPECT_EQ(f->prefix, "");
    EXPECT_EQ(f->onTrue, "a\"b");
    EXPECT_EQ(f->onFalse, "\"c");
    EXPECT_EQ(f->onError, "d");
    EXPECT_EQ(f->onTimeout, "e");

    // Which field, and why.
    const struct {
        const char* line;
        const char* issue;
    } issues[] = {
        {"AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"",
         "the OnFALSE field (the seventh) is missing: the line holds 6 fields.\r\nA run of \"~\" counts as one "
         "separator, so an empty field is written \"\"."},
        // An empty prefix written as nothing shifts the fields.
        {"AT~1s~~1~(x1=A)~\"a\"~\"b\"", "the OnFALSE field (the seventh) is missing: the line holds 6 fields."},
        {"\"\"~1s~\"\"~0~(TRUE)~a~b", "the ATCommand field (the first) is empty."},
        {"AT~\"\"~\"\"~0~(TRUE)~a~b", "the Timeout field (the second) is empty."}, // two quotes are empty
        {"AT~1s~\"\"~\"\"~(TRUE)~a~b", "the HowManyValues field (the fourth) is empty."},
        {"", "the ATCommand field (the first) is missing: the line holds 0 fields."},
        {"AT", "the Timeout field (the second) is missing: the line holds 1 field."},
    };
    for (const auto& c : issues) {
        std::string issue;
        // The issue pointer is optional; the calls above leave it out and look at the result
        // alone.
        EXPECT_FALSE(ReadIfInline(c.line, &issue)) << c.line;
        // Compares the beginning, because the text may go on: the first row also checks the hint
        // on runs of "~", the others stop at the sentence that names the field.
        EXPECT_EQ(issue.rfind(c.issue, 0), 0u) << c.line << "\n" << issue;
    }
    // The sentence is passed as the reader words it, with a small first letter; the message
    // capitalises it, since it begins a line there.
    EXPECT_EQ(ParameterIssueText(kIfName, "the Timeout field (the second) is empty."),
              "\r\n\r\nIF-THEN-ELSE   >>> Parameter Issue <<<\r\nThe Timeout field (the second) is empty. "
              "Nothing was sent.\r\n\r\n");
}

// The waits name their own fields and rows.
TEST(IfGrammar, WaitsNameTheirOwnFields) {
    // The wait readers hand back a struct with the issue in it, not an optional, so an incomplete
    // wait still has fields to work with. An empty issue means complete. In "AT~~5s" the run of
    // "~" is one separator, so "5s" is taken as the string and the Timeout is the field reported
    // missing.
    const struct {
        std::string issue;
        const char* expected;
    } cases[] = {
        {ReadWaitOkInline("AT~3s").issue, "the OnOK field (the third) is missing: the line holds 2 fields."},
        {ReadWaitOkInline("AT~\"\"~x").issue, "the Timeout field (the second) is empty."},
        {ReadWaitOkInline("AT~3s~x").issue, ""},
        {ReadWaitOkRows({"ATCommand:AT", "Timeout:3s"}).issue,
         "the third row under ZQ##WAIT_4_OK is missing or does not begin with \"OnOK:\""},
        {ReadWaitOkRows({"ATCommand:AT", "Timeout:", "OnOK:x"}).issue, "the \"Timeout:\" row is empty."},
        {ReadWaitStringInline("AT~5s~p~1~\"\"~f~n").issue, "the Condition field (the fifth) is empty."},
        {ReadWaitStringInline("AT~5s~p~1~(x1[a)~f").issue,
         "the OnStringNotFound field (the seventh) is missing: the line holds 6 fields."},
        {ReadWaitStringRows({"ATCommand:AT", "Timeout:5s", "Prefix:p", "HowMany:1"}).issue,
         "the fourth row under ZQ##WAIT_4_STRING is missing or does not begin with \"HowManyValues:\""},
        {ReadWaitStringShort("AT~~5s").issue, "the Timeout field (the third) is missing: the line holds 2 fields."},
        {ReadWaitStringShort("AT~\"\"~5s~x").issue, "the String field (the second) is empty."},
        {ReadWaitStringShort("AT~+CREG: 1~5s~x~y").issue, ""},
    };
    for (const auto& c : cases) {
        // Needs its own branch: an empty text is the beginning of any string, so the comparison
        // below would pass whatever the issue said.
        if (*c.expected == 0)
            EXPECT_EQ(c.issue, "");
        else
            EXPECT_EQ(c.issue.rfind(c.expected, 0), 0u) << c.expected << "\n" << c.issue;
    }
}

TEST(IfGrammar, RowFields) {
    const std::vector<std::string> full = {"ATCommand:AT+CSQ", "Timeout:2s",          "Prefix:\"+CSQ: \"",
                                           "HowManyValues:1",  "Condition:(x1=1)",    "OnTRUE:\"yes\"",
                                           "OnFALSE:no",       "OnERROR:ZQ##COMMENT", "OnTIMEOUT:\"\""};
    // Rows are matched by their place and their label together, and the text behind the colon
    // loses its quotes as it does in the inline form.
    auto f = ReadIfRows(full);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->prefix, "+CSQ: ");
    EXPECT_EQ(f->onTrue, "yes");
    EXPECT_EQ(f->onError, "ZQ##COMMENT");
    EXPECT_EQ(f->onTimeout, ""); // what the tree writes for an empty field is empty

    // Seven rows end with OnFALSE, the last one required; OnERROR and OnTIMEOUT may be left out.
    std::vector<std::string> noErrorRows(full.begin(), full.begin() + 7);
    f = ReadIfRows(noErrorRows);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->onError, "");

    // Six rows end with OnTRUE. Without OnFALSE the whole block is refused, not run with an empty
    // branch.
    std::vector<std::string> noFalse(full.begin(), full.begin() + 6);
    EXPECT_FALSE(ReadIfRows(noFalse));
    std::vector<std::string> misspelt = full;
    // One wrong label is enough to refuse the block, although the row stands in its place and its
    // value is good.
    misspelt[1] = "Timout:2s";
    EXPECT_FALSE(ReadIfRows(misspelt));
    std::vector<std::string> blank = full;
    blank[3] = "HowManyValues: 0"; // rows are not trimmed: " 0" is a test
    // The block is still accepted, but the value is " 0" and not "0", so it does not switch the
    // test off as "0" does.
    f = ReadIfRows(blank);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->howMany, " 0");
}

// Builds a reply by hand, as the exchange would hand it over. `echo` is the length of the
// command's echo, 7 for "AT+CSQ\r"; 0 means that none came.
AtReply Reply(AtOutcome outcome, const std::string& raw, size_t echo = 0) {
    AtReply r;
    r.outcome = outcome;
    r.raw = r.text = raw;
    r.replyBegin = echo;
    // Searches from the end, so that the last OK is taken as the final result even if the reply's
    // data holds such a line.
    const size_t fin = raw.rfind("\r\nOK\r\n");
    // The 2 steps over the line end, so the reply stops where "OK" begins. For the "+CSQ: 18,99"
    // reply used below, `fin` is 22, the reply runs from 7 to 24 and the whole text to 28. Without
    // a final OK it runs to the end of the text.
    r.replyEnd = outcome == AtOutcome::Ok && fin != std::string::npos ? fin + 2 : raw.size();
    r.finalEnd = raw.size();
    r.sentAt = std::chrono::steady_clock::now();
    return r;
}

TEST(IfGrammar, StringNotSeenSaysWhatCame) {
    // The third argument is the final result that came, or empty if none did; it selects the
    // second sentence. The field is given back both as milliseconds and as written.
    EXPECT_EQ(StringNotSeenText("+CREG: 1", "5s", "OK"),
              "Timer Expired: the string \"+CREG: 1\" was not seen within 5000 ms (Timeout 5s).\r\nThe module "
              "answered \"OK\", but did not send the string; a longer Timeout (\"ms\", \"s\" or \"m\") gives the "
              "module more time.\r\n");
    EXPECT_EQ(StringNotSeenText("RDY", "500ms", ""),
              "Timer Expired: the string \"RDY\" was not seen within 500 ms (Timeout 500ms).\r\nNo final result "
              "code came either; a longer Timeout (\"ms\", \"s\" or \"m\") gives the module more time.\r\n");
}

// The reply itself is shown by the port's reader as it comes: the outcome
// prints the tool's own lines only, and names the follow-up.
TEST(IfGrammar, OutcomeOfAReply) {
    // The four follow-ups are one letter each, so the expected letter names the branch that was
    // taken.
    IfFields f = *ReadIfInline("AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~T~F~E~O");
    IfFields noTest = f;
    // "0" means that no value is tested: an OK leads straight to OnTRUE, the condition is not
    // read, and no TRUE or FALSE line is printed.
    noTest.howMany = "0";
    IfRunFlags internal;
    // The call comes from a waiting directive. A test that holds then prints the string-found line
    // in place of the TRUE line.
    internal.internalCall = true;
    IfRunFlags expectCreg = internal;
    // The exchange waits for this string, so a time-out is worded around it, and an OK that did
    // come is mentioned in the text instead of counting as success.
    expectCreg.customExpect = true;
    expectCreg.expect = "+CREG: 1";
    const std::string csq = "AT+CSQ\r\r\n+CSQ: 18,99\r\n\r\nOK\r\n";
    const std::string mark = kSelfMark;
    const struct {
        const char* name;
        IfFields fields;
        IfRunFlags flags;
        AtReply reply;
        // The stopwatch's text, empty when no time is taken. It is printed even where there is no
        // test, as the "timed" case shows.
        std::string stop;
        // Compared whole, so an extra line fails as much as a missing one. An error reply expects
        // nothing here, because the reader has shown "ERROR" already.
        std::vector<std::string> prints;
        // For f the branch follows the condition: 18 is at least 10 and gives "T", 9 gives "F".
        // The partial "+CSQ: 1" gives "O" and not "F", since after a time-out nothing is tested. A
        // cancelled exchange runs nothing further.
        const char* followUp;
    } cases[] = {
        {"TRUE", f, {}, Reply(AtOutcome::Ok, csq, 7), "", {mark + kIfTrue}, "T"},
        {"FALSE",
         f,
         {},
         Reply(AtOutcome::Ok, "AT+CSQ\r\r\n+CSQ: 9,99\r\n\r\nOK\r\n", 7),
         "",
         {mark + kIfFalse},
         "F"},
        {"internal TRUE", f, internal, Reply(AtOutcome::Ok, csq, 7), "", {mark + kStringFound}, "T"},
        {"no test", noTest, {}, Reply(AtOutcome::Ok, csq, 7), "", {}, "T"},
        {"timed", noTest, {}, Reply(AtOutcome::Ok, csq, 7), "STOP\r\n", {"STOP\r\n"}, "T"},
        {"ERROR", f, {}, Reply(AtOutcome::Error, "AT+CSQ\r\r\nERROR\r\n", 7), "", {}, "E"},
        // The command shows once: as its echo, or named when no echo came.
        {"time-out with a partial reply",
         f,
         {},
         Reply(AtOutcome::TimedOut, "AT+CSQ\r\r\n+CSQ: 1", 7),
         "",
         {"\r\n" + TimerExpiredText("2s")},
         "O"},
        {"time-out without an echo",
         f,
         {},
         Reply(AtOutcome::TimedOut, "\r\n+CSQ: 1"),
         "",
         {"AT+CSQ\r\n", "\r\n" + TimerExpiredText("2s")},
         "O"},
        {"lost port is a time-out",
         f,
         {},
         Reply(AtOutcome::Lost, ""),
         "",
         {"AT+CSQ\r\n", "\r\n" + TimerExpiredText("2s")},
         "O"},
        // A wait for a string of its own: an OK that came is no answer to it.
        {"string not seen, the OK came",
         noTest,
         expectCreg,
         Reply(AtOutcome::TimedOut, "AT+CSQ\r\r\nOK\r\n", 7),
         "",
         {"\r\n" + StringNotSeenText("+CREG: 1", "2s", "OK")},
         "O"},
        {"string not seen, nothing came",
         noTest,
         expectCreg,
         Reply(AtOutcome::TimedOut, "AT+CSQ\r", 7),
         "",
         {"\r\n" + StringNotSeenText("+CREG: 1", "2s", "")},
         "O"},
        {"cancelled: no follow-up", f, {}, Reply(AtOutcome::Cancelled, "AT+C"), "", {}, ""},
    };
    for (const auto& c : cases) {
        // Takes a finished reply and returns what to print and what to run next, which is why
        // these cases need neither a port nor a module.
        const IfResult r = DecideIf(c.fields, c.flags, c.reply, c.stop);
        EXPECT_EQ(r.prints, c.prints) << c.name;
        EXPECT_EQ(r.followUp, c.followUp) << c.name;
    }
}

// --- the waiting directives' lines ------------------------------------------------

TEST(WaitLines, WaitForOkWritesAnIifWithoutTest) {
    // A wait is carried out by rewriting it as a ZQ##IIF line. Here "0" and "(TRUE)" switch the
    // test off, so the OK alone decides. OnFALSE is then not reached, but the exchange refuses a
    // line with fewer than seven fields, so "at" fills the place.
    RewrittenLine r = WaitOkLine(ReadWaitOkInline("AT+CREG?~3s~AT+COPS?"));
    EXPECT_EQ(r.line, "ZQ##IIF \"AT+CREG?\"~3s~\"\"~0~\"(TRUE)\"~\"AT+COPS?\"~\"at\"~\"\"~\"\"");
    EXPECT_TRUE(r.flags.internalCall);
    EXPECT_FALSE(r.flags.customExpect);
    EXPECT_FALSE(r.flags.wholeValue);
    // Reads the written line back the way the exchange does: ParamText takes the directive off and
    // ReadIfInline splits the rest. This proves that the added quotes come off again and the
    // fields keep their places.
    auto f = ReadIfInline(ParamText(r.line.View(), "ZQ##IIF"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "AT+CREG?");
    EXPECT_EQ(f->timeout, "3s");
    EXPECT_EQ(f->howMany, "0");
    EXPECT_EQ(f->onTrue, "AT+COPS?");
    EXPECT_EQ(f->onTimeout, "");

    // Whatever is missing, the line it writes is refused by the exchange.
    const char* incomplete[] = {"AT+CREG?~3s", "AT+CREG?", "~3s~AT", "\"\"~3s~AT", ""};
    // The wait itself does not stop on an incomplete line. It writes the gap into the ZQ##IIF
    // line, and the refusal comes from the exchange's own check.
    for (const char* p : incomplete)
        EXPECT_FALSE(ReadIfInline(ParamText(WaitOkLine(ReadWaitOkInline(p)).line.View(), "ZQ##IIF"))) << p;
    // The rows form needs its first three rows.
    EXPECT_FALSE(
        ReadIfInline(ParamText(WaitOkLine(ReadWaitOkRows({"ATCommand:AT", "Timeout:3s"})).line.View(), "ZQ##IIF")));
    // OnTimeout is optional and found by its label, here directly behind OnOK. The quotes round a
    // value are taken off on reading; the line writer puts its own round it.
    auto rows = ReadWaitOkRows({"ATCommand:AT", "Timeout:3s", "OnOK:\"ZQ##COMMENT ok\"", "OnTimeout:late"});
    EXPECT_EQ(rows.onOk, "ZQ##COMMENT ok");
    EXPECT_EQ(rows.onTimeout, "late");
}

TEST(WaitLines, WaitForStringWritesAWholeValueTest) {
    RewrittenLine r = WaitStringLine(ReadWaitStringInline(
        "AT+COPS?~5s~\"+COPS: \"~1~(x1[TEST NET)~\"ZQ##COMMENT yes\"~\"ZQ##COMMENT no\"~\"\"~\"\""));
    // The condition is written in quotes although it came without them, and the check further down
    // reads it back bare. The two empty fields at the end are written as two quotes, since nothing
    // between two "~" would make them one separator.
    EXPECT_EQ(r.line, "ZQ##IIF \"AT+COPS?\"~5s~\"+COPS: \"~1~\"(x1[TEST NET)\"~\"ZQ##COMMENT yes\"~"
                      "\"ZQ##COMMENT no\"~\"\"~\"\"");
    EXPECT_TRUE(r.flags.internalCall);
    // Needed for the test on "TEST NET": the answer to AT+COPS? holds commas, and without this
    // flag it would be split, with the name no longer in x1.
    EXPECT_TRUE(r.flags.wholeValue);
    // The string is looked for in the reply once that is complete, so the exchange waits for its
    // normal final result.
    EXPECT_FALSE(r.flags.customExpect);
    auto f = ReadIfInline(ParamText(r.line.View(), "ZQ##IIF"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->prefix, "+COPS: ");
    EXPECT_EQ(f->condition, "(x1[TEST NET)");

    // From rows an OnERROR of two quotes arrives as nothing to run.
    auto rows = ReadWaitStringRows({"ATCommand:AT+COPS?", "Timeout:5s", "Prefix:+COPS: ", "HowManyValues:1",
                                    "Condition:(x1[NET)", "OnStringFound:yes", "OnStringNotFound:no",
                                    "OnERROR:\"\"", "OnTIMEOUT:\"\""});
    // The two quotes in the rows have become empty fields, are written out as two quotes again,
    // and come back empty.
    f = ReadIfInline(ParamText(WaitStringLine(rows).line.View(), "ZQ##IIF"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->onError, "");
    EXPECT_EQ(f->onTimeout, "");
    // A rows block without OnStringNotFound gives a line the exchange refuses.
    auto partial = ReadWaitStringRows({"ATCommand:AT", "Timeout:5s", "Prefix:", "HowManyValues:0",
                                       "Condition:(TRUE)", "OnStringFound:yes"});
    // The block ends at its sixth row, so the gap is carried into the written line and found
    // there.
    EXPECT_FALSE(ReadIfInline(ParamText(WaitStringLine(partial).line.View(), "ZQ##IIF")));
}

TEST(WaitLines, ShortStringFormWaitsForTheStringItself) {
    RewrittenLine r =
        WaitStringShortLine(ReadWaitStringShort("AT+CREG=1~\"+CREG: 1\"~60s~\"ZQ##COMMENT reg\"~late"));
    // The line does not hold the string waited for: by itself it would be a plain wait for OK. The
    // string travels in the flags, so the line and its flags have to stay together.
    EXPECT_EQ(r.line, "ZQ##IIF \"AT+CREG=1\"~60s~\"\"~0~\"(TRUE)\"~\"ZQ##COMMENT reg\"~\"at\"~\"\"~\"late\"");
    EXPECT_TRUE(r.flags.internalCall);
    EXPECT_TRUE(r.flags.customExpect);
    // Without the quotes it was written in, because this is compared with what the module sends.
    EXPECT_EQ(r.flags.expect, "+CREG: 1");
    EXPECT_FALSE(
        ReadIfInline(ParamText(WaitStringShortLine(ReadWaitStringShort("AT~~60s")).line.View(), "ZQ##IIF")));
}

TEST(WaitLines, StopwatchWaitEchoes) {
    // The command alone, without its blanks and quotes; the time-out and the follow-up are not
    // echoed.
    EXPECT_EQ(StopwatchWaitOkEcho(" \"AT+CSQ\" ~3s~x"), "AT+CSQ");
    EXPECT_EQ(StopwatchWaitOkEcho(""), "");
    // The string gets a line of its own with a line end on both sides. When the directive holds no
    // string, that second entry is left out and not printed empty.
    EXPECT_EQ(StopwatchWaitStringEcho("AT+CPIN?~\"READY\"~5s"),
              (std::vector<std::string>{"Command:AT+CPIN?", "\r\nString:READY\r\n"}));
    EXPECT_EQ(StopwatchWaitStringEcho("AT+CPIN?"), std::vector<std::string>{"Command:AT+CPIN?"});
    // A run of "~" is one separator: a missing command takes the next field.
    EXPECT_EQ(StopwatchWaitStringEcho("~READY"), std::vector<std::string>{"Command:READY"});
    EXPECT_TRUE(StopwatchWaitStringEcho("").empty());
    // The name is cut off together with the blank behind it, so the first field starts at its
    // first character.
    EXPECT_EQ(ParamText("ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK AT~1s~x", kStopwatchWaitOk), "AT~1s~x");
}

} // namespace

// What the directives say instead of ending without a word: the fields a
// run of "~" moved, a number field that holds a word, a loop whose root never
// ends a round, a root the tree lacks, a numeric result code, and a hex input
// that is not whole pairs.
#include "tests/interp/FakeTerminal.h"

#include "commands/core/WaitDirectives.h"
#include "exchange/core/AtReply.h"
#include "terminal/core/HexInputModel.h"
#include "urc/core/IfDirective.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool WasCalled(const FakeTerminal& t, const std::string& call) {
    return std::find(t.calls.begin(), t.calls.end(), call) != t.calls.end();
}

std::string IfIssue(const std::string& paramText) {
    std::string issue;
    EXPECT_FALSE(script::ReadIfInline(paramText, &issue)) << paramText;
    return issue;
}

} // namespace

// An empty field left out of a line moves the fields after it: the issue
// says where the run of "~" is, not only which field came out empty. A
// number field that holds a word is refused naming it.
TEST(DirectiveMessages, FieldIssuesSayWhatTheLineHolds) {
    const struct {
        std::string issue;
        std::vector<std::string> said; // each is in the issue
        std::vector<std::string> notSaid;
    } cases[] = {
        // The Prefix left out: OnFALSE is missing, and the run is named.
        {IfIssue("AT~1s~~1~(TRUE)~a~b"),
         {"the OnFALSE field (the seventh) is missing", "run of \"~\" after the Timeout field (the second)",
          "moved one place forward", "an empty field is written \"\""},
         {}},
        // Eight places with the Prefix left out: the sixth is the seventh's
        // "", so it reads empty; the run is named all the same.
        {IfIssue("AT~1s~~1~(TRUE)~a~\"\"~c"),
         {"the OnTRUE field (the sixth) is empty", "after the Timeout field (the second)"},
         {}},
        // A field left out at the start.
        {IfIssue("~1s~\"\"~0~(TRUE)~a~b"), {"before the first field"}, {}},
        // Written as the guide says: no word on runs.
        {IfIssue("AT~1s~\"\"~0~(TRUE)~a~\"\""), {"the OnFALSE field (the seventh) is empty."}, {"run of"}},
        // Number fields that hold a word are not run as 0.
        {IfIssue("AT~zero~\"\"~0~(TRUE)~a~b"),
         {"the Timeout field (the second) reads \"zero\", which is no number", "500ms, 2s, 1m"},
         {}},
        {IfIssue("AT~1s~\"\"~zero~(TRUE)~a~b"),
         {"the HowManyValues field (the fourth) reads \"zero\", which is no number"},
         {}},
        {script::ReadWaitOkInline("AT~zero~x").issue, {"the Timeout field (the second) reads \"zero\""}, {}},
        {script::ReadWaitOkInline("AT~~x").issue,
         {"the Timeout field (the second) reads \"x\"", "after the ATCommand field (the first)"},
         {}},
        {script::ReadWaitStringInline("AT~5s~p~zero~(x1[a)~f~n").issue,
         {"the HowManyValues field (the fourth) reads \"zero\""},
         {}},
        {script::ReadWaitStringShort("AT~OK~zero~x").issue, {"the Timeout field (the third) reads \"zero\""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issue);
        for (const std::string& s : c.said)
            EXPECT_NE(c.issue.find(s), std::string::npos) << s;
        for (const std::string& s : c.notSaid)
            EXPECT_EQ(c.issue.find(s), std::string::npos) << s;
    }
    // What reads as a number runs as before ("2S" is 2 ms, as documented).
    EXPECT_TRUE(script::ReadIfInline("AT~2S~\"\"~0~(TRUE)~a~b"));
    EXPECT_TRUE(script::ReadIfInline("AT~1s~\"\"~3~(TRUE)~a~b"));
    EXPECT_EQ(script::ReadWaitOkInline("AT~3s~x").issue, "");
}

// A numeric module's result codes are named where the tool quotes them.
TEST(DirectiveMessages, NumericResultCodesAreNamed) {
    const struct {
        const char* line;
        const char* named;
    } cases[] = {
        {"4", "4 (ERROR)"},   {"4\r\n", "4 (ERROR)"},       {"0", "0 (OK)"},
        {"3\r", "3 (NO CARRIER)"}, {"ERROR", "ERROR"}, {"+CME ERROR: 10", "+CME ERROR: 10"},
        {"42", "42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atreply::NamedResult(c.line), c.named) << c.line;
    EXPECT_NE(script::StringNotSeenText("+CREG: 1", "2s", "4").find("answered \"4 (ERROR)\""), std::string::npos);

    // The IF's ERROR outcome says what the digit was.
    script::IfFields f;
    f.command = "AT+CPIN?";
    f.timeout = "2s";
    f.onError = "ZQ##COMMENT error";
    AtReply reply;
    reply.outcome = AtOutcome::Error;
    reply.finalLine = "4\r";
    const script::IfResult r = script::DecideIf(f, {}, reply, "");
    ASSERT_EQ(r.prints.size(), 1u);
    EXPECT_NE(r.prints[0].find("Result code: 4 (ERROR)"), std::string::npos) << r.prints[0];
    EXPECT_EQ(r.followUp, "ZQ##COMMENT error");
    reply.finalLine = "ERROR";
    EXPECT_TRUE(script::DecideIf(f, {}, reply, "").prints.empty()); // the word is on the screen already
}

// A loop, a run or a value that could only run wrong (or not at all) is
// refused with what is missing; nothing is sent, nothing looks running.
TEST(DirectiveMessages, RunsAndLoopsThatCannotRunAreRefusedNamingWhy) {
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {"ZQ##DO_ITER 3,Body", "\"Body\" was not run: it holds no \"ZQ##ITERATE Body\" (or ZQ##ENDLOOP) item"},
        {"ZQ##DO_LOOP Body", "\"Body\" was not run: it holds no \"ZQ##ITERATE Body\""},
        {"ZQ##DO_ITER 3,Nope", "ZQ##DO_ITER: nothing was run: the command tree has no root named \"Nope\""},
        {"ZQ##RUN_SEQ Nope", "ZQ##RUN_SEQ: nothing was run: the command tree has no root named \"Nope\""},
        {"ZQ##RUN_SEQ body", "no root named \"body\" (names are exact, case included)"},
        {"ZQ##BLIND_RUN_SEQ Nope", "ZQ##BLIND_RUN_SEQ: nothing was run: the command tree has no root named"},
        {"ZQ##RUN_SEQ", "the line names no root of the command tree"},
        {"ZQ##SET_ITERATION_VARIABLE n zero", "Not set: the value \"zero\" of \"n\" is no whole number"},
        {"ZQ##SET_MYT zero", "Not set: the MyT period \"zero\" is no number of milliseconds. MyT stays 2500 ms."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FakeTerminal t;
        t.roots = {{"Body", {"AT+CSQ"}}, {"Loop", {"AT", "ZQ##ITERATE Loop"}}};
        const SendPlan plan = t.Execute(c.line);
        EXPECT_TRUE(plan.directive.refused);
        EXPECT_FALSE(plan.write);
        EXPECT_EQ(t.startedSequences, 0);
        EXPECT_FALSE(WasCalled(t, "StopLoopOn"));
        EXPECT_NE(t.printed.find(c.said), std::string::npos) << t.printed;
    }
    // A root that ends its rounds loops; a variable or MyT that reads sets.
    FakeTerminal t;
    t.roots = {{"Loop", {"AT", "ZQ##ITERATE Loop"}}};
    EXPECT_FALSE(t.Execute("ZQ##DO_ITER 2,Loop").directive.refused);
    EXPECT_EQ(t.startedSequences, 1);
    EXPECT_FALSE(t.Execute("ZQ##SET_ITERATION_VARIABLE n 7").directive.refused);
    EXPECT_FALSE(t.Execute("ZQ##SET_MYT 1000").directive.refused);
    EXPECT_EQ(g_nMyT, 1000);
}

// The hex input sends whole pairs, with blanks between them as they come;
// a piece that is no pair is refused by name and never sent as another byte.
TEST(DirectiveMessages, HexInputSendsPairsWithAnyBlanksAndRefusesWhatIsNoPair) {
    const struct {
        const char* hex;
        const char* written; // nullptr: nothing
        const char* said;    // in the note, nullptr: no note
    } cases[] = {
        {"41 54 0D", "AT\r", nullptr},
        {"41  54   0D ", "AT\r", nullptr},
        {"41540D", "AT\r", nullptr},
        {"\t41 54\t0d", "AT\r", nullptr},
        {"41 5G 0D", nullptr, "\"5G\", which is not a pair of hex digits"},
        {"41 54 0", nullptr, "\"0\", which is not a pair"},
        {"4/ 54", nullptr, "\"4/\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        FakeTerminal t;
        t.textVsHex = true;
        t.input = "x";
        t.hexInput = c.hex;
        const SendPlan plan = t.RunSendExecute();
        if (c.written != nullptr) {
            EXPECT_EQ(t.written, c.written);
            EXPECT_EQ(plan.note, "");
        } else {
            EXPECT_EQ(t.written, "");
            EXPECT_FALSE(plan.write);
            EXPECT_FALSE(plan.clearInput); // kept, to be put right
            EXPECT_NE(plan.note.find(c.said), std::string::npos) << plan.note;
            EXPECT_NE(t.printed.find("Nothing was sent."), std::string::npos) << t.printed;
        }
    }
    // The live conversion into the input line never makes a byte of a
    // piece that is no pair.
    EXPECT_EQ(hexinput::ConvertPairs("41 4g"), "A");
    EXPECT_EQ(hexinput::ConvertPairs("41  54"), "AT");

    // ZQ##INPUT_HEX: the same pairs, typed as the hex input takes them.
    FakeTerminal t;
    t.textVsHex = true;
    EXPECT_FALSE(t.Execute("ZQ##INPUT_HEX 41  54 0d").directive.refused);
    EXPECT_TRUE(WasCalled(t, "TypeHex 41540D"));
    for (const char* bad : {"ZQ##INPUT_HEX 41 GG 0D", "ZQ##INPUT_HEX 415", "ZQ##INPUT_HEX"}) {
        SCOPED_TRACE(bad);
        FakeTerminal u;
        u.textVsHex = true;
        EXPECT_TRUE(u.Execute(bad).directive.refused);
        EXPECT_TRUE(std::none_of(u.calls.begin(), u.calls.end(),
                                 [](const std::string& c) { return c.rfind("TypeHex", 0) == 0; }));
        EXPECT_NE(u.printed.find("Nothing was sent."), std::string::npos) << u.printed;
    }
}

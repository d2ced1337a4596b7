#include "tests/interp/FakeTerminal.h"

#include "platform/StrUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kMark = "\xA7\xA7\xA7\xA7\xA7\xA7  ";

bool Called(const FakeTerminal& t, const std::string& call) {
    return std::find(t.calls.begin(), t.calls.end(), call) != t.calls.end();
}

TEST(ScriptState, SetMyTThenShowMyT) {
    FakeTerminal t;
    t.logging = true;
    EXPECT_EQ(g_nMyT.load(), 2500);
    t.Execute("ZQ##SET_MYT 500");
    t.Execute("ZQ##SHOW_MYT");
    EXPECT_EQ(g_nMyT.load(), 500);
    EXPECT_EQ(t.printed, "ZQ##SET_MYT 500\r\nZQ##SHOW_MYT\r\nCurrent MyT: 500\r\n");
    EXPECT_EQ(t.written, "");
    // One record per executed line, before what the directive printed: the
    // log keeps the order things happened in.
    const std::vector<std::string> want = {
        ">>>:  ZOVRA cmd: ZQ##SET_MYT 500\r\n", "---:  ZQ##SET_MYT 500\r\n",
        ">>>:  ZOVRA cmd: ZQ##SHOW_MYT\r\n",    "---:  ZQ##SHOW_MYT\r\n",
        "---:  Current MyT: 500\r\n",
    };
    EXPECT_EQ(t.log, want);
    // A handled directive stays in the input line.
    EXPECT_EQ(t.input, "ZQ##SHOW_MYT");

    // Without a value MyT stays; a short line is no trouble.
    t.Execute("ZQ##SET_MYT");
    EXPECT_EQ(g_nMyT.load(), 500);
    // A value that is no number is refused by name, and MyT stays.
    EXPECT_TRUE(t.Execute("ZQ##SET_MYT abc").directive.refused);
    EXPECT_EQ(g_nMyT.load(), 500);
    EXPECT_NE(t.printed.find("Not set: the MyT period \"abc\" is no number of milliseconds. MyT stays 500 ms."),
              std::string::npos)
        << t.printed;
}

TEST(ScriptState, StartAndStopLoggingBracketTheLog) {
    FakeTerminal t;
    t.Execute("AT");
    t.Execute("ZQ##STOP_LOGGING"); // while off: stays off
    EXPECT_FALSE(t.logging);
    t.Execute("ZQ##START_LOGGING");
    t.Execute("ZQ##START_LOGGING"); // while on: stays on
    t.Execute("at+cgmr");
    t.Execute("ZQ##STOP_LOGGING");
    t.Execute("ATI");
    const std::vector<std::string> want = {
        ">>>:  ZOVRA cmd: ZQ##START_LOGGING\r\n",
        ">>>:  ZOVRA cmd: ZQ##START_LOGGING\r\n",
        ">>>:  at+cgmr\r\n",
        ">>>:  ZOVRA cmd: ZQ##STOP_LOGGING\r\n",
    };
    EXPECT_EQ(t.log, want);
    EXPECT_EQ(std::count(t.calls.begin(), t.calls.end(), "LoggingOn"), 1);
    EXPECT_EQ(t.written, "AT\rat+cgmr\rATI\r");
}

// A counted loop: "ZQ##DO_ITER 3,Body,Extra" runs Body three times, Body's
// last item "ZQ##ITERATE Body,After" ends each round, and the third one runs
// After.
TEST(ScriptState, DoIterOverATree) {
    FakeTerminal t;
    t.roots = {
        {"Start", {"ZQ##DO_ITER 3,Body,Extra"}},
        {"Body", {"AT+CSQ", "ZQ##ITERATE Body,After"}},
        {"After", {"ATI"}},
    };
    t.Execute("ZQ##DO_ITER 3, Body ,Extra");
    EXPECT_EQ(t.calls.back(), "StartSequencing 1 Body");
    for (int round = 0; round < 3; ++round)
        t.RunStartedRoot();
    EXPECT_EQ(t.calls.back(), "StartSequencing 1 After");
    t.RunStartedRoot();

    EXPECT_EQ(t.printed, kMark + "start iteration: 1/3\r\n" + kMark + "Run Sequence  \"Body\"\r\n" + kMark +
                             "iteration: 2/3\r\n" + kMark + "Run Sequence  \"Body\"\r\n" + kMark +
                             "iteration: 3/3\r\n" + kMark + "Run Sequence  \"Body\"\r\n" + kMark +
                             "Run Sequence  \"After\"\r\n");
    EXPECT_EQ(t.written, "AT+CSQ\rAT+CSQ\rAT+CSQ\rATI\r");
    EXPECT_TRUE(Called(t, "StopLoopOn"));
    ASSERT_FALSE(t.posts.empty());
    EXPECT_EQ(t.posts[0].id, cmdid::ID_DIRECTIVE_ACTIVE_STOPWATCH);
    EXPECT_EQ(t.startedSequences, 4);
}

TEST(ScriptState, EndlessLoopEndsWhenStopLoopLeavesOneRound) {
    FakeTerminal t;
    t.roots = {{"Body", {"AT", "ZQ##ENDLOOP Body,After"}}, {"After", {"ATI"}}};
    t.Execute("ZQ##DO_LOOP Body");
    EXPECT_EQ(g_nIterationsLeft, -1);
    t.RunStartedRoot();
    t.RunStartedRoot();
    EXPECT_NE(t.printed.find("start iteration: 1/---\r\n"), std::string::npos);
    EXPECT_NE(t.printed.find("iteration: 3/---\r\n"), std::string::npos);
    g_nIterationsLeft = 1; // the Stop Loop button
    t.RunStartedRoot();
    EXPECT_EQ(t.calls.back(), "StartSequencing 1 After");
}

TEST(ScriptState, LoopCountFromAVariable) {
    FakeTerminal t;
    t.roots = {{"Body", {"AT", "ZQ##ITERATE Body,After"}}, {"After", {"ATI"}}};
    t.Execute("ZQ##SET_ITERATION_VARIABLE n 2");
    t.Execute("ZQ##DO_ITER n,Body");
    EXPECT_NE(t.printed.find("start iteration: 1/2\r\n"), std::string::npos);
    t.RunStartedRoot();
    t.RunStartedRoot();
    EXPECT_EQ(t.calls.back(), "StartSequencing 1 After");
    EXPECT_EQ(t.startedSequences, 3);
}

// Counts at the edge of an int: the round line never wraps (the sanitizer
// build stops on a signed overflow).
TEST(ScriptState, HugeLoopCountsSaturate) {
    struct Case {
        std::string doIter;  // the line that starts the loop
        int roundBefore;     // g_nIteration set before the ITERATE (0: leave it)
        std::string printed; // the line the ITERATE prints
    };
    const Case cases[] = {
        {"ZQ##DO_ITER 2147483647,Body", 0, "iteration: 2/2147483647\r\n"},
        {"ZQ##DO_ITER big,Body", 0, "iteration: 2/2147483647\r\n"},
        {"ZQ##DO_ITER 2147483647,Body", 2147483647, "iteration: 2147483647/2147483647\r\n"},
        {"ZQ##DO_LOOP Body", 2147483647, "iteration: 2147483647/---\r\n"},
        {"ZQ##DO_ITER -2147483648,Body", 0, ""}, // a negative count ends at the first round
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doIter);
        FakeTerminal t;
        t.roots = {{"Body", {"ZQ##ITERATE Body,After"}}, {"After", {"ATI"}}};
        t.Execute("ZQ##SET_ITERATION_VARIABLE big 2147483647");
        t.Execute(c.doIter);
        if (c.roundBefore != 0) g_nIteration = c.roundBefore;
        t.printed.clear();
        t.Execute("ZQ##ITERATE Body,After");
        if (c.printed.empty()) {
            EXPECT_EQ(t.calls.back(), "StartSequencing 1 After");
            continue;
        }
        EXPECT_EQ(t.printed, kMark + c.printed + kMark + "Run Sequence  \"Body\"\r\n");
        EXPECT_EQ(t.calls.back(), "StartSequencing 1 Body");
    }
}

// A loop whose count cannot be read is not started: a count glued to the
// keyword, a word that names no iteration variable, a number no int holds.
TEST(ScriptState, ALoopWhoseCountCannotBeReadIsRefused) {
    struct Case {
        const char* line;
        const char* named; // what the refusal names
    };
    const Case cases[] = {
        {"ZQ##DO_ITER3,Body", "needs a blank before its words (ZQ##DO_ITER <count>,<root>), and the line goes on "
                              "with \"3,Body\""},
        {"ZQ##DO_LOOPBody", "needs a blank before its words (ZQ##DO_LOOP <root>), and the line goes on with "
                            "\"Body\""},
        {"ZQ##DO_ITER Body", "the count \"Body\" is neither a number nor an iteration variable"},
        {"ZQ##DO_ITER 3x,Body", "the count \"3x\" is neither a number nor an iteration variable"},
        {"ZQ##DO_ITER 99999999999,Body", "the count \"99999999999\" is neither a number nor an iteration variable"},
        {"ZQ##DO_ITER ,Body", "neither a number nor an iteration variable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeTerminal t;
        t.roots = {{"Body", {"AT", "ZQ##ITERATE Body,After"}}, {"After", {"ATI"}}};
        const SendPlan plan = t.Execute(c.line);
        EXPECT_TRUE(plan.directive.refused);
        EXPECT_FALSE(plan.write);
        EXPECT_EQ(t.startedSequences, 0);
        EXPECT_TRUE(std::find(t.calls.begin(), t.calls.end(), "StopLoopOn") == t.calls.end());
        EXPECT_NE(t.printed.find(c.named), std::string::npos) << t.printed;
        EXPECT_NE(t.printed.find("Nothing was sent."), std::string::npos) << t.printed;
    }
    // A count that is read runs as before.
    FakeTerminal t;
    t.roots = {{"Body", {"AT", "ZQ##ITERATE Body"}}};
    t.Execute("ZQ##DO_ITER  +2 ,Body");
    EXPECT_NE(t.printed.find("start iteration: 1/2\r\n"), std::string::npos) << t.printed;
}

TEST(ScriptState, LoopEndWithoutAnAfterRootEndsQuietly) {
    FakeTerminal t;
    t.logging = true;
    t.roots = {{"Body", {"ZQ##ITERATE Body,Missing"}}};
    t.Execute("ZQ##DO_ITER 1,Body");
    t.log.clear();
    t.posts.clear();
    const SendPlan plan = t.Execute("ZQ##ITERATE Body,Missing");
    EXPECT_TRUE(t.log.empty()); // no record for this line
    EXPECT_TRUE(plan.directive.endExecution);
    ASSERT_EQ(t.posts.size(), 1u);
    EXPECT_EQ(t.posts[0].id, cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH);
    EXPECT_EQ(t.input, "");
    EXPECT_EQ(t.calls.back(), "StopLoopOff");
}

TEST(ScriptState, RunSeqWithAnUnknownRootSaysSoAndDoesNothingElse) {
    FakeTerminal t;
    t.logging = true;
    t.roots = {{"Body", {"AT"}}};
    t.Execute("ZQ##RUN_SEQ Nope");
    EXPECT_EQ(t.startedSequences, 0);
    EXPECT_EQ(t.log, std::vector<std::string>{"---:  ZQ##RUN_SEQ: nothing was run: the command tree has no root named "
                                              "\"Nope\" (names are exact, case included); nothing was sent\r\n"});
    t.printed.clear();
    t.Execute("ZQ##BLIND_RUN_SEQ \"Body\"");
    EXPECT_EQ(t.startedSequences, 1);
    EXPECT_EQ(t.printed, ""); // blind: no announcement
}

TEST(ScriptState, IterationVariables) {
    FakeTerminal t;
    t.Execute("ZQ##SET_ITERATION_VARIABLE a 5");
    t.Execute("ZQ##SET_ITERATION_VARIABLE a 7");
    EXPECT_EQ(g_strIterVarNames[0], "a");
    EXPECT_EQ(g_nIterVarValues[0], 7);
    EXPECT_EQ(g_strIterVarNames[1], "");
    t.Execute("ZQ##SET_ITERATION_VARIABLE b"); // a missing value keeps the last one
    EXPECT_EQ(g_nIterVarValues[1], 7);
    for (int i = 2; i < 10; ++i)
        t.Execute("ZQ##SET_ITERATION_VARIABLE v" + std::to_string(i) + " " + std::to_string(i));
    t.printed.clear();
    t.Execute("ZQ##SET_ITERATION_VARIABLE eleventh 1");
    EXPECT_NE(t.printed.find("Too much counter variables\r\nmax#: 10\r\n"), std::string::npos);
    EXPECT_EQ(script::FindIterVar("eleventh"), -1);

    t.printed.clear();
    t.Execute("ZQ##LIST_ITERATION_VARIABLES");
    EXPECT_EQ(t.printed.substr(0, 32), "ZQ##LIST_ITERATION_VARIABLES\r\n#0");
    EXPECT_NE(t.printed.find("#0: a = 7\r\n#1: b = 7\r\n#2: v2 = 2\r\n"), std::string::npos);

    t.Execute("ZQ##CLEAR_ITERATION_VARIABLES");
    t.printed.clear();
    t.Execute("ZQ##LIST_ITERATION_VARIABLES");
    EXPECT_NE(t.printed.find("#9:  = 0\r\n"), std::string::npos);
    EXPECT_EQ(g_strIterVarNames[0], "");
}

// The comment and directive-echo marks never reach the next execution.
TEST(ScriptState, CommentAndDirectiveEchoDoNotLeak) {
    FakeTerminal t;
    t.logging = true;
    t.Execute("ZQ##COMMENT hello");
    EXPECT_EQ(t.printed, "hello\r\n");
    EXPECT_EQ(t.written, "");
    // The line's record first, then what it printed.
    const std::vector<std::string> comment = {"###:  ZQ##COMMENT hello\r\n", "###:  hello\r\n"};
    EXPECT_EQ(t.log, comment);
    EXPECT_FALSE(g_bCommentBlock);

    // Not connected: the named root runs and the next line is a plain line again.
    t.roots = {{"Recover", {"ZQ##CONNECT"}}};
    t.connected = false;
    t.Execute("ZQ##MODULE_NOT_CONNECTED \"Recover\"");
    EXPECT_EQ(t.calls.back(), "StartSequencing 1 Recover");
    EXPECT_FALSE(g_bDirectiveEcho);
    t.connected = true;
    t.log.clear();
    t.Execute("AT+CSQ");
    EXPECT_EQ(t.written, "AT+CSQ\r");
    EXPECT_EQ(t.log, std::vector<std::string>{">>>:  AT+CSQ\r\n"});

    // Connected: logged as a comment and not written.
    t.log.clear();
    t.written.clear();
    t.Execute("ZQ##MODULE_NOT_CONNECTED Recover");
    EXPECT_EQ(t.written, "");
    EXPECT_EQ(t.log, std::vector<std::string>{"###:  ZQ##MODULE_NOT_CONNECTED Recover\r\n"});
}

// Posted handlers get the line they were posted with, without its period suffix.
TEST(ScriptState, PostedDirectivesCarryTheirLine) {
    FakeTerminal t;
    t.Execute("ZQ##WAIT_FOR_URC \"RING\"~5s~\"ATA\"~\"\"  [myT]");
    t.Execute("AT+CSQ"); // a later line does not change the posted one
    ASSERT_EQ(t.posts.size(), 1u);
    EXPECT_EQ(t.posts[0].id, cmdid::ID_DIRECTIVE_WAIT_FOR_URC);
    EXPECT_EQ(t.posts[0].line, "ZQ##WAIT_FOR_URC \"RING\"~5s~\"ATA\"~\"\"");
    EXPECT_FALSE(Called(t, "StopSequencing")); // the inline form leaves the sequencer alone

    FakeTerminal m;
    m.Execute("ZQ##WAIT_4_URC");
    ASSERT_EQ(m.calls.size(), 2u);
    EXPECT_EQ(m.calls[0], "StopLooping");
    EXPECT_EQ(m.calls[1], "StopSequencing");
}

TEST(ScriptState, DispatchTableOfThePostedDirectives) {
    struct Case {
        const char* line;
        int id;
        bool toMain;
    };
    const Case cases[] = {
        {"ZQ##IIF AT~1000~~1~x~a~b~c~d", cmdid::ID_DIRECTIVE_IF, false},
        {"ZQ##IF", cmdid::ID_DIRECTIVE_IF, false},
        {"ZQ##WAIT_FOR_OK AT~1000~a~b", cmdid::ID_DIRECTIVE_WAIT_FOR_OK, false},
        {"ZQ##WAIT_4_OK", cmdid::ID_DIRECTIVE_WAIT_FOR_OK, false},
        {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK AT", cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_OK, false},
        {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING AT", cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_STRING, false},
        {"ZQ##WAIT&COUNT_FOR_URC x", cmdid::ID_DIRECTIVE_WAIT_COUNT_FOR_URC, false},
        {"ZQ##WAIT&COUNT_4_URC", cmdid::ID_DIRECTIVE_WAIT_COUNT_FOR_URC, false},
        {"ZQ##WAIT_FOR_STRING AT", cmdid::ID_DIRECTIVE_WAIT_FOR_STRING, false},
        {"ZQ##WAIT_4_STRING", cmdid::ID_DIRECTIVE_WAIT_FOR_STRING, false},
        {"ZQ##STOPWAITING_FOR_URC ALL", cmdid::ID_DIRECTIVE_STOPWAITING_FOR_URC, false},
        {"ZQ##ZEROCOUNTER_FOR_URC #1", cmdid::ID_DIRECTIVE_ZEROCOUNTER_FOR_URC, false},
        {"ZQ##LIST_WAITED_URC", cmdid::ID_DIRECTIVE_LIST_WAITED_URC, false},
        {"ZQ##ACTIVE_STOPWATCH", cmdid::ID_DIRECTIVE_ACTIVE_STOPWATCH, false},
        {"ZQ##DEACTIVE_STOPWATCH", cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH, false},
        {"ZQ##RECONNECT_AT 9600", cmdid::ID_SCRIPT_RECONNECT, true},
        {"ZQ##CHANGE_COM /dev/ttyUSB1", cmdid::ID_SCRIPT_RECONNECT, true},
    };
    for (const auto& c : cases) {
        FakeTerminal t;
        const SendPlan plan = t.Execute(c.line);
        ASSERT_EQ(t.posts.size(), 1u) << c.line;
        EXPECT_EQ(t.posts[0].id, c.id) << c.line;
        EXPECT_EQ(t.posts[0].toMainDialog, c.toMain) << c.line;
        EXPECT_EQ(t.posts[0].line, c.line) << c.line;
        EXPECT_TRUE(plan.directive.handled) << c.line;
        EXPECT_EQ(t.written, "") << c.line;
    }
}

// What the exchange and wait directives stop before they post: the forms
// that read tree rows stop the loop and the sequence (the selection must not
// move), the inline IF only the sequence, the other inline forms nothing.
TEST(ScriptState, ExchangeDirectivesStopWhatTheyMust) {
    const struct {
        const char* line;
        std::vector<std::string> stops;
    } cases[] = {
        // An IF ends a loop as a whole: no "looping" mark stays behind
        // without a run.
        {"ZQ##IIF AT~1s~\"\"~0~(TRUE)~a~b", {"StopLooping", "StopSequencing"}},
        {"ZQ##IF", {"StopLooping", "StopSequencing"}},
        {"ZQ##WAIT_FOR_OK AT~1s~a", {"StopLooping", "StopSequencing"}},
        {"ZQ##WAIT_4_OK", {"StopLooping", "StopSequencing"}},
        {"ZQ##WAIT_FOR_STRING AT~1s~\"\"~0~(TRUE)~a~b", {}},
        {"ZQ##WAIT_4_STRING", {"StopLooping", "StopSequencing"}},
        {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK AT~1s~a", {}},
        {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING AT~x~1s~a", {}},
    };
    for (const auto& c : cases) {
        FakeTerminal t;
        t.Execute(c.line);
        std::vector<std::string> stops;
        for (const std::string& call : t.calls)
            if (call == "StopLooping" || call == "StopSequencing") stops.push_back(call);
        EXPECT_EQ(stops, c.stops) << c.line;
    }
}

// A directive that takes no words runs only when nothing but blanks (or a
// period suffix) follows it; a line that goes on is refused by name, and
// nothing of it is done or sent.
TEST(ScriptState, DirectivesThatTakeNoWordsRefuseALineThatGoesOn) {
    struct Case {
        const char* line;
        const char* call; // what runs ("" for nothing)
        const char* extra; // the text named in the refusal ("" for none)
    };
    const Case cases[] = {
        {"ZQ##SLEEP_1000", "Sleep 1000", ""},
        {"ZQ##SLEEP_1000   ", "Sleep 1000", ""},
        {"ZQ##SLEEP_1000 [500ms]", "Sleep 1000", ""},
        {"ZQ##SLEEP_10000", "", "0"},
        {"ZQ##START_LOGGINGAT+CGMI", "", "AT+CGMI"},
        {"ZQ##START_LOGGING AT+CGMI", "", "AT+CGMI"},
        {"ZQ##START_LOGGING", "LoggingOn", ""},
        {"ZQ##TEXT_VS_HEX 1", "", ""},
        {"ZQ##TEXT_VS_HEX 10", "", "0"},
        {"ZQ##TEXT_VS_HEX YESSIR", "", "SIR"},
        {"ZQ##RESTART_GIRLS", "", "S"},
        {"ZQ##RECONNECT_AT 1152000", "", "0"},
        {"ZQ##ACTIVE_STOPWATCH now", "", "now"},
        {"ZQ##WAIT_4_OK AT~3s~ATI", "", "AT~3s~ATI"},
    };
    for (const Case& c : cases) {
        FakeTerminal t;
        const SendPlan plan = t.Execute(c.line);
        if (*c.call != 0) {
            EXPECT_TRUE(std::find(t.calls.begin(), t.calls.end(), c.call) != t.calls.end()) << c.line;
        }
        if (*c.extra == 0) {
            EXPECT_FALSE(plan.directive.refused) << c.line;
            continue;
        }
        EXPECT_TRUE(plan.directive.refused) << c.line;
        EXPECT_FALSE(plan.write) << c.line;
        EXPECT_TRUE(plan.directive.posts.empty()) << c.line;
        EXPECT_TRUE(t.calls.empty()) << c.line << ": " << t.calls.front();
        const std::string keyword = std::string(c.line).substr(0, std::string(c.line).size() -
                                                                     std::string(c.extra).size());
        EXPECT_NE(t.printed.find("Not run: " + str::TrimRight(keyword, " ") +
                                 " takes nothing after it, and the line goes on with \"" + c.extra +
                                 "\". Nothing was sent."),
                  std::string::npos)
            << t.printed;
    }
}

TEST(ScriptState, InlineDirectives) {
    {
        FakeTerminal t;
        t.Execute("ZQ##SLEEP_1000");
        EXPECT_EQ(t.calls, std::vector<std::string>{"Sleep 1000"});
    }
    {
        FakeTerminal t;
        t.Execute("ZQ##CONNECT");
        EXPECT_TRUE(t.posts.empty()); // connected: nothing
        t.connected = false;
        t.Execute("ZQ##CONNECT");
        ASSERT_EQ(t.posts.size(), 1u);
        EXPECT_EQ(t.posts[0].id, cmdid::ID_SCRIPT_CONNECT);
    }
    {
        FakeTerminal t;
        t.Execute("ZQ##CHANGE_COM");
        EXPECT_TRUE(Called(t, "SetComPort []"));
        t.Execute("ZQ##CHANGE_COM    /dev/ttyACM0   x");
        EXPECT_TRUE(Called(t, "SetComPort [/dev/ttyACM0]"));
        t.Execute("ZQ##RECONNECT_AT 115200");
        EXPECT_TRUE(Called(t, "SetComSpeed 115200"));
    }
    {
        FakeTerminal t;
        t.Execute("ZQ##TEXT_VS_HEX 1");
        EXPECT_TRUE(t.textVsHex);
        EXPECT_EQ(t.input, "");
        EXPECT_EQ(t.hexInput, "");
        t.Execute("ZQ##LOCAL_ECHO YES"); // typed through the hex input would be the same
        EXPECT_TRUE(t.boxes[ScriptCheckBox::LocalEcho]);
    }
    {
        FakeTerminal t;
        t.Execute("ZQ##INPUT_HEX 41 54"); // text mode: refused, nothing sent
        EXPECT_EQ(t.written, "");
        EXPECT_FALSE(Called(t, "TypeHex 4154"));
        t.textVsHex = true;
        t.hexInput.clear();
        t.input = "ZQ##INPUT_HEX 41 5g 0d"; // a pair that is no hex: refused, nothing typed
        EXPECT_TRUE(t.RunSendExecute().directive.refused);
        EXPECT_FALSE(Called(t, "TypeHex 4150D"));
        EXPECT_NE(t.printed.find("\"5G\", which is not a pair of hex digits"), std::string::npos) << t.printed;
    }
    {
        FakeTerminal t;
        t.logging = true;
        t.Execute("ZQ##SHOW_DIALOGS_AT");
        t.Execute("ZQ##DONT_SHOW_ALWAYS_CUSTOMDLG");
        EXPECT_TRUE(t.log.empty()); // the emptied line has nothing to log
        EXPECT_TRUE(Called(t, "ShowDialogsAT"));
        EXPECT_TRUE(Called(t, "CloseTerminal"));
    }
    {
        FakeTerminal t;
        t.Execute("ZQ##DTR_LOW_DTR_HIGH");
        t.Execute("ZQ##CLEAR_OUTPUT_SCREEN");
        t.Execute("ZQ##BND_SET_LTE_BANDS B1,B3");
        EXPECT_TRUE(Called(t, "PulseDtr"));
        EXPECT_TRUE(Called(t, "ClearOutputViews"));
        EXPECT_TRUE(Called(t, "SetLteBands ZQ##BND_SET_LTE_BANDS B1,B3"));
    }
    {
        FakeTerminal t;
        t.logging = true;
        t.Execute("ZQ##RESTART_BOY");
        EXPECT_EQ(t.written, ""); // a restart that started writes nothing
        EXPECT_EQ(t.log, std::vector<std::string>{">>>:  ZQ##RESTART_BOY\r\n"});
        t.restartStarts = false; // nor does one that could not start (its box said why)
        t.printed.clear();
        t.Execute("ZQ##RESTART_BOY");
        EXPECT_EQ(t.written, "");
        EXPECT_EQ(t.printed, "The restart did not start: ZQ##RESTART_BOY\r\n");
        EXPECT_EQ(t.input, ""); // as after a sent line: the note names it
    }
}

// The delayed run executes its own line, whatever the input line holds by then.
TEST(ScriptState, SleepAndRunSeqKeepsItsOwnLine) {
    FakeTerminal t;
    t.roots = {{"Body", {"AT"}}};
    t.Execute("ZQ##SLEEP_AND_RUN_SEQ Body");
    EXPECT_EQ(t.sleepAndRunLine, "ZQ##RUN_SEQ Body");
    EXPECT_EQ(t.input, "ZQ##RUN_SEQ Body");
    t.SetInputLine("AT+CFUN=1,1"); // typed meanwhile
    t.Execute(t.sleepAndRunLine);  // the timer fires
    EXPECT_EQ(t.calls.back(), "StartSequencing 1 Body");
    EXPECT_EQ(t.written, "");
}

} // namespace

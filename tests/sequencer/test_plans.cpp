// The Qt-free parts of Add New, the model groups and the restart and run
// directives, as tables.
#include "terminal/core/AddNewCommand.h"
#include "terminal/core/Handover.h"
#include "terminal/core/ModelGroups.h"
#include "terminal/core/RestartPlan.h"

#include <gtest/gtest.h>

namespace {

using V = std::vector<std::string>;

// Runs tables of input through plain functions, with no dialog or module behind them: what a typed
// line becomes as a stored command, which model names belong to two band groups, and the
// arguments, file texts and word checks used when the program is started again. The run directive
// is handled in two steps. RunWords splits the line and keeps surplus or unsuitable words, and
// CheckRunWords then refuses them with a reason, so a bad word is reported and not lost. The tests
// share no state.
TEST(AddNewPlan, LinesAndTheirRows) {
    const V ifRows = {"ATCommand:\"\"", "Timeout:0",    "Prefix:\"\"",  "HowManyValues:0", "Condition:\"\"",
                      "OnTRUE:\"\"",    "OnFALSE:\"\"", "OnERROR:\"\"", "OnTIMEOUT:\"\""};
    struct Case {
        std::string line;
        bool added;
        std::string text;
        bool tokens;
        V rows;
    };
    // Blanks and tabs at the ends are trimmed, but CR and LF are kept and become tokens. Rows come
    // only when the whole trimmed line is the exact keyword: lower case, a trailing argument or a
    // leading escape byte gives a plain command without rows. A line that is empty after trimming
    // is refused, and so is the label My Commands.
    const Case cases[] = {
        {" AT+CSQ ", true, "AT+CSQ", false, {}},
        {"ZQ##IF", true, "ZQ##IF", false, ifRows},
        {"  ZQ##IF\t", true, "ZQ##IF", false, ifRows},
        {"zq##if", true, "zq##if", false, {}},
        {"ZQ##IF AT~1s", true, "ZQ##IF AT~1s", false, {}},
        {"ZQ##WAIT_4_OK",
         true,
         "ZQ##WAIT_4_OK",
         false,
         {"ATCommand:\"\"", "Timeout:0", "OnOK:\"\"", "OnTimeout:\"\""}},
        {"ZQ##WAIT_4_URC",
         true,
         "ZQ##WAIT_4_URC",
         false,
         {"URC:\"\"", "Timeout:0", "OnURC:\"\"", "OnTimeout:\"\""}},
        {"ZQ##WAIT_4_STRING",
         true,
         "ZQ##WAIT_4_STRING",
         false,
         {"ATCommand:\"\"", "Timeout:0", "Prefix:\"\"", "HowManyValues:0", "Condition:\"\"",
          "OnStringFound:\"\"", "OnStringNotFound:\"\"", "OnERROR:\"\"", "OnTIMEOUT:\"\""}},
        {"AT\r\n", true, "AT<CR><LF>", true, {}},
        {"hello\x1A", true, "hello<CTRL-Z>", true, {}},
        {"\x1B ZQ##IF", true, "<ESC> ZQ##IF", true, {}},
        {"", false, "", false, {}},
        {"   ", false, "", false, {}},
        {" My Commands ", false, "", false, {}},
    };
    for (const Case& c : cases) {
        const auto plan = addnew::PlanNewCommand(c.line);
        ASSERT_EQ(plan.has_value(), c.added) << c.line;
        // A refused line has no plan to look into, so the loop must move on before the
        // pointer-like accesses below. The ASSERT above has already made sure that this happens
        // only where the table expects it.
        if (!plan) continue;
        EXPECT_EQ(plan->text, c.text) << c.line;
        EXPECT_EQ(plan->tokens, c.tokens) << c.line;
        EXPECT_EQ(plan->rows, c.rows) << c.line;
    }
}

TEST(ModelGroups, ExactNamesOnly) {
    const ModelBandGroup& b66 = B66Models();
    const ModelBandGroup& b71 = B71Models();
    EXPECT_EQ(b66.models.size(), 5u);
    EXPECT_EQ(b71.models.size(), 3u);
    EXPECT_EQ(b66.position, 52);
    EXPECT_EQ(b71.position, 60);
    for (const std::string& m : b71.models)
        EXPECT_TRUE(IsModelInGroup(b66, m)) << m; // the three are among the five
    struct Case {
        const char* model;
        bool in66, in71;
    };
    // The whole name must match, with case and blanks: KX-430 is in both groups, but KX-430A,
    // kx-430 and the same name with a leading blank are in neither. KX-420 is the row that tells
    // the two groups apart.
    const Case cases[] = {
        {"KX-420", true, false},  {"KX-430", true, true},    {"KX-430A", false, false},
        {"kx-430", false, false}, {" KX-430", false, false}, {"KX-100", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsModelInGroup(b66, c.model), c.in66) << c.model;
        EXPECT_EQ(IsModelInGroup(b71, c.model), c.in71) << c.model;
    }
}

TEST(RestartPlan, NamesArgumentsAndContents) {
    EXPECT_EQ(restart::MarkerName(true), "DoRestartQUVA.bat");
    EXPECT_EQ(restart::MarkerName(false), "DoRestartQUVA_AndConnect.bat");
    // The toolkit's options end before anything of the hand-over.
    EXPECT_EQ(restart::RestartArgs(4242), (V{"--", "--after-restart", "4242"}));
    EXPECT_EQ(restart::RunArgs({"/dev/ttyUSB0", "9600"}), (V{"--", "/dev/ttyUSB0", "9600"}));
    // The separator is there even without words, so the argument list is never empty.
    EXPECT_EQ(restart::RunArgs({}), (V{"--"}));
    // Two lines joined by CR LF, with no line end after the second. The program path is put in
    // quotes, so one with blanks in it stays a single argument.
    EXPECT_EQ(restart::MarkerContent("/opt/quva/quva"), "timeout 1\r\nstart \"\" \"/opt/quva/quva\"");
    // The whole view travels: its line breaks become CR, which the new
    // instance's first-line read does not stop at.
    EXPECT_EQ(restart::ViewContent("AT\nOK\n\nend"), "AT\rOK\r\rend");
    // Cuts at the last slash and leaves none at the end. A bare program name has no directory to
    // cut to and comes back unchanged.
    EXPECT_EQ(restart::ProgramDirectory("/opt/quva/bin/quva"), "/opt/quva/bin");
    EXPECT_EQ(restart::ProgramDirectory("quva"), "quva");

    struct Case {
        const char* line;
        V words;
    };
    // The directive itself is not among the words, so a line holding nothing else gives an empty
    // list. A run of blanks counts as one separator, and the line end is dropped from the last
    // word: "9600" followed by CR LF gives "9600".
    const Case cases[] = {
        {"ZQ##RUN_ZOVRA", {}},
        {"ZQ##RUN_ZOVRA /dev/ttyUSB0", {"/dev/ttyUSB0"}},
        {"ZQ##RUN_ZOVRA  /dev/ttyUSB0   9600", {"/dev/ttyUSB0", "9600"}},
        // Every word, also a fourth (refused by the check, never dropped).
        {"ZQ##RUN_ZOVRA /dev/pts/7 9600 CONNECT extra", {"/dev/pts/7", "9600", "CONNECT", "extra"}},
        {"ZQ##RUN_ZOVRA /dev/pts/7 9600 CONNECT -platform vnc",
         {"/dev/pts/7", "9600", "CONNECT", "-platform", "vnc"}},
        // Only blanks separate: tabs stay in their piece, never make no words.
        {"ZQ##RUN_ZOVRA\t/dev/pts/7\t9600", {"\t/dev/pts/7\t9600"}},
        {"ZQ##RUN_ZOVRA /dev/pts/7\t9600", {"/dev/pts/7\t9600"}},
        {"ZQ##RUN_ZOVRA /dev/pts/7 9600\r\n", {"/dev/pts/7", "9600"}},
        {"ZQ##RUN_ZOVRA a;rm b$(x)", {"a;rm", "b$(x)"}}, // words, never shell text
    };
    for (const Case& c : cases)
        EXPECT_EQ(restart::RunWords(c.line), c.words) << c.line;
}

// A new instance takes only what the program's own command line takes, each
// in its place; everything else is refused, the toolkit's options first.
TEST(RestartPlan, RunWordsAreOnlyWhatTheCommandLineTakes) {
    // The column why holds only a part of the expected message, so a row can pin the offending
    // word or the rule without repeating the full text.
    struct Case {
        V words;
        bool ok;
        const char* why; // a part of the reason
    };
    // The place of a word decides what it may be. The first is a device path, the bridge's name or
    // a connect word, the second a speed or a connect word, the third a connect word only. A
    // connect word ends the list, so CONNECT twice is refused at the second place. Lower case
    // "connect" is accepted. Digits alone do not make a speed: 115200 passes, the eleven digits of
    // 12345678901 do not. With more than three words the reason gives the count and the first
    // surplus word, as in 4 words and "x".
    const Case cases[] = {
        {{}, true, ""},
        {{"/dev/ttyUSB0"}, true, ""},
        {{"connect"}, true, ""},
        {{"CONNECT_NO_AT"}, true, ""},
        {{"FTDI(SPI)", "115200"}, true, ""},
        {{"/dev/ttyACM0", "9600", "CONNECT"}, true, ""},
        {{"/dev/serial/by-id/usb-Kestrix_KX-100-if00", "CONNECT_NO_AT"}, true, ""},
        // The toolkit's options, and values for them.
        {{"-platformpluginpath", "/tmp/x"}, false, "\"-platformpluginpath\" is not a port path"},
        {{"-platform", "vnc:port=5937"}, false, "\"-platform\" is not a port path"},
        {{"/dev/ttyUSB0", "-platform", "vnc"}, false, "\"-platform\" is not a speed of digits"},
        {{"/dev/ttyUSB0", "9600", "-reverse"}, false, "\"-reverse\" is not CONNECT"},
        {{"--after-restart", "12"}, false, "is not a port path"},
        {{"--"}, false, "is not a port path"},
        // What the new instance would take otherwise, or silently drop.
        {{"ttyUSB0"}, false, "is not a port path"},
        {{"COM5", "CONNECT"}, false, "\"COM5\" is not a port path"},
        {{"/dev/ttyUSB0", "fast"}, false, "is not a speed of digits or CONNECT"},
        {{"/dev/ttyUSB0", "CONNECT", "CONNECT"}, false, "is not a speed of digits"},
        {{"/dev/ttyUSB0", "9600", "later"}, false, "\"later\" is not CONNECT or CONNECT_NO_AT"},
        {{"/dev/ttyUSB0", "12345678901"}, false, "is not a speed"},
        {{"/dev/tty\x1b[2J"}, false, "is not a port path"},
        {{"/"}, false, "is not a port path"},
        {{"/dev/a", "1", "CONNECT", "x"}, false, "at most three words are taken, and 4 were given (\"x\")"},
        {{"/dev/a", "1", "CONNECT", "-platform", "vnc"},
         false,
         "at most three words are taken, and 5 were given (\"-platform\" and after)"},
        {{"\t/dev/a\t9600"}, false, "a tab separates words there; only blanks do"},
        {{"/dev/a", "9600\tCONNECT"}, false, "a tab separates words there"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so a reason left by one row cannot satisfy the next.
        std::string why;
        // The row without words needs its own label, because words[0] would read outside an empty
        // vector.
        SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words[0]);
        EXPECT_EQ(restart::CheckRunWords(c.words, why), c.ok);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // The partial match above cannot show that an accepted list leaves no message behind, so
        // that is checked separately.
        if (c.ok) {
            EXPECT_TRUE(why.empty()) << why;
        }
    }
}

} // namespace

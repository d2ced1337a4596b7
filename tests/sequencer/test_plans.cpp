// The Qt-free parts of Add New, the model groups and the restart and run
// directives, as tables.
#include "terminal/core/AddNewCommand.h"
#include "terminal/core/Handover.h"
#include "terminal/core/ModelGroups.h"
#include "terminal/core/RestartPlan.h"

#include <gtest/gtest.h>

namespace {

using V = std::vector<std::string>;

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
    EXPECT_EQ(restart::RestartArgs(4242), (V{"--after-restart", "4242"}));
    EXPECT_EQ(restart::MarkerContent("/opt/quva/quva"), "timeout 1\r\nstart \"\" \"/opt/quva/quva\"");
    // The whole view travels: its line breaks become CR, which the new
    // instance's first-line read does not stop at.
    EXPECT_EQ(restart::ViewContent("AT\nOK\n\nend"), "AT\rOK\r\rend");
    EXPECT_EQ(restart::ProgramDirectory("/opt/quva/bin/quva"), "/opt/quva/bin");
    EXPECT_EQ(restart::ProgramDirectory("quva"), "quva");

    struct Case {
        const char* line;
        V words;
    };
    const Case cases[] = {
        {"ZQ##RUN_ZOVRA", {}},
        {"ZQ##RUN_ZOVRA /dev/ttyUSB0", {"/dev/ttyUSB0"}},
        {"ZQ##RUN_ZOVRA  /dev/ttyUSB0   9600", {"/dev/ttyUSB0", "9600"}},
        {"ZQ##RUN_ZOVRA /dev/pts/7 9600 CONNECT extra", {"/dev/pts/7", "9600", "CONNECT"}},
        {"ZQ##RUN_ZOVRA a;rm b$(x)", {"a;rm", "b$(x)"}}, // words, never shell text
    };
    for (const Case& c : cases)
        EXPECT_EQ(restart::RunWords(c.line), c.words) << c.line;
}

} // namespace

/*
 * Checks how a script line is recognised as a directive and cut into its parts. Several tests hand
 * RecognizeDirective a line and compare the match it returns: the id, the place of the literal in
 * DirectiveKeywords(), a YES/NO value, a speed and two offsets. Other tests pass an offset,
 * written out as a number, to DirectiveArgs and DirectiveRootName, which take the words from that
 * place on, while SplitDirectiveFields gets a bare argument text. The tests keep no state between
 * them, so their order does not matter.
 */
#include "terminal/core/DirectiveTable.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using D = DirectiveId;

// Every literal of the table, in its order, is recognised as itself (the
// first literal that matches wins, so an earlier literal that is a prefix of
// a later one would show up here as a wrong number).
TEST(DirectiveTable, EveryLiteralIsRecognisedAtItsOwnPlace) {
    const auto& keys = DirectiveKeywords();
    // Stops the test at once if the size is off. Adding or removing a row means changing this
    // count, the row numbers in the next test and, for a new id, the count of names further down.
    ASSERT_EQ(keys.size(), 87u);
    for (size_t i = 0; i < keys.size(); ++i) {
        const DirectiveMatch m = RecognizeDirective(keys[i].text);
        EXPECT_EQ(m.id, keys[i].id) << keys[i].text;
        // The number is 1-based: index 0 must come back as 1. The id alone would not show a wrong
        // row, because rows can share one, as the speeds 9600 and 115200 both give ReconnectAt.
        EXPECT_EQ(m.number, static_cast<int>(i) + 1) << keys[i].text;
    }
}

// Compares rows with literals written out here. The test above takes both sides from the table
// itself, so it would still pass if two unrelated rows traded places.
TEST(DirectiveTable, OrderOfTheFixedTable) {
    struct Case {
        int number;
        const char* literal;
    };
    // Row 6 is a prefix of rows 7 and 22, yet the test above wants 7 for "ZQ##RECONNECT_AT 110".
    // The bare keyword may therefore win only when no listed speed follows it.
    const Case cases[] = {
        {1, "ZQ##SLEEP_1000"},
        {3, "ZQ##SLEEP_AND_RUN_SEQ"},
        {5, "ZQ##MODULE_NOT_CONNECTED"},
        {6, "ZQ##RECONNECT_AT"},
        {7, "ZQ##RECONNECT_AT 110"},
        {22, "ZQ##RECONNECT_AT 921600"},
        {23, "ZQ##CHANGE_COM"},
        {26, "ZQ##TEXT_VS_HEX YES"},
        {29, "ZQ##TEXT_VS_HEX 0"},
        {30, "ZQ##INPUT_HEX"},
        {34, "ZQ##DONT_SHOW_ALWAYS_CUSTOMDLG"},
        {35, "ZQ##HEX_VIEW YES"},
        {50, "ZQ##LOCAL_ECHO_TIME_STAMP 0"},
        {51, "ZQ##DTR_LOW_DTR_HIGH"},
        {54, "ZQ##IIF"},
        {55, "ZQ##IF"},
        {60, "ZQ##WAIT&COUNT_FOR_URC"},
        {61, "ZQ##WAIT_FOR_URC"},
        {68, "ZQ##LIST_WAITED_URC"},
        {72, "ZQ##RUN_ZOVRA"},
        {76, "ZQ##ITERATE"},
        {80, "ZQ##DO_LOOP"},
        {84, "ZQ##COMMENT"},
        {87, "ZQ##CLEAR_OUTPUT_SCREEN"},
    };
    const auto& keys = DirectiveKeywords();
    // Turns the 1-based number into an index: row 87 is keys[86], so the table needs at least 87
    // entries here.
    for (const auto& c : cases)
        EXPECT_STREQ(keys[static_cast<size_t>(c.number - 1)].text, c.literal);
}

// Keywords are recognised as prefixes (what follows a directive that takes
// no words is refused by the interpreter, see DirectivesThatTakeNoWords...);
// lower case, a missing "ZQ##" and near-misses of each family are no
// directive.
TEST(DirectiveTable, PrefixRuleAndNearMissesOfEachFamily) {
    struct Case {
        const char* line;
        DirectiveId id;
        // 1 for YES or 1, 0 for NO or 0, and -1 when the directive carries no such value or
        // nothing matched.
        int value;
        // The listed speed that matched, not the digits as typed; empty when there is none.
        const char* speed;
    };
    // The value is part of the literal in the YES/NO families, so "ZQ##TEXT_VS_HEX" alone is no
    // directive, and "ZQ##TEXT_VS_HEX 10" matches the literal ending in 1 and gives value 1.
    // RECONNECT_AT differs: the bare keyword is a literal too, so 12345 or a second blank before
    // 9600 still gives ReconnectAt, with an empty speed. For 1152000 the listed 115200 matches as
    // a prefix and the last 0 is left over.
    const Case cases[] = {
        // sleeps
        {"ZQ##SLEEP_10000", D::Sleep1000, -1, ""},
        {"ZQ##SLEEP_2000", D::None, -1, ""},
        {"ZQ##SLEEP_AND_RUN_SE", D::None, -1, ""},
        {"zq##SLEEP_1000", D::None, -1, ""},
        {"ZQ##sleep_1000", D::None, -1, ""},
        {"ZQ#SLEEP_1000", D::None, -1, ""},
        // connect family
        {"ZQ##CONNECTED", D::Connect, -1, ""},
        {"ZQ##CONNEC", D::None, -1, ""},
        {"ZQ##MODULE_NOT_CONNECTE", D::None, -1, ""},
        // reconnect speeds
        {"ZQ##RECONNECT_AT 9600", D::ReconnectAt, -1, "9600"},
        {"ZQ##RECONNECT_AT 1152000", D::ReconnectAt, -1, "115200"},
        {"ZQ##RECONNECT_AT 12345", D::ReconnectAt, -1, ""},
        {"ZQ##RECONNECT_AT", D::ReconnectAt, -1, ""},
        {"ZQ##RECONNECT_A 9600", D::None, -1, ""},
        {"ZQ##RECONNECT_AT  9600", D::ReconnectAt, -1, ""},
        // YES/NO families
        {"ZQ##TEXT_VS_HEX 10", D::TextVsHex, 1, ""},
        {"ZQ##TEXT_VS_HEX YESSIR", D::TextVsHex, 1, ""},
        {"ZQ##TEXT_VS_HEX 2", D::None, -1, ""},
        {"ZQ##TEXT_VS_HEX yes", D::None, -1, ""},
        {"ZQ##TEXT_VS_HEX", D::None, -1, ""},
        {"ZQ##HEX_VIEW 0", D::HexView, 0, ""},
        {"ZQ##HEX_VIEW  1", D::None, -1, ""},
        {"ZQ##TIME_STAMP NO", D::TimeStamp, 0, ""},
        {"ZQ##LOCAL_ECHO YES", D::LocalEcho, 1, ""},
        {"ZQ##LOCAL_ECHO_TIME_STAMP YES", D::LocalEchoTimeStamp, 1, ""},
        {"ZQ##LOCAL_ECHO_TIME_STAMP", D::None, -1, ""},
        {"ZQ##LOCAL_ECHO_TIME_STAMPS 1", D::None, -1, ""},
        // display flags
        {"ZQ##SHOW_DIALOGS_A", D::None, -1, ""},
        {"ZQ##SHOW_ALWAYS_CUSTOMDLG", D::ShowAlwaysCustomDlg, -1, ""},
        {"ZQ##DONT_SHOW_ALWAYS", D::None, -1, ""},
        // bands
        {"ZQ##BND_GET_LTE_BAND", D::None, -1, ""},
        {"ZQ##BND_SET_LTE_BANDS 0101", D::BndSetLteBands, -1, ""},
        // IF family
        {"ZQ##IF", D::If, -1, ""},
        {"ZQ##IIF AT~1000", D::Iif, -1, ""},
        {"ZQ##I", D::None, -1, ""},
        // waits and URCs
        {"ZQ##WAIT_FOR_O", D::None, -1, ""},
        {"ZQ##WAIT_4_OK", D::Wait4Ok, -1, ""},
        {"ZQ##WAIT&COUNT_FOR_URC x", D::WaitCountForUrc, -1, ""},
        {"ZQ##WAIT_FOR_URC x", D::WaitForUrc, -1, ""},
        {"ZQ##WAIT&COUNT_4_URC", D::WaitCount4Urc, -1, ""},
        {"ZQ##WAIT&COUNT_URC", D::None, -1, ""},
        {"ZQ##WAIT_4_STRIN", D::None, -1, ""},
        {"ZQ##STOPWAITING_FOR_URC ALL", D::StopWaitingForUrc, -1, ""},
        {"ZQ##STOPWAITING", D::None, -1, ""},
        // stopwatches
        {"ZQ##ACTIVE_STOPWATCH", D::ActiveStopwatch, -1, ""},
        {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK AT", D::StopwatchWaitOk, -1, ""},
        {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STR", D::None, -1, ""},
        {"ZQ##ACTIVE__STOPWATCH", D::None, -1, ""},
        {"ZQ##DEACTIVE_STOPWATC", D::None, -1, ""},
        // restarts and run
        {"ZQ##RESTART_GIRLS", D::RestartGirl, -1, ""},
        {"ZQ##RESTART", D::None, -1, ""},
        {"ZQ##RUN_ZOVRA /dev/ttyUSB0", D::RunZovra, -1, ""},
        {"ZQ##RUN_SEQ Body", D::RunSeq, -1, ""},
        {"ZQ##RUN_SE", D::None, -1, ""},
        {"ZQ##BLIND_RUN_SEQ Body", D::BlindRunSeq, -1, ""},
        // variables and loops
        {"ZQ##SET_ITERATION_VARIABLE n 3", D::SetIterationVariable, -1, ""},
        {"ZQ##SET_ITERATION_VAR", D::None, -1, ""},
        {"ZQ##DO_ITER 3,Body", D::DoIter, -1, ""},
        {"ZQ##DO_ITE", D::None, -1, ""},
        {"ZQ##ENDLOOP Body,After", D::EndLoop, -1, ""},
        {"ZQ##SET_MYT 500", D::SetMyT, -1, ""},
        {"ZQ##SET_MY", D::None, -1, ""},
        {"ZQ##SHOW_MYT", D::ShowMyT, -1, ""},
        // the rest
        {"ZQ##COMMENT hello", D::Comment, -1, ""},
        {"ZQ##COMMEN", D::None, -1, ""},
        {"ZQ##CLEAR_OUTPUT", D::None, -1, ""},
        {"ZQ##FOO", D::None, -1, ""},
        {"ZQ##", D::None, -1, ""},
        {"", D::None, -1, ""},
        {"AT+CGMR", D::None, -1, ""},
    };
    for (const auto& c : cases) {
        const DirectiveMatch m = RecognizeDirective(c.line);
        EXPECT_EQ(m.id, c.id) << c.line;
        // Checked for the D::None rows as well: a line that is no directive must leave the value
        // at -1 and the speed empty.
        EXPECT_EQ(m.value, c.value) << c.line;
        EXPECT_EQ(m.speed, c.speed) << c.line;
    }
}

// The offset counts the keyword and one blank: "ZQ##SET_MYT" has 11 characters, so its arguments
// start at 12. A YES/NO value is not counted as keyword: "ZQ##HEX_VIEW 1" gives 13, the place of
// the 1 itself.
TEST(DirectiveTable, ArgumentOffsetIsKeywordLengthPlusOne) {
    EXPECT_EQ(RecognizeDirective("ZQ##SET_MYT 500").argOffset, 12);
    EXPECT_EQ(RecognizeDirective("ZQ##MODULE_NOT_CONNECTED x").argOffset, 25);
    EXPECT_EQ(RecognizeDirective("ZQ##SET_ITERATION_VARIABLE n 1").argOffset, 27);
    EXPECT_EQ(RecognizeDirective("ZQ##INPUT_HEX 41").argOffset, 14);
    EXPECT_EQ(RecognizeDirective("ZQ##HEX_VIEW 1").argOffset, 13);
    // A line shorter than the offset gives no arguments and no exception.
    EXPECT_EQ(DirectiveArgs("ZQ##SET_MYT", 12), "");
    EXPECT_EQ(DirectiveArgs("ZQ##SET_MYT 7", 12), "7");
}

TEST(DirectiveTable, EveryDirectiveHasAName) {
    std::set<std::string> names;
    // The set folds rows that share an id into one name, so the 87 rows give 56 names. Speeds and
    // the YES, NO, 1 and 0 forms add none of their own. Two ids with the same name would make the
    // count too small.
    for (const auto& k : DirectiveKeywords())
        names.insert(DirectiveName(k.id));
    EXPECT_EQ(names.count("ZQ##HEX_VIEW"), 1u);
    EXPECT_EQ(names.count("ZQ##RECONNECT_AT"), 1u);
    // An id that has no name of its own would show up here as an empty string.
    EXPECT_EQ(names.count(""), 0u);
    EXPECT_EQ(names.size(), 56u);
}

TEST(DirectiveTable, FieldsSplitAtTildeRunsAndLoseTheirQuotes) {
    using V = std::vector<std::string>;
    // A quoted empty field counts: the final "" gives a fourth, empty field, whereas nothing
    // between two tildes gives no field, as in the next line.
    EXPECT_EQ(SplitDirectiveFields("\"+CREG: 1\"~5000~\"AT\"~\"\""), (V{"+CREG: 1", "5000", "AT", ""}));
    EXPECT_EQ(SplitDirectiveFields("a~~b"), (V{"a", "b"}));
    // Blanks around a field go before its quotes do; the blank inside the quotes stays.
    EXPECT_EQ(SplitDirectiveFields(" a ~ \"b c\" "), (V{"a", "b c"}));
    // Quotes are taken off as a pair, so a single one stays as text.
    EXPECT_EQ(SplitDirectiveFields("\""), (V{"\""}));
    EXPECT_EQ(SplitDirectiveFields(""), V{});
    EXPECT_EQ(SplitDirectiveFields("~~~"), V{});
}

// With both flags false the name is the piece before the first comma, freed of blanks and quotes.
// The first flag asks for the name after the comma instead, and the second takes the whole rest as
// one name, commas included.
TEST(DirectiveTable, RootNamesOfTheRunDirectives) {
    EXPECT_EQ(DirectiveRootName("ZQ##RUN_SEQ  \"Body\" , After", 12, false, false), "Body");
    // The empty piece between the two commas is passed over. With no comma at all, as in the next
    // line, there is no second name and the result is empty.
    EXPECT_EQ(DirectiveRootName("ZQ##ITERATE Body,,After", 12, true, false), "After");
    EXPECT_EQ(DirectiveRootName("ZQ##ITERATE Body", 12, true, false), "");
    EXPECT_EQ(DirectiveRootName("ZQ##BLIND_RUN_SEQ A, B", 18, false, true), "A, B");
    EXPECT_EQ(DirectiveRootName("ZQ##RUN_SEQ", 12, false, false), "");
}

// Where the matched literal ends, and whether the directive takes words.
TEST(DirectiveTable, LiteralEndAndWords) {
    struct Case {
        const char* line;
        // Index just past the matched literal, value or speed included: 16 for the bare
        // "ZQ##RECONNECT_AT", 21 with " 9600". This differs from argOffset, which is counted from
        // the keyword alone.
        long literalEnd;
        bool words;
    };
    const Case cases[] = {
        {"ZQ##SLEEP_1000x", 14, false},       {"ZQ##TEXT_VS_HEX YES!", 19, false},
        {"ZQ##RECONNECT_AT 9600", 21, false}, {"ZQ##RECONNECT_AT 12345", 16, true},
        {"ZQ##WAIT_4_OK", 13, false},         {"ZQ##WAIT_FOR_OK AT~1s~x", 15, true},
        {"ZQ##RUN_SEQ Body", 11, true},       {"ZQ##COMMENT text", 11, true},
    };
    for (const Case& c : cases) {
        const DirectiveMatch m = RecognizeDirective(c.line);
        EXPECT_EQ(m.literalEnd, c.literalEnd) << c.line;
        // The question is put to the match and not to the id, because ReconnectAt has two answers:
        // no words after a listed speed, words after the bare keyword.
        EXPECT_EQ(DirectiveTakesWords(m), c.words) << c.line;
    }
}

} // namespace

// The single-row and multi-row forms of the directives: the conversion both
// ways, its refusals, round trips, and that a converted block means to the
// directives what it meant before.
#include "commands/core/DirectiveForms.h"

#include "commands/core/WaitDirectives.h"
#include "urc/core/IfDirective.h"
#include "urc/core/UrcDirective.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace cmdfile;
using Rows = std::vector<std::string>;

// Keywords match at the very start, in exact case and as a prefix, so "ZQ##IFX" still counts as
// "ZQ##IF". Lower case or a leading blank means no directive.
TEST(DirectiveForms, RecognitionOrder) {
    const struct {
        const char* text;
        const char* keyword; // "" for none
        bool singleRow;
    } cases[] = {
        {"ZQ##IIF AT~1s", "ZQ##IIF", true},
        {"ZQ##IF", "ZQ##IF", false},
        {"ZQ##IFX", "ZQ##IF", false},
        {"ZQ##WAIT&COUNT_FOR_URC \"A\"", "ZQ##WAIT&COUNT_FOR_URC", true},
        {"ZQ##WAIT_FOR_URC \"A\"", "ZQ##WAIT_FOR_URC", true},
        {"ZQ##WAIT&COUNT_4_URC", "ZQ##WAIT&COUNT_4_URC", false},
        {"ZQ##WAIT_4_URC", "ZQ##WAIT_4_URC", false},
        {"ZQ##WAIT_FOR_OK a~b~c", "ZQ##WAIT_FOR_OK", true},
        {"ZQ##WAIT_4_OK", "ZQ##WAIT_4_OK", false},
        {"ZQ##WAIT_FOR_STRING a", "ZQ##WAIT_FOR_STRING", true},
        {"ZQ##WAIT_4_STRING", "ZQ##WAIT_4_STRING", false},
        {"zq##iif a", "", false},
        {" ZQ##IIF a", "", false}, // the item's text as it stands
        {"ZQ##WAIT4OK", "", false},
    };
    for (const auto& c : cases) {
        const auto f = RecognizeDirectiveForm(c.text);
        if (*c.keyword == '\0') {
            EXPECT_FALSE(f) << c.text;
            continue;
        }
        // Has to be an ASSERT, because the lines below read through the optional. Its definition
        // holds both keywords of the family, and singleRow tells which one was met.
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->singleRow, c.singleRow) << c.text;
        EXPECT_EQ(f->singleRow ? f->def->singleKeyword : f->def->multiKeyword, c.keyword) << c.text;
    }
}

TEST(DirectiveForms, SingleRowToRows) {
    // The OK and URC families have four rows, the IF and string families nine. One missing value
    // at the end is accepted and gives a bare last label, as in "a~b~c" or the ZQ##IIF line with
    // eight values. In "a~~c~d" the pair of separators counts once, so "c" lands in Timeout.
    const struct {
        const char* line;
        const char* directive;
        Rows rows;
    } cases[] = {
        {"ZQ##WAIT_FOR_OK AT~5s~\"AT+CSQ\"~\"AT\"",
         "ZQ##WAIT_4_OK",
         {"ATCommand:AT", "Timeout:5s", "OnOK:\"AT+CSQ\"", "OnTimeout:\"AT\""}},
        // Three values: the last row stands bare.
        {"ZQ##WAIT_FOR_OK a~b~c", "ZQ##WAIT_4_OK", {"ATCommand:a", "Timeout:b", "OnOK:c", "OnTimeout:"}},
        // Two "~" in a row are one separator, as the directive reads them ...
        {"ZQ##WAIT_FOR_OK a~~c~d", "ZQ##WAIT_4_OK", {"ATCommand:a", "Timeout:c", "OnOK:d", "OnTimeout:"}},
        // ... but blanks between them keep an empty place.
        {"ZQ##WAIT_FOR_OK a~ ~c~d", "ZQ##WAIT_4_OK", {"ATCommand:a", "Timeout:", "OnOK:c", "OnTimeout:d"}},
        // Values past the last row go; values are trimmed.
        {"ZQ##WAIT_FOR_OK  a ~ b~c~d~e~f",
         "ZQ##WAIT_4_OK",
         {"ATCommand:a", "Timeout:b", "OnOK:c", "OnTimeout:d"}},
        {"ZQ##WAIT_FOR_URC \"RING\"~10s~\"ATA\"~\"AT\"",
         "ZQ##WAIT_4_URC",
         {"URC:\"RING\"", "Timeout:10s", "OnURC:\"ATA\"", "OnTimeout:\"AT\""}},
        {"ZQ##WAIT&COUNT_FOR_URC \"<CR-LF>RING\"~\"\"~\"\"~\"\"",
         "ZQ##WAIT&COUNT_4_URC",
         {"URC:\"<CR-LF>RING\"", "Timeout:\"\"", "OnURC:\"\"", "OnTimeout:\"\""}},
        {"ZQ##IIF AT+CSQ~2s~\"+CSQ: \"~2~(x1.NUM>=10)~\"ATI\"~\"AT\"~\"AT+CEER\"",
         "ZQ##IF",
         {"ATCommand:AT+CSQ", "Timeout:2s", "Prefix:\"+CSQ: \"", "HowManyValues:2", "Condition:(x1.NUM>=10)",
          "OnTRUE:\"ATI\"", "OnFALSE:\"AT\"", "OnERROR:\"AT+CEER\"", "OnTIMEOUT:"}},
        {"ZQ##WAIT_FOR_STRING AT+CGMR~3s~\"\"~1~(x1[25)~\"ATI\"~\"AT\"~\"\"~\"\"",
         "ZQ##WAIT_4_STRING",
         {"ATCommand:AT+CGMR", "Timeout:3s", "Prefix:\"\"", "HowManyValues:1", "Condition:(x1[25)",
          "OnStringFound:\"ATI\"", "OnStringNotFound:\"AT\"", "OnERROR:\"\"", "OnTIMEOUT:\"\""}},
    };
    for (const auto& c : cases) {
        // The row passed along stands for an ordinary command after the directive. The new rows
        // are added in front of it, and rowsRemoved stays 0.
        const FormChange r = ConvertDirectiveForm(c.line, Rows{"AT+CSQ"});
        ASSERT_EQ(r.result, FormChange::Converted) << c.line;
        EXPECT_EQ(r.directive, c.directive) << c.line;
        EXPECT_EQ(r.rowsAdded, c.rows) << c.line;
        EXPECT_EQ(r.rowsRemoved, 0u) << c.line; // the command after it stays
    }
}

TEST(DirectiveForms, SingleRowThatCannotConvert) {
    // Two kinds of refusal: with no first value at all nothing happens and no message is due,
    // while a line that starts properly but has too few values is an error. Seven of nine is
    // refused, though eight convert in the table above; likewise two of four against three.
    const struct {
        const char* line;
        FormChange::Result result;
    } cases[] = {
        {"ZQ##IIF", FormChange::NoChange},
        {"ZQ##IIF  ~ ~~", FormChange::NoChange}, // no first value
        {"ZQ##WAIT_FOR_OK ~~", FormChange::NoChange},
        {"ZQ##IIF AT~1s", FormChange::Invalid},         // 2 of 9
        {"ZQ##IIF a~b~c~d~e~f~g", FormChange::Invalid}, // 7 of 9
        {"ZQ##WAIT_FOR_URC \"RING\"~1s", FormChange::Invalid},
        {"ZQ##WAIT_FOR_OK a", FormChange::Invalid},
        {"AT+CSQ", FormChange::NotDirective},
    };
    for (const auto& c : cases) {
        const FormChange r = ConvertDirectiveForm(c.line, Rows{});
        EXPECT_EQ(r.result, c.result) << c.line;
        // A refusal must leave both results empty, so that a caller cannot put half a conversion
        // into the tree.
        EXPECT_TRUE(r.rowsAdded.empty() && r.directive.empty()) << c.line;
        if (c.result == FormChange::Invalid) {
            // rfind with position 0 tests whether the message starts with these words, not whether
            // they occur somewhere in it.
            EXPECT_EQ(r.message.rfind("Invalid argument", 0), 0u) << r.message;
        }
    }
}

TEST(DirectiveForms, RowsToSingleRow) {
    // Empty values have to be written as two quotes because neighbouring separators are read as
    // one. Without them "AT~5s~~"AT"" would give "AT" to OnOK instead of OnTimeout. In the IF and
    // string forms an empty time-out becomes 2s and an empty count 0.
    const struct {
        const char* directive;
        Rows following;
        const char* line;
    } cases[] = {
        {"ZQ##WAIT_4_OK",
         {"ATCommand:AT", "Timeout:5s", "OnOK:\"AT+CSQ\"", "OnTimeout:\"AT\"", "AT+CREG?"},
         "ZQ##WAIT_FOR_OK AT~5s~\"AT+CSQ\"~\"AT\""},
        // Empty values are written "" (so no value moves), except the
        // time-out and the count of values of the IF and wait-for-string
        // forms: the default time-out and 0, which the exchange runs with.
        {"ZQ##WAIT_4_OK",
         {"ATCommand:AT", "Timeout:5s", "OnOK:", "OnTimeout:\"AT\""},
         "ZQ##WAIT_FOR_OK AT~5s~\"\"~\"AT\""},
        {"ZQ##WAIT_4_URC",
         {"URC:\"RING\"", "Timeout:", "OnURC:\"ATA\"", "OnTimeout:"},
         "ZQ##WAIT_FOR_URC \"RING\"~\"\"~\"ATA\"~\"\""},
        {"ZQ##IF",
         {"ATCommand:AT", "Timeout:", "Prefix:", "HowManyValues:", "Condition:(TRUE)", "OnTRUE:\"a\"",
          "OnFALSE:\"b\"", "OnERROR:", "OnTIMEOUT:"},
         "ZQ##IIF AT~2s~\"\"~0~(TRUE)~\"a\"~\"b\"~\"\"~\"\""},
        {"ZQ##WAIT_4_STRING",
         {"ATCommand:AT+CGMR", "Timeout:", "Prefix:", "HowManyValues: ", "Condition:(x1[25)",
          "OnStringFound:\"a\"", "OnStringNotFound:\"b\"", "OnERROR:", "OnTIMEOUT:"},
         "ZQ##WAIT_FOR_STRING AT+CGMR~2s~\"\"~0~(x1[25)~\"a\"~\"b\"~\"\"~\"\""},
        // A value keeps its leading blank; white space alone is empty.
        {"ZQ##WAIT&COUNT_4_URC",
         {"URC: \"RING\"", "Timeout:  ", "OnURC:\"A\"", "OnTimeout:\"B\""},
         "ZQ##WAIT&COUNT_FOR_URC  \"RING\"~\"\"~\"A\"~\"B\""},
        // Whatever followed the keyword on the directive item is replaced.
        {"ZQ##WAIT_4_OK [500ms]",
         {"ATCommand:AT", "Timeout:1s", "OnOK:\"x\"", "OnTimeout:\"y\""},
         "ZQ##WAIT_FOR_OK AT~1s~\"x\"~\"y\""},
    };
    for (const auto& c : cases) {
        const FormChange r = ConvertDirectiveForm(c.directive, c.following);
        ASSERT_EQ(r.result, FormChange::Converted) << c.directive;
        EXPECT_EQ(r.directive, c.line);
        // Exactly the rows of the family are taken, four or nine. In the first case the fifth
        // entry, "AT+CREG?", is an ordinary command and is not counted.
        EXPECT_EQ(r.rowsRemoved, RecognizeDirectiveForm(c.directive)->def->labels.size());
        EXPECT_TRUE(r.rowsAdded.empty());
    }
}

// A block that is not whole changes nothing: its neighbours are never taken
// for rows.
TEST(DirectiveForms, BrokenBlocksAreRefused) {
    // The rows must all be there, in order and with labels in exact case. The cases leave out the
    // last row, put a foreign command in the middle, pass no rows at all, and write "prefix:" in
    // lower case. The message names the first label that was not found.
    const struct {
        const char* directive;
        Rows following;
        const char* missing; // named in the message
    } cases[] = {
        {"ZQ##WAIT_4_OK", {"ATCommand:AT", "Timeout:5s", "OnOK:\"x\""}, "OnTimeout:"},
        {"ZQ##WAIT_4_OK", {"ATCommand:AT", "AT+CSQ", "OnOK:\"x\"", "OnTimeout:\"y\""}, "Timeout:"},
        {"ZQ##WAIT_4_URC", {}, "URC:"},
        {"ZQ##IF", {"ATCommand:AT", "Timeout:1s", "prefix:x"}, "Prefix:"},
        {"ZQ##WAIT_4_STRING",
         {"ATCommand:AT", "Timeout:1s", "Prefix:", "HowManyValues:1", "Condition:c", "OnStringFound:a",
          "OnStringNotFound:b", "OnERROR:"},
         "OnTIMEOUT:"},
    };
    for (const auto& c : cases) {
        const FormChange r = ConvertDirectiveForm(c.directive, c.following);
        EXPECT_EQ(r.result, FormChange::Invalid) << c.directive;
        EXPECT_NE(r.message.find(c.missing), std::string::npos) << r.message;
        EXPECT_TRUE(r.directive.empty());
    }
    // A value that holds "~" cannot stand in one line.
    const FormChange r =
        ConvertDirectiveForm("ZQ##WAIT_4_OK", {"ATCommand:AT~X", "Timeout:1s", "OnOK:a", "OnTimeout:b"});
    EXPECT_EQ(r.result, FormChange::Invalid);
    EXPECT_NE(r.message.find("~"), std::string::npos);
}

// Single -> multi -> single gives the line back, for every family; the
// commands around the block stay, and the directive keeps its marks.
TEST(DirectiveForms, RoundTripsOnARootsCommands) {
    // All values are written out, four or nine per line, with quotes for the empty ones. A shorter
    // line would come back with "" added at its end and would not compare equal.
    const char* const lines[] = {
        "ZQ##IIF AT+CSQ~2s~\"+CSQ: \"~2~(x1.NUM>=10)~\"ATI\"~\"AT\"~\"AT+CEER\"~\"AT\"",
        "ZQ##WAIT_FOR_URC \"RING\"~10s~\"ATA\"~\"AT\"",
        "ZQ##WAIT&COUNT_FOR_URC \"<CR-LF>+CREG: 1\"~0~\"\"~\"\"",
        "ZQ##WAIT_FOR_OK AT+COPS=0~3m~\"ZQ##COMMENT ok\"~\"\"",
        "ZQ##WAIT_FOR_STRING AT+CGMR~3s~\"\"~1~(x1[25)~\"ATI\"~\"AT\"~\"\"~\"\"",
    };
    for (const char* line : lines) {
        // The marks after the text are bold, italic and disabled, in that order. The three
        // commands differ in them, so a mark that moved to a neighbour would show up in the
        // comparison.
        std::vector<CommandEntry> cmds = {
            {"AT", true, false, false}, {line, true, true, false}, {"AT+CSQ", false, false, true}};
        const std::vector<CommandEntry> before = cmds;
        // Read from the single-row form before the conversion, as both forms share one definition
        // and thus one list of labels.
        const size_t n = RecognizeDirectiveForm(line)->def->labels.size();
        // This overload works on the list itself: it replaces the directive at index 1 and inserts
        // the rows behind it. Three commands therefore become 3 + n, and the former last one is
        // still last.
        ASSERT_EQ(ConvertDirectiveForm(cmds, 1).result, FormChange::Converted) << line;
        ASSERT_EQ(cmds.size(), 3 + n);
        EXPECT_TRUE(cmds[1].bold && cmds[1].italic); // the directive keeps its own marks
        // The inserted rows are plain, although the directive above them is bold and italic.
        for (size_t i = 2; i < 2 + n; ++i)
            EXPECT_FALSE(cmds[i].bold || cmds[i].italic || cmds[i].disabled) << cmds[i].text;
        EXPECT_EQ(cmds.back(), before.back());
        // The way back removes the rows it finds behind index 1. The list is then compared as a
        // whole, with texts, marks and order.
        ASSERT_EQ(ConvertDirectiveForm(cmds, 1).result, FormChange::Converted) << line;
        EXPECT_EQ(cmds, before) << line;
    }
}

namespace {

// What each family's directive makes of its fields, from the rows and from
// the converted line: the same, or the same refusal.
using IfTuple = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string,
                           std::string, std::string, std::string>;
// Copies the fields into plain strings that can be compared. A refused directive becomes an empty
// optional, so two refusals compare equal; where a line has to run, the test must check
// has_value() as well.
std::optional<IfTuple> AsTuple(const std::optional<script::IfFields>& f) {
    if (!f) return std::nullopt;
    auto s = [](const secret::Text& t) { return std::string(t.View()); };
    return IfTuple{s(f->command), s(f->timeout), s(f->prefix),  s(f->howMany),  s(f->condition),
                   s(f->onTrue),  s(f->onFalse), s(f->onError), s(f->onTimeout)};
}

// Returns a string of its own, so the result does not depend on the line, which is a temporary in
// some of the calls.
std::string Param(const std::string& line, std::string_view keyword) {
    return std::string(script::ParamText(line, keyword));
}

// Holds what the directive acts on, not what was typed: the text to wait for, the time in
// milliseconds and the follow-ups after reading. Two spellings with the same effect therefore
// compare equal.
struct UrcMeaning {
    std::optional<std::string> urc; // nothing: refused
    int64_t timeoutMs;
    std::string onUrc, onTimeout;
    bool operator==(const UrcMeaning&) const = default;
};
UrcMeaning Meaning(const UrcArmFields& f) {
    std::optional<std::string> text = urc::UrcTextOf(f.urc);
    // An empty row gives no text, while the converted line has two quotes there, which read as an
    // empty text. Both are refused, so they are made the same before the comparison.
    if (text && text->empty()) text.reset(); // "" is refused like a missing field
    return {text, urc::TimeoutMs(f.timeout), std::string(urc::FollowUpOf(f.onUrc.View())),
            std::string(urc::FollowUpOf(f.onTimeout.View()))};
}

// The rows as the line is written from them: a bare time-out of the
// exchange forms reads as the default time-out, a bare count of values 0.
Rows WithZeros(Rows rows) {
    // Works on a copy, so the caller's rows stay bare and can still be used to check how the
    // unfilled block is read. Just a label with nothing after it is filled in.
    for (std::string& r : rows) {
        if (r == "Timeout:") r += kDefaultExchangeTimeout;
        if (r == "HowManyValues:") r += "0";
    }
    return rows;
}

// Reports a failed conversion without ending the test, since a function with a return value cannot
// use ASSERT. The line is then empty.
std::string ToLine(const std::string& directive, const Rows& rows) {
    const FormChange r = ConvertDirectiveForm(directive, rows);
    EXPECT_EQ(r.result, FormChange::Converted) << directive;
    return r.directive;
}

} // namespace

TEST(DirectiveForms, ConvertedBlocksMeanWhatTheyMeant) {
    // The second block has a bare time-out, and the third a bare count, an empty condition and
    // follow-ups without quotes. These are the places where the line is not a plain copy of the
    // rows.
    const std::vector<Rows> ifBlocks = {
        {"ATCommand:AT", "Timeout:1s", "Prefix:", "HowManyValues:0", "Condition:(TRUE)", "OnTRUE:\"a\"",
         "OnFALSE:\"b\"", "OnERROR:", "OnTIMEOUT:"},
        {"ATCommand:AT", "Timeout:", "Prefix:\"+X:\"", "HowManyValues:1", "Condition:(x1=1)", "OnTRUE:\"a\"",
         "OnFALSE:\"b\"", "OnERROR:c", "OnTIMEOUT:d"},
        {"ATCommand:AT", "Timeout:2s", "Prefix:", "HowManyValues:", "Condition:", "OnTRUE:a", "OnFALSE:b",
         "OnERROR:", "OnTIMEOUT:"},
    };
    for (const Rows& rows : ifBlocks) {
        const std::string line = ToLine("ZQ##IF", rows);
        const auto fromLine = script::ReadIfInline(Param(line, "ZQ##IIF"));
        // The rows are filled in first, because the line already has the default time-out and the
        // 0 written into it. Without that, the bare rows would be compared with values they do not
        // contain.
        EXPECT_EQ(AsTuple(script::ReadIfRows(WithZeros(rows))), AsTuple(fromLine)) << line;
    }
    // A bare Timeout: the line runs (the rows themselves are refused).
    EXPECT_FALSE(script::ReadIfRows(ifBlocks[1]).has_value());
    // The comparison in the loop would also pass if both sides were refused, so this line makes
    // sure that the converted block is really accepted.
    EXPECT_TRUE(script::ReadIfInline(Param(ToLine("ZQ##IF", ifBlocks[1]), "ZQ##IIF")).has_value());

    const std::vector<Rows> okBlocks = {
        {"ATCommand:AT", "Timeout:1s", "OnOK:\"a\"", "OnTimeout:\"b\""},
        {"ATCommand:AT", "Timeout:", "OnOK:\"a\"", "OnTimeout:\"b\""},
        {"ATCommand:AT", "Timeout:1s", "OnOK:", "OnTimeout:\"b\""},
        {"ATCommand:AT", "Timeout:1s", "OnOK:\"a\"", "OnTimeout:"},
    };
    // Both forms are first turned into an IF line and then read field by field. Comparing the
    // fields instead of the lines allows for differences in spelling that do not change what runs.
    // The rows are not filled in here, as the OK form writes an empty time-out as two quotes.
    for (const Rows& rows : okBlocks) {
        const std::string line = ToLine("ZQ##WAIT_4_OK", rows);
        const std::string fromRows(script::WaitOkLine(script::ReadWaitOkRows(rows)).line.View());
        const std::string fromLine(
            script::WaitOkLine(script::ReadWaitOkInline(Param(line, script::kWaitForOk))).line.View());
        EXPECT_EQ(AsTuple(script::ReadIfInline(Param(fromRows, "ZQ##IIF"))),
                  AsTuple(script::ReadIfInline(Param(fromLine, "ZQ##IIF"))))
            << line;
    }

    const std::vector<Rows> stringBlocks = {
        {"ATCommand:AT+CGMR", "Timeout:3s", "Prefix:", "HowManyValues:1", "Condition:(x1[25)",
         "OnStringFound:\"a\"", "OnStringNotFound:\"b\"", "OnERROR:", "OnTIMEOUT:"},
        {"ATCommand:AT+CGMR", "Timeout:3s", "Prefix:\"+X\"", "HowManyValues:", "Condition:(x1[25)",
         "OnStringFound:\"a\"", "OnStringNotFound:\"b\"", "OnERROR:\"c\"", "OnTIMEOUT:\"d\""},
    };
    for (const Rows& rows : stringBlocks) {
        const std::string line = ToLine("ZQ##WAIT_4_STRING", rows);
        // As with the IF form, the bare count in the second block is filled in before reading, to
        // match the 0 in the converted line.
        const std::string fromRows(script::WaitStringLine(script::ReadWaitStringRows(WithZeros(rows))).line.View());
        const std::string fromLine(
            script::WaitStringLine(script::ReadWaitStringInline(Param(line, script::kWaitForString))).line.View());
        EXPECT_TRUE(script::ReadIfInline(Param(fromLine, "ZQ##IIF")).has_value()) << line; // it runs
        EXPECT_EQ(AsTuple(script::ReadIfInline(Param(fromRows, "ZQ##IIF"))),
                  AsTuple(script::ReadIfInline(Param(fromLine, "ZQ##IIF"))))
            << line;
    }

    // An empty Timeout means no timer; the follow-ups after it keep their places.
    const std::vector<Rows> urcBlocks = {
        {"URC:\"RING\"", "Timeout:", "OnURC:\"ATA\"", "OnTimeout:\"AT\""},
        {"URC:\"RING\"", "Timeout:5s", "OnURC:", "OnTimeout:\"AT\""},
        {"URC:\"<CR-LF>+CREG: 1<CR-LF>\"", "Timeout:", "OnURC:", "OnTimeout:"},
        {"URC:", "Timeout:5s", "OnURC:\"a\"", "OnTimeout:\"b\""},
    };
    for (const Rows& rows : urcBlocks) {
        // The same rows serve both keywords, as the two families differ in the keyword alone and
        // have the same four labels.
        for (const char* keyword : {"ZQ##WAIT_4_URC", "ZQ##WAIT&COUNT_4_URC"}) {
            const std::string line = ToLine(keyword, rows);
            const auto form = urc::ArmingFormOf(line);
            // The converted line must be known to the URC code as a single-row form. Its keyword
            // length is used below to find where the values start, since the two keywords differ
            // in length.
            ASSERT_TRUE(form && !form->multiRow) << line;
            EXPECT_EQ(Meaning(urc::MultiRowFields(rows)),
                      Meaning(urc::SingleRowFields(line, form->keywordLength)))
                << line;
        }
    }
}

TEST(DirectiveForms, SplitFieldsIsTheDirectivesOwnReading) {
    // The pair of separators counts once, so no empty field follows "a". " b " is trimmed, and the
    // blank between the next two separators keeps an empty place before "c".
    EXPECT_EQ(script::SplitFields("a~~ b ~ ~c"), (Rows{"a", "b", "", "c"}));
    // The leading separator gives no empty field. The second argument is a minimum: the one value
    // "a" is filled up with empty strings to three, so a reader can index the fields without
    // checking the count.
    EXPECT_EQ(script::SplitFields("~a~", 3), (Rows{"a", "", ""}));
    EXPECT_EQ(script::SplitFields(""), Rows{});
    EXPECT_EQ(script::SplitFields("a~b~c~d~e", 2).size(), 5u); // never cut
}

// A command that declares its answer (the forms of its lines) has only the
// lines of those forms: a vendor's own line ("PB DONE", "^XBOOT", "APP RDY",
// "UNDER-VOLTAGE POWER DOWN") read while it runs is unsolicited, shown even
// while the request is hidden, and never its data; an answer under another
// name it declares ("+ICCID:" to "AT+CCID") stays its. Each case runs with
// its bytes whole and byte by byte, which must give the same lines.
#include "exchange/core/IdentifyParse.h"
#include "exchange/core/LineSorter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using reading::AnswerForm;
using reading::AnswerForms;
using reading::Place;
using Kind = AnswerForm::Kind;

constexpr Place kReq = Place::Request;
constexpr Place kUrc = Place::Unsolicited;

// The sorter's result copied into plain values. The defaulted == compares the lines, both texts
// and `done` at once, which is how the byte-by-byte run is held against the whole one.
struct Sorted {
    std::vector<std::pair<Place, std::string>> lines;
    std::string shown;
    std::string reply; // the request's text, as the parsers get it
    bool done = false;
    bool operator==(const Sorted&) const = default;
};

// `command` (without its CR), hidden, declaring `answers`, with the module's
// `bytes` fed in pieces of `piece` bytes (0: whole).
Sorted Sort(const std::string& command, const std::optional<AnswerForms>& answers, reading::Echo echo,
            const std::string& bytes, std::size_t piece) {
    // A new sorter for each run, so neither a half-read line nor an earlier request can reach the
    // next case.
    reading::LineSorter sorter;
    sorter.SetEcho(echo);
    sorter.SetForm(atreply::ResultCodes::Verbose);
    reading::Rule rule;
    rule.command = command + "\r";
    // With the request hidden, `shown` can hold just what was sorted as unsolicited, and a line
    // put in the wrong place shows up in that text as well as in the list.
    rule.show = false;
    rule.echo = echo != reading::Echo::Off;
    rule.answers = answers;
    // Begins at the sorter's present position, before a byte has been fed, so the request owns the
    // stream from its first byte and the echo is looked for there.
    sorter.Begin(rule, sorter.Position());
    reading::Sorted out;
    out.recordLines = true;
    // One time for all the pieces: the two runs then differ in how the bytes are cut and in
    // nothing else.
    const auto now = reading::Clock::now();
    // An empty `bytes` with `piece` 0 would make the step 0, but the loop is then not entered. The
    // last piece may be shorter, since substr stops at the end.
    const std::size_t n = piece == 0 ? bytes.size() : piece;
    for (std::size_t at = 0; at < bytes.size(); at += n)
        sorter.Feed(std::string_view(bytes).substr(at, n), now, out);
    sorter.Settle();
    Sorted o;
    for (const reading::Line& l : out.lines)
        o.lines.emplace_back(l.place, l.text);
    o.shown = out.shown;
    // Read before End() closes the request, so it tells whether the final result line alone
    // completed it.
    o.done = sorter.Request().done;
    o.reply = sorter.End(now, false).text;
    return o;
}

AnswerForms Declared(const char* command) {
    // The command must have declared forms: dereferencing an empty optional is undefined. Use it
    // for identification commands, and write the other declarations out as the table does.
    return *ident::AnswerFormsOf(command);
}

TEST(DeclaredAnswers, OnlyTheDeclaredFormsAreTheAnswer) {
    struct Case {
        const char* name;
        std::string command;
        // No value and an empty list are different things. With std::nullopt the general rules
        // hold and "PB DONE" stays the request's; with AnswerForms{} no data line is expected, so
        // the same "PB DONE" is unsolicited and the final result still belongs to the request.
        std::optional<AnswerForms> answers;
        reading::Echo echo;
        std::string bytes;
        // Blank lines are not listed here, though their bytes are kept in `shown` and `reply`.
        std::vector<std::pair<Place, std::string>> lines;
        // `shown` and `reply` divide the bytes between them without loss. A blank line goes with
        // the line after it: of "AT+CGSN\r\r\nPB DONE\r\n\r\n3512..." the first "\r\n" behind the
        // echo is shown with "PB DONE", and the second stays in the reply with the IMEI.
        std::string shown;
        std::string reply;
    };
    const reading::Echo on = reading::Echo::On;
    const reading::Echo off = reading::Echo::Off;
    // The second form ties a line of hex digits to a "+CMGL" header. In the list case "0791AA"
    // still counts although "PB DONE" came between it and its header, while "ABBA" is unsolicited
    // although it is hex, because the second header already has "0791BB".
    const AnswerForms list = {AnswerForm::Named("+CMGL"), AnswerForm::Of(Kind::Hex, "+CMGL")};
    const std::vector<Case> cases = {
        {"a vendor line before the IMEI is no IMEI, and is shown",
         "AT+CGSN", Declared("AT+CGSN"), on,
         "AT+CGSN\r\r\nPB DONE\r\n\r\n351234567890123\r\n\r\nOK\r\n",
         {{kReq, "AT+CGSN"}, {kUrc, "PB DONE"}, {kReq, "351234567890123"}, {kReq, "OK"}},
         "\r\nPB DONE\r\n",
         "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n"},
        {"the same without the echo",
         "AT+CGSN", Declared("AT+CGSN"), off,
         "\r\n^XBOOT\r\n\r\n+CGSN: 351234567890123\r\n\r\nOK\r\n",
         {{kUrc, "^XBOOT"}, {kReq, "+CGSN: 351234567890123"}, {kReq, "OK"}},
         "\r\n^XBOOT\r\n",
         "\r\n+CGSN: 351234567890123\r\n\r\nOK\r\n"},
        {"an ICCID under either name, or bare with its F, is the answer; a power line is not",
         "AT+CCID", Declared("AT+CCID"), on,
         "AT+CCID\r\r\n+ICCID: 89014101234567890123\r\nUNDER-VOLTAGE POWER DOWN\r\n+CCID: 1\r\n8901410123456789012F\r\n"
         "\r\nOK\r\n",
         {{kReq, "AT+CCID"},
          {kReq, "+ICCID: 89014101234567890123"},
          {kUrc, "UNDER-VOLTAGE POWER DOWN"},
          {kReq, "+CCID: 1"},
          {kReq, "8901410123456789012F"},
          {kReq, "OK"}},
         "UNDER-VOLTAGE POWER DOWN\r\n",
         "AT+CCID\r\r\n+ICCID: 89014101234567890123\r\n+CCID: 1\r\n8901410123456789012F\r\n\r\nOK\r\n"},
        {"a line named otherwise during the SIM query is unsolicited, so is a vendor line",
         "AT+CPIN?", AnswerForms{AnswerForm::Named("+CPIN")}, on,
         "AT+CPIN?\r\r\nAPP RDY\r\n\r\n+QIND: PB DONE\r\n\r\n+CPIN: READY\r\n\r\nOK\r\n",
         {{kReq, "AT+CPIN?"}, {kUrc, "APP RDY"}, {kUrc, "+QIND: PB DONE"}, {kReq, "+CPIN: READY"},
          {kReq, "OK"}},
         "\r\nAPP RDY\r\n\r\n+QIND: PB DONE\r\n",
         "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n"},
        {"a vendor line between a list's header and its PDU leaves the entry whole",
         "AT+CMGL=4", list, on,
         "AT+CMGL=4\r\r\n+CMGL: 1,0,,23\r\nPB DONE\r\n0791AA\r\n+CMGL: 2,0,,24\r\n0791BB\r\nABBA\r\n\r\nOK\r\n",
         {{kReq, "AT+CMGL=4"},
          {kReq, "+CMGL: 1,0,,23"},
          {kUrc, "PB DONE"},
          {kReq, "0791AA"},
          {kReq, "+CMGL: 2,0,,24"},
          {kReq, "0791BB"},
          {kUrc, "ABBA"},
          {kReq, "OK"}},
         "PB DONE\r\nABBA\r\n",
         "AT+CMGL=4\r\r\n+CMGL: 1,0,,23\r\n0791AA\r\n+CMGL: 2,0,,24\r\n0791BB\r\n\r\nOK\r\n"},
        {"a maker's name is free text: a line that names nothing and begins with no mark, or its own name",
         "AT+CGMI", Declared("AT+CGMI"), on,
         "AT+CGMI\r\r\n+CMTI: \"SM\",3\r\n\r\n^XBOOT\r\n\r\n+CGMI: Kestrix\r\nKestrix\r\n\r\nOK\r\n",
         {{kReq, "AT+CGMI"}, {kUrc, "+CMTI: \"SM\",3"}, {kUrc, "^XBOOT"}, {kReq, "+CGMI: Kestrix"},
          {kReq, "Kestrix"}, {kReq, "OK"}},
         "\r\n+CMTI: \"SM\",3\r\n\r\n^XBOOT\r\n",
         "AT+CGMI\r\r\n+CGMI: Kestrix\r\nKestrix\r\n\r\nOK\r\n"},
        {"the list of ATI keeps its named lines; a start-up line of the table stays unsolicited",
         "ATI", Declared("ATI"), on,
         "ATI\r\r\nKestrix\r\n+CGMM: KX-100\r\nRDY\r\n+CGMR: 01.02.003\r\n\r\nOK\r\n",
         {{kReq, "ATI"}, {kReq, "Kestrix"}, {kReq, "+CGMM: KX-100"}, {kUrc, "RDY"}, {kReq, "+CGMR: 01.02.003"},
          {kReq, "OK"}},
         "RDY\r\n",
         "ATI\r\r\nKestrix\r\n+CGMM: KX-100\r\n+CGMR: 01.02.003\r\n\r\nOK\r\n"},
        {"a command that declares no answer line has only its final result",
         "AT+CMGF=0", AnswerForms{}, on,
         "AT+CMGF=0\r\r\nPB DONE\r\n\r\nOK\r\n",
         {{kReq, "AT+CMGF=0"}, {kUrc, "PB DONE"}, {kReq, "OK"}},
         "\r\nPB DONE\r\n",
         "AT+CMGF=0\r\r\nOK\r\n"},
        {"without a declaration a line that names nothing stays the request's",
         "AT+CGSN", std::nullopt, on,
         "AT+CGSN\r\r\nPB DONE\r\n\r\n351234567890123\r\n\r\nOK\r\n",
         {{kReq, "AT+CGSN"}, {kReq, "PB DONE"}, {kReq, "351234567890123"}, {kReq, "OK"}},
         "",
         "AT+CGSN\r\r\nPB DONE\r\n\r\n351234567890123\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sorted whole = Sort(c.command, c.answers, c.echo, c.bytes, 0);
        EXPECT_TRUE(whole.done);
        EXPECT_EQ(whole.lines, c.lines);
        EXPECT_EQ(whole.shown, c.shown);
        EXPECT_EQ(whole.reply, c.reply);
        // Pieces of one byte also part each CR from its LF and leave every line unfinished for a
        // while, so a decision made too early would show here. `done` is compared along with the
        // rest.
        EXPECT_EQ(Sort(c.command, c.answers, c.echo, c.bytes, 1), whole) << "byte by byte";
    }
}

TEST(DeclaredAnswers, EachIdentificationCommandDeclaresWhatItsParserReads) {
    // Not declared: the general rules hold.
    EXPECT_FALSE(ident::AnswerFormsOf("AT+CREG?\r"));
    EXPECT_FALSE(ident::AnswerFormsOf("ATE1\r"));
    EXPECT_FALSE(ident::AnswerFormsOf("AT+CPIN=\"1234\"\r"));
    EXPECT_FALSE(ident::AnswerFormsOf("ATIX\r"));
    // With or without the line end, in any case.
    EXPECT_EQ(ident::AnswerFormsOf("at+ccid"), ident::AnswerFormsOf("AT+CCID\r"));
    for (const char* ati : {"ATI\r", "ATI0\r", "ati4\r", "ATI6\r"}) {
        // An ASSERT, because the next lines dereference the value.
        ASSERT_TRUE(ident::AnswerFormsOf(ati)) << ati;
        ASSERT_EQ(ident::AnswerFormsOf(ati)->size(), 1u);
        // Kind::Any takes free text and named lines alike, as the ATI case above needs: "Kestrix"
        // and "+CGMM: KX-100" are both its answer. A known start-up line such as "RDY" is still
        // kept out.
        EXPECT_EQ(ident::AnswerFormsOf(ati)->front().kind, Kind::Any);
    }
}

TEST(DeclaredAnswers, AnIccidUnderEitherNameFillsTheField) {
    // The default mode fits the replies below: echo first, then a blank line in front of the
    // answer and "OK" at the end.
    const ident::ReplyMode mode;
    EXPECT_EQ(ident::ParseIccid("AT+CCID\r\r\n+ICCID: 89014101234567890123\r\n\r\nOK\r\n", mode),
              "89014101234567890123");
    EXPECT_EQ(ident::ParseIccid("AT+CCID\r\r\n+CCID: 89014101234567890123\r\n\r\nOK\r\n", mode),
              "89014101234567890123");
    // The bare form has no name to take off, and its closing F stays part of the value.
    EXPECT_EQ(ident::ParseIccid("AT+CCID\r\r\n8901410123456789012F\r\n\r\nOK\r\n", mode), "8901410123456789012F");
    // Numeric result codes: no blank line in front of the answer.
    const ident::ReplyMode numeric{true, false};
    // The quotes around the number are not part of the value, and the closing "0\r" is the final
    // result, not a second line of data.
    EXPECT_EQ(ident::ParseIccid("AT+CCID\r+ICCID: \"89014101234567890123\"\r\n0\r", numeric),
              "89014101234567890123");
}

} // namespace

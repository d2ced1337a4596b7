// Where each line the module sends goes (the running request, a watched
// call, an owed answer, the unsolicited path) and what is shown, decided once
// by the port's one sorter: a table of scripts, each run with its bytes whole,
// cut at every place and cut into pieces of every size, which must all give
// the same lines to the same places, the same shown bytes and the same reply.
#include "exchange/core/LineSorter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using reading::Collected;
using reading::LineSorter;
using reading::Place;
using reading::Rule;
using atreply::FinalKind;
using atreply::ResultCodes;

// A string of one character rather than a bare char, so that "OK" + kZ joins texts; a literal plus
// a char would move a pointer instead. It is the byte that ends and sends a message typed at the
// prompt.
const std::string kZ(1, atreply::kInputSend);
// The byte that drops the input instead of sending it; the script that uses it expects
// inputDropped and a request that has ended.
const std::string kEsc(1, atreply::kInputCancel);

// One step of a script.
struct Action {
    // The kind says which of the other fields count: kFeed and kInput read bytes, kBegin reads
    // rule, kEnd reads neither. Run has one case for each, so a new kind needs a case there too.
    enum Kind { kFeed, kBegin, kInput, kEnd } kind = kFeed;
    std::string bytes;
    Rule rule;
};
// Bytes that come from the module. Run may hand them to the sorter in several pieces, so a script
// must not rely on one Feed step being one call.
Action Feed(std::string b) {
    return {Action::kFeed, std::move(b), {}};
}
// Starts a request under the given rule. The rule is stored in the step because a script is run
// many times, each time with a fresh sorter.
Action Begin(Rule r) {
    return {Action::kBegin, {}, std::move(r)};
}
// Bytes written to the module at its prompt. They are given to the sorter whole whatever the cut,
// since only what the module sends arrives in pieces.
Action Input(std::string b) {
    return {Action::kInput, std::move(b), {}};
}
// Ends the request by hand, as a timeout or a cancel would, whether its answer has come or not.
Action End() {
    return {Action::kEnd, {}, {}};
}

// The carriage return is added here, so the rows write the command as it is typed: Cmd("AT+CSQ")
// gives "AT+CSQ\r". With show false the reply is kept out of the shown bytes, while unsolicited
// lines inside it still appear there.
Rule Cmd(std::string command, bool show = true) {
    Rule r;
    r.command = std::move(command) + "\r";
    r.show = show;
    return r;
}

// What a script gave.
struct Outcome {
    // In the order the sorter judged them, over the whole script and not just the last request.
    std::vector<reading::Line> lines;
    std::string shown;
    // Compared between the cuts through operator==, though no row states a wanted value for it.
    std::vector<FinalKind> callWords;
    // Of the last request (as ended, or as it stands).
    bool done = false;
    // Stays None when no final result has been noted for the request.
    FinalKind finalKind = FinalKind::None;
    std::string reply; // from the echo's end to the final line (or the awaited text)
    bool prompted = false;
    bool inputDropped = false;
    bool earlier = false; // it may have ended on the late answer of the command before
    reading::Echo echo = reading::Echo::Unknown; // what the sorter knows at the end
    // Compares each field, so a field added to Outcome is at once part of what must not depend on
    // the cut.
    bool operator==(const Outcome&) const = default;
};

// Copies what is known of one request into the outcome, overwriting what an earlier request left
// there, so the last call decides. The reply is cut out of the collected text here, since the
// sorter gives only positions in it.
void Note(const Collected& c, Outcome& o) {
    o.done = c.done;
    o.finalKind = c.final.kind;
    o.prompted = c.prompted;
    o.inputDropped = c.inputDropped;
    o.earlier = c.earlier;
    // The echo of a message body lies after the command's echo, so it wins when both are known;
    // starting at the command's echo would put the prompt and the message into the reply. With no
    // echo at all the reply starts at the first byte.
    std::size_t begin = c.bodyEchoEnd != std::string::npos   ? c.bodyEchoEnd
                        : c.echoEnd != std::string::npos ? c.echoEnd
                                                         : 0;
    // The awaited text comes before the final result in rank: where a request waits for "+CREG:
    // 1", an OK ahead of it is part of the reply. With neither found, the reply runs to the end of
    // what was collected.
    std::size_t end = c.expectAt != std::string::npos                  ? c.expectAt
                      : c.final.state == atreply::ReplyEnd::Final ? c.final.begin
                                                                  : c.text.size();
    // Keeps end - begin from wrapping round when the end lies before the echo's end; the reply is
    // then empty. For "ATD123;\r\r\nBUSY\r\n" the echo takes 8 bytes and BUSY starts at 10, so the
    // reply is the 2 bytes "\r\n".
    begin = std::min(begin, end);
    o.reply = c.text.substr(begin, end - begin);
}

// What the sorter is told before the first step. The rows fill it by position, so the order of the
// fields matters: {echo, form, callWatched, owed}. An empty {} is a module of which nothing is
// known and which owes nothing.
struct Module {
    reading::Echo echo = reading::Echo::Unknown;
    ResultCodes form = ResultCodes::Either;
    bool callWatched = false;
    bool owed = false; // an earlier command owes its final result
    // Read only when owed is set. It carries its carriage return, as the commands made by Cmd do;
    // the name in it lets a late "+COPS:" line be told from the running request's answer.
    std::string owedCommand = "AT+COPS=?\r"; // which
};

// Runs `script`, each feed's bytes cut into pieces by `cut` (the pieces'
// sizes, repeated; {} whole).
Outcome Run(const Module& setup, const std::vector<Action>& script, const std::vector<std::size_t>& cut) {
    LineSorter sorter;
    sorter.SetEcho(setup.echo);
    sorter.SetForm(setup.form);
    sorter.SetCallWatched(setup.callWatched);
    // One moment serves the whole script, so no time passes between the steps and the 60 seconds
    // of the debt cannot run out. The result does not depend on how fast the test runs.
    const auto now = reading::Clock::now();
    if (setup.owed) sorter.Owe(now + std::chrono::seconds(60), false, setup.owedCommand);
    Outcome o;
    // One Sorted takes the output of all feeds, so lines and shown bytes add up over the script.
    reading::Sorted out;
    // Without this the places of the lines would not be recorded, and there would be nothing to
    // compare with the tables.
    out.recordLines = true;
    for (const Action& a : script) {
        switch (a.kind) {
        case Action::kFeed: {
            std::size_t at = 0;
            // The count k starts again with each feed, so the first piece of every feed has the
            // size cut[0]. The cut {at, longest} therefore splits a feed once: with {8, 12} a feed
            // of 12 bytes goes in as 8 and 4, and one of 5 bytes goes in whole.
            for (std::size_t k = 0; at < a.bytes.size(); ++k) {
                const std::size_t n = cut.empty() ? a.bytes.size() : cut[k % cut.size()];
                // substr shortens a piece that reaches past the end, so the last one may be
                // smaller than n; at then passes the size and the loop stops.
                sorter.Feed(std::string_view(a.bytes).substr(at, n), now, out);
                at += n;
            }
            break;
        }
        case Action::kBegin:
            // The position is taken when the step runs, so bytes fed by earlier steps lie before
            // the request. That is what lets a row have an owed answer read before the next
            // command is written.
            sorter.Begin(a.rule, sorter.Position());
            break;
        case Action::kInput:
            sorter.Input(a.bytes);
            break;
        case Action::kEnd:
            // Noted at once, because after End the request is no longer the one that Request()
            // gives.
            Note(sorter.End(now, true), o);
            break;
        }
    }
    // Bytes of a line that has not ended may still be held back. They are released before the
    // shown text is taken, or a script that stops in mid-line would lose its tail.
    sorter.ReleaseOpen(out);
    // A request whose answer has come stays active until it is ended, so this covers the many
    // scripts with no End step. When the last request was ended by the script, what was noted
    // there stands.
    if (sorter.Active()) Note(sorter.Request(), o);
    o.echo = sorter.EchoState();
    o.lines = std::move(out.lines);
    o.shown = std::move(out.shown);
    o.callWords = std::move(out.callWords);
    return o;
}

// The text printed when a check fails. The place is written as its number, since only the enum
// value is at hand.
std::string Describe(const Outcome& o) {
    std::string s;
    for (const reading::Line& l : o.lines)
        s += "[" + std::to_string(static_cast<int>(l.place)) + "] " + l.text + "\n";
    return s + "shown: " + o.shown + "\nreply: " + o.reply;
}

// The same outcome whatever the cut: whole, split once at every place of
// every feed, and in pieces of 1 to 7 bytes.
Outcome RunEveryCut(const Module& setup, const std::vector<Action>& script) {
    const Outcome whole = Run(setup, script, {});
    // The longest feed sets how many cuts are needed. A feed shorter than the cut place goes in
    // whole in that run, and is split in the runs with a smaller one.
    std::size_t longest = 0;
    for (const Action& a : script)
        longest = std::max(longest, a.bytes.size());
    for (std::size_t at = 1; at < longest; ++at) {
        const Outcome split = Run(setup, script, {at, longest});
        EXPECT_EQ(split, whole) << "cut at " << at << "\n" << Describe(split) << "\n--- whole ---\n" << Describe(whole);
        // One failing cut is enough to see the trouble; going on would print much the same text
        // for each later place.
        if (split != whole) break;
    }
    // Small pieces put several cuts into one line, which a single split cannot do: with pieces of
    // 1 each CR and LF comes alone, with 2 or more they come sometimes together and sometimes
    // apart.
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        const Outcome pieces = Run(setup, script, {piece});
        EXPECT_EQ(pieces, whole) << "pieces of " << piece << "\n" << Describe(pieces);
        if (pieces != whole) break;
    }
    return whole;
}

// The expected outcome of a row of the first table. A row whose request ends with OK leaves
// finalKind out; the dial that ends on BUSY names it.
struct Want {
    std::vector<std::pair<Place, std::string>> lines;
    std::string shown;
    std::string reply;
    FinalKind finalKind = FinalKind::Ok;
};

// Checks the four things a Want states. The other fields of the outcome, such as echo and earlier,
// are held to agree between cuts but have no expected value here.
void Expect(const Outcome& o, const Want& w) {
    std::vector<std::pair<Place, std::string>> lines;
    for (const reading::Line& l : o.lines)
        lines.emplace_back(l.place, l.text);
    EXPECT_EQ(lines, w.lines) << Describe(o);
    EXPECT_EQ(o.shown, w.shown);
    EXPECT_EQ(o.reply, w.reply);
    EXPECT_EQ(o.finalKind, w.finalKind);
}

// One-letter names keep the expected lines short: each is a pair of place and text, as in {U,
// "RING"}.
constexpr Place R = Place::Request;
constexpr Place U = Place::Unsolicited;
constexpr Place C = Place::Call;
constexpr Place O = Place::Owed;

TEST(LineSorter, RepliesAndWhatComesInsideThem) {
    struct Case {
        const char* name;
        Module setup;
        std::vector<Action> script;
        Want want;
    };
    // The report "+CMTI:" stands between two entries of the list, each of which is a "+CMGL:" line
    // and a bare line of data. The data lines have no name of their own, so they must be placed by
    // the line before them.
    const std::string list = "AT+CMGL=4\r\r\n+CMGL: 1,0,,23\r\n0791AA\r\n+CMTI: \"SM\",3\r\n"
                              "+CMGL: 2,0,,24\r\n0791BB\r\n\r\nOK\r\n";
    // An empty line goes with the line after it, which explains where the expected replies begin.
    // In the "+CEREG:" row the "\r\n" after the echo belongs to the report, so the reply starts
    // straight at "+CEREG: 2,1"; where the answer itself follows the echo, the reply starts with
    // "\r\n". The shown bytes follow the same rule: a report inside a hidden reply brings its own
    // empty line along, if it has one.
    const std::vector<Case> cases = {
        {"a URC inside a hidden list is shown, the list is not",
         {},
         {Begin(Cmd("AT+CMGL=4", false)), Feed(list)},
         {{{R, "AT+CMGL=4"},
           {R, "+CMGL: 1,0,,23"},
           {R, "0791AA"},
           {U, "+CMTI: \"SM\",3"},
           {R, "+CMGL: 2,0,,24"},
           {R, "0791BB"},
           {R, "OK"}},
          "+CMTI: \"SM\",3\r\n",
          "\r\n+CMGL: 1,0,,23\r\n0791AA\r\n+CMGL: 2,0,,24\r\n0791BB\r\n\r\n"}},
        {"a message delivered in its URC inside a list: both of its lines are unsolicited",
         {},
         {Begin(Cmd("AT+CMGL=4", false)),
          Feed("AT+CMGL=4\r\r\n+CMGL: 1,0,,23\r\n0791AA\r\n\r\n+CMT: \"+4917\",,\"24/01/01\"\r\nHello\r\n"
               "\r\nOK\r\n")},
         {{{R, "AT+CMGL=4"},
           {R, "+CMGL: 1,0,,23"},
           {R, "0791AA"},
           {U, "+CMT: \"+4917\",,\"24/01/01\""},
           {U, "Hello"},
           {R, "OK"}},
          "\r\n+CMT: \"+4917\",,\"24/01/01\"\r\nHello\r\n",
          "\r\n+CMGL: 1,0,,23\r\n0791AA\r\n\r\n"}},
        {"the registration report in its own form during the query is no answer",
         {},
         {Begin(Cmd("AT+CREG?")), Feed("AT+CREG?\r\r\n+CREG: 5\r\n\r\n+CREG: 0,1\r\n\r\nOK\r\n")},
         {{{R, "AT+CREG?"}, {U, "+CREG: 5"}, {R, "+CREG: 0,1"}, {R, "OK"}},
          "AT+CREG?\r\r\n+CREG: 5\r\n\r\n+CREG: 0,1\r\n\r\nOK\r\n",
          "\r\n+CREG: 0,1\r\n\r\n"}},
        {"a report with its area code is no answer either",
         {},
         {Begin(Cmd("AT+CEREG?")),
          Feed("AT+CEREG?\r\r\n+CEREG: 1,\"1A2B\",\"01A2B3C4\",7\r\n+CEREG: 2,1,\"1A2B\",\"01A2B3C4\",7\r\n\r\nOK\r\n")},
         {{{R, "AT+CEREG?"},
           {U, "+CEREG: 1,\"1A2B\",\"01A2B3C4\",7"},
           {R, "+CEREG: 2,1,\"1A2B\",\"01A2B3C4\",7"},
           {R, "OK"}},
          "AT+CEREG?\r\r\n+CEREG: 1,\"1A2B\",\"01A2B3C4\",7\r\n+CEREG: 2,1,\"1A2B\",\"01A2B3C4\",7\r\n\r\nOK\r\n",
          "+CEREG: 2,1,\"1A2B\",\"01A2B3C4\",7\r\n\r\n"}},
        {"every command of a compound line names its answer",
         {},
         {Begin(Cmd("AT+CREG?;+CGREG?")), Feed("AT+CREG?;+CGREG?\r\r\n+CREG: 0,1\r\n+CGREG: 0,1\r\n\r\nOK\r\n")},
         {{{R, "AT+CREG?;+CGREG?"}, {R, "+CREG: 0,1"}, {R, "+CGREG: 0,1"}, {R, "OK"}},
          "AT+CREG?;+CGREG?\r\r\n+CREG: 0,1\r\n+CGREG: 0,1\r\n\r\nOK\r\n",
          "\r\n+CREG: 0,1\r\n+CGREG: 0,1\r\n\r\n"}},
        {"a command in lower case names its answer all the same",
         {},
         {Begin(Cmd("at+creg?")), Feed("at+creg?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n")},
         {{{R, "at+creg?"}, {R, "+CREG: 0,1"}, {R, "OK"}}, "at+creg?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n",
          "\r\n+CREG: 0,1\r\n\r\n"}},
        {"a vendor's indications inside a hidden reply, and what follows its end, are shown",
         {},
         {Begin(Cmd("AT#MONI", false)),
          Feed("AT#MONI\r\r\n^SYSSTART\r\n#MONI: Cc:001\r\n+QIND: \"FOTA\"\r\n$GPRMC,1,2\r\n\r\nOK\r\n\r\nRING\r\n")},
         {{{R, "AT#MONI"},
           {U, "^SYSSTART"},
           {R, "#MONI: Cc:001"},
           {U, "+QIND: \"FOTA\""},
           {U, "$GPRMC,1,2"},
           {R, "OK"},
           {U, "RING"}},
          "\r\n^SYSSTART\r\n+QIND: \"FOTA\"\r\n$GPRMC,1,2\r\n\r\nRING\r\n",
          "#MONI: Cc:001\r\n\r\n"}},
        {"a module that echoes: what comes before the echo is no answer",
         {reading::Echo::On},
         {Begin(Cmd("AT+COPS=?")), Feed("\r\nOK\r\nAT+COPS=?\r\r\n+COPS: (2,\"N\")\r\n\r\nOK\r\n")},
         {{{U, "OK"}, {R, "AT+COPS=?"}, {R, "+COPS: (2,\"N\")"}, {R, "OK"}},
          "\r\nOK\r\nAT+COPS=?\r\r\n+COPS: (2,\"N\")\r\n\r\nOK\r\n",
          "\r\n+COPS: (2,\"N\")\r\n\r\n"}},
        {"no echo: an answer still owed comes first and pays the debt",
         {reading::Echo::Off, ResultCodes::Verbose, false, true},
         {Begin(Cmd("AT+CSQ")), Feed("\r\n+COPS: (2,\"N\")\r\n\r\nOK\r\n\r\n+CSQ: 18,99\r\n\r\nOK\r\n")},
         {{{U, "+COPS: (2,\"N\")"}, {O, "OK"}, {R, "+CSQ: 18,99"}, {R, "OK"}},
          "\r\n+COPS: (2,\"N\")\r\n\r\nOK\r\n\r\n+CSQ: 18,99\r\n\r\nOK\r\n",
          "\r\n+CSQ: 18,99\r\n\r\n"}},
        {"a watched call's end inside a reply goes to the call, in words or digits",
         {reading::Echo::On, ResultCodes::Either, true},
         {Begin(Cmd("AT+CSQ")), Feed("AT+CSQ\r\r\nNO CARRIER\r\n+CSQ: 18,99\r\n3\r\n\r\nOK\r\n")},
         {{{R, "AT+CSQ"}, {C, "NO CARRIER"}, {R, "+CSQ: 18,99"}, {C, "3"}, {R, "OK"}},
          "AT+CSQ\r\r\nNO CARRIER\r\n+CSQ: 18,99\r\n3\r\n\r\nOK\r\n",
          "+CSQ: 18,99\r\n\r\n"}},
        {"a dial ends on a call's word",
         {reading::Echo::On, ResultCodes::Verbose, true},
         {Begin(Cmd("ATD123;")), Feed("ATD123;\r\r\nBUSY\r\n")},
         {{{R, "ATD123;"}, {R, "BUSY"}}, "ATD123;\r\r\nBUSY\r\n", "\r\n", FinalKind::Busy}},
        {"numeric results end with CR alone",
         {reading::Echo::On, ResultCodes::Numeric},
         {Begin(Cmd("AT+CSQ")), Feed("AT+CSQ\r+CSQ: 18,99\r\n0\r")},
         {{{R, "AT+CSQ"}, {R, "+CSQ: 18,99"}, {R, "0"}}, "AT+CSQ\r+CSQ: 18,99\r\n0\r", "+CSQ: 18,99\r\n"}},
        {"contacts named OK and ERROR end nothing",
         {reading::Echo::On, ResultCodes::Verbose},
         {Begin(Cmd("AT+CPBR=1,2")),
          Feed("AT+CPBR=1,2\r\r\n+CPBR: 1,\"1\",129,\"OK\"\r\n+CPBR: 2,\"2\",129,\"ERROR\"\r\n\r\nOK\r\n")},
         {{{R, "AT+CPBR=1,2"}, {R, "+CPBR: 1,\"1\",129,\"OK\""}, {R, "+CPBR: 2,\"2\",129,\"ERROR\""}, {R, "OK"}},
          "AT+CPBR=1,2\r\r\n+CPBR: 1,\"1\",129,\"OK\"\r\n+CPBR: 2,\"2\",129,\"ERROR\"\r\n\r\nOK\r\n",
          "\r\n+CPBR: 1,\"1\",129,\"OK\"\r\n+CPBR: 2,\"2\",129,\"ERROR\"\r\n\r\n"}},
    };
    for (const Case& c : cases) {
        // Names the row in each failure, since the checks sit in helpers and their line numbers
        // are the same for all rows.
        SCOPED_TRACE(c.name);
        Expect(RunEveryCut(c.setup, c.script), c.want);
    }
}

TEST(LineSorter, AwaitedTextPromptAndInput) {
    {
        SCOPED_TRACE("an awaited text ends the reply where its last byte came; an OK does not");
        Rule r = Cmd("AT+CREG=1");
        // With a text to wait for, the final result no longer ends the request; the reply ends in
        // front of the text, so the OK and the empty line after it are still in it.
        r.expect = "+CREG: 1";
        const Outcome o =
            RunEveryCut({reading::Echo::On}, {Begin(r), Feed("AT+CREG=1\r\r\nOK\r\n\r\n+CREG: 1\r\n")});
        EXPECT_TRUE(o.done);
        EXPECT_EQ(o.reply, "\r\nOK\r\n\r\n");
        // The line end behind the awaited text comes after the request is done, and is shown all
        // the same.
        EXPECT_EQ(o.shown, "AT+CREG=1\r\r\nOK\r\n\r\n+CREG: 1\r\n");
    }
    {
        SCOPED_TRACE("a message that reads like results is its echo, the answer comes after it");
        Rule r = Cmd("AT+CMGS=5");
        // Tells the sorter that this command may open an input. The Input step then says which
        // bytes were written, so that their echo can be known for what it is.
        r.prompt = true;
        const Outcome o = RunEveryCut({reading::Echo::On},
                                      {Begin(r), Feed("AT+CMGS=5\r\r\n> "), Input("OK" + kZ),
                                       Feed("OK" + kZ + "\r\n+CMGS: 7\r\n\r\nOK\r\n")});
        EXPECT_TRUE(o.done);
        EXPECT_TRUE(o.prompted);
        // The reply starts behind the Ctrl-Z of the echoed message. The first OK, which is the
        // message, is neither the final result nor part of the reply.
        EXPECT_EQ(o.reply, "\r\n+CMGS: 7\r\n\r\n");
        EXPECT_EQ(o.finalKind, FinalKind::Ok);
        EXPECT_EQ(o.shown, "AT+CMGS=5\r\r\n> OK" + kZ + "\r\n+CMGS: 7\r\n\r\nOK\r\n");
    }
    {
        SCOPED_TRACE("a message's echo is shown as it comes, while the network has not answered yet");
        Rule r = Cmd("AT+CMGS=5");
        r.prompt = true;
        const Outcome o = RunEveryCut({reading::Echo::On}, {Begin(r), Feed("AT+CMGS=5\r\r\n> "),
                                                            Input("OK" + kZ), Feed("OK" + kZ)});
        // The message is the word OK and its echo has come back in full, yet the request is still
        // open: only a result after the echo can end it.
        EXPECT_FALSE(o.done);
        EXPECT_EQ(o.shown, "AT+CMGS=5\r\r\n> OK" + kZ);
    }
    {
        SCOPED_TRACE("a line typed at the prompt keeps the request open until Ctrl-Z and the answer");
        Rule r = Cmd("AT+CMGS=\"1\"");
        // The text may come line by line, each with its own Input step. "Hi\r" holds no sending
        // byte, so the module answers with a new prompt and the request must go on waiting.
        r.typedInput = true;
        r.prompt = true;
        const Outcome o = RunEveryCut(
            {reading::Echo::On},
            {Begin(r), Feed("AT+CMGS=\"1\"\r\r\n> "), Input("Hi\r"), Feed("Hi\r\n> "), Input("OK" + kZ),
             Feed("OK" + kZ + "\r\n+CMGS: 8\r\n\r\nOK\r\n")});
        EXPECT_TRUE(o.done);
        // Both echoed lines and the second prompt are left out: the reply starts where the echo of
        // the last input ends.
        EXPECT_EQ(o.reply, "\r\n+CMGS: 8\r\n\r\n");
    }
    {
        SCOPED_TRACE("ESC typed at the prompt ends the request; what follows is unsolicited");
        Rule r = Cmd("AT+CMGS=\"1\"");
        r.typedInput = true;
        r.prompt = true;
        const Outcome o = RunEveryCut({reading::Echo::On}, {Begin(r), Feed("AT+CMGS=\"1\"\r\r\n> "),
                                                            Input("x" + kEsc), Feed("x\r\nOK\r\n")});
        // The request is done through the ESC itself, not through the OK, which is why that OK
        // must not be taken as its result.
        EXPECT_TRUE(o.done);
        EXPECT_TRUE(o.inputDropped);
        // Stops this test when there are no lines, since back() on an empty vector is undefined.
        ASSERT_FALSE(o.lines.empty());
        EXPECT_EQ(o.lines.back().place, Place::Unsolicited);
    }
    {
        SCOPED_TRACE("a hidden request that ends without its answer: the answer is shown when it comes");
        // The request is ended in the middle of a line, after "+CO". The line must still be judged
        // as one when "PS: ..." completes it, and by then it belongs to no running request.
        const Outcome o = RunEveryCut({reading::Echo::On}, {Begin(Cmd("AT+COPS=?", false)), Feed("AT+COPS=?\r\r\n+CO"),
                                                            End(), Feed("PS: (2,\"N\")\r\n\r\nOK\r\n")});
        EXPECT_FALSE(o.done);
        // The part read while the request was hidden is shown too, with its empty line; the echo,
        // which was a line of the hidden request, is not.
        EXPECT_EQ(o.shown, "\r\n+COPS: (2,\"N\")\r\n\r\nOK\r\n");
        ASSERT_EQ(o.lines.size(), 3u);
        // lines[0] is the echo. The answer line itself is unsolicited, and it is the final OK
        // behind it that pays the debt.
        EXPECT_EQ(o.lines[1].place, Place::Unsolicited);
        EXPECT_EQ(o.lines[2].place, Place::Owed);
    }
}

TEST(LineSorter, WhatTheReadingLearns) {
    // One sorter serves the whole test, so what one command teaches it holds for the next; the
    // order of the steps below cannot be changed.
    LineSorter s;
    reading::Sorted out;
    const auto now = reading::Clock::now();
    // Sends one command and feeds its whole answer, then ends the request so that the next Begin
    // finds none running. Ending it after its result leaves no debt.
    auto ask = [&](const std::string& command, const std::string& bytes) {
        s.Begin(Cmd(command), s.Position());
        s.Feed(bytes, now, out);
        return s.End(now, true);
    };
    // "ATE1" answered with its echo: the module echoes; "ATE0": it does not,
    // and the next reply is judged from its first byte at once.
    EXPECT_TRUE(ask("ATE1", "ATE1\r\r\nOK\r\n").done);
    EXPECT_EQ(s.EchoState(), reading::Echo::On);
    EXPECT_EQ(s.Form(), ResultCodes::Verbose);
    EXPECT_TRUE(ask("ATE0", "ATE0\r\r\nOK\r\n").done);
    // The command that turns the echo off is itself still echoed, so the state must come from the
    // command and its OK and not from the echo just seen.
    EXPECT_EQ(s.EchoState(), reading::Echo::Off);
    EXPECT_TRUE(ask("AT+CSQ", "\r\n+CSQ: 1\r\n\r\nOK\r\n").done);
    // "ATV0": digits from now on; "ATZ": neither is known any more.
    EXPECT_TRUE(ask("ATV0", "0\r").done);
    // The result "0" is already in the new form; the sorter must accept it as the end of the
    // request although it had learned that results come in words.
    EXPECT_EQ(s.Form(), ResultCodes::Numeric);
    EXPECT_TRUE(ask("ATZ", "0\r").done);
    // The reset was answered in digits, but it may have changed both settings, so what was learned
    // before is dropped.
    EXPECT_EQ(s.Form(), ResultCodes::Either);
    EXPECT_EQ(s.EchoState(), reading::Echo::Unknown);
    // A request that ended without its answer owes it; the answer pays.
    s.Begin(Cmd("AT+COPS=?"), s.Position());
    const Collected cut = s.End(now, true);
    EXPECT_FALSE(cut.done);
    EXPECT_TRUE(s.Owing(now));
    // Recording starts only here, so the lines of the commands above are not in the list checked
    // at the end.
    out.recordLines = true;
    s.Feed("\r\nOK\r\n", now, out);
    // One final result pays the one debt. The same moment is passed everywhere, so the debt has
    // gone because it was paid and not because its time ran out.
    EXPECT_FALSE(s.Owing(now));
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back().place, Place::Owed);
}

TEST(LineSorter, AnswerNamesAndUnsolicitedForms) {
    // The names come without their sign and in capitals, one for each extended command of the
    // line, in order. They are what an answer line's own name is compared with.
    EXPECT_EQ(reading::AnswerNames("AT+CREG?;+CGREG?\r"), (std::vector<std::string>{"CREG", "CGREG"}));
    EXPECT_EQ(reading::AnswerNames("at#moni\r"), (std::vector<std::string>{"MONI"}));
    // Basic commands such as E1 give no name, but the extended ones behind them on the same line
    // still do.
    EXPECT_EQ(reading::AnswerNames("ATE1+CMEE=2;#BND?"), (std::vector<std::string>{"CMEE", "BND"}));
    // A semicolon inside quotes separates nothing, or a contact's name could add an answer name
    // that the command never asked for.
    EXPECT_EQ(reading::AnswerNames("AT+CPBW=1,\"a;+X\",129"), (std::vector<std::string>{"CPBW"}));
    // All that follows D is the number to dial, so its "#" starts no command.
    EXPECT_EQ(reading::AnswerNames("ATD*99#;"), std::vector<std::string>{});
    EXPECT_EQ(reading::AnswerNames("AT&D2+CSQ"), (std::vector<std::string>{"CSQ"}));
    EXPECT_EQ(reading::LineName("+CREG: 0,1"), "CREG");
    EXPECT_EQ(reading::LineName("#MONI: x"), "MONI");
    // A sign followed by a digit is no name: a phone number at the start of a line must not pass
    // for an answer.
    EXPECT_EQ(reading::LineName("+49 301234"), "");
    EXPECT_EQ(reading::LineName("OK"), "");
    // The report starts with the status alone, or with the status and then a quoted or empty area
    // field. The answer to the query has a number before the status, as in "0,1", and that second
    // bare number tells the two apart.
    EXPECT_TRUE(reading::IsRegistrationUrcForm("+CREG: 5"));
    EXPECT_TRUE(reading::IsRegistrationUrcForm("+CGREG: 1,\"00C3\",\"0000A1B2\",7"));
    EXPECT_TRUE(reading::IsRegistrationUrcForm("+CEREG: 1,,,7"));
    EXPECT_FALSE(reading::IsRegistrationUrcForm("+CREG: 0,1"));
    // The list of supported values is an answer as well: its value is in brackets and not a plain
    // number.
    EXPECT_FALSE(reading::IsRegistrationUrcForm("+CREG: (0-2)"));
    EXPECT_FALSE(reading::IsRegistrationUrcForm("+CSQ: 5"));
}

// A line that never ends is judged once it is long enough; nothing piles up.
TEST(LineSorter, AnEndlessLineIsBounded) {
    LineSorter s;
    reading::Sorted out;
    out.recordLines = true;
    // Ten bytes more than the limit, with no line end: the first kMaxLine bytes are judged as a
    // line and ten stay open.
    const std::string flood(LineSorter::kMaxLine + 10, 'x');
    s.Feed(flood, reading::Clock::now(), out);
    // An ASSERT, because the next check reads lines[0].
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].text.size(), LineSorter::kMaxLine);
    EXPECT_EQ(out.shown.size(), LineSorter::kMaxLine); // the rest waits for its end
    EXPECT_TRUE(s.HoldsOpenLine());
    s.ReleaseOpen(out); // or for a pause of the module
    // Each byte is shown once and in order, though the line was judged in mid-flow.
    EXPECT_EQ(out.shown, flood);
}

// A command typed by the user: shown, and able to open an input that is then written line by line.
Rule Typed(std::string command) {
    Rule r = Cmd(std::move(command));
    r.prompt = true;
    r.typedInput = true;
    r.eitherForm = true;
    return r;
}
// A window's command that opens an input for its body.
Rule Body(std::string command) {
    // Hidden, and without typedInput: the body is written in one go with its sending byte at the
    // end.
    Rule r = Cmd(std::move(command), false);
    r.prompt = true;
    return r;
}
Rule Awaits(std::string command, std::string text) {
    // The request made here ends on the text and not on the final result, so an OK that comes
    // first is an ordinary line of it.
    Rule r = Cmd(std::move(command));
    r.expect = std::move(text);
    return r;
}
// The SIM state query of a window: hidden, its answer the "+CPIN:" line,
// which always comes ahead of its OK.
Rule SimQuery() {
    Rule r = Cmd("AT+CPIN?", false);
    // The name and answerLine work together: while the "+CPIN:" line has not come, a bare OK
    // cannot be this request's and may pay a debt. An error result has no such line ahead of it
    // and is still taken.
    r.answers = reading::AnswerForms{reading::AnswerForm::Named("+CPIN")};
    r.answerLine = true;
    return r;
}
// A module that words its results, with one command before the script still unanswered. The
// carriage return is added as in Cmd, so the rows give the bare command.
Module Owing(reading::Echo echo, std::string command) {
    Module m{echo, ResultCodes::Verbose, false, true};
    m.owedCommand = std::move(command) + "\r";
    return m;
}

// The rules of sorting, one row each: when an answered request ends, whose
// a late answer is, what is learned of the echo, what a prompt is. Each row
// runs whole and cut everywhere (RunEveryCut). `done`, `earlier`: of the
// last request; `echo`: what the sorter knows at the end.
TEST(LineSorter, TheRules) {
    struct Case {
        const char* name;
        Module setup;
        std::vector<Action> script;
        // The echo of a message's text is not among the lines: in the rows with "Hi\rOK" the
        // prompt is there as ">", and the next lines are the reports and then "+CMGS: 12".
        std::vector<std::pair<Place, std::string>> lines;
        bool done = true;
        // True when the result taken may have been the one still owed. A reply under the request's
        // own name leaves it false; a bare line or a bare OK, which either command could have
        // given, sets it.
        bool earlier = false;
        // Rows that feed a reply without an echo end in this state even when they start with the
        // echo unknown or, after a restart, forgotten.
        reading::Echo echo = reading::Echo::Off;
    };
    const reading::Echo kOn = reading::Echo::On;
    const reading::Echo kOff = reading::Echo::Off;
    // A full answer without an echo. Its line names the command, so it can be told from the answer
    // of another one.
    const std::string csq = "\r\n+CSQ: 18,99\r\n\r\nOK\r\n";
    // Two rows are easily misread. Three commands go unanswered, but just two OKs count as owed
    // and the third is unsolicited. And in digits a "3" may be a call's word or the value of an
    // S-register, so the values are counted: "ATS0?S7?" asks for two, 12 and 7 are taken as those,
    // and the "3" after them goes to the call.
    const std::vector<Case> cases = {
        // --- an answered request ends on its final result
        {"echo off, the command before never answered: a reply under its own name ends at once",
         Owing(kOff, "AT+CMUTE=1"), {Begin(Cmd("AT+CSQ")), Feed(csq)}, {{R, "+CSQ: 18,99"}, {R, "OK"}}},
        {"echo off, the command before never answered: a bare answer ends at once, and says what it may be",
         Owing(kOff, "AT+CMUTE=1"), {Begin(Cmd("AT+CGMI")), Feed("\r\nQuectel\r\n\r\nOK\r\n")},
         {{R, "Quectel"}, {R, "OK"}}, true, true},
        {"echo not known: no echo is waited for, and its absence is learned",
         {}, {Begin(Cmd("AT+CSQ")), Feed(csq)}, {{R, "+CSQ: 18,99"}, {R, "OK"}}},
        {"echo not known: an echo that comes is the echo, and is learned",
         {}, {Begin(Cmd("AT+CSQ")), Feed("AT+CSQ\r" + csq)}, {{R, "AT+CSQ"}, {R, "+CSQ: 18,99"}, {R, "OK"}}, true,
         false, kOn},
        {"RDY: the echo of a restarted module is not known, and not waited for",
         {kOn}, {Feed("\r\nRDY\r\n"), Begin(Cmd("AT+CSQ")), Feed(csq)},
         {{U, "RDY"}, {R, "+CSQ: 18,99"}, {R, "OK"}}},
        {"AT+CFUN=1,1 answered, then the start-up lines: the echo is not known",
         {kOn},
         {Begin(Cmd("AT+CFUN=1,1")), Feed("AT+CFUN=1,1\r\r\nOK\r\n"), End(),
          Feed("\r\nRDY\r\n\r\n+CPIN: READY\r\n\r\nSMS Ready\r\n"), Begin(Cmd("AT+CSQ")), Feed(csq)},
         {{R, "AT+CFUN=1,1"}, {R, "OK"}, {U, "RDY"}, {U, "+CPIN: READY"}, {U, "SMS Ready"}, {R, "+CSQ: 18,99"},
          {R, "OK"}}},
        {"ATZ typed and answered: the echo is not known",
         {kOn}, {Begin(Typed("ATZ")), Feed("ATZ\r\r\nOK\r\n"), End(), Begin(Cmd("AT+CSQ")), Feed(csq)},
         {{R, "ATZ"}, {R, "OK"}, {R, "+CSQ: 18,99"}, {R, "OK"}}},
        {"bytes left on the line before the command: the line that ends with it is its echo",
         {kOn}, {Feed("spandsp"), Begin(Typed("AT")), Feed("AT\r\r\nOK\r\n")}, {{R, "spandspAT"}, {R, "OK"}}, true,
         false, kOn},
        {"the same with the echo not known",
         {}, {Feed("spandsp"), Begin(Typed("AT")), Feed("AT\r\r\nOK\r\n")}, {{R, "spandspAT"}, {R, "OK"}}, true,
         false, kOn},
        // --- whose a late answer is
        {"the owed answer under the owed command's name pays the debt, then the request's own comes",
         Owing(kOff, "AT+COPS=?"), {Begin(Cmd("AT+CSQ")), Feed("\r\n+COPS: (2,\"N\")\r\n\r\nOK\r\n" + csq)},
         {{U, "+COPS: (2,\"N\")"}, {O, "OK"}, {R, "+CSQ: 18,99"}, {R, "OK"}}},
        {"the owed answer read before the write pays the debt, however late",
         Owing(kOff, "AT"), {Feed("\r\nOK\r\n"), Begin(Cmd("AT+CGMI")), Feed("\r\nQuectel\r\n\r\nOK\r\n")},
         {{O, "OK"}, {R, "Quectel"}, {R, "OK"}}},
        {"echo on: the owed answer before the echo pays the debt",
         Owing(kOn, "AT"), {Begin(Cmd("AT")), Feed("\r\nOK\r\nAT\r\r\nOK\r\n")}, {{O, "OK"}, {R, "AT"}, {R, "OK"}},
         true, false, kOn},
        {"a hidden request that takes what may be another's answer shows it",
         Owing(kOff, "AT"), {Begin(Cmd("AT+CPIN?", false)), Feed("\r\nOK\r\n")}, {{R, "OK"}}, true, true},
        {"an answer that always has a line: a bare OK ahead of it pays the debt",
         Owing(kOff, "AT"), {Begin(SimQuery()), Feed("\r\nOK\r\n\r\n+CPIN: READY\r\n\r\nOK\r\n")},
         {{O, "OK"}, {R, "+CPIN: READY"}, {R, "OK"}}},
        {"an answer that always has a line: an error result is still taken, and says what it may be",
         Owing(kOff, "AT"), {Begin(SimQuery()), Feed("\r\n+CME ERROR: 10\r\n")}, {{R, "+CME ERROR: 10"}}, true,
         true},
        {"a debt outlives one request: of three commands unanswered, two answers are owed",
         Owing(kOff, "AT"),
         {Begin(Cmd("AT+CSQ")), End(), Begin(Cmd("AT+CGMI")), End(), Feed("\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n")},
         {{O, "OK"}, {O, "OK"}, {U, "OK"}}, false},
        {"a wait for a text whose OK came owes nothing",
         {kOff},
         {Begin(Awaits("AT+CREG=1", "+CREG: 1")), Feed("\r\nOK\r\n"), End(), Begin(Cmd("AT+CGMI")),
          Feed("\r\nQuectel\r\n\r\nOK\r\n")},
         {{R, "OK"}, {R, "Quectel"}, {R, "OK"}}},
        {"a request ended after its OK was read (a cancel) owes nothing",
         {kOff}, {Begin(Cmd("AT+CSQ")), Feed(csq), End(), Feed("\r\nOK\r\n")},
         {{R, "+CSQ: 18,99"}, {R, "OK"}, {U, "OK"}}},
        {"a restart: nothing owed comes",
         Owing(kOff, "AT"), {Feed("\r\nRDY\r\n"), Begin(Cmd("AT+CGMI")), Feed("\r\nQuectel\r\n\r\nOK\r\n")},
         {{U, "RDY"}, {R, "Quectel"}, {R, "OK"}}, true, false, kOff},
        // --- prompts and the lines around them
        {"a line that begins with \">\" inside an answer is text",
         {kOn},
         {Begin(Typed("AT+CMGR=1")),
          Feed("AT+CMGR=1\r\r\n+CMGR: \"REC READ\",\"+49\"\r\n> see below\r\nbye\r\n\r\nOK\r\n")},
         {{R, "AT+CMGR=1"}, {R, "+CMGR: \"REC READ\",\"+49\""}, {R, "> see below"}, {R, "bye"}, {R, "OK"}}, true,
         false, kOn},
        {"URCs between the prompt and the text's echo; the text holds a line OK",
         {kOn},
         {Begin(Typed("AT+CMGS=5")), Feed("AT+CMGS=5\r\r\n> "), Input("Hi\rOK" + kZ),
          Feed("\r\n+CMTI: \"SM\",3\r\n\r\nRING\r\nHi\r\n> OK\r\n+CMGS: 12\r\n\r\nOK\r\n")},
         {{R, "AT+CMGS=5"}, {R, ">"}, {U, "+CMTI: \"SM\",3"}, {U, "RING"}, {R, "+CMGS: 12"}, {R, "OK"}}, true,
         false, kOn},
        {"URCs read with the prompt, before the text is written; the text holds a line OK",
         {kOn},
         {Begin(Body("AT+CMGS=\"+4917\",145")),
          Feed("AT+CMGS=\"+4917\",145\r\r\n> \r\n+CMTI: \"SM\",3\r\n\r\nRING\r\n"),
          Input("Meet at five?\nOK\nBye" + kZ), Feed("Meet at five?\nOK\nBye\x1A\r\n+CMGS: 12\r\n\r\nOK\r\n")},
         {{R, "AT+CMGS=\"+4917\",145"}, {R, ">"}, {U, "+CMTI: \"SM\",3"}, {U, "RING"}, {R, "+CMGS: 12"}, {R, "OK"}},
         true, false, kOn},
        // --- a watched call's words
        {"a digit alone in the reply of a module that words its results is an answer line",
         {kOn, ResultCodes::Verbose, true}, {Begin(Cmd("ATS7?")), Feed("ATS7?\r\r\n3\r\n\r\nOK\r\n")},
         {{R, "ATS7?"}, {R, "3"}, {R, "OK"}}, true, false, kOn},
        {"in digits the value an S-register read is answered with is the request's, not a call's word",
         {kOn, ResultCodes::Numeric, true}, {Begin(Cmd("ATS7?")), Feed("ATS7?\r\r\n3\r\n0\r")},
         {{R, "ATS7?"}, {R, "3"}, {R, "0"}}, true, false, kOn},
        {"one value for each S-register read: a call's word after them is the call's",
         {kOn, ResultCodes::Numeric, true}, {Begin(Cmd("ATS0?S7?")), Feed("ATS0?S7?\r12\r\n7\r\n3\r\n0\r")},
         {{R, "ATS0?S7?"}, {R, "12"}, {R, "7"}, {C, "3"}, {R, "0"}}, true, false, kOn},
        {"result form and echo not known: the value is still the read's",
         {reading::Echo::Unknown, ResultCodes::Either, true}, {Begin(Cmd("ATS7?")), Feed("\r\n3\r\n\r\nOK\r\n")},
         {{R, "3"}, {R, "OK"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outcome returned is that of the uncut run; differences between the cuts have been
        // reported inside.
        const Outcome o = RunEveryCut(c.setup, c.script);
        std::vector<std::pair<Place, std::string>> lines;
        for (const reading::Line& l : o.lines)
            lines.emplace_back(l.place, l.text);
        EXPECT_EQ(lines, c.lines) << Describe(o);
        EXPECT_EQ(o.done, c.done);
        EXPECT_EQ(o.earlier, c.earlier);
        EXPECT_EQ(o.echo, c.echo);
        // A script that got its prompt must go on to its OK. The && matters: back() is read only
        // for such a script.
        EXPECT_FALSE(o.prompted && o.lines.back().text != "OK");
    }
}

// What a hidden request took that may be another command's is shown; and a
// message's echo after the URCs is no answer.
TEST(LineSorter, WhatTheRulesShowAndReply) {
    // The bare OK may be the answer to the earlier "AT", so hiding it could swallow a line that is
    // not this request's. It is taken as the result and shown as well.
    const Outcome hidden = RunEveryCut(Owing(reading::Echo::Off, "AT"),
                                       {Begin(Cmd("AT+CPIN?", false)), Feed("\r\nOK\r\n")});
    EXPECT_EQ(hidden.shown, "\r\nOK\r\n");
    const Outcome sms = RunEveryCut(
        {reading::Echo::On},
        {Begin(Typed("AT+CMGS=5")), Feed("AT+CMGS=5\r\r\n> "), Input("Hi\rOK" + kZ),
         Feed("\r\n+CMTI: \"SM\",3\r\n\r\nRING\r\nHi\r\n> OK\r\n+CMGS: 12\r\n\r\nOK\r\n")});
    EXPECT_TRUE(sms.prompted);
    // The module echoes "Hi\rOK" as "Hi\r\n> OK", with a prompt in between and no Ctrl-Z, and
    // after two reports. The end of that echo must still be found, since the reply starts right
    // behind it.
    EXPECT_EQ(sms.reply, "\r\n+CMGS: 12\r\n\r\n");
    // The request is a shown one, so the shown text is what was fed, byte for byte, with the
    // reports and the echo in their places.
    EXPECT_EQ(sms.shown, "AT+CMGS=5\r\r\n> \r\n+CMTI: \"SM\",3\r\n\r\nRING\r\nHi\r\n> OK\r\n+CMGS: 12\r\n\r\nOK\r\n");
}

} // namespace

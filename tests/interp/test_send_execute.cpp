/*
 * Checks how one input line turns into the bytes for the module, the log record and the echoes on
 * screen. The SendExecuteText tests call the text helpers directly with small tables of input and
 * expected output. The SendExecute tests run whole lines, either through FakeTerminal, whose
 * written, log, printed and input members collect the outcome, or by filling a SendInput and
 * reading the SendPlan that Plan returns. The second way lets a test choose the clock, the echo
 * switches and the placeholder values itself. Bytes and shown text are compared separately,
 * because they differ for passwords, PINs and period suffixes.
 */
#include "commands/core/CommandFileFormat.h"
#include "terminal/core/SendExecutePlanner.h"
#include "tests/interp/FakeTerminal.h"

#include "platform/StrUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace sendexec;

// The bytes of a hex text, or nullopt where it is not all pairs.
std::optional<std::string> BytesOf(std::string_view hex) {
    // The buffer starts filled so that a failed conversion has something to clear: the check below
    // holds only if HexTextToBytes empties its output on bad input, not merely leaves it
    // untouched.
    secret::Text bytes("left over");
    if (!HexTextToBytes(hex, bytes)) {
        EXPECT_TRUE(bytes.empty()) << hex;
        return std::nullopt;
    }
    // An empty input ends here too, giving an engaged optional with an empty string, which is
    // different from the nullopt of a bad pair.
    return std::string(bytes.View());
}

// Digits of either case are read, but BytesToHexText writes lower case with a blank after each
// pair, the last one included. A lone digit fails even after a good pair, as in "41 5".
TEST(SendExecuteText, HexTextToBytes) {
    EXPECT_EQ(BytesOf("41 42"), std::string("AB"));
    EXPECT_EQ(BytesOf("41 42 "), std::string("AB"));
    EXPECT_EQ(BytesOf("41-42"), std::string("AB")); // the separator is not examined
    EXPECT_EQ(BytesOf("6f 0D"), std::string("o\r"));
    EXPECT_EQ(BytesOf(""), std::string());
    EXPECT_FALSE(BytesOf("4"));
    EXPECT_FALSE(BytesOf("41 5"));
    EXPECT_FALSE(BytesOf("4G"));
    // The explicit length 3 covers the bytes 41, E9 and 0D; E9 has its top bit set, so a
    // sign-extended char would print as something longer than "e9".
    EXPECT_EQ(BytesToHexText(std::string("A\xE9\r", 3)), "41 e9 0d ");
}

// Tokens count in all upper or all lower case, so "<Cr>" stays as text. In "<<CR>CR>" the inner
// token becomes one CR byte, and the "<" and "CR>" left around it form no token.
TEST(SendExecuteText, ControlTokens) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"AT<CR>", "AT\r"},       {"AT<cr>", "AT\r"},
        {"AT<Cr>", "AT<Cr>"},     {"<CTRL-Z><ESC><LF>", "\x1A\x1B\n"},
        {"hi<ctrl-z>", "hi\x1A"}, {"<<CR>CR>", "<\rCR>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmdfile::ReplaceControlTokens(c.in), c.out) << c.in;
    EXPECT_EQ(ControlBytesToTokens("a\x1A\x1B\r\n"), "a<CTRL-Z><ESC><CR><LF>");
    // What Add New stores comes back byte for byte when the tree item is run.
    const std::string typed = "AT+CMGS=\"1\"\r\ntext\x1A\x1B";
    // The round trip needs both functions to know the same tokens: a control byte that one writes
    // and the other does not read back would reach the module as visible text.
    EXPECT_EQ(cmdfile::ReplaceControlTokens(ControlBytesToTokens(typed)), typed);
}

// A myT suffix takes up to five blanks with it, an ms suffix at most one: seven blanks before
// "[myT]" leave two, and two before "[500 ms]" leave one. A period of zero, of one digit or of
// seven digits is no suffix and stays part of the line.
TEST(SendExecuteText, PeriodSuffixIsCutWithItsBlanksOnly) {
    struct Case {
        const char* in;
        const char* out;
        PeriodSuffix::Kind kind;
        int ms;
    };
    const Case cases[] = {
        {"AT+CSQ [myT]", "AT+CSQ", PeriodSuffix::MyT, 0},
        {"AT+CSQ     [myT]", "AT+CSQ", PeriodSuffix::MyT, 0},
        {"AT[myT]", "AT", PeriodSuffix::MyT, 0},
        {"[myT]", "", PeriodSuffix::MyT, 0},
        {"AT+CSQ  [500 ms]", "AT+CSQ ", PeriodSuffix::Ms, 500},
        {"AT+CSQ       [myT]", "AT+CSQ  ", PeriodSuffix::MyT, 0},
        {"AT+CSQ[500ms]", "AT+CSQ", PeriodSuffix::Ms, 500},
        {"AT+CSQ [250 ms]", "AT+CSQ", PeriodSuffix::Ms, 250},
        {"AT+CSQ [20ms]", "AT+CSQ", PeriodSuffix::Ms, 20},
        {"AT+CSQ [99999ms]", "AT+CSQ", PeriodSuffix::Ms, 99999},
        {"AT [0 ms]", "AT [0 ms]", PeriodSuffix::None, 0},
        {"AT+CSQ [00ms]", "AT+CSQ [00ms]", PeriodSuffix::None, 0},
        {"AT+CSQ [5ms]", "AT+CSQ [5ms]", PeriodSuffix::None, 0},
        {"AT+CSQ [abms]", "AT+CSQ [abms]", PeriodSuffix::None, 0},
        {"AT+CSQ [1234567ms]", "AT+CSQ [1234567ms]", PeriodSuffix::None, 0},
        {"ms]", "ms]", PeriodSuffix::None, 0},
        {"AT [myt]", "AT [myt]", PeriodSuffix::None, 0},
        {"", "", PeriodSuffix::None, 0},
    };
    for (const auto& c : cases) {
        // Removing and finding are checked on the same row because they must agree: a suffix that
        // is found but not cut would be sent to the module, and one cut but not found would lose
        // its period.
        EXPECT_EQ(RemovePeriodSuffix(c.in), c.out) << c.in;
        const PeriodSuffix p = FindPeriodSuffix(c.in);
        EXPECT_EQ(p.kind, c.kind) << c.in;
        // The ms column means something only for the Ms kind; the zeros in the other rows are
        // fillers and are not compared.
        if (c.kind == PeriodSuffix::Ms) {
            EXPECT_EQ(p.ms, c.ms) << c.in;
        }
    }
}

// The column is 14 characters wide, as in "12:03:44.123- ". Short fields padded with blanks to
// that width and a wholly blank column are cut as well, while 13 blanks are not. Hour 24 or minute
// 60 makes the text no time, so the line stays whole.
TEST(SendExecuteText, TimeStampColumnOfACopiedLine) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"12:03:44.123- AT+CSQ", "AT+CSQ"},
        {"24:00:00.000- AT+CSQ", "24:00:00.000- AT+CSQ"},
        {"00:60:00.000- AT", "00:60:00.000- AT"},
        {"1:2:3.4       AT", "AT"},
        {"12:03:44.", "12:03:44."},
        {"              AT+CSQ", "AT+CSQ"},
        {"             AT", "             AT"},
        {"AT+CSQ", "AT+CSQ"},
        {"12:03", "12:03"},
        {"", ""},
    };
    for (const auto& c : cases) {
        secret::Text line(c.in);
        StripTimeStampColumn(line);
        EXPECT_EQ(line.View(), c.out) << c.in;
    }
}

// The result tells whether anything was replaced. Each value has its own switch, an empty value
// leaves its placeholder standing, a placeholder may occur more than once, and names are matched
// with their case.
TEST(SendExecuteText, Placeholders) {
    secret::Text line("AT+CGDCONT=1,\"IP\",\"<APN>\";<MyNum><APN>");
    EXPECT_TRUE(ReplacePlaceholders(line, true, "web", true, "+391234"));
    EXPECT_EQ(line.View(), "AT+CGDCONT=1,\"IP\",\"web\";+391234web");
    secret::Text empty("<APN>");
    EXPECT_FALSE(ReplacePlaceholders(empty, true, "", true, "1"));
    EXPECT_EQ(empty.View(), "<APN>");
    secret::Text off("<APN><apn>");
    // With both switches off the text must come through unchanged, since the next call works on
    // the same object and still has to find "<APN>" in it.
    EXPECT_FALSE(ReplacePlaceholders(off, false, "web", false, "1"));
    EXPECT_TRUE(ReplacePlaceholders(off, true, "web", false, "1"));
    EXPECT_EQ(off.View(), "web<apn>");
}

// What reaches the module and the log for typed lines, tree items and
// sequencer items.
TEST(SendExecute, BytesAndLogRecords) {
    // The ownFont flag decides whether tokens in a tree or sequencer item become control bytes.
    // The record shows the line without the CR added for sending: the tree item "AT<CR>" is
    // written as AT plus two CRs, one from the token and one added, while its record holds the
    // token's CR and then the record's own line end.
    struct Case {
        const char* name;
        std::string line;
        SendOrigin origin;
        bool ownFont;
        std::string bytes;
        std::string record;
    };
    const Case cases[] = {
        {"lower-case AT line gets CR", "at+cgmr", SendOrigin::Typed, false, "at+cgmr\r", ">>>:  at+cgmr\r\n"},
        {"no CR after non-AT text", "hello", SendOrigin::Typed, false, "hello", ">>>:  hello\r\n"},
        {"leading blanks", "   AT", SendOrigin::Typed, false, "AT\r", ">>>:  AT\r\n"},
        {"typed tokens stay", "AT<CR>", SendOrigin::Typed, false, "AT<CR>\r", ">>>:  AT<CR>\r\n"},
        {"tree item tokens", "AT<CR>", SendOrigin::Tree, true, "AT\r\r", ">>>:  AT\r\r\n"},
        {"tree item without own font", "AT<CR>", SendOrigin::Tree, false, "AT<CR>\r", ">>>:  AT<CR>\r\n"},
        {"sequencer SMS body", "hello<CTRL-Z>", SendOrigin::Sequencer, true, "hello\x1A",
         ">>>:  hello\x1A\r\n"},
        {"suffix and its one blank", "AT+CSQ  [500 ms]", SendOrigin::Typed, false, "AT+CSQ \r",
         ">>>:  AT+CSQ \r\n"},
        {"zero suffix stays", "AT [0 ms]", SendOrigin::Typed, false, "AT [0 ms]\r", ">>>:  AT [0 ms]\r\n"},
        {"myT suffix never cuts the command", "AT+CSQ [myT]", SendOrigin::Sequencer, false, "AT+CSQ\r",
         ">>>:  AT+CSQ\r\n"},
        {"lower-case prefix is no directive", "zq##sleep_1000", SendOrigin::Typed, false, "zq##sleep_1000",
         ">>>:  zq##sleep_1000\r\n"},
        {"line that ends in CR", "AT\r", SendOrigin::Typed, false, "AT\r\r", ">>>:  AT\r\r\n"},
    };
    for (const auto& c : cases) {
        FakeTerminal t;
        t.logging = true;
        const SendPlan plan = t.Execute(c.line, c.origin, c.ownFont);
        EXPECT_EQ(t.written, c.bytes) << c.name;
        // Exactly one record is required before the first is read; ASSERT stops the test here, as
        // indexing an empty log would be undefined.
        ASSERT_EQ(t.log.size(), 1u) << c.name;
        EXPECT_EQ(t.log[0], c.record) << c.name;
        EXPECT_TRUE(plan.clearInput) << c.name;
        EXPECT_EQ(t.input, "") << c.name;
    }
}

// A "ZQ##" line that is no directive never reaches the module (as text
// without CR it would spoil the module's next command): a note naming the
// line says so, no record is logged as sent, and the input line is left as
// after a sent line (empty), so the next command is not glued to it.
TEST(SendExecute, LinesThatAreNoDirectiveAreRefused) {
    // The rows cover an unknown name, a known name with a wrong value or none, wrong case after
    // the prefix, and the bare prefix. The note quotes the line without its leading blanks but
    // with its period suffix, so "[500ms]" is still there.
    struct Case {
        std::string line;
        bool textVsHex;
        SendOrigin origin;
        std::string note;
    };
    const Case cases[] = {
        {"ZQ##FOOBAR", false, SendOrigin::Typed, "Unknown directive: ZQ##FOOBAR\r\n"},
        {"ZQ##SLEEP 1000", false, SendOrigin::Typed, "Unknown directive: ZQ##SLEEP 1000\r\n"},
        {"  ZQ##sleep_1000", false, SendOrigin::Typed, "Unknown directive: ZQ##sleep_1000\r\n"},
        {"ZQ##", false, SendOrigin::Sequencer, "Unknown directive: ZQ##\r\n"},
        {"ZQ##RECONNECT_AT 12345", false, SendOrigin::Typed, "Unknown directive: ZQ##RECONNECT_AT 12345\r\n"},
        {"ZQ##RECONNECT_AT", false, SendOrigin::Tree, "Unknown directive: ZQ##RECONNECT_AT\r\n"},
        {"ZQ##FOO [500ms]", false, SendOrigin::Sequencer, "Unknown directive: ZQ##FOO [500ms]\r\n"},
        {"ZQ##INPUT_HEX 41 54", false, SendOrigin::Typed,
         "ZQ##INPUT_HEX needs the \"Text <-> Hex\" box checked: ZQ##INPUT_HEX 41 54\r\n"},
        {"ZQ##FOO", true, SendOrigin::Typed, "Unknown directive: ZQ##FOO\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FakeTerminal t;
        t.logging = true;
        t.textVsHex = c.textVsHex;
        t.SetInputLine(c.line);
        if (c.textVsHex) t.hexInput = "41 54 "; // what the hex input holds would go otherwise
        const SendPlan plan = t.RunSendExecute(c.origin);
        EXPECT_TRUE(plan.directive.refused);
        EXPECT_EQ(t.printed, c.note);
        EXPECT_EQ(t.written, "");
        EXPECT_FALSE(plan.write);
        // Only the note is logged (as the terminal logs what it shows).
        EXPECT_EQ(t.log, std::vector<std::string>{"---:  " + c.note});
        EXPECT_TRUE(plan.clearInput);
        EXPECT_TRUE(plan.focusInput);
        EXPECT_EQ(plan.currentLine, "");
        EXPECT_EQ(t.input, "");
        // A refused line must not leave a posted command behind either, or something would still
        // run after the note said it was unknown.
        EXPECT_TRUE(plan.directive.posts.empty());
    }
    // The next command goes out whole.
    FakeTerminal t;
    t.Execute("ZQ##FOOBAR");
    t.Execute("AT+CSQ");
    EXPECT_EQ(t.written, "AT+CSQ\r");
}

TEST(SendExecute, PlaceholdersAreReplacedAndPutBackIntoTheInputLine) {
    FakeTerminal t;
    // This sink only records, so the test can count how often the planner writes the input line
    // back and see the exact text, without the fake terminal's own input line taking part.
    struct Sink : ISendInputSink {
        std::vector<std::string> inputs;
        void SetInputLine(std::string_view s) override { inputs.emplace_back(s); }
        void SetHexInput(std::string_view) override {}
    } sink;
    SendExecutePlanner planner(&t.engine, sink);
    SendInput in;
    in.inputLine = "AT+CGDCONT=1,\"IP\",\"<APN>\"";
    in.autoEnterApn = true;
    in.apn = "internet";
    in.channelOpen = true;
    const SendPlan plan = planner.Plan(in);
    ASSERT_EQ(sink.inputs.size(), 1u);
    EXPECT_EQ(sink.inputs[0], "AT+CGDCONT=1,\"IP\",\"internet\"");
    EXPECT_EQ(plan.bytes, "AT+CGDCONT=1,\"IP\",\"internet\"\r");

    in.apn.clear(); // an empty APN leaves the placeholder as typed
    // The second plan starts from the same SendInput, whose line still holds "<APN>" because the
    // replaced text went to the sink. The CR is added as for any AT line.
    EXPECT_EQ(planner.Plan(in).bytes, "AT+CGDCONT=1,\"IP\",\"<APN>\"\r");
}

// The hex echo carries the time stamp even with showTimeOut off, while the local echo follows that
// switch. The bracket at the end holds the sent bytes less the last one: "AT+CSQ" plus CR shows as
// AT+CSQ, and "hello", which gets no CR, shows as hell.
TEST(SendExecute, EchoesInTheTextAndHexViews) {
    FakeTerminal t;
    SendInput in;
    in.inputLine = "hello";
    in.showAlways = true;
    in.showTimeOut = true;
    in.hexView = true;
    in.channelOpen = true;
    // Single-digit parts are chosen to show the zero padding: 7, 16, 5, 123 gives "07:16:05.123-
    // ".
    in.clock = {7, 16, 5, 123};
    SendPlan plan = t.planner.Plan(in);
    EXPECT_EQ(plan.hexEcho, "07:16:05.123- 68 65 6c 6c 6f   *** [hell]\r\n");
    EXPECT_TRUE(plan.showHexEcho);
    EXPECT_EQ(plan.localEcho, "07:16:05.123- hello\r\n");
    EXPECT_TRUE(plan.showLocalEcho);

    // The local echo still shows the period suffix; no time stamp unless asked.
    in.inputLine = "AT+CSQ [500ms]";
    in.showTimeOut = false;
    plan = t.planner.Plan(in);
    EXPECT_EQ(plan.localEcho, "AT+CSQ [500ms]\r\n");
    EXPECT_EQ(plan.hexEcho, "07:16:05.123- 41 54 2b 43 53 51 0d   *** [AT+CSQ]\r\n");

    // Local Echo off, or a control-key send: nothing in the Text view.
    in.showAlways = false;
    EXPECT_FALSE(t.planner.Plan(in).showLocalEcho);
    in.showAlways = true;
    in.ctrlKeySend = true;
    EXPECT_FALSE(t.planner.Plan(in).showLocalEcho);
}

// The pairs 41 54 decode to AT, so the line counts as an AT command and gains the pair 0d. In this
// mode the record is written as hex pairs and ends in a bare line feed, unlike the CR LF of text
// mode.
TEST(SendExecute, HexInputIsTheSourceInTextVsHexMode) {
    FakeTerminal t;
    t.logging = true;
    t.textVsHex = true;
    t.hexInput = "41 54 ";
    t.input = "AT";
    const SendPlan plan = t.RunSendExecute();
    EXPECT_EQ(t.written, "AT\r");
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0], ">>>:  41 54 0d\n");
    // The hex echo begins with a time stamp, so only its end is compared.
    EXPECT_TRUE(str::EndsWith(plan.hexEcho, "41 54 0d  *** [AT]\r\n")) << plan.hexEcho;

    // Invalid hex: nothing sent; the log holds only the refusal.
    FakeTerminal bad;
    bad.logging = true;
    bad.textVsHex = true;
    bad.hexInput = "4";
    bad.input = "AT";
    bad.RunSendExecute();
    ASSERT_EQ(bad.log.size(), 1u);
    // A search from the back limited to position 0 matches only at the start, so this tests for a
    // prefix and leaves the rest of the refusal free.
    EXPECT_EQ(bad.log[0].rfind("---:  Not sent: the hex input holds \"4\"", 0), 0u) << bad.log[0];
    EXPECT_EQ(bad.written, "");
}

TEST(SendExecute, EmptyLineDoesNothingButTakesTheFocus) {
    FakeTerminal t;
    // Logging is switched on so that the empty log below comes from the empty line and not from
    // logging being off.
    t.logging = true;
    const SendPlan plan = t.Execute("");
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.written, "");
    EXPECT_TRUE(plan.focusInput);
    EXPECT_FALSE(plan.log);
}

// An answer to a password prompt gets a CR although it is no AT command. The hex echo masks that
// CR too, so six characters give seven masked pairs, while the bracket and the record show six
// asterisks.
TEST(SendExecute, PasswordIsSentButShownMasked) {
    FakeTerminal t;
    t.logging = true;
    t.localEcho = true;
    t.passwordPrompt = true;
    const SendPlan plan = t.Execute("secret");
    EXPECT_EQ(t.written, "secret\r");
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0], ">>>:  ******\r\n");
    EXPECT_EQ(plan.localEcho, "******\r\n");
    // 73 is the pair for "s", the first byte of the password, so this catches an echo that masks
    // the text in the bracket but not the pairs.
    EXPECT_EQ(plan.hexEcho.find("73"), std::string::npos) << plan.hexEcho;
    EXPECT_EQ(plan.hexEcho.find("secret"), std::string::npos) << plan.hexEcho;
    EXPECT_TRUE(str::EndsWith(plan.hexEcho, "** ** ** ** ** ** **   *** [******]\r\n")) << plan.hexEcho;

    // Username prompt: the answer gets its CR but is shown as typed.
    FakeTerminal u;
    u.logging = true;
    u.usernamePrompt = true;
    u.Execute("admin");
    EXPECT_EQ(u.written, "admin\r");
    EXPECT_EQ(u.log[0], ">>>:  admin\r\n");
}

// A SIM PIN typed in the terminal goes to the module as typed and is shown
// only as asterisks: in the log record, the local echo and the hex echo, in
// text and in hex input.
TEST(SendExecute, TypedPinIsSentButShownMasked) {
    // Each PIN character becomes one asterisk, while quotes, commas and the final CR stay
    // readable. A "?" in place of the PIN is not masked.
    struct Case {
        const char* name;
        std::string line;
        std::string record, localEcho, hexEchoEnd;
    } cases[] = {
        {"quoted", "AT+CPIN=\"1234\"", ">>>:  AT+CPIN=\"****\"\r\n", "AT+CPIN=\"****\"\r\n",
         "41 54 2b 43 50 49 4e 3d 22 ** ** ** ** 22 0d   *** [AT+CPIN=\"****\"]\r\n"},
        {"lower case, PIN and new PIN", "at+cpin=1234,5678", ">>>:  at+cpin=****,****\r\n",
         "at+cpin=****,****\r\n", "3d ** ** ** ** 2c ** ** ** ** 0d   *** [at+cpin=****,****]\r\n"},
        {"syntax question", "AT+CPIN=?", ">>>:  AT+CPIN=?\r\n", "AT+CPIN=?\r\n",
         "3d 3f 0d   *** [AT+CPIN=?]\r\n"},
        // The echo shows the suffix as typed; only the PIN is masked.
        {"period suffix", "AT+CPIN=\"1234\" [500ms]", ">>>:  AT+CPIN=\"****\"\r\n",
         "AT+CPIN=\"****\" [500ms]\r\n", "22 0d   *** [AT+CPIN=\"****\"]\r\n"},
    };
    for (const Case& c : cases) {
        FakeTerminal t;
        t.logging = true;
        SendInput in;
        in.inputLine = c.line;
        in.showAlways = true;
        in.hexView = true;
        in.channelOpen = true;
        const SendPlan plan = t.planner.Plan(in);
        // The expected bytes come from the unmasked line, so a mask that slipped into what is sent
        // would fail here.
        EXPECT_EQ(plan.bytes, sendexec::RemovePeriodSuffix(c.line) + "\r") << c.name;
        EXPECT_EQ(plan.logLine, c.record) << c.name;
        EXPECT_EQ(plan.localEcho, c.localEcho) << c.name;
        EXPECT_TRUE(str::EndsWith(plan.hexEcho, c.hexEchoEnd)) << c.name << ": " << plan.hexEcho;
        // 31 32 are the pairs for "12", with which each PIN in the table starts; hexEchoEnd covers
        // only the tail, and this covers the whole echo.
        EXPECT_EQ(plan.hexEcho.find("31 32"), std::string::npos) << c.name;
    }

    // Hex input: the pairs of the PIN are masked in the log and the hex echo.
    FakeTerminal h;
    h.logging = true;
    h.textVsHex = true;
    // The last four pairs, 31 to 34, are the digits 1234 after the "=" (3d). They are masked pair
    // by pair, and the added 0d stays visible.
    h.hexInput = "41 54 2b 43 50 49 4e 3d 31 32 33 34 ";
    h.input = "AT+CPIN=1234";
    const SendPlan plan = h.RunSendExecute();
    EXPECT_EQ(h.written, "AT+CPIN=1234\r");
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_EQ(h.log[0], ">>>:  41 54 2b 43 50 49 4e 3d ** ** ** ** 0d\n");
    EXPECT_TRUE(str::EndsWith(plan.hexEcho, "3d ** ** ** ** 0d  *** [AT+CPIN=****]\r\n")) << plan.hexEcho;
}

TEST(SendExecute, LineCopiedFromTheTextViewLosesItsStamp) {
    FakeTerminal t;
    t.logging = true;
    SendInput in;
    in.inputLine = "12:03:44.123- AT+CSQ";
    in.lineFromOutput = true;
    in.channelOpen = true;
    SendPlan plan = t.planner.Plan(in);
    EXPECT_EQ(plan.bytes, "AT+CSQ\r");
    // The planner of the fake terminal writes back to that terminal, so the shortened line shows
    // up in t.input even though Plan was called directly.
    EXPECT_EQ(t.input, "AT+CSQ"); // put back into the input line

    in.inputLine = "24:00:00.000- AT+CSQ";
    plan = t.planner.Plan(in);
    // Hour 24 is no time, so nothing is cut. The line then does not begin with AT and goes out
    // without a CR.
    EXPECT_EQ(plan.bytes, "24:00:00.000- AT+CSQ");
}

TEST(SendExecute, NothingIsWrittenWithoutAChannel) {
    FakeTerminal t;
    t.logging = true;
    t.connected = false;
    t.Execute("AT");
    EXPECT_EQ(t.written, "");
    // The record is made even though nothing was written, so the log alone does not prove that a
    // line reached the module.
    EXPECT_EQ(t.log.size(), 1u);
}

} // namespace

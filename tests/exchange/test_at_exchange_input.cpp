// The exchange helper's input form (AT+CMGS: the "> " prompt, the message
// and its Ctrl-Z as one exchange): where the prompt is found, how far the
// module's echo of the message reaches, and the whole exchange against the
// fake module on a pty, with messages that read like result codes.
#include "Pellam/Channel.h"
#include "exchange/core/AtExchange.h"
#include "exchange/core/AtReply.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"
#include "tests/support/ReaderPump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The count-and-character constructor makes a one-character string, so + can join it to the
// messages and expected texts below.
const std::string kCtrlZ(1, atreply::kInputSend);

TEST(InputEcho, TheEchoOfTheMessageIsSkippedAndNothingElse) {
    // `text` is what came after the prompt's ">".
    struct {
        const char* name;
        std::string text, body;
        // Counted from the first byte after the ">", so the prompt's blank is included: " OK" with
        // its Ctrl-Z gives 4. Where the text departs from the message, the end falls back to just
        // behind the blank: " OXK" gives 1, not 2, and " +CMGS: 41" against "+CMGS: 9" gives 1,
        // which leaves the answer in the reply.
        std::size_t end;
        // True while further bytes could still lengthen the echo. " OK" alone may yet be followed
        // by its Ctrl-Z, so its 3 is provisional; once "\r\n" stands there instead, the same 3 is
        // final.
        bool pending;
    } cases[] = {
        {"echo with the Ctrl-Z", " OK" + kCtrlZ + "\r\n+CMGS: 1\r\n", "OK" + kCtrlZ, 4, false},
        {"echo without the Ctrl-Z", " OK\r\n+CMGS: 1\r\n", "OK" + kCtrlZ, 3, false},
        {"no echo", " \r\nOK\r\n", "OK" + kCtrlZ, 1, false},
        {"no echo, no blank", "\r\nOK\r\n", "OK" + kCtrlZ, 0, false},
        {"the prompt's blank came late", " > " + kCtrlZ + "\r\n", "> " + kCtrlZ, 4, false},
        {"a text that begins with a blank", "  hi" + kCtrlZ, " hi" + kCtrlZ, 5, false},
        {"nothing yet", "", "OK" + kCtrlZ, 0, true},
        {"only the prompt's blank yet", " ", "OK" + kCtrlZ, 1, true},
        {"half the echo yet", " O", "OK" + kCtrlZ, 2, true},
        {"the echo, the Ctrl-Z may follow", " OK", "OK" + kCtrlZ, 3, true},
        {"an LF echoed as CR LF", " a\r\nb" + kCtrlZ, "a\nb" + kCtrlZ, 6, false},
        {"a CR answered with a new prompt", " a\r\n> b" + kCtrlZ + "\r\nOK", "a\rb" + kCtrlZ, 8, false},
        {"an empty message", " " + kCtrlZ + "\r\n+CMGS: 1", kCtrlZ, 2, false},
        {"an echo that breaks off is none", " OXK\r\n", "OK" + kCtrlZ, 1, false},
        {"an answer that begins like the text", " +CMGS: 41\r\n", "+CMGS: 9" + kCtrlZ, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The command's echo stands in front so that `from` is not 0: the end that comes back is a
        // position in the whole text, and the check takes `from` off again.
        const std::string text = "AT+CMGS=5\r\r\n>" + c.text;
        const std::size_t from = text.size() - c.text.size();
        const atreply::BodyEcho e = atreply::MatchBodyEcho(text, from, c.body);
        EXPECT_EQ(e.end - from, c.end);
        EXPECT_EQ(e.pending, c.pending);
    }
}

// --- against the fake module ---------------------------------------------------

class InputOnPty : public ::testing::Test {
protected:
    // The order matters: the module has to run before its pty is opened, and the pump needs the
    // open channel. A failed ASSERT leaves SetUp and googletest then skips the test's body, so the
    // tests may use both pointers without looking.
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile("sms-tricky"));
        ASSERT_TRUE(fm.Start());
        channel = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(channel->IsOpen());
        pump = std::make_unique<ReaderPump>(*channel);
    }
    void TearDown() override {
        // The pump was built on a reference to the channel, so it goes first. After a SetUp that
        // stopped early these may be null, and reset() on null does nothing.
        pump.reset();
        channel.reset();
    }
    AtReply Exchange(const AtRequest& r) {
        AtExchange ex(*channel);
        return ex.Exchange(r);
    }
    AtRequest Request(const std::string& command, long long timeoutMs = 5000) const {
        AtRequest r;
        r.command = command + "\r";
        r.timeoutMs = timeoutMs;
        // The request has to state what the module is set to, so a test that changes the module's
        // echo or result codes changes these two fields with it.
        r.echo = echo;
        r.codes = codes;
        return r;
    }
    AtRequest Send(const std::string& command, const std::string& body, long long timeoutMs = 5000) const {
        AtRequest r = Request(command, timeoutMs);
        r.body = body;
        // Two limits apply in turn: `timeoutMs` covers the wait for the prompt, this one the wait
        // for the answer once the message is out. The body goes in without its Ctrl-Z, which the
        // exchange adds.
        r.bodyTimeoutMs = 5000;
        return r;
    }
    void TextMode() { ASSERT_EQ(Exchange(Request("AT+CMGF=1")).outcome, AtOutcome::Ok); }

    FakeModule fm;
    std::unique_ptr<CChannel> channel;
    std::unique_ptr<ReaderPump> pump;
    bool echo = true;
    atreply::ResultCodes codes = atreply::ResultCodes::Verbose;
};

// Messages that read like result codes or the prompt reach the module whole
// and never end the reply: in every reply mode, with and without echo, with
// and without the Ctrl-Z echoed.
TEST_F(InputOnPty, MessagesThatReadLikeResultCodesAreSentAndTheReplyReadToItsEnd) {
    struct Mode {
        const char* name;
        bool echo, echoEnd, numeric;
    } modes[] = {
        {"echo", true, true, false},
        {"echo without the Ctrl-Z", true, false, false},
        {"no echo", false, true, false},
        {"numeric", true, true, true},
        {"numeric, echo without the Ctrl-Z", true, false, true},
        {"numeric, no echo", false, true, true},
    };
    // "0" and "4" are the numeric forms of OK and ERROR, "> " is the prompt itself, and "+CMGS: 9"
    // looks like the answer's data line.
    const char* bodies[] = {"OK", "ERROR", "> ", "0", "4", "+CMGS: 9", "Hello"};
    for (const Mode& m : modes) {
        fm.SetEcho(m.echo);
        fm.SetEchoInputEnd(m.echoEnd);
        fm.SetNumeric(m.numeric);
        echo = m.echo;
        codes = m.numeric ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
        // Sent after the settings above, because this request carries `echo` and `codes` too. Text
        // mode is needed for the quoted number, which PDU mode refuses with error 302.
        TextMode();
        for (const char* body : bodies) {
            SCOPED_TRACE(std::string(m.name) + ": " + body);
            fm.ClearLog();
            const AtReply r = Exchange(Send("AT+CMGS=\"+4917\",145", body));
            EXPECT_EQ(r.outcome, AtOutcome::Ok) << r.text;
            EXPECT_TRUE(r.prompted);
            EXPECT_NE(r.Reply().find("+CMGS: "), std::string_view::npos) << r.text;
            EXPECT_EQ(r.Reply().find(std::string(body) + kCtrlZ), std::string_view::npos) << r.text;
            EXPECT_EQ(fm.Received(), "AT+CMGS=\"+4917\",145\r" + std::string(body) + kCtrlZ);
        }
    }
}

TEST_F(InputOnPty, PduModeCountsAndSendsThePdu) {
    // 32 hex digits are 16 octets. The leading 00 is an empty service centre address, which the
    // length in AT+CMGS leaves out, so 15 fits and 16 does not.
    const std::string pdu = "001100049194710000BE05C8329BFD06";
    AtReply r = Exchange(Send("AT+CMGS=15", pdu));
    EXPECT_EQ(r.outcome, AtOutcome::Ok) << r.text;
    EXPECT_TRUE(r.prompted);
    // A length that is not the PDU's: the module refuses the message.
    r = Exchange(Send("AT+CMGS=16", pdu));
    EXPECT_EQ(r.outcome, AtOutcome::Error) << r.text;
    EXPECT_TRUE(r.prompted);
    EXPECT_EQ(r.errorCode, 304);
    EXPECT_EQ(r.finalLine, "+CMS ERROR: 304");
}

TEST_F(InputOnPty, AnErrorInsteadOfThePromptSendsNoMessage) {
    // PDU mode: a quoted number is refused before any prompt.
    const AtReply r = Exchange(Send("AT+CMGS=\"+4917\",145", "Hello"));
    EXPECT_EQ(r.outcome, AtOutcome::Error);
    EXPECT_FALSE(r.prompted);
    EXPECT_EQ(r.errorCode, 302);
    EXPECT_EQ(fm.Received(), "AT+CMGS=\"+4917\",145\r");
}

TEST_F(InputOnPty, APromptThatDoesNotComeIsFollowedByAnEsc) {
    fm.SetReply("AT+CMGS=\"+4917\",145", ""); // silence
    const AtReply r = Exchange(Send("AT+CMGS=\"+4917\",145", "Hello", 300));
    EXPECT_EQ(r.outcome, AtOutcome::TimedOut);
    EXPECT_FALSE(r.prompted);
    // The command has 19 characters, its CR makes 20 and the ESC 21. The wait is needed because
    // the module may log the ESC after the exchange has returned.
    ASSERT_TRUE(fm.WaitForReceived(21, 5000));
    EXPECT_EQ(fm.Received(), "AT+CMGS=\"+4917\",145\r\x1B");
}

TEST_F(InputOnPty, AMessageHoldingCtrlZOrEscIsNotSentAtAll) {
    TextMode();
    fm.ClearLog();
    // "a\x1A" and "b" are joined at run time because a hex escape takes in the hex digits that
    // follow it: "\x1Ab" would be one escape.
    for (const std::string& body : {std::string("a\x1A") + "b", std::string("\x1B"), std::string("ok\x1A")}) {
        const AtReply r = Exchange(Send("AT+CMGS=\"+4917\",145", body));
        EXPECT_EQ(r.outcome, AtOutcome::NotSent);
        EXPECT_FALSE(r.prompted);
    }
    // A plain AT afterwards shows that the line still works, and as it is the whole log, that the
    // three refused requests left no byte behind, not even their commands.
    ASSERT_EQ(Exchange(Request("AT")).outcome, AtOutcome::Ok);
    EXPECT_EQ(fm.Received(), "AT\r");
}

TEST_F(InputOnPty, NoAnswerToTheMessageTimesOutAfterIt) {
    fm.SetHandler(
        "AT+CMGS=",
        [](FakeModule& m, const std::string&) {
            // An empty string as the answer: the module takes the message in and stays silent.
            m.BeginTextInput([](FakeModule&, const std::string&, bool) { return std::string(); });
            return std::string("\r\n> ");
        },
        true);
    AtRequest rq = Send("AT+CMGS=\"+4917\",145", "OK");
    rq.bodyTimeoutMs = 300;
    const AtReply r = Exchange(rq);
    EXPECT_EQ(r.outcome, AtOutcome::TimedOut);
    EXPECT_TRUE(r.prompted);
}

TEST_F(InputOnPty, ARepliesCutIntoSingleBytesReadsTheSame) {
    TextMode();
    fm.SetSplit(1, 2);
    const AtReply r = Exchange(Send("AT+CMGS=\"+4917\",145", "OK"));
    EXPECT_EQ(r.outcome, AtOutcome::Ok) << r.text;
    EXPECT_TRUE(r.prompted);
    EXPECT_NE(r.Reply().find("+CMGS: 1"), std::string_view::npos) << r.text;
}

TEST_F(InputOnPty, ThePrintedReplyHoldsPromptMessageAndAnswer) {
    TextMode();
    // The pump has already shown the AT+CMGF=1 exchange, so the comparison starts behind it.
    const std::size_t before = pump->Shown().size();
    Exchange(Send("AT+CMGS=\"+4917\",145", "Hi"));
    EXPECT_EQ(pump->Shown().substr(before),
              "AT+CMGS=\"+4917\",145\r\r\n> Hi" + kCtrlZ + "\r\n+CMGS: 1\r\n\r\nOK\r\n");
}

} // namespace

// The messaging exchanges against the fake module on a pty, run on the test's
// own thread through the one exchange helper: the SIM state check, reading
// and deleting the inbox, and both send pages' sends.
#include "Pellam/Channel.h"
#include "exchange/core/AtExchange.h"
#include "exchange/core/ExchangeFlow.h"
#include "messaging/core/SimState.h"
#include "messaging/core/SmsInbox.h"
#include "messaging/core/SmsSend.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"
#include "tests/support/ReaderPump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class SmsOnPty : public ::testing::Test {
protected:
    void Open(const std::string& profile) {
        ASSERT_TRUE(fm.UseProfile(profile));
        ASSERT_TRUE(fm.Start());
        channel = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(channel->IsOpen());
        pump = std::make_unique<ReaderPump>(*channel);
    }
    void SetUp() override { Open("sms"); }
    void TearDown() override {
        pump.reset();
        channel.reset();
    }
    void Run(ExchangeFlow& flow) {
        AtExchange ex(*channel);
        RunFlow(ex, flow);
    }
    // What the reader showed since the last Forget.
    std::string Printed() { return pump->Shown().substr(m_forgotten); }
    void Forget() { m_forgotten = pump->Shown().size(); }
    AtRequest Base() const {
        AtRequest r;
        r.echo = fm.Echo();
        r.codes = fm.Numeric() ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
        return r;
    }
    InboxFlow::Result ReadInbox(int deleteIndex = -1) {
        InboxFlow flow(Base(), deleteIndex);
        Run(flow);
        return flow.Outcome();
    }

    FakeModule fm;
    std::unique_ptr<CChannel> channel;
    std::unique_ptr<ReaderPump> pump;
    std::size_t m_forgotten = 0;
};

// --- the SIM state check ----------------------------------------------------------

TEST_F(SmsOnPty, EverySimAnswerGivesItsCode) {
    struct {
        const char* reply;
        int code;
    } cases[] = {
        {"\r\n+CPIN: READY\r\n\r\nOK\r\n", 0},
        {"\r\n+CPIN: SIM PIN2\r\n\r\nOK\r\n", 1},
        {"\r\n+CPIN: SIM PUK2\r\n\r\nOK\r\n", 2},
        {"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", -5},
        {"\r\n+CPIN: PH-NETSUB PUK\r\n\r\nOK\r\n", -17},
        {"\r\n+CPIN: PH-SIM PUK\r\n\r\nOK\r\n", -100},
        {"\r\nOK\r\n", -100},
        {"\r\nERROR\r\n", -4},
        {"\r\n+CME ERROR: 10\r\n", -4},
        // An unsolicited line before the answer does not hide it.
        {"\r\n+CREG: 1\r\n\r\n+CPIN: READY\r\n\r\nOK\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        fm.SetReply("AT+CPIN?", c.reply);
        AtExchange ex(*channel);
        EXPECT_EQ(CheckSimState(ex, Base()), c.code);
    }
}

TEST_F(SmsOnPty, SimCheckInEveryReplyMode) {
    struct {
        const char* name;
        bool echo, numeric;
    } modes[] = {{"no echo", false, false}, {"numeric", true, true}, {"numeric, no echo", false, true}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        fm.SetEcho(m.echo);
        fm.SetNumeric(m.numeric);
        AtExchange ex(*channel);
        EXPECT_EQ(CheckSimState(ex, Base()), simstate::kReady);
    }
}

// A vendor's own line read while the hidden state query runs is shown whole
// (it is unsolicited: no "+CPIN:" line) and changes nothing of the state.
TEST_F(SmsOnPty, AVendorLineDuringTheHiddenSimQueryIsShownAndIsNoAnswer) {
    for (const char* line : {"APP RDY", "^XBOOT", "+CPIN: READY"}) {
        SCOPED_TRACE(line);
        Forget();
        fm.SetLinesAhead("AT+CPIN?", "\r\n" + std::string(line) + "\r\n");
        AtRequest base = Base();
        base.show = false;
        AtExchange ex(*channel);
        const AtReply r = ex.Exchange(simstate::Request(base));
        EXPECT_EQ(simstate::FromReply(r), simstate::kReady);
        const std::string printed = Printed();
        // The vendor's line is shown; the query's own lines are not.
        const bool vendor = line[0] != '+';
        EXPECT_EQ(printed.find("\r\n" + std::string(line) + "\r\n") != std::string::npos, vendor) << printed;
        EXPECT_EQ(printed.find("AT+CPIN?"), std::string::npos) << printed;
        EXPECT_EQ(r.other.find(line) != std::string::npos, vendor) << r.other;
    }
}

TEST_F(SmsOnPty, ASilentModuleTimesOut) {
    fm.SetSilent(true);
    AtExchange ex(*channel);
    EXPECT_EQ(CheckSimState(ex, Base()), simstate::kTimedOut);
}

// --- the inbox ------------------------------------------------------------------------

TEST_F(SmsOnPty, GetInboxSendsItsCommandsInOrderAndListsEveryMessage) {
    const InboxFlow::Result r = ReadInbox();
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CPMS=\"SM\"", "AT+CSCA?", "AT+CMGF=0", "AT+CMGL=4"}));
    EXPECT_TRUE(r.listed);
    EXPECT_EQ(r.message, "");
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].m_nIndex, 1);
    EXPECT_EQ(r.entries[0].m_strText, "Hello from the inbox");
    EXPECT_EQ(r.entries[1].m_nIndex, 2);
    EXPECT_EQ(r.entries[1].m_wstrText, u"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC");
    // The third's alpha field says "OK" and it came last, after a pause: the
    // list was read to its own final result line.
    EXPECT_EQ(r.entries[2].m_nIndex, 10);
    EXPECT_TRUE(r.entries[2].IsError());
    EXPECT_EQ(r.entries[2].m_strDate, "PDU error -25");
    // The replies are printed when asked (the echo switch).
    EXPECT_NE(Printed().find("+CSCA: \"+491710760000\",145"), std::string::npos);
}

TEST_F(SmsOnPty, InboxInNumericModeAndWithoutEcho) {
    for (bool numeric : {true, false}) {
        SCOPED_TRACE(numeric ? "numeric" : "no echo");
        fm.SetNumeric(numeric);
        fm.SetEcho(!numeric);
        const InboxFlow::Result r = ReadInbox();
        EXPECT_TRUE(r.listed);
        EXPECT_EQ(r.entries.size(), 3u);
    }
}

TEST_F(SmsOnPty, DeleteNamesTheIndexAndReadsTheListAgain) {
    const InboxFlow::Result r = ReadInbox(10);
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPIN?", "AT+CMGD=10", "AT+CPMS=\"SM\"", "AT+CSCA?", "AT+CMGF=0", "AT+CMGL=4"}));
    EXPECT_TRUE(r.deleted);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].m_nIndex, 1);
    EXPECT_EQ(r.entries[1].m_nIndex, 2);

    // An index the storage does not hold: the module refuses, nothing is read.
    fm.ClearLog();
    const InboxFlow::Result again = ReadInbox(10);
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CMGD=10"}));
    EXPECT_FALSE(again.deleted);
    EXPECT_FALSE(again.listed);
    EXPECT_EQ(again.message, "Error deleting the message");
}

TEST_F(SmsOnPty, EitherListFormIsReadFromEveryFamilyAndAnEntryThatDoesNotFitIsARow) {
    // The alpha field quoted ("sms"), bare from a Dorvane module, and bare
    // (an empty one as ",,") from a module of another family, which also
    // lists an entry without its length.
    struct {
        const char* profile;
        std::vector<int> indexes;
    } cases[] = {
        {"sms", {1, 2, 10}},
        {"sms-dorvane", {1, 2, 10}},
        {"sms-bare-alpha", {1, 2, 10, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        ASSERT_TRUE(fm.UseProfile(c.profile));
        const InboxFlow::Result r = ReadInbox();
        EXPECT_TRUE(r.listed);
        std::vector<int> indexes;
        for (const SmsListEntry& e : r.entries)
            indexes.push_back(e.m_nIndex);
        EXPECT_EQ(indexes, c.indexes);
        ASSERT_GE(r.entries.size(), 3u);
        EXPECT_EQ(r.entries[0].m_strText, "Hello from the inbox");
        EXPECT_EQ(r.entries[1].m_wstrText, u"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC");
        EXPECT_EQ(r.entries[2].m_strDate, "PDU error -25");
    }
    const InboxFlow::Result r = ReadInbox();
    ASSERT_EQ(r.entries.size(), 4u);
    const SmsListEntry& odd = r.entries[3];
    EXPECT_TRUE(odd.IsError());
    EXPECT_EQ(odd.m_strDate, kListErrorDate);
    EXPECT_EQ(odd.m_strListError, "the length at the end of the line is not one to three digits");
    EXPECT_EQ(odd.m_strText.rfind(std::string(kListErrorDate) + ": the length", 0), 0u) << odd.m_strText;
    EXPECT_NE(odd.m_strText.find("+CMGL: 12,1,\n00040D91"), std::string::npos) << odd.m_strText;
    // Its index was read: it can be deleted like any other.
    fm.ClearLog();
    const InboxFlow::Result deleted = ReadInbox(12);
    EXPECT_TRUE(deleted.deleted);
    EXPECT_EQ(deleted.entries.size(), 3u);
}

// A module that gives a URC while it lists (between an entry's header and
// its PDU, and before the final OK): the URC is taken out of the list, every
// entry is read, and the URC is shown whole in the terminal, whether or not
// the list is.
TEST_F(SmsOnPty, AUrcInsideTheListIsTakenOutAndShown) {
    ASSERT_TRUE(fm.UseProfile("sms-urc-in-list"));
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "shown" : "not shown");
        Forget();
        AtRequest base = Base();
        base.show = show;
        InboxFlow flow(base, -1);
        Run(flow);
        const InboxFlow::Result& r = flow.Outcome();
        EXPECT_TRUE(r.listed);
        ASSERT_EQ(r.entries.size(), 3u);
        EXPECT_FALSE(r.entries[0].IsError()) << r.entries[0].m_strText;
        EXPECT_EQ(r.entries[0].m_strText, "Hello from the inbox");
        EXPECT_EQ(r.entries[1].m_wstrText, u"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC");
        EXPECT_EQ(r.entries[2].m_strDate, "PDU error -25");
        // Four URCs (one per entry, one before OK), each whole on its own.
        const std::string printed = Printed();
        std::size_t urcs = 0;
        for (std::size_t p = printed.find("\r\n+CMTI: \"SM\",11\r\n"); p != std::string::npos;
             p = printed.find("\r\n+CMTI: \"SM\",11\r\n", p + 1))
            ++urcs;
        EXPECT_EQ(urcs, 4u) << printed;
        // The list itself only when it is shown.
        EXPECT_EQ(printed.find("+CMGL:") != std::string::npos, show) << printed;
    }
}

// A vendor's own line (no name, in no table) where "sms-urc-in-list" has its
// URC: it is no entry and splits none ("Entry not read"), and it is shown
// whole, also while the list is hidden.
TEST_F(SmsOnPty, AVendorLineInsideTheListMakesNoEntryAndIsShown) {
    ASSERT_TRUE(fm.UseProfile("sms-vendor-in-list"));
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "shown" : "not shown");
        Forget();
        AtRequest base = Base();
        base.show = show;
        InboxFlow flow(base, -1);
        Run(flow);
        const InboxFlow::Result& r = flow.Outcome();
        EXPECT_TRUE(r.listed);
        ASSERT_EQ(r.entries.size(), 3u);
        for (const SmsListEntry& e : r.entries)
            EXPECT_TRUE(e.m_strListError.empty()) << e.m_strText;
        EXPECT_EQ(r.entries[0].m_strText, "Hello from the inbox");
        EXPECT_EQ(r.entries[1].m_wstrText, u"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC");
        EXPECT_EQ(r.entries[2].m_strDate, "PDU error -25");
        // One per entry and one before OK, each whole.
        const std::string printed = Printed();
        std::size_t lines = 0;
        for (std::size_t p = printed.find("\r\nPB DONE\r\n"); p != std::string::npos;
             p = printed.find("\r\nPB DONE\r\n", p + 1))
            ++lines;
        EXPECT_EQ(lines, 4u) << printed;
        EXPECT_EQ(printed.find("+CMGL:") != std::string::npos, show) << printed;
    }
}

// An error answer says what the module answered; "no response" is kept
// for a step that got no answer at all.
TEST_F(SmsOnPty, AStepThatFailsStopsTheReadingWithItsMessage) {
    struct {
        const char* command;
        const char* reply; // "" none at all
        const char* message;
        std::size_t sent;
    } cases[] = {
        {"AT+CPMS=\"SM\"", "\r\nERROR\r\n",
         "Error setting the message storage: AT+CPMS=\"SM\" answered ERROR", 2},
        {"AT+CPMS=\"SM\"", "", "Error serial no response to message storage setting", 2},
        {"AT+CSCA?", "\r\nERROR\r\n", "Error reading the service centre: AT+CSCA? answered ERROR", 3},
        {"AT+CSCA?", "\r\n+CMS ERROR: 330\r\n",
         "Error reading the service centre: AT+CSCA? answered +CMS ERROR: 330", 3},
        {"AT+CSCA?", "", "Error serial no response to service centre", 3},
        {"AT+CMGF=0", "\r\nERROR\r\n", "Error setting sms text mode", 4},
        {"AT+CMGL=4", "\r\nERROR\r\n", "Error getting list sms", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (*c.reply ? " refused" : " unanswered"));
        ASSERT_TRUE(fm.UseProfile("sms"));
        if (*c.reply != '\0')
            fm.SetReply(c.command, c.reply);
        else
            fm.SetHandler(c.command, [](FakeModule&, const std::string&) { return std::string(); });
        fm.ClearLog();
        const InboxFlow::Result r = ReadInbox();
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(r.listed);
        EXPECT_EQ(fm.Commands().size(), c.sent);
    }
    // A SIM that waits for its PIN: nothing else is sent.
    ASSERT_TRUE(fm.UseProfile("sim-pin"));
    fm.ClearLog();
    const InboxFlow::Result r = ReadInbox();
    EXPECT_EQ(r.simCode, simstate::kSimPin);
    EXPECT_EQ(r.message, simstate::CodeWaitedText(simstate::kSimPin, "+CPIN: SIM PIN"));
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?"}));
}

// A port pulled during the reading is named with its reason, at the SIM
// check and at a later step (not "Error serial not inited").
TEST_F(SmsOnPty, APortLostDuringTheReadingIsNamed) {
    for (const char* step : {"AT+CPIN?", "AT+CSCA?"}) {
        SCOPED_TRACE(step);
        FakeModule module;
        ASSERT_TRUE(module.UseProfile("sms"));
        module.SetHangUpOn(step);
        ASSERT_TRUE(module.Start());
        std::unique_ptr<CChannel> port = OpenFakePort(module.PtyPath());
        ASSERT_TRUE(port->IsOpen());
        AtRequest base = Base();
        base.port = module.PtyPath();
        InboxFlow flow(base);
        ReaderPump reading(*port);
        AtExchange ex(*port);
        RunFlow(ex, flow);
        EXPECT_EQ(flow.Outcome().message, "Port " + module.PtyPath() + " lost: hang-up");
        EXPECT_FALSE(flow.Outcome().listed);
    }
}

// --- the text page's send ---------------------------------------------------------------

TEST_F(SmsOnPty, TextModeSendsCharsetFormatNumberTextAndCtrlZ) {
    smssend::TextSendFlow flow(Base(), smssend::PlanText({false, false, "+4917", u"OK"}));
    Run(flow);
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CSCS=\"8859-1\"", "AT+CMGF=1", "AT+CMGS=\"+4917\",145"}));
    EXPECT_NE(fm.Received().find("AT+CMGS=\"+4917\",145\rOK\x1A"), std::string::npos);
    EXPECT_EQ(flow.Outcome().code, 1);
    EXPECT_EQ(flow.Outcome().status, "SMS message sent");
}

TEST_F(SmsOnPty, Ucs2AndTheDorvaneFamilyGoAsPdus) {
    struct {
        const char* name;
        smssend::TextMessage message;
        Lines commands;
        const char* pdu;
        int code;
    } cases[] = {
        {"UCS2",
         {false, true, "+4917", u"\u20AC"},
         {"AT+CPIN?", "AT+CSCS=\"8859-1\"", "AT+CMGF=0", "AT+CMGS=12"},
         "001100049194710008be0220AC",
         0},
        {"Dorvane 7-bit",
         {true, false, "+4917", u"Hello"},
         {"AT+CPIN?", "AT+CSCS=\"GSM\"", "AT+CMGF=0", "AT+CMGS=15"},
         "001100049194710000be05C8329BFD06",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fm.ClearLog();
        smssend::TextSendFlow flow(Base(), smssend::PlanText(c.message));
        Run(flow);
        EXPECT_EQ(fm.Commands(), c.commands);
        EXPECT_NE(fm.Received().find(std::string(c.pdu) + "\x1A"), std::string::npos) << fm.Received();
        EXPECT_EQ(flow.Outcome().code, c.code);
        EXPECT_EQ(flow.Outcome().status, "SMS message sent");
    }
}

// A failure gives one line for the status (its headline) and the whole
// story, with what to do, for the box.
TEST_F(SmsOnPty, TextSendFailuresGiveTheirCodes) {
    struct {
        const char* name;
        std::function<void(FakeModule&)> prepare;
        bool ucs2;
        const char* status;
        const char* box;
    } cases[] = {
        {"character set refused", [](FakeModule& m) { m.SetReply("AT+CSCS=\"8859-1\"", "\r\nERROR\r\n"); },
         false, "Error setting for sms", ""},
        {"format refused", [](FakeModule& m) { m.SetReply("AT+CMGF=1", "\r\nERROR\r\n"); }, false,
         "SMS message not sent",
         "SMS message not sent: the module refused the message format (AT+CMGF). Check that its SIM is "
         "ready, then send again."},
        {"no prompt", [](FakeModule& m) { m.SetPrefixReply("AT+CMGS=", "\r\n+CMS ERROR: 500\r\n"); }, false,
         "SMS message not sent",
         "SMS message not sent: the module did not ask for the text (no \"> \" to AT+CMGS). Check the number "
         "and that the module is registered with the network, then send again."},
        {"no prompt, UCS2", [](FakeModule& m) { m.SetPrefixReply("AT+CMGS=", "\r\n+CMS ERROR: 500\r\n"); },
         true, "SMS message not sent",
         "SMS message not sent: the module did not ask for the text (no \"> \" to AT+CMGS). Check the number "
         "and that the module is registered with the network, then send again."},
        {"message refused",
         [](FakeModule& m) {
             m.SetHandler(
                 "AT+CMGS=",
                 [](FakeModule& fm, const std::string&) {
                     fm.BeginTextInput([](FakeModule& f, const std::string&, bool) {
                         return f.InMode("\r\n+CMS ERROR: 500\r\n");
                     });
                     return std::string("\r\n> ");
                 },
                 true);
         },
         false, "SMS message not confirmed",
         "SMS message not confirmed: the module gave no \"+CMGS:\" after the text, so it may not have been "
         "sent. Check the network registration and the service centre number (AT+CSCA?) before sending "
         "again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fm.UseProfile("sms"));
        c.prepare(fm);
        smssend::TextSendFlow flow(Base(), smssend::PlanText({false, c.ucs2, "+4917", u"Hi"}));
        Run(flow);
        EXPECT_EQ(flow.Outcome().status, c.status);
        EXPECT_EQ(flow.Outcome().box, c.box);
    }
}

// --- the PDU page's send ------------------------------------------------------------------

TEST_F(SmsOnPty, APastedPduGoesWithItsTpduLengthAndWithoutLineEnds) {
    struct {
        const char* name;
        const char16_t* typed;
        const char* command;
        const char* sent;
    } cases[] = {
        {"no service centre", u"001100049194710000BE05C8329BFD06", "AT+CMGS=15",
         "001100049194710000BE05C8329BFD06"},
        {"with a service centre", u"07919471010700F01100049194710000BE05C8329BFD06", "AT+CMGS=15",
         "07919471010700F01100049194710000BE05C8329BFD06"},
        {"over two lines", u"0011000491947100\r\n00BE05C8329BFD06\r\n", "AT+CMGS=15",
         "001100049194710000BE05C8329BFD06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fm.ClearLog();
        smssend::PduSendFlow flow(Base(), smssend::PlanPdu(c.typed));
        Run(flow);
        EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CMGF=0", c.command}));
        EXPECT_NE(fm.Received().find(std::string(c.command) + "\r" + c.sent + "\x1A"), std::string::npos)
            << fm.Received();
        // The module counted the same length: it took the message.
        EXPECT_EQ(flow.Outcome().code, 1);
        EXPECT_EQ(flow.Outcome().box, "SMS message sent");
    }
}

TEST_F(SmsOnPty, PduSendFailures) {
    // No prompt.
    fm.SetPrefixReply("AT+CMGS=", "\r\n+CMS ERROR: 500\r\n");
    smssend::PduSendFlow noPrompt(Base(), smssend::PlanPdu(u"001100049194710000BE05C8329BFD06"));
    Run(noPrompt);
    EXPECT_EQ(noPrompt.Outcome().box,
              "SMS message not sent: the module did not ask for the text (no \"> \" to AT+CMGS). Check the "
              "number and that the module is registered with the network, then send again.\n(PDU mode)");
    // Refused after the PDU.
    ASSERT_TRUE(fm.UseProfile("sms"));
    fm.SetHandler(
        "AT+CMGS=",
        [](FakeModule& m, const std::string&) {
            m.BeginTextInput(
                [](FakeModule& f, const std::string&, bool) { return f.InMode("\r\nERROR\r\n"); });
            return std::string("\r\n> ");
        },
        true);
    smssend::PduSendFlow refused(Base(), smssend::PlanPdu(u"001100049194710000BE05C8329BFD06"));
    Run(refused);
    EXPECT_EQ(
        refused.Outcome().box,
        "SMS message not confirmed: the module gave no \"+CMGS:\" after the text, so it may not have been "
        "sent. Check the network registration and the service centre number (AT+CSCA?) before sending "
        "again.\n(PDU mode)");
    // Refused before any exchange.
    fm.ClearLog();
    smssend::PduSendFlow invalid(Base(), smssend::PlanPdu(u"0"));
    Run(invalid);
    EXPECT_EQ(invalid.Outcome().box, "PDU not valid");
    EXPECT_TRUE(fm.Commands().empty());
}

} // namespace

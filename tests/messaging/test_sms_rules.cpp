// The Qt-free rules of the messaging dialogs, as tables: the number rule,
// the SIM state codes, the list order and colours, the "+CMGL:" list, the
// rows made of it, and the sends worked out before any exchange.
#include "messaging/core/ListOrder.h"
#include "messaging/core/PhoneNumber.h"
#include "messaging/core/SimState.h"
#include "messaging/core/SmsInbox.h"
#include "messaging/core/SmsSend.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

const char* kGsmPdu = "00040D91947116325476F800004230514103704014C8329BFD0699E5EF36888E2E83D26EF11B0F";
const char* kUcs2Pdu =
    "00040D91945111325476F8000842305141037040200047007200FC00DF006500200061007500730020004B00F6"
    "006C006E002020AC";
const char* kCutPdu = "00040D91947116325476F80000423051410370401AC8329BFD06"; // user data cut short

// --- the number rule -------------------------------------------------------------

TEST(PhoneNumber, SeparatorsAndTheTypeOfNumber) {
    EXPECT_EQ(phone::StripSeparators(" +49 171_123-45 "), "+4917112345");
    EXPECT_EQ(phone::StripSeparators("-_ "), "");
    EXPECT_EQ(phone::TypeOfNumber("+4917"), 145);
    EXPECT_EQ(phone::TypeOfNumber("017"), 129);
    EXPECT_EQ(phone::TypeOfNumber(""), 129);
}

// --- the SIM state check ------------------------------------------------------------

TEST(SimState, EveryAnswerLineHasItsCodeAndMessage) {
    struct {
        const char* line;
        int code;
        const char* message;
    } cases[] = {
        {"+CPIN: READY", 0, ""},
        {"+CPIN: SIM PIN2", 1, ""},
        {"+CPIN: SIM PUK2", 2, ""},
        {"+CPIN: SIM PIN", -5, "ME is waiting SIM PIN to be given"},
        {"+CPIN: SIM PUK", -6, "ME is waiting SIM PUK to be given"},
        {"+CPIN: PH-SP PIN", -7, "ME is waiting service provider personalisation password to be given"},
        {"+CPIN: PH-SP PUK", -8,
         "ME is waiting service provider personalisation unblocking password to be given"},
        {"+CPIN: PH-SIM PIN", -9, "ME is waiting phone-to-SIM card password to be given"},
        {"+CPIN: PH-NET PIN", -10, "ME is waiting network personalisation password to be given"},
        {"+CPIN: PH-NET PUK", -11, "ME is waiting network personalisation unblocking password to be given"},
        {"+CPIN: PH-FSIM PIN", -12, "ME is waiting phone-to-very first SIM card password to be given"},
        {"+CPIN: PH-FSIM PUK", -13,
         "ME is waiting phone-to-very first SIM card unblocking password to be given"},
        {"+CPIN: PH-CORP PIN", -14, "ME is waiting corporate personalisation password to be given"},
        {"+CPIN: PH-CORP PUK", -15,
         "ME is waiting corporate personalisation unblocking password to be given"},
        {"+CPIN: PH-NETSUB PIN", -16, "ME is waiting network subset personalisation password to be given"},
        {"+CPIN: PH-NETSUB PUK", -17,
         "ME is waiting network subset personalisation unblocking password to be given"},
        // Compared whole: case, blanks and the state the table lacks.
        {"+CPIN: READY ", -100, "SIM not ready"},
        {"+CPIN: ready", -100, "SIM not ready"},
        {"+CPIN: PH-SIM PUK", -100, "SIM not ready"},
        {"+CPIN:READY", -100, "SIM not ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(simstate::FromAnswerLine(c.line), c.code);
        EXPECT_STREQ(simstate::Message(c.code), c.message);
        EXPECT_EQ(simstate::Usable(c.code), c.code >= 0);
    }
    EXPECT_STREQ(simstate::Message(simstate::kNoChannel), "Error serial null");
    EXPECT_STREQ(simstate::Message(simstate::kNotOpen), "Error serial not inited");
    EXPECT_STREQ(simstate::Message(simstate::kTimedOut), "TIMEOUT expired while running AT+CPIN?");
    EXPECT_STREQ(simstate::Message(simstate::kError), "SIM Not Ready");
    EXPECT_STREQ(simstate::Message(simstate::kCancelled), "");
}

TEST(SimState, TheReplyGivesTheCode) {
    auto reply = [](AtOutcome outcome, std::string text) {
        AtReply r;
        r.outcome = outcome;
        r.text = std::move(text);
        r.replyBegin = 0;
        r.replyEnd = r.text.size();
        return r;
    };
    struct {
        const char* name;
        AtReply reply;
        int code;
    } cases[] = {
        {"ready", reply(AtOutcome::Ok, "\r\n+CPIN: READY\r\n\r\n"), 0},
        {"an unsolicited line first", reply(AtOutcome::Ok, "\r\n+CREG: 1\r\n+CPIN: SIM PIN2\r\n\r\n"), 1},
        {"numeric mode", reply(AtOutcome::Ok, "+CPIN: SIM PUK\r\n"), -6},
        {"no answer line", reply(AtOutcome::Ok, "\r\n"), -100},
        {"nothing at all", reply(AtOutcome::Ok, ""), -100},
        {"error", reply(AtOutcome::Error, ""), -4},
        {"time-out", reply(AtOutcome::TimedOut, "\r\n+CPIN: READY\r\n"), -3},
        {"port gone", reply(AtOutcome::Lost, ""), -2},
        {"not sent", reply(AtOutcome::NotSent, ""), -2},
        {"cancelled", reply(AtOutcome::Cancelled, ""), simstate::kCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(simstate::FromReply(c.reply), c.code);
    }
    AtRequest base;
    base.echo = false;
    base.show = false;
    base.body = "x";
    const AtRequest r = simstate::Request(base);
    EXPECT_EQ(r.command, "AT+CPIN?\r");
    EXPECT_EQ(r.timeoutMs, 2000);
    EXPECT_FALSE(r.echo);
    EXPECT_FALSE(r.show);
    EXPECT_FALSE(r.body.has_value());
}

// --- list order and colours -------------------------------------------------------

TEST(ListOrder, TheSortIsAStrictOrderStableForEqualKeys) {
    using V = std::vector<std::size_t>;
    struct {
        const char* name;
        std::vector<std::string> cells;
        int column;
        bool ascending;
        V order;
    } cases[] = {
        {"# by number: 2 before 10", {"10", "2", "1"}, 0, true, {2, 1, 0}},
        {"# descending", {"10", "2", "1"}, 0, false, {0, 1, 2}},
        {"equal numbers keep their order", {"3", "1", "3", "1"}, 0, true, {1, 3, 0, 2}},
        {"equal numbers keep their order descending", {"3", "1", "3", "1"}, 0, false, {0, 2, 1, 3}},
        {"what is no number counts as 0", {"5", "x", "-1"}, 0, true, {2, 1, 0}},
        {"names without regard to case", {"bob", "Alice", "alice", "BOB", "carl"}, 2, true, {1, 2, 0, 3, 4}},
        {"Latin-1 letters fold too", {"\xD6ha", "\xF6hb", "\xF6hA"}, 1, true, {0, 2, 1}},
        {"a prefix sorts first", {"ab", "a", ""}, 1, true, {2, 1, 0}},
        {"names descending, equal ones in their order", {"b", "A", "a", "B"}, 1, false, {0, 3, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listorder::SortOrder(c.cells, c.column, c.ascending), c.order);
    }
    // A strict ordering: no cell is before itself, equal ones neither way.
    for (int column : {0, 1}) {
        EXPECT_EQ(listorder::CompareCells("7", "7", column), 0);
        EXPECT_EQ(listorder::CompareCells("Ab", "aB", column == 0 ? 1 : column), 0);
    }
    EXPECT_EQ(listorder::CellNumber("99999999999999999999999"), std::numeric_limits<long long>::max());
    EXPECT_EQ(listorder::CellNumber(" 12,3"), 12);
}

TEST(ListOrder, ColoursFollowTheRowPosition) {
    EXPECT_EQ(listorder::TextColour(0), (listorder::Rgb{128, 37, 0}));
    EXPECT_EQ(listorder::TextColour(1), (listorder::Rgb{0, 0, 0}));
    EXPECT_EQ(listorder::TextColour(4), listorder::TextColour(0));
    EXPECT_EQ(listorder::BackColour(0, true), (listorder::Rgb{233, 221, 229}));
    EXPECT_EQ(listorder::BackColour(1, true), (listorder::Rgb{176, 218, 234}));
    EXPECT_EQ(listorder::BackColour(0, false), (listorder::Rgb{253, 241, 249}));
    EXPECT_EQ(listorder::BackColour(3, false), (listorder::Rgb{196, 238, 254}));
}

// --- the inbox list -----------------------------------------------------------------

TEST(SmsInbox, TheListPatternsOfBothFamilies) {
    struct Expect {
        int index;
        const char* status;
        const char* pdu;
    };
    struct {
        const char* name;
        std::string reply;
        bool dorvane;
        std::vector<Expect> items;
    } cases[] = {
        {"quoted alpha",
         "AT+CMGL=4\r\r\n+CMGL: 1,1,\"\",23\r\n0011AB\r\n+CMGL: 12,0,\"Bob.K; "
         "1/2\",140\r\nffee\r\n\r\nOK\r\n",
         false,
         {{1, "1", "0011AB"}, {12, "0", "ffee"}}},
        {"an alpha field holding OK does not end the list",
         "\r\n+CMGL: 3,1,\"OK\",5\r\n00AA\r\n+CMGL: 4,1,\"\",5\r\n00BB\r\n\r\nOK\r\n",
         false,
         {{3, "1", "00AA"}, {4, "1", "00BB"}}},
        {"unquoted alpha (Dorvane)",
         "\r\n+CMGL: 1,1,,23\r\n0011\r\n+CMGL: 2,1,Bob, 3,7\r\n22\r\n+CMGL: 999,2,OK,999\r\n33\r\n",
         true,
         {{1, "1", "0011"}, {2, "1", "22"}, {999, "2", "33"}}},
        {"the other family's form is skipped", "\r\n+CMGL: 1,1,,23\r\n0011\r\n", false, {}},
        {"and the other way round", "\r\n+CMGL: 1,1,\"\",23\r\n0011\r\n", true, {}},
        {"an index of four digits does not fit",
         "\r\n+CMGL: 1000,1,\"\",23\r\n0011\r\n+CMGL: 5,1,\"\",2\r\n0A\r\n",
         false,
         {{5, "1", "0A"}}},
        {"a status of two digits, a length of four, no line end, no PDU",
         "+CMGL: 1,11,\"\",2\r\n00\r\n+CMGL: 1,1,\"\",2000\r\n00\r\n+CMGL: 1,1,\"\",2\n00\r\n+CMGL: "
         "1,1,\"\",2\r\nxx",
         false,
         {}},
        {"a quote inside the alpha field", "+CMGL: 1,1,\"a\"b\",2\r\n00\r\n", false, {}},
        {"no entries", "AT+CMGL=4\r\r\nOK\r\n", false, {}},
        {"the PDU ends at the first other character",
         "+CMGL: 7,1,\"\",2\r\n00ag11",
         false,
         {{7, "1", "00a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CmglItem> items = ParseCmgl(c.reply, c.dorvane);
        ASSERT_EQ(items.size(), c.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].index, c.items[i].index);
            EXPECT_EQ(items[i].status, c.items[i].status);
            EXPECT_EQ(items[i].pdu, c.items[i].pdu);
        }
    }
}

TEST(SmsInbox, EachRowIsItsDecodedMessageOrAnErrorRow) {
    const SmsListEntry gsm = MakeSmsListEntry({1, "1", kGsmPdu});
    EXPECT_FALSE(gsm.IsError());
    EXPECT_EQ(gsm.m_nIndex, 1);
    EXPECT_EQ(gsm.m_strNumber, "+4917612345678");
    EXPECT_EQ(gsm.m_strDate, "15-03-2024,14:30:07 +1");
    EXPECT_EQ(gsm.m_strText, "Hello from the inbox");
    EXPECT_EQ(gsm.m_wstrText, u"Hello from the inbox");

    const SmsListEntry ucs2 = MakeSmsListEntry({2, "0", kUcs2Pdu});
    EXPECT_FALSE(ucs2.IsError());
    EXPECT_EQ(ucs2.m_strNumber, "+4915112345678");
    EXPECT_EQ(ucs2.m_wstrText, u"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC");

    const SmsListEntry bad = MakeSmsListEntry({10, "1", kCutPdu});
    EXPECT_TRUE(bad.IsError());
    EXPECT_EQ(bad.m_nIndex, 10);
    EXPECT_EQ(bad.m_nDecodeResult, -25);
    EXPECT_EQ(bad.m_strNumber, "");
    EXPECT_EQ(bad.m_strDate, "PDU error -25");
    EXPECT_EQ(bad.m_strText,
              std::string("PDU error -25: user data shorter than its length says\n") + kCutPdu);
    EXPECT_EQ(bad.m_strPdu, kCutPdu);

    // Not hex at all (the list pattern lets only hex through, a store may
    // still hold odd digits).
    EXPECT_TRUE(MakeSmsListEntry({3, "1", "ABC"}).IsError());
}

// --- sending --------------------------------------------------------------------------

TEST(SmsSend, ThePduLengthIsTheTpduLength) {
    struct {
        const char* typed;
        const char* hex;
        int length;
        bool send;
        const char* box;
    } cases[] = {
        {"001100049194710000BE05C8329BFD06", "001100049194710000BE05C8329BFD06", 15, true, ""},
        // The service centre field is not counted.
        {"07919471010700F01100049194710000BE05C8329BFD06", "07919471010700F01100049194710000BE05C8329BFD06",
         15, true, ""},
        // Pasted over two lines, with blanks and a tab: only hex digits go.
        {"0011000491947100\r\n00BE05C8 329BFD06\t\n", "001100049194710000BE05C8329BFD06", 15, true, ""},
        {"0011zz00", "001100", 2, true, ""},
        {"", "", 0, false, "PDU not valid"},
        {"0", "0", 0, false, "PDU not valid"},
        {"00110", "00110", 0, false, "Error (-8) while\nsending SMS message\n(PDU mode)"},
        {"00", "00", 0, false, "PDU not valid"},                 // no TPDU
        {"0791947101", "0791947101", 0, false, "PDU not valid"}, // the field does not fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const smssend::PduPlan plan = smssend::PlanPdu(c.typed);
        EXPECT_EQ(plan.hex, c.hex);
        EXPECT_EQ(plan.send, c.send);
        EXPECT_EQ(plan.box, c.box);
        if (c.send) {
            EXPECT_EQ(plan.tpduLength, c.length);
        }
    }
    EXPECT_EQ(smssend::TpduLength("0011"), 1);
    EXPECT_EQ(smssend::TpduLength("001"), smssend::kOddLength);
    EXPECT_EQ(smssend::TpduLength("0100"), -1);
}

TEST(SmsSend, TheTextPageWorksOutItsCommandsBeforeAnyExchange) {
    using smssend::TextMessage;
    struct {
        const char* name;
        TextMessage message;
        bool send;
        const char* box;
        const char* status;
        const char* charset;
        const char* format;
        const char* cmgs;
        std::string body;
    } cases[] = {
        {"text mode, international",
         {false, false, "+49 17", "Hello", {}},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=1\r",
         "AT+CMGS=\"+4917\",145\r",
         "Hello"},
        {"text mode, national, separators dropped",
         {false, false, "0171-12_3", "Hi", {}},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=1\r",
         "AT+CMGS=\"0171123\",129\r",
         "Hi"},
        {"text mode, no number",
         {false, false, "", "Hi", {}},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=1\r",
         "AT+CMGS=\"\",129\r",
         "Hi"},
        {"Dorvane: a PDU",
         {true, false, "+4917", "Hello", {}},
         true,
         "",
         "",
         "AT+CSCS=\"GSM\"\r",
         "AT+CMGF=0\r",
         "AT+CMGS=15\r",
         "001100049194710000be05C8329BFD06"},
        {"UCS2: a PDU with DCS 08",
         {false, true, "+4917", "", u"\u20AC"},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=0\r",
         "AT+CMGS=12\r",
         "001100049194710008be0220AC"},
        {"a letter in the number",
         {false, false, "0171x", "Hi", {}},
         false,
         "The telephone number must not have letters",
         "Error (-6) sending SMS message",
         "",
         "",
         "",
         ""},
        {"UCS2 without a number",
         {false, true, " ", "", u"a"},
         false,
         "there is no telephone number",
         "",
         "",
         "",
         "",
         ""},
        {"UCS2 with a letter in the number",
         {false, true, "12a", "", u"a"},
         false,
         "The telephone number must not have letters",
         "",
         "",
         "",
         "",
         ""},
        {"Ctrl-Z in the text",
         {false,
          false,
          "+4917",
          "a\x1A"
          "b",
          {}},
         false,
         smssend::kHoldsInputEnd,
         "",
         "",
         "",
         "",
         ""},
        {"ESC in the text",
         {false, false, "+4917", "\x1B", {}},
         false,
         smssend::kHoldsInputEnd,
         "",
         "",
         "",
         "",
         ""},
        {"161 GSM characters",
         {false, false, "+4917", std::string(161, 'a'), {}},
         false,
         smssend::kGsmTooLong,
         "",
         "",
         "",
         "",
         ""},
        {"71 UCS2 characters",
         {false, true, "+4917", "", std::u16string(71, u'\u00E9')},
         false,
         smssend::kUcs2TooLong,
         "",
         "",
         "",
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const smssend::TextPlan plan = smssend::PlanText(c.message);
        EXPECT_EQ(plan.send, c.send);
        EXPECT_EQ(plan.box, c.box);
        EXPECT_EQ(plan.status, c.status);
        if (!c.send) continue;
        EXPECT_EQ(plan.charset, c.charset);
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(plan.cmgs, c.cmgs);
        EXPECT_EQ(plan.body, c.body);
    }
    // 70 UCS2 characters fit one message.
    EXPECT_TRUE(smssend::PlanText({false, true, "+4917", "", std::u16string(70, u'x')}).send);
    EXPECT_TRUE(smssend::PlanText({false, false, "+4917", std::string(160, 'a'), {}}).send);
}

TEST(SmsSend, StatusTexts) {
    EXPECT_EQ(smssend::TextStatus(1), "SMS message sent");
    EXPECT_EQ(smssend::TextStatus(0), "SMS message sent");
    EXPECT_EQ(smssend::TextStatus(-4), "Error (-4) sending SMS message");
    EXPECT_EQ(smssend::PduSendText(1), "SMS message sent");
    EXPECT_EQ(smssend::PduSendText(-5), "PDU Error while\nsending SMS message");
    EXPECT_EQ(smssend::PduSendText(-3), "Error (-3) while\nsending SMS message\n(PDU mode)");
    EXPECT_EQ(smssend::WideToHex(u"A\u20AC\U0001F600"), "004120ACD83DDE00");
}

} // namespace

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

// An SMS-DELIVER: 0D is 13 digits, padded with F, and 14 is 20 septets, the length of "Hello from
// the inbox". The time stamp 42305141037040 has its digits swapped in pairs: 24-03-15, 14:30:07,
// then zone 04 in quarter hours, which is +1.
const char* kGsmPdu = "00040D91947116325476F800004230514103704014C8329BFD0699E5EF36888E2E83D26EF11B0F";
// Alphabet octet 08, and a length of 0x20 = 32 octets for 16 characters. The text ends in 20AC,
// the euro sign, which Latin-1 lacks.
const char* kUcs2Pdu =
    "00040D91945111325476F8000842305141037040200047007200FC00DF006500200061007500730020004B00F6"
    "006C006E002020AC";
// The length 1A promises 26 septets, which need 23 octets, but only 5 follow.
const char* kCutPdu = "00040D91947116325476F80000423051410370401AC8329BFD06"; // user data cut short

// --- the number rule -------------------------------------------------------------

TEST(PhoneNumber, SeparatorsAndTheTypeOfNumber) {
    // Blanks, "_" and "-" go from any place in the number; the "+" has to stay, since TypeOfNumber
    // decides by it.
    EXPECT_EQ(phone::StripSeparators(" +49 171_123-45 "), "+4917112345");
    EXPECT_EQ(phone::StripSeparators("-_ "), "");
    // 145 is 0x91 and 129 is 0x81, the same address types the PDU encoder writes. An empty number
    // counts as one without "+".
    EXPECT_EQ(phone::TypeOfNumber("+4917"), 145);
    EXPECT_EQ(phone::TypeOfNumber("017"), 129);
    EXPECT_EQ(phone::TypeOfNumber(""), 129);
}

// --- the SIM state check ------------------------------------------------------------

TEST(SimState, EveryAnswerLineHasItsCodeAndMessage) {
    // A state the table lacks: the module's answer said no usable state.
    static constexpr const char* kNoState =
        "The module answered the SIM state query (AT+CPIN?) without saying the SIM state.\n"
        "Check in the terminal what AT+CPIN? answers, and try again once it says \"+CPIN: READY\".";
    // The sign of the code carries the decision: 0 and above lets the SIM be used, below it does
    // not. PIN2 and PUK2 are therefore 1 and 2 with no message, while a plain PIN or PUK request
    // is negative and has a text to show.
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
        {"+CPIN: READY ", -100, kNoState},
        {"+CPIN: ready", -100, kNoState},
        {"+CPIN: PH-SIM PUK", -100, kNoState},
        {"+CPIN:READY", -100, kNoState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The match is on the whole line, so one trailing blank or a lower-case "ready" ends in
        // -100 and not in 0. A caller has to cut the line out of the reply cleanly before asking.
        EXPECT_EQ(simstate::FromAnswerLine(c.line), c.code);
        EXPECT_STREQ(simstate::Message(c.code), c.message);
        EXPECT_EQ(simstate::Usable(c.code), c.code >= 0);
    }
    EXPECT_STREQ(simstate::Message(simstate::kNoChannel), "Error serial null");
    EXPECT_STREQ(simstate::Message(simstate::kNotOpen), "Error serial not inited");
    // No answer: how long was waited, and what to do.
    EXPECT_STREQ(simstate::Message(simstate::kTimedOut),
                 "The module did not answer the SIM state query (AT+CPIN?) within 2 seconds.\n"
                 "Check in the terminal that the module answers (type AT and Send/Execute), then try again.");
    // An error result to the query says what it was asked and what to check,
    // not that the SIM is "not ready" (which an "OK" without a state says).
    const std::string error = simstate::Message(simstate::kError);
    // rfind with position 0 matches only at the start, so this is a "begins with" test; the rest
    // of the message may change without breaking it.
    EXPECT_EQ(error.rfind("The module answered ERROR when asked for the SIM state (AT+CPIN?)", 0), 0u)
        << error;
    EXPECT_NE(error.find("Check the SIM card"), std::string::npos) << error;
    EXPECT_STRNE(simstate::Message(simstate::kError), simstate::Message(simstate::kNotReady));
    // Cancelling is the user's own act, so there is an empty message and nothing to show.
    EXPECT_STREQ(simstate::Message(simstate::kCancelled), "");
}

TEST(SimState, TheReplyGivesTheCode) {
    // Builds a reply whose begin and end span the whole text, so FromReply sees all of it as the
    // module's answer.
    auto reply = [](AtOutcome outcome, std::string text) {
        AtReply r;
        r.outcome = outcome;
        r.text = std::move(text);
        r.replyBegin = 0;
        r.replyEnd = r.text.size();
        return r;
    };
    // The outcome is judged before the text. The time-out row holds a READY line and still gives
    // -3, since the reply never came to its end. After Ok, the "+CPIN:" line is looked for among
    // the others, so an unsolicited "+CREG" line ahead of it does no harm, and a reply without
    // such a line is -100. Lost and NotSent share -2.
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
    // An error result quotes the module's own line when it gave more than
    // "ERROR".
    AtReply cme = reply(AtOutcome::Error, "");
    // finalLine is the result line that ended the exchange. It is quoted only if it says more than
    // the bare "ERROR", which falls back to the fixed text below.
    cme.finalLine = "+CME ERROR: 10";
    EXPECT_EQ(
        simstate::MessageFor(cme, simstate::kError)
            .rfind("The module answered \"+CME ERROR: 10\" when asked for the SIM state (AT+CPIN?):\n", 0),
        0u);
    cme.finalLine = "ERROR";
    EXPECT_EQ(simstate::MessageFor(cme, simstate::kError), simstate::Message(simstate::kError));
    // A state that cannot be used is quoted as the module answered it (what
    // cannot be shown by its code), and what to do is said.
    EXPECT_EQ(simstate::MessageFor(reply(AtOutcome::Ok, "\r\n+CPIN: PH-SIM PUK\r\n\r\n"), simstate::kNotReady),
              "The module answered the SIM state query (AT+CPIN?) with \"+CPIN: PH-SIM PUK\", which is no state "
              "in which the SIM can be used.\nWait until the SIM is ready, or enter the code it waits for in the "
              "terminal, then try again.");
    // The control character 0x01 is shown as the four characters \x01, so the message box displays
    // what arrived instead of an invisible byte.
    EXPECT_NE(simstate::MessageFor(reply(AtOutcome::Ok, "+CPIN: N\x01T\r\n"), simstate::kNotReady)
                  .find("\"+CPIN: N\\x01T\""),
              std::string::npos);
    // With no "+CPIN:" line in the reply there is nothing to quote, and the general message is
    // used.
    EXPECT_EQ(simstate::MessageFor(reply(AtOutcome::Ok, "\r\n"), simstate::kNotReady),
              simstate::Message(simstate::kNotReady));
    // No answer: the port it did not come on.
    EXPECT_EQ(simstate::MessageFor(reply(AtOutcome::TimedOut, ""), simstate::kTimedOut, "/dev/ttyUSB3")
                  .rfind("The module on /dev/ttyUSB3 did not answer the SIM state query (AT+CPIN?) within 2 "
                         "seconds.\n",
                         0),
              0u);
    AtRequest base;
    base.echo = false;
    base.show = false;
    // A body left in the base request must not travel with the query, so it is set here to prove
    // that Request clears it.
    base.body = "x";
    const AtRequest r = simstate::Request(base);
    EXPECT_EQ(r.command, "AT+CPIN?\r");
    // The message for a time-out says "within 2 seconds" in words, so this value and that text
    // have to change together.
    EXPECT_EQ(r.timeoutMs, 2000);
    EXPECT_FALSE(r.echo);
    EXPECT_FALSE(r.show);
    EXPECT_FALSE(r.body.has_value());
}

// --- list order and colours -------------------------------------------------------

TEST(ListOrder, TheSortIsAStrictOrderStableForEqualKeys) {
    using V = std::vector<std::size_t>;
    // Each order lists indices into cells, first row first: {"10", "2", "1"} ascending gives {2,
    // 1, 0}, as cell 2 holds "1". Descending is not the ascending result reversed. For 3, 1, 3, 1
    // a reversal would give {2, 0, 3, 1}, while the expected {0, 2, 1, 3} keeps equal cells in
    // their original order.
    struct {
        const char* name;
        std::vector<std::string> cells;
        // Column 0 is compared as numbers, with "x" counting as 0 and so landing between "-1" and
        // "5". Columns 1 and 2 are compared as text without regard to case, Latin-1 letters
        // included.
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
        // A comparison that put a cell before itself would break the strict weak ordering that the
        // standard sorts require.
        EXPECT_EQ(listorder::CompareCells("7", "7", column), 0);
        // In column 0 both texts would count as 0 and be equal for the wrong reason, so this pair
        // is compared in column 1 on both passes.
        EXPECT_EQ(listorder::CompareCells("Ab", "aB", column == 0 ? 1 : column), 0);
    }
    // A number too large for the type stops at its maximum instead of wrapping round to a negative
    // one, which would sort it first.
    EXPECT_EQ(listorder::CellNumber("99999999999999999999999"), std::numeric_limits<long long>::max());
    // Leading blanks are skipped and reading stops at the first character that is no digit, here
    // the comma.
    EXPECT_EQ(listorder::CellNumber(" 12,3"), 12);
}

// Colours come from the position of the row and not from its message, so they stay in place when
// the list is sorted.
TEST(ListOrder, ColoursFollowTheRowPosition) {
    EXPECT_EQ(listorder::TextColour(0), (listorder::Rgb{128, 37, 0}));
    EXPECT_EQ(listorder::TextColour(1), (listorder::Rgb{0, 0, 0}));
    EXPECT_EQ(listorder::TextColour(4), listorder::TextColour(0));
    // The flag darkens the background by 20 in each channel: 253, 241, 249 becomes 233, 221, 229.
    // Row 1 with the flag and row 3 without it differ by the same 20, so these two rows share a
    // base colour.
    EXPECT_EQ(listorder::BackColour(0, true), (listorder::Rgb{233, 221, 229}));
    EXPECT_EQ(listorder::BackColour(1, true), (listorder::Rgb{176, 218, 234}));
    EXPECT_EQ(listorder::BackColour(0, false), (listorder::Rgb{253, 241, 249}));
    EXPECT_EQ(listorder::BackColour(3, false), (listorder::Rgb{196, 238, 254}));
}

// --- the inbox list -----------------------------------------------------------------

TEST(SmsInbox, EitherAlphaFormIsReadAndAnEntryThatDoesNotFitIsKept) {
    // An entry that fits: its index, status and PDU. One that does not: its
    // reason, its index when that was read (-1 else) and its lines.
    struct Expect {
        // Stays -1 when the index itself could not be read; an entry that fails further along the
        // line keeps its index, so its row can still be tied to a storage place.
        int index;
        const char* status;
        const char* pdu;
        // Empty by default, so an entry that fits is written with its first three fields alone.
        const char* error = "";
        const char* lines = "";
    };
    constexpr const char* kNoLength = "the length at the end of the line is not one to three digits";
    struct {
        const char* name;
        // "+CMGL: 2,1,Bob, 3,7" shows why the line cannot simply be split at commas: the bare
        // alpha field is "Bob, 3" and the length is whatever follows the last comma. Quotes are no
        // guide either, as one may stand inside the field. An "OK" within the field must not be
        // taken for the end of the list.
        std::string reply;
        // The list must go on after an entry that does not fit: index 1000 yields an error row,
        // and entry 5 behind it is still read. The command echo and the final OK yield no row.
        std::vector<Expect> items;
    } cases[] = {
        {"quoted alpha",
         "AT+CMGL=4\r\r\n+CMGL: 1,1,\"\",23\r\n0011AB\r\n+CMGL: 12,0,\"Bob.K; "
         "1/2\",140\r\nffee\r\n\r\nOK\r\n",
         {{1, "1", "0011AB"}, {12, "0", "ffee"}}},
        {"an alpha field holding OK does not end the list",
         "\r\n+CMGL: 3,1,\"OK\",5\r\n00AA\r\n+CMGL: 4,1,\"\",5\r\n00BB\r\n\r\nOK\r\n",
         {{3, "1", "00AA"}, {4, "1", "00BB"}}},
        {"bare alpha fields, an empty one as \",,\" (every family)",
         "\r\n+CMGL: 1,1,,23\r\n0011\r\n+CMGL: 2,1,Bob, 3,7\r\n22\r\n+CMGL: 999,2,OK,999\r\n33\r\n",
         {{1, "1", "0011"}, {2, "1", "22"}, {999, "2", "33"}}},
        {"both forms in one list",
         "\r\n+CMGL: 1,1,,23\r\n0011\r\n+CMGL: 2,1,\"\",23\r\n0022\r\n",
         {{1, "1", "0011"}, {2, "1", "0022"}}},
        {"any characters in the alpha field, a quote inside it too",
         "+CMGL: 1,1,\"a\"b\",2\r\n00\r\n+CMGL: 2,1,M\xFCller \"x\",2\r\n01\r\n",
         {{1, "1", "00"}, {2, "1", "01"}}},
        {"no blank after the label", "+CMGL:5,0,,2\r\n0A\r\n", {{5, "0", "0A"}}},
        {"an index of four digits is a row without an index",
         "\r\n+CMGL: 1000,1,\"\",23\r\n0011\r\n+CMGL: 5,1,\"\",2\r\n0A\r\n",
         {{-1, "", "", "the index is not one to three digits", "+CMGL: 1000,1,\"\",23\n0011"},
          {5, "1", "0A"}}},
        {"a status of two digits, a length of four, an LF alone, no PDU",
         "+CMGL: 1,11,\"\",2\r\n00\r\n+CMGL: 2,1,\"\",2000\r\n00\r\n+CMGL: 3,1,\"\",2\n00\r\n+CMGL: "
         "4,1,\"\",2\r\nxx",
         {{1, "", "", "the status is not one digit", "+CMGL: 1,11,\"\",2\n00"},
          {2, "1", "", kNoLength, "+CMGL: 2,1,\"\",2000\n00"},
          {3, "1", "", "the line does not end with CR LF", "+CMGL: 3,1,\"\",2\n00"},
          {4, "1", "", "no PDU follows the line", "+CMGL: 4,1,\"\",2"}}},
        {"no alpha field at all, or no length",
         "+CMGL: 6,1,23\r\n00\r\n+CMGL: 7,1,",
         {{6, "1", "", kNoLength, "+CMGL: 6,1,23\n00"}, {7, "1", "", kNoLength, "+CMGL: 7,1,"}}},
        {"no entries", "AT+CMGL=4\r\r\nOK\r\n", {}},
        {"the PDU ends at the first other character", "+CMGL: 7,1,\"\",2\r\n00ag11", {{7, "1", "00a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CmglItem> items = ParseCmgl(c.reply);
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(items.size(), c.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].index, c.items[i].index);
            // Fields are read from left to right and the first one that fails gives the reason, so
            // a bad status is reported with its index already known.
            EXPECT_EQ(items[i].error, c.items[i].error);
            // Status and PDU are compared only for entries that were read. For the others the row
            // is built from the reason and the lines.
            if (items[i].error.empty()) {
                EXPECT_EQ(items[i].status, c.items[i].status);
                EXPECT_EQ(items[i].pdu, c.items[i].pdu);
            } else {
                // The header line and the line after it are joined by a single LF, whatever line
                // ending the module sent. When no hex digit follows, as with "xx", the header line
                // stands alone.
                EXPECT_EQ(items[i].lines, c.items[i].lines);
            }
        }
    }
}

// MakeSmsListEntry returns a row for whatever it is given. A message that cannot be decoded or an
// entry that was not read still takes its place in the list, with the reason where the date and
// text would be.
TEST(SmsInbox, EachRowIsItsDecodedMessageOrAnErrorRow) {
    const SmsListEntry gsm = MakeSmsListEntry({1, "1", kGsmPdu});
    EXPECT_FALSE(gsm.IsError());
    EXPECT_EQ(gsm.m_nIndex, 1);
    EXPECT_EQ(gsm.m_strNumber, "+4917612345678");
    // The date is turned round from the year-first order of the time stamp, and the zone is given
    // in hours: 04 quarter hours become +1.
    EXPECT_EQ(gsm.m_strDate, "15-03-2024,14:30:07 +1");
    EXPECT_EQ(gsm.m_strText, "Hello from the inbox");
    EXPECT_EQ(gsm.m_wstrText, u"Hello from the inbox");

    const SmsListEntry ucs2 = MakeSmsListEntry({2, "0", kUcs2Pdu});
    EXPECT_FALSE(ucs2.IsError());
    EXPECT_EQ(ucs2.m_strNumber, "+4915112345678");
    // Checked in the wide text, because the euro sign has no place in Latin-1.
    EXPECT_EQ(ucs2.m_wstrText, u"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC");

    const SmsListEntry bad = MakeSmsListEntry({10, "1", kCutPdu});
    EXPECT_TRUE(bad.IsError());
    EXPECT_EQ(bad.m_nIndex, 10);
    EXPECT_EQ(bad.m_nDecodeResult, -25);
    // The sender's address in this PDU is intact, yet the number stays empty: a failed decode
    // gives no partial fields.
    EXPECT_EQ(bad.m_strNumber, "");
    EXPECT_EQ(bad.m_strDate, "PDU error -25");
    // The text keeps the raw PDU under the reason, so the message can still be copied out and
    // examined by hand.
    EXPECT_EQ(bad.m_strText,
              std::string("PDU error -25: user data shorter than its length says\n") + kCutPdu);
    EXPECT_EQ(bad.m_strPdu, kCutPdu);

    // Not hex at all (the list pattern lets only hex through, a store may
    // still hold odd digits).
    EXPECT_TRUE(MakeSmsListEntry({3, "1", "ABC"}).IsError());

    // An entry that did not fit the list's form: a row that says so.
    const SmsListEntry odd =
        MakeSmsListEntry({-1, "", "", "the index is not one to three digits", "+CMGL: x"});
    EXPECT_TRUE(odd.IsError());
    // There is no index to act on, and -1 keeps the row from being mistaken for a storage place.
    EXPECT_EQ(odd.m_nIndex, -1);
    EXPECT_EQ(odd.m_strNumber, "");
    // The wording differs from "PDU error": here the list line did not fit, and no PDU was decoded
    // at all.
    EXPECT_EQ(odd.m_strDate, "Entry not read");
    EXPECT_EQ(odd.m_strText, "Entry not read: the index is not one to three digits\n+CMGL: x");
    EXPECT_EQ(odd.m_wstrText, u"Entry not read: the index is not one to three digits\n+CMGL: x");
}

// --- sending --------------------------------------------------------------------------

TEST(SmsSend, ThePduLengthIsTheTpduLength) {
    // The digits are 0011000491947100AA02C834. With one octet too few before AA, the fields shift:
    // AA is taken as the alphabet, 02 as the validity and C8 as the length. C8 is 200, more than
    // the 160 septets of one message. The row with two letters O has the same digits around them,
    // so dropping those letters silently would have turned a typing slip into this PDU.
    constexpr const char* kDoesNotDecode =
        "The PDU does not decode: user data length above one message (-27).\n"
        "Nothing was sent.";
    struct {
        // The PDU as typed or pasted, in 16-bit characters, so that letters such as U+0394 can
        // arrive and be named in the refusal. Positions in the message count from 1 over the typed
        // characters.
        const char16_t* typed;
        const char* hex;
        // AT+CMGS wants the octets without the service centre field. The first PDU has 32 digits,
        // 16 octets, less the 00 in front: 15. With a service centre, 07 and its 7 octets are
        // taken off and 15 remain.
        int length;
        bool send;
        const char* box;
    } cases[] = {
        {u"001100049194710000BE05C8329BFD06", "001100049194710000BE05C8329BFD06", 15, true, ""},
        // The service centre field is not counted.
        {u"07919471010700F01100049194710000BE05C8329BFD06", "07919471010700F01100049194710000BE05C8329BFD06",
         15, true, ""},
        // Pasted over two lines, with blanks and a tab: those go, the hex
        // digits stay (in upper case).
        {u"0011000491947100\r\n00be05c8 329bfd06\t\n", "001100049194710000BE05C8329BFD06", 15, true, ""},
        // Any other character refuses the PDU, named where it stands: two
        // letters O in place of zeros.
        {u"0011000491947100OOAA02C834", "", 0, false,
         "The PDU holds \"O\" (U+004F) at character 17, which is no hex digit.\nNothing was sent."},
        {u"0011zz00", "", 0, false,
         "The PDU holds \"z\" (U+007A) at character 5, which is no hex digit.\nNothing was sent."},
        {u"00\u039400", "", 0, false,
         "The PDU holds U+0394 at character 3, which is no hex digit.\nNothing was sent."},
        // Hex digits that do not make an SMS: the decoder says why.
        {u"0011000491947100AA02C834", "0011000491947100AA02C834", 0, false, kDoesNotDecode},
        {u"001100", "001100", 0, false,
         "The PDU does not decode: no destination address length (-18).\nNothing was sent."},
        {u"", "", 0, false, "PDU not valid"},
        {u"0", "0", 0, false, "PDU not valid"},
        {u"00110", "00110", 0, false,
         "SMS message not sent: its PDU is not a whole number of octets.\n(PDU mode)"},
        {u"00", "00", 0, false, "PDU not valid"},                 // no TPDU
        {u"0791947101", "0791947101", 0, false, "PDU not valid"}, // the field does not fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const smssend::PduPlan plan = smssend::PlanPdu(c.typed);
        EXPECT_EQ(plan.hex, c.hex);
        EXPECT_EQ(plan.send, c.send);
        EXPECT_EQ(plan.box, c.box);
        // The length has a meaning only for a PDU that will be sent, so a refused plan's value is
        // left unchecked.
        if (c.send) {
            EXPECT_EQ(plan.tpduLength, c.length);
        }
    }
    // Two octets, less the empty service centre field: one octet of TPDU.
    EXPECT_EQ(smssend::TpduLength("0011"), 1);
    EXPECT_EQ(smssend::TpduLength("001"), smssend::kOddLength);
    // 01 claims one octet of service centre, which uses up the rest and leaves no TPDU. An odd
    // digit count has its own code, so that the user can be told which of the two it was.
    EXPECT_EQ(smssend::TpduLength("0100"), -1);
}

TEST(SmsSend, WhatTheSevenBitAlphabetCannotCarryIsNamed) {
    // The 7-bit alphabet with its extension table carries Greek capitals,
    // the euro sign and brackets; what it lacks is named once each.
    EXPECT_EQ(smssend::Uncarried7BitText(u"\u0394\u03A9\u20AC[x] Hi"), "");
    // Characters are named in the order they first appear, and the repeated U+4E2D appears once.
    // One that Latin-1 has is also shown in quotes as its byte, the others by code point alone.
    // The surrogate pair is joined to U+1F600 first and not reported as two halves.
    EXPECT_EQ(smssend::Uncarried7BitText(u"\u4E2D\u00E1\u4E2D\U0001F600"),
              "The GSM 7-bit alphabet cannot carry U+4E2D, \"\xE1\" (U+00E1) and U+1F600.");
}

// PlanText decides the whole exchange up front: either a plan with charset, format, command and
// body, or a refusal with the text for the box and the status line. A message that cannot go is
// thus refused before the module has been sent any command or had its settings changed.
TEST(SmsSend, TheTextPageWorksOutItsCommandsBeforeAnyExchange) {
    using smssend::TextMessage;
    struct {
        const char* name;
        // Filled by position: Dorvane family, UCS2, number, text. Either flag makes the message a
        // PDU with AT+CMGF=0; with both false it goes in text mode with AT+CMGF=1.
        TextMessage message;
        bool send;
        const char* box;
        const char* status;
        const char* charset;
        const char* format;
        // Text mode passes the stripped number and its type, 145 or 129. PDU mode passes the TPDU
        // length instead: the UCS2 euro row has 26 digits, 13 octets, less the service centre
        // octet, which gives 12.
        const char* cmgs;
        // Ctrl-Z and ESC end the input at the "> " prompt, the first sending and the second giving
        // up, so a text that holds either would be cut off or dropped halfway; those rows are
        // refused. An empty number is accepted in text mode but not for UCS2, where a single blank
        // counts as none once separators are stripped.
        std::string body;
    } cases[] = {
        {"text mode, international",
         {false, false, "+49 17", u"Hello"},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=1\r",
         "AT+CMGS=\"+4917\",145\r",
         "Hello"},
        {"text mode, national, separators dropped",
         {false, false, "0171-12_3", u"Hi"},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=1\r",
         "AT+CMGS=\"0171123\",129\r",
         "Hi"},
        {"text mode, no number",
         {false, false, "", u"Hi"},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=1\r",
         "AT+CMGS=\"\",129\r",
         "Hi"},
        {"Dorvane: a PDU",
         {true, false, "+4917", u"Hello"},
         true,
         "",
         "",
         "AT+CSCS=\"GSM\"\r",
         "AT+CMGF=0\r",
         "AT+CMGS=15\r",
         "001100049194710000be05C8329BFD06"},
        {"UCS2: a PDU with DCS 08",
         {false, true, "+4917", u"\u20AC"},
         true,
         "",
         "",
         "AT+CSCS=\"8859-1\"\r",
         "AT+CMGF=0\r",
         "AT+CMGS=12\r",
         "001100049194710008be0220AC"},
        {"a letter in the number",
         {false, false, "0171x", u"Hi"},
         false,
         "The telephone number must not have letters",
         "SMS message not sent",
         "",
         "",
         "",
         ""},
        {"UCS2 without a number",
         {false, true, " ", u"a"},
         false,
         "there is no telephone number",
         smssend::kNotSent,
         "",
         "",
         "",
         ""},
        {"UCS2 with a letter in the number",
         {false, true, "12a", u"a"},
         false,
         "The telephone number must not have letters",
         smssend::kNotSent,
         "",
         "",
         "",
         ""},
        {"Ctrl-Z in the text",
         {false, false, "+4917",
          u"a\x1A"
          u"b"},
         false,
         smssend::kHoldsInputEnd,
         smssend::kNotSent,
         "",
         "",
         "",
         ""},
        {"ESC in the text",
         {false, false, "+4917", u"\x1B"},
         false,
         smssend::kHoldsInputEnd,
         smssend::kNotSent,
         "",
         "",
         "",
         ""},
        {"161 GSM characters",
         {false, false, "+4917", std::u16string(161, u'a')},
         false,
         smssend::kGsmTooLong,
         smssend::kNotSent,
         "",
         "",
         "",
         ""},
        {"71 UCS2 characters",
         {false, true, "+4917", std::u16string(71, u'\u00E9')},
         false,
         smssend::kUcs2TooLong,
         smssend::kNotSent,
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
        // The commands of a refused plan are not compared; the empty strings in those rows only
        // fill the fields.
        if (!c.send) continue;
        EXPECT_EQ(plan.charset, c.charset);
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(plan.cmgs, c.cmgs);
        EXPECT_EQ(plan.body, c.body);
    }
    // 70 UCS2 characters fit one message.
    EXPECT_TRUE(smssend::PlanText({false, true, "+4917", std::u16string(70, u'x')}).send);
    // 160 letters "a" take one septet each and just fill a message.
    EXPECT_TRUE(smssend::PlanText({false, false, "+4917", std::u16string(160, u'a')}).send);
}

// One 7-bit message holds 160 septets; a character of the extension table
// takes two. Over that the text is refused in either way it goes, never cut.
TEST(SmsSend, ASevenBitTextOverOneMessageIsRefusedNeverCut) {
    // 81 brackets are only 81 characters, so the box has to explain the count of 162 by naming the
    // character that takes two septets. A text with more than 160 characters gets the shorter
    // message instead, since its length speaks for itself.
    const std::string overSeptets =
        "A GSM (7 Bit) message holds at most 160 septets; this text takes 162, since \"[\" (U+005B) takes "
        "two.";
    struct {
        const char* name;
        std::u16string text;
        // The septets are the characters plus one more for each from the extension table: 158
        // letters and two braces are 160 characters and 162 septets, one caret after 159 letters
        // makes 161.
        std::string box; // "" sent
    } cases[] = {
        {"160 characters", std::u16string(160, u'a'), ""},
        {"161 characters", std::u16string(161, u'a'), smssend::kGsmTooLong},
        {"170 characters (a paste)", std::u16string(170, u'x'), smssend::kGsmTooLong},
        {"80 brackets: 160 septets", std::u16string(80, u'['), ""},
        {"81 brackets: 162 septets", std::u16string(81, u'['), overSeptets},
        {"158 letters and two braces: 162 septets", std::u16string(158, u'a') + u"{}",
         "A GSM (7 Bit) message holds at most 160 septets; this text takes 162, since \"{\" (U+007B) and "
         "\"}\" (U+007D) take two each."},
        {"159 letters and a caret: 161 septets", std::u16string(159, u'a') + u"^",
         "A GSM (7 Bit) message holds at most 160 septets; this text takes 161, since \"^\" (U+005E) takes "
         "two."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smssend::GsmLengthText(c.text), c.box);
        // The limit belongs to the message and not to the way it is handed over, so text mode and
        // PDU give the same verdict and the same words.
        for (bool dorvane : {false, true}) {
            SCOPED_TRACE(dorvane ? "Dorvane: a PDU" : "text mode");
            const smssend::TextPlan plan = smssend::PlanText({dorvane, false, "+4917", c.text});
            EXPECT_EQ(plan.send, c.box.empty());
            EXPECT_EQ(plan.box, c.box);
            // UCS2 would be no way out here. A character takes at most two septets, so more than
            // 160 septets means at least 81 characters, and a UCS2 message holds 70.
            EXPECT_FALSE(plan.offerUcs2);
            if (!c.box.empty()) {
                EXPECT_EQ(plan.status, smssend::kNotSent);
            }
            // Text mode leaves the escape to the module: 80 brackets are 80 bytes in the body
            // though they take 160 septets on the air. In PDU mode the body is hex, so its size
            // says nothing about the characters.
            if (c.box.empty() && !dorvane) {
                // The whole text, one byte a character.
                EXPECT_EQ(plan.body.size(), c.text.size());
            }
        }
    }
}

TEST(SmsSend, WhatTheTextsWayCannotCarryIsNamedAndUcs2Offered) {
    // Text mode takes Latin-1 ("8859-1"): the Greek capitals and the euro
    // sign are that character set's to refuse, not the 7-bit alphabet's.
    smssend::TextPlan plan = smssend::PlanText({false, false, "+4917", u"\u0394\u03A9\u20AC"});
    EXPECT_FALSE(plan.send);
    // The offer is a separate flag, so the dialog can ask the question at the end of the box text
    // and plan again as UCS2 if the answer is yes.
    EXPECT_TRUE(plan.offerUcs2);
    EXPECT_EQ(plan.box,
              "Text mode sends the text in the character set \"8859-1\" (Latin-1), which cannot carry "
              "U+0394, U+03A9 and U+20AC.\nSend it as UCS2 (16 Bit) instead?");
    EXPECT_EQ(plan.status, smssend::kNotSent);
    // Latin-1 letters the 7-bit alphabet has go as they are.
    plan = smssend::PlanText({false, false, "+4917", u"Gr\u00FC\u00DFe \u00E9\u00C5\u00A3\u00A7"});
    // All of these have a place both in Latin-1 and in the 7-bit alphabet, and a text-mode message
    // needs both.
    EXPECT_TRUE(plan.send);
    // The literal is split after \xDF because the "e" that follows is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(plan.body, "Gr\xFC\xDF"
                         "e \xE9\xC5\xA3\xA7");
    // Latin-1 characters the alphabet lacks: the module sends a text-mode
    // message in it, so they are named as the alphabet's, with the offer.
    struct {
        std::u16string text;
        // In the second row the euro sign and U+4E2D fail at Latin-1 and the degree sign fails at
        // the alphabet. Each is listed under the first step that stops it and not again under the
        // next, so U+4E2D, which neither can carry, appears once.
        std::string box;
    } uncarried[] = {
        {u"20\u00B0C \u00A9 `x` \u00E2", "The module sends a text-mode message in the GSM 7-bit alphabet, "
                                         "which cannot carry \"\xB0\" (U+00B0), "
                                         "\"\xA9\" (U+00A9), \"`\" (U+0060) and \"\xE2\" (U+00E2)."},
        // Beyond Latin-1 and beyond the alphabet: each said once, by the
        // way that cannot carry it first.
        {u"\u20AC \u00B0 \u4E2D",
         "Text mode sends the text in the character set \"8859-1\" (Latin-1), which cannot carry U+20AC and "
         "U+4E2D.\nThe module sends a text-mode message in the GSM 7-bit alphabet, which cannot carry "
         "\"\xB0\" "
         "(U+00B0)."},
    };
    for (const auto& c : uncarried) {
        plan = smssend::PlanText({false, false, "+4917", c.text});
        EXPECT_FALSE(plan.send);
        EXPECT_TRUE(plan.offerUcs2);
        // The question comes once, after all the reasons, and is therefore added here and not
        // repeated in the table.
        EXPECT_EQ(plan.box, c.box + "\nSend it as UCS2 (16 Bit) instead?");
        EXPECT_EQ(plan.status, smssend::kNotSent);
    }

    // A module of the Dorvane family takes 7-bit texts as PDUs: the same
    // characters go through the alphabet and its extension table.
    plan = smssend::PlanText({true, false, "+4917", u"\u0394\u03A9\u20AC[x] Hi"});
    EXPECT_TRUE(plan.send) << plan.box;
    EXPECT_FALSE(plan.offerUcs2);
    // Twelve septets (0c): two Greek letters, two for the euro sign, five for "[x]" and three for
    // " Hi". They pack into 11 octets behind 11 of header, and 22 less the service centre octet is
    // 21.
    EXPECT_EQ(plan.cmgs, "AT+CMGS=21\r");
    EXPECT_EQ(plan.body, "001100049194710000be0c90CAA6BCE1E1373E10320D");
    // What the alphabet lacks is named there, with the same offer.
    plan = smssend::PlanText({true, false, "+4917", u"\u4E2D\u6587"});
    // The same offer as in text mode, but with one reason only: a PDU is built here without the
    // detour over Latin-1.
    EXPECT_FALSE(plan.send);
    EXPECT_TRUE(plan.offerUcs2);
    EXPECT_EQ(plan.box,
              "The GSM 7-bit alphabet cannot carry U+4E2D and U+6587.\nSend it as UCS2 (16 Bit) instead?");
    // Sent as UCS2 after all, on either family.
    for (bool dorvane : {false, true}) {
        // With the UCS2 flag set, the family no longer matters to the body: both give alphabet 08
        // and the text as UTF-16 units, here 4 octets.
        plan = smssend::PlanText({dorvane, true, "+4917", u"\u4E2D\u6587"});
        EXPECT_TRUE(plan.send);
        EXPECT_EQ(plan.body, "001100049194710008be044E2D6587");
    }
}

TEST(SmsSend, StatusTexts) {
    // 0 and 1 both count as sent, so a caller must not treat 0 as a failure.
    EXPECT_EQ(smssend::TextStatus(1), "SMS message sent");
    EXPECT_EQ(smssend::TextStatus(0), "SMS message sent");
    // A failure says what went wrong, on which port, and what to do; never
    // a bare code.
    for (int code :
         {smssend::kNotOpen, smssend::kNoFormat, smssend::kNoPrompt, smssend::kNoResult, smssend::kBadNumber,
          smssend::kUcs2NoPrompt, smssend::kUcs2NoResult, smssend::kOddLength}) {
        // The port is passed in so that the text can name it, which matters when several modules
        // are attached.
        const std::string text = smssend::TextStatus(code, "/dev/ttyUSB3");
        EXPECT_EQ(text.find("Error ("), std::string::npos) << text;
        EXPECT_EQ(text.find(std::to_string(code)), std::string::npos) << text;
        // The check stops after "not ", which leaves the next word free: a failure need not claim
        // that the message was "not sent" when the outcome is unknown.
        EXPECT_EQ(text.rfind("SMS message not ", 0), 0u) << text;
    }
    EXPECT_EQ(smssend::TextStatus(smssend::kNoPrompt, "/dev/ttyUSB3"),
              "SMS message not sent: the module on /dev/ttyUSB3 did not ask for the text (no \"> \" to "
              "AT+CMGS). Check the number and that the module is registered with the network, then send "
              "again.");
    EXPECT_EQ(smssend::PduSendText(1), "SMS message sent");
    // PduSendText shares the wording of the text page and adds "(PDU mode)" on a line of its own
    // for failures; success reads the same on both.
    EXPECT_EQ(smssend::PduSendText(smssend::kNoFormat, "/dev/ttyUSB3"),
              "SMS message not sent: the module on /dev/ttyUSB3 refused the message format (AT+CMGF). Check "
              "that its SIM is ready, then send again.\n(PDU mode)");
    // Works on 16-bit units, four upper-case digits each, so U+1F600 comes out as its surrogate
    // pair D83D DE00. This is the form EncodeSubmit takes as UCS2 text.
    EXPECT_EQ(smssend::WideToHex(u"A\u20AC\U0001F600"), "004120ACD83DDE00");
}

} // namespace

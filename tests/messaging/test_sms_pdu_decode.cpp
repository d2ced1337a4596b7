// The SMS PDU decoder: fields of hand-made PDUs, the PDUs an independent
// codec wrote (tests/messaging/vectors), and inputs that must give a code.
#include "messaging/core/SmsPdu.h"
#include "tests/messaging/PduTestUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace pdutest;
using namespace smspdu;

namespace {

// A DELIVER from +4917 stamped 12-03-2021 13:45:20 +1, around a DCS and its
// user data (length octet first).
std::string Deliver(const std::string& dcs, const std::string& udlAndData,
                    const std::string& firstOctet = "04") {
    return "00" + firstOctet + "0491947100" + dcs + "12302131540240" + udlAndData;
}

TEST(SmsPduDecode, DeliverFields) {
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu("07919730071111F1040B919746121611F10000811170021222230841E19058341E01"), 0);
    EXPECT_EQ(p.m_nSmscLength, 7);
    EXPECT_EQ(p.m_nSmscType, 0x91);
    EXPECT_EQ(p.m_strSmsc, "79037011111");
    EXPECT_TRUE(p.m_bDeliver);
    EXPECT_EQ(p.m_nMessageType, 0);
    EXPECT_EQ(p.m_nAddressLength, 11);
    EXPECT_EQ(p.m_nAddressType, 0x91);
    EXPECT_EQ(p.m_strAddress, "+79642161111");
    EXPECT_EQ(p.m_strTimeStamp, "81117002122223");
    EXPECT_EQ(p.m_strDate, "07-11-2018");
    EXPECT_EQ(p.m_strTime, "20:21:22 +8");
    EXPECT_EQ(p.m_nZoneQuarters, 32);
    EXPECT_EQ(p.m_nUserDataLength, 8);
    EXPECT_EQ(p.m_strUserData, "41E19058341E01");
    // Eight septets whose last is "@" (all zero bits) keep it.
    EXPECT_EQ(p.m_strText, "ABCDEFG@");
    EXPECT_EQ(p.m_wstrText, u"ABCDEFG@");
    EXPECT_EQ(p.m_ssInfo.str(), "Default Alphabet\n");
    EXPECT_EQ(p.m_strLog, "");
}

TEST(SmsPduDecode, NoServiceCentreAndFirstOctetRules) {
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu(Deliver("00", "02C834")), 0);
    EXPECT_EQ(p.m_strSmsc, "0");
    EXPECT_EQ(p.m_nSmscType, 0);
    // The service centre length must be upper-case hex; the rest may not.
    EXPECT_EQ(p.DecodePdu("0a" + Deliver("00", "02C834").substr(2)), kBadPdu);
    EXPECT_NE(p.m_strLog.find("invalid character while reading first octet"), std::string::npos);
    EXPECT_EQ(p.DecodePdu(Upper(Deliver("00", "02c834"))), 0);
    EXPECT_EQ(p.DecodePdu(Deliver("00", "02c834")), 0);
    EXPECT_EQ(p.m_strText, "Hi");
}

TEST(SmsPduDecode, Addresses) {
    struct Case {
        std::string field; // length, type, digits
        std::string address;
    } cases[] = {
        {"04919471", "+4917"},
        {"04819471", "4917"},
        {"05812143F5", "12345"},
        {"05A12143F5", "12345"},            // national type: no "+"
        {"0590214365", "+12345"},           // international with another numbering plan
        {"05811A00FB", "*100#"},            // "*" and "#" as semi-octets
        {"0ED041E19058341E91", "ABCDEFGH"}, // 14 useful semi-octets: eight characters
        {"0DD0CBF29C2E4FE301", "Kestrix"},  // 13 semi-octets: seven
        {"09D04180201200", "A@$_\xA3"},     // read through the alphabet, "@" ends nothing
        {"09D14180201200", "A@$_\xA3"},     // alphanumeric with any numbering plan
        {"0DD01B1E7EE3DB9401", "[x]\xA4"},  // the extension table too
        {"0091", ""},                       // empty: the type octet is read all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CSmsPdu p;
        ASSERT_EQ(p.DecodePdu("0004" + c.field + "000012302131540240" + "02C834"), 0);
        EXPECT_EQ(p.m_strAddress, c.address);
        EXPECT_EQ(p.m_strText, "Hi");
    }
}

TEST(SmsPduDecode, AnEmptySenderClearsTheLastOne) {
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu(Deliver("00", "02C834")), 0);
    ASSERT_EQ(p.m_strAddress, "+4917");
    ASSERT_EQ(p.DecodePdu("000400810000"
                          "12302131540240"
                          "02C834"),
              0);
    EXPECT_EQ(p.m_strAddress, "");
    EXPECT_EQ(p.m_nAddressType, 0x81);
    EXPECT_EQ(p.m_strText, "Hi");
}

TEST(SmsPduDecode, TimeStamps) {
    struct Case {
        std::string stamp, date, time, log;
        int quarters;
    } cases[] = {
        {"12302131540240", "12-03-2021", "13:45:20 +1", "", 4},
        {"12302131540221", "12-03-2021", "13:45:20 +3", "", 12},
        {"1230213154022A", "12-03-2021", "13:45:20 -5", "", -22},
        {"12302131540222", "12-03-2021", "13:45:20 +5", "", 22},
        {"12302131540232", "12-03-2021", "13:45:20 +5", "", 23},
        {"12302131540249", "12-03-2021", "13:45:20 -3", "", -14},
        {"12302331540200", "32-03-2021", "13:45:20 +0", "error reading days in time stamp \r\n", 0},
        {"12312131540200", "12-13-2021", "13:45:20 +0", "error reading months in time stamp \r\n", 0},
        {"12000031540200", "00-00-2021", "13:45:20 +0", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        CSmsPdu p;
        ASSERT_EQ(p.DecodePdu("0004049194710000" + c.stamp + "02C834"), 0);
        EXPECT_EQ(p.m_strTimeStamp, c.stamp);
        EXPECT_EQ(p.m_strDate, c.date);
        EXPECT_EQ(p.m_strTime, c.time);
        EXPECT_EQ(p.m_nZoneQuarters, c.quarters);
        EXPECT_EQ(p.m_strLog, c.log);
        EXPECT_EQ(p.m_strText, "Hi");
    }
}

TEST(SmsPduDecode, DataCodingSchemes) {
    struct Case {
        std::string dcs, udlAndData;
        int alphabet;
        std::string text;
    } cases[] = {
        {"00", "02C834", 0, "Hi"},
        {"F0", "02C834", 0, "Hi"},
        {"11", "02C834", 0, "Hi"},
        {"08", "0400480069", 2, "Hi"},
        {"18", "0400480069", 2, "Hi"},
        {"04", "024869", 1, "4869"},
        {"F4", "024869", 1, "4869"},
        // Message waiting groups: 7-bit text, whatever bits 3 and 2 say.
        {"C8", "02C834", 0, "Hi"},
        {"D8", "02C834", 0, "Hi"},
        {"CB", "02C834", 0, "Hi"},
        {"E0", "0400480069", 2, "Hi"},
        {"EC", "0400480069", 2, "Hi"},
        // Automatic deletion group: as the general group.
        {"48", "0400480069", 2, "Hi"},
        // Reserved values read as the 7-bit alphabet; compressed text as hex.
        {"0C", "02C834", 0, "Hi"},
        {"80", "02C834", 0, "Hi"},
        {"20", "024869", 1, "4869"},
        {"F8", "02C834", 0, "Hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dcs);
        CSmsPdu p;
        ASSERT_EQ(p.DecodePdu(Deliver(c.dcs, c.udlAndData)), 0);
        EXPECT_EQ(p.m_nAlphabet, c.alphabet);
        EXPECT_EQ(p.m_strText, c.text);
    }
}

TEST(SmsPduDecode, SevenBitLengthsAndFill) {
    struct Case {
        std::string udlAndData, text;
    } cases[] = {
        {"0741E19058341E1B", "ABCDEFG"},     // seven characters and a CR in the spare bits
        {"0741E19058341E01", "ABCDEFG"},     // ... or zero bits
        {"0841E19058341E91", "ABCDEFGH"},    // eight keep eight
        {"0841E19058341E01", "ABCDEFG@"},    // eight ending with "@"
        {"054121604804", "AB@CD"},           // "@" in the middle
        {"0941E19058341E1B0D", "ABCDEFG\r"}, // a doubled CR after an octet boundary is one CR
        {"0841E19058341E1B", "ABCDEFG\r"},   // a single CR stays
        {"071B1E7EE3DB9401", "[x]\xA4"},     // extension characters
        {"10E10D6A03DCA436BD0D65F3DA28C4", "a{|}~^\\\fb"},
        {"029B20", "A"}, // an escape before a septet the table lacks
        {"011B", "?"},   // an escape at the very end
        {"00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.udlAndData);
        CSmsPdu p;
        ASSERT_EQ(p.DecodePdu(Deliver("00", c.udlAndData)), 0);
        EXPECT_EQ(p.m_strText, c.text);
    }
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu(Deliver("00", "071B1E7EE3DB9401")), 0);
    EXPECT_EQ(p.m_wstrText, u"[x]\u20AC");
}

TEST(SmsPduDecode, UserDataHeaders) {
    CSmsPdu p;
    // 7-bit: the header and one fill bit take seven septets.
    ASSERT_EQ(p.DecodePdu(Deliver("00", "0C0500032A0201906536FB0D", "44")), 0);
    EXPECT_EQ(p.m_strText, "Hello");
    EXPECT_EQ(p.m_nUdhLength, 5);
    EXPECT_EQ(p.m_szUdhText, "05 00 03 2A 02 01 ");
    EXPECT_EQ(p.m_ssInfo.str(), "Default Alphabet\nConcatenated messages\n");
    ASSERT_EQ(p.m_udhInfo.nCount, 1);
    EXPECT_EQ(p.m_udhInfo.nLength, 6);
    EXPECT_EQ(p.m_udhInfo.elements[0].nType, kUdhLinked);
    EXPECT_EQ(p.m_udhInfo.elements[0].nReference, 0x2A);
    EXPECT_EQ(p.m_udhInfo.elements[0].nTotal, 2);
    EXPECT_EQ(p.m_udhInfo.elements[0].nSequence, 1);

    // UCS2 with a header: the text alone.
    ASSERT_EQ(p.DecodePdu("00400B919746121611F10008811170021222230C050003AB0201004800690021"), 0);
    EXPECT_EQ(p.m_wstrText, u"Hi!");
    EXPECT_EQ(p.m_strText, "Hi!");
    EXPECT_EQ(p.m_ssInfo.str(), "Unicode message\nConcatenated messages\n");

    // An odd header (16-bit reference) before UCS2 text.
    ASSERT_EQ(p.DecodePdu(Deliver("08", "0D060804123403020048D83DDE00", "44")), 0);
    EXPECT_EQ(p.m_wstrText, u"H\U0001F600");
    EXPECT_EQ(p.m_strText, "H");
    EXPECT_EQ(p.m_udhInfo.elements[0].nReference, 0x1234);
    EXPECT_EQ(p.m_udhInfo.elements[0].nTotal, 3);
    EXPECT_EQ(p.m_udhInfo.elements[0].nSequence, 2);

    // 8-bit data keeps its header in the hex text.
    ASSERT_EQ(p.DecodePdu(Deliver("04", "090605040B8400004869", "44")), 0);
    EXPECT_EQ(p.m_strText, "0605040B8400004869");
    EXPECT_EQ(p.m_udhInfo.elements[0].nType, kUdhWapPush);
    EXPECT_EQ(p.m_udhInfo.elements[0].nPort, 0x0B84);
}

TEST(SmsPduDecode, HeaderElements) {
    struct Case {
        std::string header; // UDHL and elements
        std::string notes;
        int count, type;
    } cases[] = {
        {"0401020105", "Fax Message\n", 1, kUdhFax},
        {"0401028005", "Voice Message\n", 1, kUdhVoice},
        {"06050415830000", "Caller Icon\n", 1, kUdhLogo},
        {"06050412340000", "Unknown\n", 1, kUdhUnknown},
        {"03240155", "User Data Header type $isn't supported\n", 1, kUdhUnknown},
        // An element that runs past the header, one too short for its kind.
        {"020003", "User Data Header element runs past the header\n", 0, kUdhText},
        {"050002AB02", "User Data Header element too short\n", 0, kUdhText},
        {"0B0003AB020105040B840000", "Concatenated messages\nWAP Push\n", 2, kUdhLinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        CSmsPdu p;
        const std::string ud = c.header + "4869";
        const std::string udl =
            std::string(1, "0123456789ABCDEF"[ud.size() / 2 >> 4]) + "0123456789ABCDEF"[ud.size() / 2 & 15];
        const int rc = p.DecodePdu(Deliver("04", udl + ud, "44"));
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(p.m_ssInfo.str(), "8bit message\n" + c.notes);
        EXPECT_EQ(p.m_udhInfo.nCount, c.count);
        EXPECT_EQ(p.m_udhInfo.elements[0].nType, c.type);
    }
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu(Deliver("04", "050401028705", "44")), 0);
    EXPECT_TRUE(p.m_udhInfo.elements[0].bStore);
    EXPECT_EQ(p.m_udhInfo.elements[0].nCount, 5);
    EXPECT_EQ(p.m_udhInfo.elements[0].nType, kUdhUnknown);
}

TEST(SmsPduDecode, ElevenElementsRecordTen) {
    std::string header;
    for (int i = 0; i < 11; ++i)
        header += "2400";
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu(Deliver("04",
                                  "17"
                                  "16" +
                                      header,
                                  "44")),
              0);
    EXPECT_EQ(p.m_udhInfo.nCount, kMaxUdhElements);
    EXPECT_EQ(p.m_udhInfo.nLength, 23);
}

TEST(SmsPduDecode, SubmitValidityPeriods) {
    struct Case {
        std::string pdu;
        int format, period;
        std::string raw, text;
    } cases[] = {
        // No validity period (first octet 01), as many encoders send.
        {"0001000C9199999999999900000FC8329BFD0695ED6579FEED2E8700", kVpNone, -1, "", ""},
        {"001100049194710000BE05C8329BFD06", kVpRelative, 0xBE, "BE", "24 days"},
        {"00110004919471000000"
         "05C8329BFD06",
         kVpRelative, 0, "00", "5 minutes"},
        {"001100049194710000A7"
         "05C8329BFD06",
         kVpRelative, 0xA7, "A7", "24 hours"},
        {"00110004919471000090"
         "05C8329BFD06",
         kVpRelative, 0x90, "90", "12 hours 30 minutes"},
        {"001100049194710000FF"
         "05C8329BFD06",
         kVpRelative, 0xFF, "FF", "63 weeks"},
        {"0019000491947100001230213154024005C8329BFD06", kVpAbsolute, -1, "12302131540240",
         "12-03-2021 13:45:20 +1"},
        {"000900049194710000420A0000000000"
         "05C8329BFD06",
         kVpEnhanced, -1, "420A0000000000", "10 seconds (single shot)"},
        {"000900049194710000"
         "03214365000000"
         "05C8329BFD06",
         kVpEnhanced, -1, "03214365000000", "12:34:56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdu);
        CSmsPdu p;
        ASSERT_EQ(p.DecodePdu(c.pdu), 0);
        EXPECT_FALSE(p.m_bDeliver);
        EXPECT_EQ(p.m_nValidityFormat, c.format);
        EXPECT_EQ(p.m_nValidityPeriod, c.period);
        EXPECT_EQ(p.m_strValidityPeriod, c.raw);
        if (!c.text.empty()) {
            EXPECT_EQ(p.m_strValidity, c.text);
        }
        EXPECT_EQ(p.m_strText, c.pdu.find("0FC8") != std::string::npos ? "Hello everyone!" : "Hello");
    }
}

TEST(SmsPduDecode, Ucs2) {
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu(Deliver("08", "0C0048006920AC00AC00E90416")), 0);
    EXPECT_EQ(p.m_wstrText, u"Hi\u20AC\u00AC\u00E9\u0416");
    // 8-bit text: Latin-1 kept, the euro (and the not sign) as A4, the rest left out.
    EXPECT_EQ(p.m_strText, "Hi\xA4\xA4\xE9");
    EXPECT_EQ(p.m_ssInfo.str(), "Unicode message\n");
    // Surrogate pairs are kept as they are, and each decode starts afresh.
    ASSERT_EQ(p.DecodePdu(Deliver("08", "04D83DDE00")), 0);
    EXPECT_EQ(p.m_wstrText, u"\U0001F600");
    EXPECT_EQ(p.m_strText, "");
    // An odd octet count decodes the whole characters and says so.
    ASSERT_EQ(p.DecodePdu(Deliver("08", "03004800")), 0);
    EXPECT_EQ(p.m_wstrText, u"H");
    EXPECT_EQ(p.m_strLog, "Error decode UCS2 sms text\n\r");
}

TEST(SmsPduDecode, WhitespaceIsIgnored) {
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu("00 04 04 91 9471 00 00 12302131540240\r\n02 C8 34\n"), 0);
    EXPECT_EQ(p.m_strAddress, "+4917");
    EXPECT_EQ(p.m_strText, "Hi");
}

// Inputs that are cut, lying or not PDUs at all: each gives its code.
TEST(SmsPduDecode, GarbageGivesCodes) {
    struct Case {
        std::string pdu;
        int code;
    } cases[] = {
        {"", kBadPdu},
        {"0", kBadPdu},
        {"00", kBadPdu},
        {"07919730", kBadPdu}, // service centre cut short
        {"FF0004", kBadPdu},   // service centre longer than the PDU
        {"02C834", kBadPdu},   // nothing after the service centre
        {"0G04", kBadPdu},     // not hex
        {"0004049194710000123021315402400xC834", kBadPdu},
        {"0004", kNoOriginatorLength},
        {"000404", kNoOriginatorType},
        {"0004049194", kShortOriginator},
        {"00040ED041", kShortOriginator}, // alphanumeric sender cut short
        {"0004049194710000123021", kShortTimeStamp},
        {"0004049194710000", kShortTimeStamp},
        {"00040491947100", kNoDeliverDcs},
        {"000404919471", kNoDeliverPid},
        {"00040491947100001230213154024", kShortTimeStamp},
        {"000404919471000012302131540240", kNoDeliverUdl},
        {"00040491947100001230213154024002C83", kShortUserData}, // odd length
        {"00040491947100001230213154024002C8341", kExtraCharacters},
        {"00040491947100001230213154024002C83400", kExtraCharacters},
        {"0004049194710000123021315402400A48", kShortUserData},
        {"000404919471000012302131540240FF" + std::string(448, '0'), kUdlTooLarge},
        {"000404919471000412302131540240"
         "8D" +
             std::string(282, '0'),
         kUdlTooLarge},
        {"00440491947100001230213154024000", kHeaderTooLong}, // header bit, no user data
        {"004404919471000412302131540240"
         "03"
         "054142",
         kHeaderTooLong},
        {"00440491947100001230213154024007"
         "06050415810000",
         kHeaderTooLong}, // 8 septets of header in 7
        {"0011", kNoMessageRef},
        {"001100", kNoDestinationLength},
        {"00110004", kNoDestinationType},
        {"001100049194", kShortDestination},
        {"00110004919471", kNoSubmitPid},
        {"0011000491947100", kNoSubmitDcs},
        {"001100049194710000", kShortValidityPeriod},
        {"00190004919471000012302131", kShortValidityPeriod},
        {"001100049194710000BE", kNoSubmitUdl},
        {"001100049194710000BEFF", kUdlTooLarge},
        {"001100049194710000BE05C8329BFD", kShortUserData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdu);
        CSmsPdu p;
        EXPECT_EQ(p.DecodePdu(c.pdu), c.code);
    }
}

// The user data header 02 00 03: an element whose length runs past the
// header is noted, and nothing past the header is read as its fields.
TEST(SmsPduDecode, ShortHeaderElementReadsNothingPastTheHeader) {
    CSmsPdu p;
    ASSERT_EQ(p.DecodePdu("0044049194710000123021315402400402000341"), 0);
    EXPECT_EQ(p.m_udhInfo.nCount, 0);
    EXPECT_EQ(p.m_strText, "");
}

// --- the generated table -------------------------------------------------------

TEST(SmsPduVectors, TableCoversWhatItShould) {
    const auto rows = LoadVectors();
    ASSERT_GE(rows.size(), 600u);
    int deliver = 0, submit = 0, alphabet[3] = {}, header = 0, alnum = 0, zoned = 0;
    for (const Vector& v : rows) {
        (v.kind == "D" ? deliver : submit)++;
        alphabet[Int(v.alphabet)]++;
        header += v.udh != "-";
        alnum += (Int(v.toa, 16) & 0x70) == 0x50;
        zoned += v.zone != "-" && v.zone != "0";
    }
    std::set<int> dcsValues;
    for (const Vector& v : rows)
        dcsValues.insert(Int(v.dcs, 16));
    EXPECT_GE(deliver, 200);
    EXPECT_GE(submit, 100);
    EXPECT_GE(alphabet[0], 100);
    EXPECT_GE(alphabet[1], 50);
    EXPECT_GE(alphabet[2], 50);
    EXPECT_GE(header, 80);
    EXPECT_GE(alnum, 30);
    EXPECT_GE(zoned, 100);
    EXPECT_EQ(dcsValues.size(), 256u);
}

TEST(SmsPduVectors, DecodeFieldByField) {
    for (const Vector& v : LoadVectors()) {
        SCOPED_TRACE("pdu_vectors.tsv line " + std::to_string(v.line));
        CSmsPdu p;
        ASSERT_EQ(p.DecodePdu(v.pdu), 0) << p.m_strLog;
        EXPECT_EQ(p.m_bDeliver, v.kind == "D");
        EXPECT_EQ(p.m_strSmsc, v.smsc == "-" ? "" : v.smsc);
        EXPECT_EQ(p.m_strAddress, Unhex(v.address));
        EXPECT_EQ(p.m_nAddressType, Int(v.toa, 16));
        EXPECT_EQ(p.m_nProtocolId, Int(v.pid, 16));
        EXPECT_EQ(p.m_nDcs, Int(v.dcs, 16));
        EXPECT_EQ(p.m_nAlphabet, Int(v.alphabet));
        EXPECT_EQ(p.m_nUserDataLength, Int(v.udl));
        if (v.kind == "D") {
            EXPECT_EQ(p.m_strDate, v.date);
            EXPECT_EQ(p.m_strTime.substr(0, 9), v.time + " ");
            EXPECT_EQ(p.m_nZoneQuarters, Int(v.zone));
        } else {
            EXPECT_EQ(p.m_nMessageRef, Int(v.mr));
            EXPECT_EQ(p.m_nValidityFormat, Int(v.vpf));
            EXPECT_EQ(Upper(p.m_strValidityPeriod), v.vp == "-" ? "" : v.vp);
        }
        if (Int(v.alphabet) == 1)
            EXPECT_EQ(Upper(p.m_strText), v.text8 == "-" ? "" : v.text8);
        else
            EXPECT_EQ(p.m_strText, Unhex(v.text8));
        EXPECT_EQ(p.m_wstrText, Unhex16(v.text16));

        std::vector<std::string> elements;
        if (v.udh != "-") {
            std::stringstream ss(v.udh);
            for (std::string e; std::getline(ss, e, ',');)
                elements.push_back(e);
        }
        ASSERT_EQ(p.m_udhInfo.nCount, int(elements.size()));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const UdhElement& e = p.m_udhInfo.elements[i];
            const std::string got = std::to_string(e.nType) + ":" + std::to_string(e.nReference) + ":" +
                                    std::to_string(e.nTotal) + ":" + std::to_string(e.nSequence) + ":" +
                                    std::to_string(int(e.bStore)) + ":" + std::to_string(e.nCount) + ":" +
                                    std::to_string(e.nPort);
            EXPECT_EQ(got, elements[i]);
        }
    }
}

// Every PDU of the table cut anywhere, or with a character too many, gives
// a code (under the sanitizers: without reading past the input).
TEST(SmsPduVectors, CutAndLengthenedPdusGiveCodes) {
    CSmsPdu p;
    for (const Vector& v : LoadVectors()) {
        SCOPED_TRACE("pdu_vectors.tsv line " + std::to_string(v.line));
        for (std::size_t n = 0; n < v.pdu.size(); ++n)
            ASSERT_LT(p.DecodePdu(std::string_view(v.pdu).substr(0, n)), 0) << n;
        EXPECT_EQ(p.DecodePdu(v.pdu + "0"), kExtraCharacters);
    }
}

} // namespace

// The SMS-SUBMIT encoder and the 7-bit alphabet: PDUs by hand, the PDUs an
// independent codec wrote for the same address and text, and round trips
// through the decoder.
#include "messaging/core/GsmAlphabet.h"
#include "messaging/core/SmsPdu.h"
#include "tests/messaging/PduTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdutest;
using namespace smspdu;

namespace {

// Upper-cases the result because EncodeSubmit writes its header octets in lower case and the
// packed text in upper case. The CSmsPdu lives for one call, so a refusal shows here as "" and its
// result code is lost.
std::string Encode7(const std::string& number, const std::string& text, bool noNumber = false) {
    CSmsPdu p;
    p.m_nAlphabet = 0;
    return Upper(p.EncodeSubmit(number, text, noNumber));
}

// The first row reads: 00 no service centre, 11 first octet, 00 message reference, 04 digits, type
// 91 for the leading "+" (81 without it), 4917 swapped in pairs to 9471, protocol 00, alphabet 00,
// validity BE, 05 septets, then the packed text. "12345" has an odd count, so its length stays 05
// and an F pads the last pair to F5.
TEST(SmsPduEncode, Submit) {
    struct Case {
        std::string number, text;
        // When set, the number is ignored and the address shrinks to length 00 and type 81, as the
        // third row shows.
        bool noNumber;
        // For ABCDEFG, 49 bits in 7 octets leave 7 spare. The top bit of G with CR (0x0D) shifted
        // above it gives 1B; zeros there could be read as an eighth character, since septet 0 is
        // "@".
        std::string pdu;
    } cases[] = {
        {"+4917", "Hello", false, "001100049194710000BE05C8329BFD06"},
        {"4917", "Hello", false, "001100048194710000BE05C8329BFD06"},
        {"12345", "Hi", false, "00110005812143F50000BE02C834"},
        {"+4917", "Hi", true,
         "0011000081"
         "0000BE02C834"},
        // Seven characters: a CR fills the spare bits and is not counted.
        {"4917", "ABCDEFG", false, "001100048194710000BE0741E19058341E1B"},
        // Eight ending in CR: a second CR, counted.
        {"4917", "ABCDEFG\r", false, "001100048194710000BE0941E19058341E1B0D"},
        {"4917", "ABCDEFGH", false, "001100048194710000BE0841E19058341E91"},
        // No text: no user data octet.
        {"4917", "", false, "001100048194710000BE00"},
        // e acute, u umlaut, pound at their positions; "?" as itself, "$" at 0x02.
        {"4917", "\xE9\xFC\xA3?$", false, "001100048194710000BE05057FE02700"},
        // The extension table, two septets each.
        {"4917", "[x]\xA4", false, "001100048194710000BE071B1E7EE3DB941B"},
        {"4917", "a{|}~^\\\fb", false, "001100048194710000BE10E10D6A03DCA436BD0D65F3DA28C4"},
        // Characters of neither table become "?".
        {"4917", "\xE1", false, "001100048194710000BE013F"},
        // Separators are dropped; "*" and "#" are semi-octets A and B.
        {"+49 (171) 23-45", "Hi", false,
         "001100099194712143F5"
         "0000BE02C834"},
        {"12-34", "Hi", false,
         "00110004812143"
         "0000BE02C834"},
        {"*100#", "Hi", false,
         "00110005811A00FB"
         "0000BE02C834"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number + " / " + c.text);
        EXPECT_EQ(Encode7(c.number, c.text, c.noNumber), c.pdu);
    }
}

// Compared without Upper(), so the mixed case itself is pinned: "be" from the header, "FD" from
// the packed text.
TEST(SmsPduEncode, HeaderFieldsAreLowerCase) {
    CSmsPdu p;
    EXPECT_EQ(p.EncodeSubmit("+4917", "Hello", false), "001100049194710000be05C8329BFD06");
}

// UCS2 text goes in as hex digits, four to a unit, and comes out in the case it was given. The
// length octet counts octets, not characters, so two units give 04.
TEST(SmsPduEncode, Ucs2) {
    CSmsPdu p;
    p.m_nAlphabet = 2;
    EXPECT_EQ(p.EncodeSubmit("+4917", "00480069", false), "001100049194710008be0400480069");
    EXPECT_EQ(p.m_nAlphabet, 2);
    // A surrogate pair is one character but two units, hence length 04 again.
    EXPECT_EQ(p.EncodeSubmit("+4917", "d83dde00", false), "001100049194710008be04d83dde00");
    std::string seventy;
    for (int i = 0; i < kMaxUcs2Units; ++i)
        seventy += "0041";
    // Ten octets (20 digits) precede the length with a four-digit number. 70 units make 140
    // octets, 0x8c.
    EXPECT_EQ(p.EncodeSubmit("+4917", seventy, false).substr(20, 2), "8c");
    EXPECT_EQ(p.m_nEncodeResult, 0);
}

// A refusal has to show in four places: an empty PDU, the result code, a log line and a text for
// that code. The CR row counts 159 + 1 = 160 septets, which end on an octet boundary, so the CR
// would be doubled to 161.
TEST(SmsPduEncode, RefusesWhatItCannotSendWhole) {
    struct Case {
        int alphabet;
        std::string number, text;
        int code;
    } cases[] = {
        {0, "49a17", "Hi", kBadNumber},
        {0, "49+17", "Hi", kBadNumber},
        {0, "++4917", "Hi", kBadNumber},
        {0, "123456789012345678901", "Hi", kNumberTooLong},
        {0, "4917", std::string(161, 'a'), kTextTooLong},
        {0, "4917", std::string(81, '['), kTextTooLong},         // 162 septets
        {0, "4917", std::string(159, 'a') + "\r", kTextTooLong}, // the doubled CR would not fit
        {2, "4917", std::string(4 * 71, '0'), kUcs2TooLong},
        {2, "4917", "004", kBadUcs2},
        {2, "4917", "00480", kBadUcs2},
        {2, "4917", "00G8", kBadUcs2},
        {1, "4917", "Hi", kBadAlphabet},
        {3, "4917", "Hi", kBadAlphabet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number + " / " + c.text.substr(0, 20));
        CSmsPdu p;
        p.m_nAlphabet = c.alphabet;
        EXPECT_EQ(p.EncodeSubmit(c.number, c.text, false), "");
        EXPECT_EQ(p.m_nEncodeResult, c.code);
        EXPECT_NE(p.m_strLog, "");
        EXPECT_STRNE(ResultText(c.code), "");
    }
    // The limits themselves pass.
    EXPECT_NE(Encode7("4917", std::string(160, 'a')), "");
    // 80 brackets at two septets each are exactly 160.
    EXPECT_NE(Encode7("4917", std::string(80, '[')), "");
    EXPECT_NE(Encode7("12345678901234567890", "Hi"), "");
}

// Encoded, then decoded: the same number and text come back.
TEST(SmsPduEncode, RoundTrips) {
    struct Case {
        // The address is listed apart from the number because separators do not survive: "+49-171
        // 2345" comes back as "+491712345".
        std::string number, text, address;
    } cases[] = {
        {"+4917", "Hello", "+4917"},
        {"4917", "[x]\xA4", "4917"},
        {"4917", "\xA4[]{}~^|\\\f", "4917"},
        {"4917", "ABCDEFG\r", "4917"},
        {"4917", "ABCDEFG", "4917"},
        {"4917", "ABCDEFG@", "4917"},
        {"4917", "ABCDEFGHIJKLMN@", "4917"},
        {"4917", "", "4917"},
        {"+49-171 2345", "line\nline\r\n", "+491712345"},
        {"*#06#",
         "@\xA3$\xA5\xE8\xE9\xF9\xEC\xF2\xC7\xD8\xF8\xC5\xE5_"
         "\xC6\xE6\xDF\xC9\xA1\xC4\xD6\xD1\xDC\xA7\xBF\xE4\xF6\xF1\xFC\xE0",
         "*#06#"},
        {"4917", std::string(153, 'x') + "@", "4917"},
        {"4917", std::string(158, 'x') + "\xA4", "4917"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number + " / " + c.text);
        CSmsPdu p;
        p.m_nAlphabet = 0;
        const std::string pdu = p.EncodeSubmit(c.number, c.text, false);
        ASSERT_FALSE(pdu.empty());
        // The PDU is decoded as written, with lower-case header digits, so the decoder has to
        // accept mixed case.
        ASSERT_EQ(p.DecodePdu(pdu), 0) << p.m_strLog;
        EXPECT_FALSE(p.m_bDeliver);
        EXPECT_EQ(p.m_strAddress, c.address);
        // "ABCDEFG\r" is sent with two CRs and must come back with one, while a closing "@", which
        // is septet 0, must not be lost as padding.
        EXPECT_EQ(p.m_strText, c.text);
        EXPECT_EQ(p.m_nValidityPeriod, 0xBE);
    }
}

// The 7-bit user data's last octet may hold fill bits, which the other
// codec leaves zero and this one fills with CR: compare the bits in use.
void ExpectSameSubmit(const std::string& got, const std::string& want, int alphabet) {
    // A fatal assertion in a helper leaves only the helper; the calling test goes on with its own
    // checks.
    ASSERT_EQ(got.size(), want.size());
    // UCS2 has no fill bits, so the whole string is compared. The size test keeps got.size() - 2
    // from wrapping below zero.
    if (alphabet != 0 || got.size() < 2) {
        EXPECT_EQ(got, want);
        return;
    }
    // 00 11 00, the address (length, type, digits), PID, DCS, VP, then TP-UDL.
    const std::size_t digits = std::size_t(Int(want.substr(6, 2), 16) + 1) / 2 * 2;
    // An odd digit count is rounded up to whole octets: length 05 takes 6 digits, so the text
    // length sits at 6 + 4 + 6 + 6 = 22.
    const int udl = Int(want.substr(6 + 4 + digits + 6, 2), 16);
    const std::size_t last = got.size() - 2;
    EXPECT_EQ(got.substr(0, last), want.substr(0, last));
    // Five septets are 35 bits, 3 of them in the last octet, so the mask is 0x07. Eight septets
    // fill it, the remainder is 0, and all bits count.
    const int used = udl * 7 % 8;
    const int mask = used ? (1 << used) - 1 : 0xFF;
    if (udl > 0) {
        EXPECT_EQ(Int(got.substr(last), 16) & mask, Int(want.substr(last), 16) & mask);
    }
}

TEST(SmsPduVectors, EncoderWritesWhatTheOtherCodecWrote) {
    int checked = 0;
    for (const Vector& v : LoadVectors()) {
        if (v.encoded == "-") continue;
        SCOPED_TRACE("pdu_vectors.tsv line " + std::to_string(v.line));
        CSmsPdu p;
        p.m_nAlphabet = Int(v.alphabet);
        // The 7-bit text is stored as hex of its bytes and must be unpacked, whereas EncodeSubmit
        // takes UCS2 as hex already. "-" stands for an empty text.
        const std::string text = p.m_nAlphabet == 0 ? Unhex(v.text8) : (v.text16 == "-" ? "" : v.text16);
        const std::string address = Unhex(v.address);
        const std::string pdu = Upper(p.EncodeSubmit(address, text, address.empty()));
        ExpectSameSubmit(pdu, v.encoded, p.m_nAlphabet);
        ASSERT_EQ(p.DecodePdu(pdu), 0);
        EXPECT_EQ(p.m_strAddress, address);
        EXPECT_EQ(p.m_wstrText, Unhex16(v.text16));
        ++checked;
    }
    // Keeps the test from passing on a file that is empty or whose rows are nearly all skipped.
    EXPECT_GE(checked, 80);
}

// --- the alphabet ------------------------------------------------------------------

TEST(GsmAlphabet, EightBitTableIsLatin1OfTheStandardOne) {
    for (int s = 0; s < 128; ++s) {
        SCOPED_TRACE(s);
        const char16_t u = gsm7::kToUnicode[std::size_t(s)];
        const unsigned char latin = gsm7::kToLatin[std::size_t(s)];
        // 0x24 needs its own branch: the currency sign is U+00A4 and would otherwise be expected
        // as that Latin-1 byte.
        if (s == 0x24)
            EXPECT_EQ(latin, '$'); // the currency sign is shown as a dollar
        else if (u > 0xFF || s == gsm7::kEscape)
            EXPECT_EQ(latin, '?');
        else
            EXPECT_EQ(latin, u);
        EXPECT_EQ(CSmsPdu::GsmToChar(s), char(latin));
    }
}

TEST(GsmAlphabet, EveryCharacterWithAPlaceEncodesToIt) {
    for (int s = 0; s < 128; ++s) {
        const unsigned char latin = gsm7::kToLatin[std::size_t(s)];
        // These two bytes stand for several septets, "$" for 0x02 and 0x24, "?" for whatever
        // Latin-1 cannot show, so the way back is not unique. Both are checked by name below.
        if (latin == '?' || latin == '$') continue;
        EXPECT_EQ(CSmsPdu::CharToGsm(latin), s) << s;
    }
    EXPECT_EQ(CSmsPdu::CharToGsm('?'), 0x3F);
    EXPECT_EQ(CSmsPdu::CharToGsm('$'), 0x02);
    // An extension character is returned as the escape 0x1B in the high byte and its septet in the
    // low one.
    for (const gsm7::Extension& e : gsm7::kExtensions)
        EXPECT_EQ(CSmsPdu::CharToGsm(e.latin), 0x1B00 | e.septet) << int(e.septet);
    EXPECT_EQ(CSmsPdu::CharToGsm(0x80), 0x1B65); // the Windows-1252 euro
    EXPECT_EQ(CSmsPdu::CharToGsm(0xE1), 0x3F);   // a acute: in neither table
    EXPECT_EQ(CSmsPdu::CharToGsm('`'), 0x3F);
}

TEST(GsmAlphabet, Helpers) {
    // HexByte takes upper-case digits only and tells its failures apart: empty, one character, bad
    // first digit, bad second digit. HexToInt takes either case and gives -1 for a bad digit or an
    // overflow.
    EXPECT_EQ(CSmsPdu::HexByte(""), -1);
    EXPECT_EQ(CSmsPdu::HexByte("A"), -2);
    EXPECT_EQ(CSmsPdu::HexByte("a0"), -3);
    EXPECT_EQ(CSmsPdu::HexByte("0a"), -4);
    EXPECT_EQ(CSmsPdu::HexByte("7F1"), 0x7F);
    EXPECT_EQ(CSmsPdu::HexToInt("bE"), 0xBE);
    EXPECT_EQ(CSmsPdu::HexToInt("1x"), -1);
    EXPECT_EQ(CSmsPdu::HexToInt("FFFFFFFFF"), -1);
    EXPECT_EQ(CSmsPdu::SwapNibbles("12345F"), "2143F5");
    // An odd last digit has no partner and stays where it is.
    EXPECT_EQ(CSmsPdu::SwapNibbles("123"), "213");
    EXPECT_EQ(CSmsPdu::DecodeAddress("2143F5"), "12345");
    EXPECT_EQ(CSmsPdu::PackSeptets(""), "");
    EXPECT_EQ(CSmsPdu::PackSeptets(CSmsPdu::TextToGsm("Hello")), "C8329BFD06");
    EXPECT_EQ(CSmsPdu::UnpackSeptets("C8329BFD06", 5), CSmsPdu::TextToGsm("Hello"));
    // Five octets are 40 bits, room for 5 whole septets whatever count is asked for.
    EXPECT_EQ(CSmsPdu::UnpackSeptets("C8329BFD06", 99).size(), 5u); // no more than the octets hold
    EXPECT_EQ(CSmsPdu::UnpackSeptets("C8", 2).size(), 1u);
    EXPECT_EQ(CSmsPdu::SeptetCount("a[\xA4"), 5);
    EXPECT_EQ(CSmsPdu::TextToSeptets("ABCDEFG"), "41E19058341E1B");
}

} // namespace

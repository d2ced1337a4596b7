/*
 * Turns the hex text of one SMS PDU into the fields of a CSmsPdu, and builds a submit PDU from a
 * number and a text. DecodePdu resets the object, checks the hex, then passes a single Reader
 * through the fields in PDU order; the first field that fails ends the decode with its code, and
 * the fields read before it stay filled. The coding scheme has to be classified before the user
 * data, because the alphabet decides what the length counts. Encoding starts from the m_nAlphabet
 * already set and reports failure through m_nEncodeResult and an empty string.
 */
#include "messaging/core/SmsPdu.h"

#include <algorithm>

using namespace smspdu;

namespace smspdu {

const std::array<const char*, 17> kUdhTypeNames = {
    "Text",
    "Linked",
    "Ringtone",
    "GSM Operator Logo",
    "Logo",
    "Multipart Message",
    "WAP vCard",
    "WAP vCalendar",
    "WAP vCardSecure",
    "WAP vCalendarSecure",
    "Voice Message",
    "Fax Message",
    "Email Message",
    "WAP Push",
    "Other Message",
    "Unknown",
    "Unknown",
};

// Never returns null: a code outside the list gives "", so callers can append the result as it is.
// The submit and deliver codes of the same field share one text.
const char* ResultText(int code) {
    switch (code) {
    case kOk:
        return "no error";
    case kBadPdu:
        return "the PDU is not hex text, or its service centre field does not fit";
    case kNoMessageRef:
        return "no message reference";
    case kNoDestinationLength:
        return "no destination address length";
    case kNoDestinationType:
        return "no destination address type";
    case kShortDestination:
        return "destination address cut short";
    case kNoSubmitPid:
    case kNoDeliverPid:
        return "no protocol identifier";
    case kNoSubmitDcs:
    case kNoDeliverDcs:
        return "no data coding scheme";
    case kShortValidityPeriod:
        return "validity period cut short";
    case kNoSubmitUdl:
    case kNoDeliverUdl:
        return "no user data length";
    case kShortUserData:
        return "user data shorter than its length says";
    case kExtraCharacters:
        return "characters left after the user data";
    case kUdlTooLarge:
        return "user data length above one message";
    case kHeaderTooLong:
        return "user data header longer than the user data";
    case kNoOriginatorLength:
        return "no originating address length";
    case kNoOriginatorType:
        return "no originating address type";
    case kShortOriginator:
        return "originating address cut short";
    case kShortTimeStamp:
        return "time stamp cut short";
    case kBadNumber:
        return "the number has characters other than digits, *, # and a leading +";
    case kNumberTooLong:
        return "the number has more than 20 digits";
    case kTextTooLong:
        return "the text needs more than 160 septets, more than one message";
    case kUcs2TooLong:
        return "the Unicode text has more than 70 characters, more than one message";
    case kBadUcs2:
        return "the Unicode text is not hex with four digits per character";
    case kBadAlphabet:
        return "only the 7-bit alphabet and UCS2 can be encoded";
    case kNotIn7Bit:
        return "the text holds characters that the 7-bit alphabet cannot carry";
    default:
        return "";
    }
}

} // namespace smspdu

namespace {

// Packed user data is written in upper case, while the length, coding scheme and user data length
// octets that SubmitPdu adds are in lower case.
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// Takes both cases; -1 is what the validity checks in DecodePdu and EncodeUcs2Hex look for.
int NibbleValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A fixed set: std::isspace would depend on the locale and is undefined for negative char values.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Writes the low eight bits and drops any above them, so v has to be 0 to 255 to come out whole.
void AppendHex2(std::string& out, int v, const char* digits) {
    out += digits[(v >> 4) & 0xF];
    out += digits[v & 0xF];
}

// Septet i of packed octets: bits 7i to 7i+6, least significant bit first.
// The caller guarantees the octets hold those bits.
inline unsigned Septet(const unsigned char* o, int i) {
    // For i = 1 the bits start at 7: the top bit of octet 0 and the low six of octet 1. The second
    // octet is read when shift is above 1, since with shift 0 or 1 the seven bits lie in one
    // octet. That keeps the last read inside the buffer: septet 7 is bits 1 to 7 of octet 6, and
    // there need be no octet 7.
    const int bit = 7 * i;
    const int byte = bit >> 3, shift = bit & 7;
    unsigned v = unsigned(o[byte]) >> shift;
    if (shift > 1) v |= unsigned(o[byte + 1]) << (8 - shift);
    return v & 0x7F;
}

// Octets needed for `septets` septets.
constexpr int SeptetOctets(int septets) {
    // Rounds up: 10 septets are 70 bits and take 9 octets, 160 septets take exactly 140.
    return (septets * 7 + 7) / 8;
}

// Septets as 8-bit text (and UTF-16 when `uni` is given), reading an escape
// and its septet through the extension table. An escape before a septet the
// table lacks is ignored and the septet read in the main table; an escape at
// the very end shows as itself.
void SeptetsToText(const unsigned char* sept, int n, std::string& latin, std::u16string* uni) {
    latin.reserve(latin.size() + std::size_t(n));
    if (uni) uni->reserve(uni->size() + std::size_t(n));
    for (int i = 0; i < n; ++i) {
        unsigned s = sept[i] & 0x7F;
        if (s == gsm7::kEscape && i + 1 < n) {
            if (const gsm7::Extension* e = gsm7::FindExtension(sept[i + 1] & 0x7F)) {
                latin += char(e->latin);
                if (uni) *uni += e->unicode;
                ++i;
            }
            // Reached with or without a table entry. A found pair has already moved i past its
            // second septet; otherwise that septet is left for the next turn, which reads it in
            // the main table.
            continue;
        }
        latin += char(gsm7::kToLatin[s]);
        if (uni) *uni += gsm7::kToUnicode[s];
    }
}

// "d" or "dd" digits of a decimal number, or -1 when the text is not one.
int Decimal2(char tens, char units) {
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return -1;
    return (tens - '0') * 10 + (units - '0');
}

// Date and time of seven semi-octet pairs c0..c13 as the decoder shows them:
// "dd-mm-20yy" and "hh:mm:ss +h" (the zone in whole hours, rounded toward
// zero). Returns the zone in signed quarter hours.
int FormatStamp(std::string_view c, std::string& date, std::string& time) {
    // Each octet has its low digit first, so the pairs are read backwards: "421052" gives
    // 25-01-2024. The characters are copied unchecked, so a digit that is not decimal shows as it
    // came. The caller must pass at least 14 characters.
    date.clear();
    date += c[5];
    date += c[4];
    date += '-';
    date += c[3];
    date += c[2];
    date += "-20";
    date += c[1];
    date += c[0];
    time.clear();
    time += c[7];
    time += c[6];
    time += ':';
    time += c[9];
    time += c[8];
    time += ':';
    time += c[11];
    time += c[10];
    // The sign is bit 3 of the tens digit. "0A" has tens 2 with the sign set and units 0, so 20
    // quarters: it shows " -5" and returns -20. "22" shows " +5" but returns 22, so the half hour
    // survives in the return value alone.
    const int tens = NibbleValue(c[13]);
    const int units = NibbleValue(c[12]);
    const bool negative = tens & 8;
    const int quarters = (tens & 7) * 10 + units;
    time += negative ? " -" : " +";
    time += std::to_string(quarters / 4);
    return negative ? -quarters : quarters;
}

// Four ranges with growing steps: 0 is 5 minutes, 143 is 12 hours, 144 is 12 hours 30 minutes, 167
// is 24 hours, 168 is 2 days, 196 is 30 days, 197 is 5 weeks and 255 is 63 weeks.
std::string RelativeValidity(int v) {
    auto plural = [](int n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    int minutes;
    if (v <= 143)
        minutes = (v + 1) * 5;
    else if (v <= 167)
        minutes = 12 * 60 + (v - 143) * 30;
    else if (v <= 196)
        return plural(v - 166, "day");
    else
        return plural(v - 192, "week");
    // A zero part is left out: 12 gives 65 minutes, "1 hour 5 minutes", and 11 gives just "1
    // hour". Minutes is at least 5 for any v from 0, so the text is not empty.
    std::string s;
    if (minutes >= 60) s = plural(minutes / 60, "hour");
    if (minutes % 60) {
        if (!s.empty()) s += ' ';
        s += plural(minutes % 60, "minute");
    }
    return s;
}

} // namespace

// A bounded cursor over the PDU's hex text (already checked to be hex).
struct CSmsPdu::Reader {
    // A view, not a copy: the text it points to must outlive the reader.
    std::string_view s;
    std::size_t pos = 0;

    // Cannot wrap below zero, because Octet and Take never move pos past the end.
    std::size_t Left() const { return s.size() - pos; }
    // When fewer than two digits are left, neither pos nor v changes, so the field being read
    // keeps the value Reset gave it.
    bool Octet(int& v) {
        if (Left() < 2) return false;
        v = HexPairValue(s[pos], s[pos + 1]);
        pos += 2;
        return true;
    }
    // Gives fewer than n characters when fewer are left. A caller that indexes into the result
    // must test Left first.
    std::string_view Take(std::size_t n) {
        std::string_view t = s.substr(pos, n);
        pos += t.size();
        return t;
    }
};

CSmsPdu::CSmsPdu() {
    Reset();
}
CSmsPdu::~CSmsPdu() = default;

// Also sets m_nAlphabet back to 0, the 7-bit alphabet. Since each decode begins here, an alphabet
// chosen for EncodeSubmit has to be set again after a decode.
void CSmsPdu::Reset() {
    m_nSmscLength = m_nSmscType = 0;
    m_strSmsc.clear();
    m_nMessageType = m_bUdhi = 0;
    m_nMessageRef = m_nAddressLength = m_nAddressType = 0;
    m_strAddress.clear();
    m_nProtocolId = m_nDcs = m_nAlphabet = 0;
    m_strTimeStamp.clear();
    m_strDate.clear();
    m_strTime.clear();
    m_nZoneQuarters = 0;
    m_nValidityFormat = m_nValidityPeriod = 0;
    m_strValidityPeriod.clear();
    m_strValidity.clear();
    m_nUserDataLength = 0;
    m_strUserData.clear();
    m_strText.clear();
    m_wstrText.clear();
    m_nUdhLength = 0;
    m_szUdhText.clear();
    m_udhInfo = {};
    // str empties the text and clear resets the stream's error flags; neither does the other's
    // work.
    m_ssInfo.str(std::string());
    m_ssInfo.clear();
    m_strLog.clear();
    m_nEncodeResult = 0;
}

// --- decoding ------------------------------------------------------------------

int CSmsPdu::DecodePdu(std::string_view pdu) {
    Reset();
    // Declared outside the block because pdu, and the Reader made from it, point into this string
    // until the decode ends.
    std::string compact;
    if (std::any_of(pdu.begin(), pdu.end(), IsSpace)) {
        compact.reserve(pdu.size());
        for (char c : pdu)
            if (!IsSpace(c)) compact += c;
        pdu = compact;
    }

    // The first octet must be upper-case hex; the rest may be either case.
    const int smscLength = HexByte(pdu);
    // An empty text, a single digit and a bad digit all end here. Past this point pdu has at least
    // two characters, which begin() + 2 below relies on.
    if (smscLength < 0) {
        m_strLog += "invalid character while reading first octet";
        return kBadPdu;
    }
    m_nSmscLength = smscLength;
    // The one hex check for the rest of the PDU: the field readers below convert digit pairs
    // without testing them again.
    if (std::any_of(pdu.begin() + 2, pdu.end(), [](char c) { return NibbleValue(c) < 0; })) {
        m_strLog += "invalid character in PDU";
        return kBadPdu;
    }
    // The length counts octets, so 7 needs 2 + 14 = 16 characters. The second test covers every
    // length from 1 up; the first adds the case of length 0 with nothing after it.
    if (std::size_t(smscLength) + 2 >= pdu.size() || 2 + 2 * std::size_t(smscLength) > pdu.size()) {
        m_strLog += "invalid SMSC length";
        return kBadPdu;
    }

    Reader r{pdu, 2};
    if (smscLength == 0) {
        m_nSmscType = 0;
        m_strSmsc.assign(1, '0');
    } else {
        // The length includes the type octet just read, hence the 2 taken off: a length of 7
        // leaves 12 characters of address.
        r.Octet(m_nSmscType);
        m_strSmsc = DecodeAddress(r.Take(2 * std::size_t(smscLength) - 2));
    }

    int firstOctet = 0;
    // A PDU that ends right after its service centre field passes the length test above and is
    // refused here.
    if (!r.Octet(firstOctet)) return kBadPdu;
    // Bit 6 says that the user data begins with a header, and the low two bits are the message
    // type. The value is kept unshifted, so test it for nonzero and not for 1.
    m_bUdhi = firstOctet & 0x40;
    m_nMessageType = firstOctet & 3;
    m_bDeliver = m_nMessageType == 0;
    // Type 0 is read as a received message; all other types are read by the submit layout.
    return m_bDeliver ? DecodeDeliver(r) : DecodeOther(r, firstOctet);
}

// Each read moves the shared reader, so the order of these lines is the order of the fields in the
// PDU. Every missing field has its own code, which tells how far the decode came.
int CSmsPdu::DecodeDeliver(Reader& r) {
    if (!r.Octet(m_nAddressLength)) return kNoOriginatorLength;
    if (int rc = ReadAddress(r, kNoOriginatorType, kShortOriginator)) return rc;
    if (!r.Octet(m_nProtocolId)) return kNoDeliverPid;
    if (!r.Octet(m_nDcs)) return kNoDeliverDcs;
    ClassifyDcs();
    // FormatStamp indexes up to character 13 without a check, so the length is tested here.
    if (r.Left() < 14) return kShortTimeStamp;
    ReadTimeStamp(r.Take(14));
    return DecodeUserData(r, kNoDeliverUdl);
}

int CSmsPdu::DecodeOther(Reader& r, int firstOctet) {
    if (!r.Octet(m_nMessageRef)) return kNoMessageRef;
    if (!r.Octet(m_nAddressLength)) return kNoDestinationLength;
    if (int rc = ReadAddress(r, kNoDestinationType, kShortDestination)) return rc;
    if (!r.Octet(m_nProtocolId)) return kNoSubmitPid;
    if (!r.Octet(m_nDcs)) return kNoSubmitDcs;
    ClassifyDcs();

    // The validity period's size comes from the format bits: none, one
    // relative octet, or seven octets (absolute time or enhanced format).
    m_nValidityFormat = (firstOctet >> 3) & 3;
    // Stays -1 unless the relative format gives a value, so 0 can mean the real value of 5
    // minutes.
    m_nValidityPeriod = -1;
    if (m_nValidityFormat != kVpNone) {
        const std::size_t chars = m_nValidityFormat == kVpRelative ? 2 : 14;
        if (r.Left() < chars) return kShortValidityPeriod;
        m_strValidityPeriod = r.Take(chars);
        if (m_nValidityFormat == kVpRelative) m_nValidityPeriod = HexToInt(m_strValidityPeriod);
    }
    // Called for the no-validity format as well, where its default case leaves the description
    // empty.
    DescribeValidity();
    return DecodeUserData(r, kNoSubmitUdl);
}

// Shared by originator and destination, which is why the two error codes are passed in. Success is
// kOk, zero, so callers can return any nonzero result directly.
int CSmsPdu::ReadAddress(Reader& r, int errType, int errShort) {
    const int m = m_nAddressLength;
    if (!r.Octet(m_nAddressType)) return errType;
    // The length counts digits without the filler, but whole octets are sent: 11 digits take 12
    // characters, and 12 take 12 too.
    const std::size_t n = std::size_t(m + 1) & ~std::size_t(1);
    if (r.Left() < n) return errShort;
    const std::string_view chars = r.Take(n);
    m_strAddress.clear();
    // Bits 4 to 6 are the type of number: 0xD0 gives 0x50, alphanumeric, and 0x91 gives 0x10,
    // international.
    if ((m_nAddressType & 0x70) == 0x50) {
        // Alphanumeric: 7-bit text of m semi-octets, read through the alphabet.
        unsigned char octets[128];
        // Both buffers hold the largest length, 255 semi-octets: that is 128 octets and 255 * 4 /
        // 7 = 145 septets.
        unsigned char sept[160];
        const int nOctets = int(n / 2);
        for (int i = 0; i < nOctets; ++i)
            octets[i] = std::uint8_t(HexPairValue(chars[2 * i], chars[2 * i + 1]));
        // A semi-octet is four bits, so 13 of them are 52 bits and hold 7 whole septets; the spare
        // bits are dropped.
        const int count = m * 4 / 7;
        for (int i = 0; i < count; ++i)
            sept[i] = std::uint8_t(Septet(octets, i));
        SeptetsToText(sept, count, m_strAddress, nullptr);
        return kOk;
    }
    std::string digits = DecodeAddress(chars);
    // The last octet of an odd length carries one semi-octet too many. DecodeAddress drops it when
    // it is the F filler; the cut removes any other digit found there.
    if (digits.size() > std::size_t(m)) digits.resize(std::size_t(m));
    if ((m_nAddressType & 0x70) == 0x10 && !digits.empty()) m_strAddress += '+';
    m_strAddress += digits;
    return kOk;
}

// Leaves 0 (7-bit), 1 (8-bit) or 2 (UCS2) in m_nAlphabet: 0x08 and 0x18 give 2, 0xF4 gives 1 and
// 0xF1 gives 0. Reserved values are logged and read as 7-bit, so no coding scheme fails the decode
// by itself.
void CSmsPdu::ClassifyDcs() {
    const int d = m_nDcs;
    const int group = d >> 4;
    if (group <= 7) {
        // General data coding (and its automatic-deletion twin): bits 3-2
        // give the alphabet, bit 5 compression.
        m_nAlphabet = (d >> 2) & 3;
        // The value 3 must not stay: DecodeUserData would count the length in octets and still
        // read the text as septets.
        if (m_nAlphabet == 3) {
            m_strLog += "reserved alphabet in the data coding scheme, read as the 7-bit alphabet\r\n";
            m_nAlphabet = 0;
        }
        // Comes after the alphabet bits so that it overrides them: compressed data is counted in
        // octets and passed on as hex.
        if (d & 0x20) {
            m_nAlphabet = 1;
            m_strLog += "compressed text is not decoded; shown as hex\r\n";
        }
    } else if (group <= 0xB) {
        m_strLog += "reserved coding group in the data coding scheme, read as the 7-bit alphabet\r\n";
        m_nAlphabet = 0;
    } else if (group <= 0xD) {
        m_nAlphabet = 0; // message waiting indication, 7-bit text
    } else if (group == 0xE) {
        m_nAlphabet = 2; // message waiting indication, UCS2 text
    } else {
        m_nAlphabet = (d & 4) ? 1 : 0; // data coding and message class
    }
}

// A day or month outside its range is logged and the decode goes on; the date then shows the
// digits as they came. Decimal2 gives -1 for a digit that is not decimal, which the same tests
// catch.
void CSmsPdu::ReadTimeStamp(std::string_view c) {
    m_strTimeStamp = c;
    m_nZoneQuarters = FormatStamp(c, m_strDate, m_strTime);
    const int day = Decimal2(c[5], c[4]);
    const int month = Decimal2(c[3], c[2]);
    if (day < 0 || day > 31) m_strLog += "error reading days in time stamp \r\n";
    if (month < 0 || month > 12) m_strLog += "error reading months in time stamp \r\n";
}

// Works from m_nValidityFormat, m_strValidityPeriod and, for the relative format,
// m_nValidityPeriod, so all three must be set before the call.
void CSmsPdu::DescribeValidity() {
    const std::string& v = m_strValidityPeriod;
    switch (m_nValidityFormat) {
    case kVpRelative:
        m_strValidity = RelativeValidity(m_nValidityPeriod);
        break;
    case kVpAbsolute: {
        std::string date, time;
        FormatStamp(v, date, time);
        m_strValidity = date + " " + time;
        break;
    }
    // The low three bits of the first octet choose how the octets after it are read, and bit 6
    // marks a single-shot message.
    case kVpEnhanced: {
        const int indicator = HexToInt(v.substr(0, 2));
        const int second = HexToInt(v.substr(2, 2));
        switch (indicator & 7) {
        case 0:
            m_strValidity = "no validity period";
            break;
        case 1:
            m_strValidity = RelativeValidity(second);
            break;
        case 2:
            m_strValidity = std::to_string(second) + " seconds";
            break;
        case 3:
            // Hours, minutes and seconds with swapped digits: a field that begins "03210300" gives
            // "12:30:00".
            m_strValidity = {v[3], v[2], ':', v[5], v[4], ':', v[7], v[6]};
            break;
        default:
            m_strValidity = "reserved validity format";
            break;
        }
        if (indicator & 0x40) m_strValidity += " (single shot)";
        break;
    }
    default:
        m_strValidity.clear();
        break;
    }
}

int CSmsPdu::DecodeUserData(Reader& r, int errNoUdl) {
    if (!r.Octet(m_nUserDataLength)) return errNoUdl;
    const int udl = m_nUserDataLength;
    const bool septets = m_nAlphabet == 0;
    // Must come before the conversion below, as it bounds what is written to the fixed buffers
    // here and in Decode7Bit.
    if (udl > (septets ? kMaxSeptets : kMaxOctets)) return kUdlTooLarge;
    const int octets = septets ? SeptetOctets(udl) : udl;
    const std::size_t chars = 2 * std::size_t(octets);
    // The user data has to end the PDU exactly: 10 septets are 9 octets, so 18 characters must be
    // left, no fewer and no more.
    if (r.Left() < chars) return kShortUserData;
    if (r.Left() > chars) return kExtraCharacters;
    m_strUserData = r.Take(chars);

    unsigned char ud[kMaxOctets];
    for (int i = 0; i < octets; ++i)
        ud[i] = std::uint8_t(HexPairValue(m_strUserData[2 * i], m_strUserData[2 * i + 1]));

    int header = 0; // header octets, its length octet included
    if (m_bUdhi) {
        // The first octet does not count itself, hence the + 1. Empty user data with the header
        // flag set gives 1, which the test below refuses because octets is 0.
        header = octets > 0 ? ud[0] + 1 : 1;
        const int headerUnits = septets ? (header * 8 + 6) / 7 : header;
        // The first test keeps the header loops inside ud, the second keeps the header within the
        // declared length. In 7-bit text a header of 6 octets, 48 bits, takes 7 septets.
        if (header > octets || headerUnits > udl) return kHeaderTooLong;
        m_nUdhLength = ud[0];
        m_szUdhText.reserve(3 * std::size_t(header));
        for (int i = 0; i < header; ++i) {
            m_szUdhText += m_strUserData[2 * i];
            m_szUdhText += m_strUserData[2 * i + 1];
            m_szUdhText += ' ';
        }
    }

    // Each case writes the alphabet's note before parsing the header, so that m_ssInfo starts with
    // the alphabet and the element notes follow.
    switch (m_nAlphabet) {
    case 2:
        m_ssInfo << "Unicode message\n";
        if (header) ParseUserDataHeader(ud, header, m_udhInfo);
        DecodeUcs2(ud + header, octets - header);
        break;
    case 1:
        m_ssInfo << "8bit message\n";
        if (header) ParseUserDataHeader(ud, header, m_udhInfo);
        // The hex of all the user data, header included. m_wstrText stays empty for this alphabet,
        // and MakeSmsListEntry then widens m_strText instead.
        m_strText = m_strUserData;
        break;
    default:
        m_ssInfo << "Default Alphabet\n";
        if (header) ParseUserDataHeader(ud, header, m_udhInfo);
        Decode7Bit(ud, udl, header);
        break;
    }
    return kOk;
}

void CSmsPdu::Decode7Bit(const unsigned char* octets, int udl, int headerOctets) {
    // The header and the fill bits after it take whole septets.
    const int skip = headerOctets ? (headerOctets * 8 + 6) / 7 : 0;
    unsigned char sept[kMaxSeptets];
    int k = 0;
    // Septets are numbered from the start of the user data, not from the end of the header, so the
    // text starts at septet skip: after a 6-octet header, a length of 160 leaves 153 septets of
    // text.
    for (int i = skip; i < udl; ++i)
        sept[k++] = std::uint8_t(Septet(octets, i));
    // A sender doubles a carriage return that ends a text on an octet
    // boundary (so it cannot pass for fill); take the added one away.
    if (udl % 8 == 1 && k > 1 && sept[k - 1] == gsm7::kCarriageReturn && sept[k - 2] == gsm7::kCarriageReturn)
        --k;
    SeptetsToText(sept, k, m_strText, &m_wstrText);
}

void CSmsPdu::DecodeUcs2(const unsigned char* octets, int size) {
    if (size % 2) m_strLog += "Error decode UCS2 sms text\n\r";
    // The odd last octet is dropped and logged; the message still decodes.
    const int units = size / 2;
    m_wstrText.reserve(std::size_t(units));
    m_strText.reserve(std::size_t(units));
    for (int i = 0; i < units; ++i) {
        const char16_t u = char16_t(octets[2 * i] << 8 | octets[2 * i + 1]);
        // Units are stored one by one, so a surrogate pair stays whole here, while m_strText drops
        // both halves because they are above 0xFF.
        m_wstrText += u;
        // 8-bit text: Latin-1 as it is, the euro as 0xA4, the rest left out.
        if (u == 0x20AC || u == 0xAC)
            m_strText += char(gsm7::kEuro8Bit);
        else if (u <= 0xFF)
            m_strText += char(u);
    }
}

// size counts the length octet o[0], which is why pos starts at 1. An element that runs past the
// header ends the parse, since the start of the next one is then unknown; one that is merely too
// short is skipped. In both cases the message text is still decoded.
void CSmsPdu::ParseUserDataHeader(const unsigned char* o, int size, UdhInfo& info) {
    info = {};
    info.nLength = size;
    int pos = 1;
    while (size - pos >= 2) {
        const int id = o[pos], len = o[pos + 1];
        if (pos + 2 + len > size) {
            m_ssInfo << "User Data Header element runs past the header\n";
            break;
        }
        const unsigned char* d = o + pos + 2;
        // Moved before the data is looked at, so that the continue below goes on with the next
        // element and the loop cannot stall.
        pos += 2 + len;
        UdhElement el;
        el.nId = id;
        // The number of data octets that the second switch reads without a check. A case added
        // there that reads d needs its count here.
        int need = 0;
        switch (id) {
        case 0x00:
            need = 3;
            break;
        case 0x08:
            need = 4;
            break;
        case 0x01:
            need = 2;
            break;
        case 0x05:
            need = 4;
            break;
        default:
            break;
        }
        if (len < need) {
            m_ssInfo << "User Data Header element too short\n";
            continue;
        }
        switch (id) {
        case 0x00:
            m_ssInfo << "Concatenated messages\n";
            el.nType = kUdhLinked;
            el.nReference = d[0];
            el.nTotal = d[1];
            el.nSequence = d[2];
            break;
        case 0x08:
            m_ssInfo << "Concatenated messages, 16-bit reference number\n";
            el.nType = kUdhLinked;
            // The reference is two octets, high one first, which moves total and sequence one
            // place along compared with element 0x00.
            el.nReference = d[0] << 8 | d[1];
            el.nTotal = d[2];
            el.nSequence = d[3];
            break;
        case 0x01: {
            static const char* const kNotes[] = {"Voice Message\n", "Fax Message\n", "Email Message\n",
                                                 "Unknown\n"};
            static const int kTypes[] = {kUdhVoice, kUdhFax, kUdhEmail, kUdhUnknown};
            // The low two bits of the first octet are the kind of waiting message, so the
            // four-entry tables cover every value. Bit 7 asks for the message to be stored, and
            // the second octet is the number waiting.
            m_ssInfo << kNotes[d[0] & 3];
            el.nType = kTypes[d[0] & 3];
            el.bStore = d[0] & 0x80;
            el.nCount = d[1];
            break;
        }
        case 0x05: {
            struct Port {
                int port;
                const char* note;
                int type;
            };
            static const Port kPorts[] = {
                {0x1581, "Ringtone\n", kUdhRingtone},
                {0x1582, "Operator Logo\n", kUdhOperatorLogo},
                {0x1583, "Caller Icon\n", kUdhLogo},
                {0x158A, "Multipart Message\n", kUdhMultipart},
                {0x23F4, "WAP vCard\n", kUdhVCard},
                {0x23F5, "WAP vCalendar\n", kUdhVCalendar},
                {0x23F6, "WAP vCardSecure\n", kUdhVCardSecure},
                {0x23F7, "WAP vCalendarSecure\n", kUdhVCalendarSecure},
                {0x0B84, "WAP Push\n", kUdhWapPush},
            };
            // The destination port, high octet first: 0x15 0x81 is 0x1581, a ringtone. The two
            // octets after it, the originator's port, must be present but are not used.
            el.nPort = d[0] << 8 | d[1];
            el.nType = kUdhUnknown;
            const char* note = "Unknown\n";
            for (const Port& p : kPorts)
                if (p.port == el.nPort) {
                    note = p.note;
                    el.nType = p.type;
                }
            m_ssInfo << note;
            break;
        }
        default:
            m_ssInfo << "User Data Header type " << char(id) << "isn't supported\n";
            el.nType = kUdhUnknown;
            break;
        }
        // nCount is both the number of elements kept and the next free place. Elements beyond the
        // limit still leave their notes in m_ssInfo but are not stored.
        if (info.nCount < kMaxUdhElements) info.elements[std::size_t(info.nCount++)] = el;
    }
}

// Each pair is sent low digit first, so "2143F7" gives "12347". Values 10 to 14 stand for *, #, a,
// b and c, and an odd character at the end is ignored.
std::string CSmsPdu::DecodeAddress(std::string_view semiOctets) {
    static constexpr char kDigit[] = "0123456789*#abc";
    std::string out;
    out.reserve(semiOctets.size());
    for (std::size_t i = 0; i + 1 < semiOctets.size(); i += 2)
        for (char c : {semiOctets[i + 1], semiOctets[i]}) {
            const int v = NibbleValue(c);
            if (v >= 0 && v < 15) out += kDigit[v]; // 0xF is the filler
        }
    return out;
}

// Gives raw septets, one per char, not readable text. count is a wish: it is cut to what the
// octets hold, as 7 octets hold 8 septets, and a negative one gives "".
std::string CSmsPdu::UnpackSeptets(std::string_view hex, int count) {
    std::string out;
    const int octets = int(hex.size() / 2);
    count = std::max(0, std::min(count, octets * 8 / 7));
    std::string bytes(std::size_t(octets) + 1, '\0');
    for (int i = 0; i < octets; ++i) {
        const int v = HexToInt(hex.substr(2 * std::size_t(i), 2));
        if (v < 0) {
            // Keeps the septets that lie wholly in the octets before the bad pair: with 3 good
            // octets, 24 bits, at most 3 septets.
            count = std::min(count, i * 8 / 7);
            break;
        }
        bytes[std::size_t(i)] = char(v);
    }
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out += char(Septet(reinterpret_cast<const unsigned char*>(bytes.data()), i));
    return out;
}

// --- encoding ------------------------------------------------------------------

int CSmsPdu::CharToGsm(unsigned char c) {
    const std::uint16_t v = gsm7::kFromLatin[c];
    // A value above 0x7F stands for an extension character, whose second septet is the low seven
    // bits. A character without a septet becomes a question mark here, whereas UnicodeToGsm
    // refuses it.
    return v == gsm7::kNone ? gsm7::kQuestionMark : v;
}

// The result is unpacked, one septet per char, with an extension character taking two. AddFill and
// PackSeptets expect this form.
std::string CSmsPdu::TextToGsm(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const int v = CharToGsm(static_cast<unsigned char>(ch));
        if (v > 0x7F) out += char(gsm7::kEscape);
        out += char(v & 0x7F);
    }
    return out;
}

namespace {

// The code point at `i` of UTF-16 text and the units it takes (a lone
// surrogate stands for itself).
char32_t CodePointAt(std::u16string_view text, std::size_t i, std::size_t& units) {
    const char16_t u = text[i];
    units = 1;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        units = 2;
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    }
    return u;
}

} // namespace

bool CSmsPdu::UnicodeToGsm(std::u16string_view text, std::string& septets) {
    septets.reserve(septets.size() + text.size());
    // CodePointAt sets units in the body before the loop adds it to i, so a surrogate pair is
    // stepped over as one character.
    for (std::size_t i = 0, units = 0; i < text.size(); i += units) {
        const std::uint16_t v = gsm7::FromUnicode(CodePointAt(text, i, units));
        // The septets appended so far stay in the string, so the caller must discard it on false.
        if (v == gsm7::kNone) return false;
        if (v > 0x7F) septets += char(gsm7::kEscape);
        septets += char(v & 0x7F);
    }
    return true;
}

// Uses the same table test as UnicodeToGsm, so an empty result means that the whole text can be
// sent in the 7-bit alphabet. The characters come in order of first appearance.
std::u16string CSmsPdu::Uncarried7Bit(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0, units = 0; i < text.size(); i += units) {
        if (gsm7::FromUnicode(CodePointAt(text, i, units)) != gsm7::kNone) continue;
        const std::u16string_view c = text.substr(i, units);
        // Each once: a character is found whole (its units one after the other).
        bool seen = false;
        for (std::size_t k = 0, n = 0; k < out.size() && !seen; k += n) {
            CodePointAt(out, k, n);
            seen = out.compare(k, n, c.data(), c.size()) == 0;
        }
        if (!seen) out += c;
    }
    return out;
}

// Equals the length of what TextToGsm returns. The carriage return that AddFill may add is not
// counted.
int CSmsPdu::SeptetCount(std::string_view text) {
    int n = 0;
    for (char ch : text)
        n += CharToGsm(static_cast<unsigned char>(ch)) > 0x7F ? 2 : 1;
    return n;
}

namespace {

// Adds the carriage-return fill of the 7-bit alphabet and returns the
// TP-UDL that goes with it. A text that ends with CR on an octet boundary
// gets a second CR, which is a character and counted; seven spare bits at
// the end are filled with CR, which is not.
int AddFill(std::string& septets) {
    // Eight septets ending in CR become nine with a length of 9, and Decode7Bit takes the extra
    // one away again. Seven septets leave seven spare bits, which as zeros would read as an eighth
    // character, "@".
    const int n = int(septets.size());
    if (n > 0 && n % 8 == 0 && septets.back() == char(gsm7::kCarriageReturn))
        septets += char(gsm7::kCarriageReturn);
    // Taken between the two additions, which is what makes the first one count and the second one
    // not.
    const int udl = int(septets.size());
    if (udl % 8 == 7) septets += char(gsm7::kCarriageReturn);
    return udl;
}

} // namespace

std::string CSmsPdu::TextToSeptets(std::string_view text) {
    std::string septets = TextToGsm(text);
    AddFill(septets);
    return PackSeptets(septets);
}

// Collects bits from the low end and writes an octet as soon as eight are there. 0x68 and 0x65
// make 0x32E8 in 14 bits: E8 goes out, the six bits left make 32, and the result is "E832". At
// most 7 bits wait between turns, so one octet per turn is enough.
std::string CSmsPdu::PackSeptets(std::string_view septets) {
    const int n = int(septets.size());
    std::string out;
    out.reserve(2 * std::size_t(SeptetOctets(n)));
    unsigned acc = 0;
    int bits = 0;
    for (char ch : septets) {
        acc |= (unsigned(static_cast<unsigned char>(ch)) & 0x7F) << bits;
        bits += 7;
        if (bits >= 8) {
            AppendHex2(out, int(acc & 0xFF), kHexUpper);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) AppendHex2(out, int(acc & 0xFF), kHexUpper);
    return out;
}

// An odd last digit stays where it is, so EncodeNumber adds the F filler before calling.
std::string CSmsPdu::SwapNibbles(std::string_view digits) {
    std::string out(digits);
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

// An empty result is no sign of failure, since bNoNumber and a number without digits give it too;
// callers must test m_nEncodeResult. type points to a string literal and is not to be freed.
std::string CSmsPdu::EncodeNumber(std::string_view number, bool bNoNumber, int& length, const char*& type) {
    length = 0;
    type = "81";
    if (bNoNumber) return {};
    std::string digits;
    digits.reserve(number.size() + 1);
    bool international = false;
    bool started = false;
    for (char c : number) {
        // Separators people write into numbers carry nothing.
        if (c == '-' || c == ' ' || c == '_' || c == '.' || c == '(' || c == ')' || c == '/' || c == '\t')
            continue;
        // A plus counts only before the first digit or sign; a later one falls through to the
        // refusal. Separators do not set started, so "(+" is accepted.
        if (c == '+' && !started)
            international = true;
        else if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '*')
            digits += 'A';
        else if (c == '#')
            digits += 'B';
        else {
            m_nEncodeResult = kBadNumber;
            return {};
        }
        started = true;
    }
    if (digits.size() > std::size_t(kMaxNumberDigits)) {
        m_nEncodeResult = kNumberTooLong;
        return {};
    }
    // Taken before the filler is added: "+12345" gives length 5, type "91" and the digits
    // "2143F5".
    length = int(digits.size());
    if (international) type = "91";
    if (digits.size() % 2) digits += 'F';
    return SwapNibbles(digits);
}

// Returns the empty string so that an encoder can record, log and leave in one statement.
std::string CSmsPdu::Refuse(int code) {
    m_nEncodeResult = code;
    m_strLog += ResultText(code);
    m_strLog += "\r\n";
    return std::string();
}

std::string CSmsPdu::EncodeSubmit(std::string_view number, std::string_view text, bool bNoNumber) {
    // Cleared first because EncodeNumber sets it only on failure; a code left from an earlier call
    // would refuse a good number.
    m_nEncodeResult = kOk;
    if (m_nAlphabet == 0) return EncodeSeptets(number, TextToGsm(text), bNoNumber);
    // For UCS2 this overload expects text to be hex already, four digits per UTF-16 unit.
    if (m_nAlphabet == 2) return EncodeUcs2Hex(number, text, bNoNumber);
    return Refuse(kBadAlphabet);
}

std::string CSmsPdu::EncodeSubmit(std::string_view number, std::u16string_view text, bool bNoNumber) {
    m_nEncodeResult = kOk;
    if (m_nAlphabet == 0) {
        std::string septets;
        // Refused as a whole, so nothing is sent with characters replaced; Uncarried7Bit names the
        // ones at fault.
        if (!UnicodeToGsm(text, septets)) return Refuse(kNotIn7Bit);
        return EncodeSeptets(number, std::move(septets), bNoNumber);
    }
    if (m_nAlphabet == 2) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string hex;
        hex.reserve(4 * text.size());
        // Four digits per unit, high one first: "A" becomes "0041". A surrogate pair becomes eight
        // digits.
        for (char16_t u : text)
            for (int shift = 12; shift >= 0; shift -= 4)
                hex += kHex[(u >> shift) & 0xF];
        return EncodeUcs2Hex(number, hex, bNoNumber);
    }
    return Refuse(kBadAlphabet);
}

namespace {

// The PDU around the encoded number and user data.
std::string SubmitPdu(int length, const char* type, const std::string& digits, int dcs, int udl,
                      std::string_view ud) {
    std::string pdu;
    pdu.reserve(22 + digits.size() + ud.size());
    // No service centre field, a first octet of 0x11 (submit, relative validity period) and
    // message reference 0.
    pdu += "001100";
    AppendHex2(pdu, length, kHexLower);
    pdu += type;
    pdu += digits;
    pdu += "00";
    AppendHex2(pdu, dcs, kHexLower);
    // The relative validity period: 0xBE is 190, which RelativeValidity reads as 190 - 166 = 24
    // days. It must stay one octet as long as the first octet is 0x11.
    pdu += "be";
    AppendHex2(pdu, udl, kHexLower);
    pdu += ud;
    return pdu;
}

} // namespace

std::string CSmsPdu::EncodeSeptets(std::string_view number, std::string septets, bool bNoNumber) {
    int length = 0;
    const char* type = "81";
    const std::string digits = EncodeNumber(number, bNoNumber, length, type);
    // EncodeNumber has only set the code; Refuse adds the log line.
    if (m_nEncodeResult) return Refuse(m_nEncodeResult);
    const int udl = AddFill(septets);
    // Tested after AddFill, because a doubled carriage return counts: 160 septets ending in CR
    // become 161 and are refused.
    if (udl > kMaxSeptets) return Refuse(kTextTooLong);
    return SubmitPdu(length, type, digits, 0x00, udl, PackSeptets(septets));
}

std::string CSmsPdu::EncodeUcs2Hex(std::string_view number, std::string_view text, bool bNoNumber) {
    int length = 0;
    const char* type = "81";
    const std::string digits = EncodeNumber(number, bNoNumber, length, type);
    if (m_nEncodeResult) return Refuse(m_nEncodeResult);
    if (text.size() % 4 || std::any_of(text.begin(), text.end(), [](char c) { return NibbleValue(c) < 0; }))
        return Refuse(kBadUcs2);
    // Counts UTF-16 units, so a character outside the basic plane uses two of the 70. The length
    // octet below counts octets, two digits each: 70 units are 280 digits and 140 octets.
    if (text.size() / 4 > std::size_t(kMaxUcs2Units)) return Refuse(kUcs2TooLong);
    return SubmitPdu(length, type, digits, 0x08, int(text.size() / 2), text);
}

// --- hex helpers ---------------------------------------------------------------

bool CSmsPdu::IsHexDigit(char c) {
    // Upper case only, unlike NibbleValue. HexByte uses it, which makes a PDU whose first octet is
    // in lower case fail.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int CSmsPdu::HexPairValue(char high, char low) {
    // Both characters must already be known to be hex; a bad one gives a negative value, not an
    // octet.
    return NibbleValue(high) << 4 | NibbleValue(low);
}

// Looks at the first two characters and ignores the rest. The negative results tell empty, too
// short, bad first digit and bad second digit apart.
int CSmsPdu::HexByte(std::string_view s) {
    if (s.empty()) return -1;
    if (s.size() < 2) return -2;
    if (!IsHexDigit(s[0])) return -3;
    if (!IsHexDigit(s[1])) return -4;
    return HexPairValue(s[0], s[1]);
}

int CSmsPdu::HexToInt(std::string_view s) {
    int v = 0;
    for (char c : s) {
        const int n = NibbleValue(c);
        if (n < 0) return -1;
        v = v << 4 | n;
        // Stopping above 0x7FFFFFF keeps the next shift within 0x7FFFFFFF, so v cannot overflow a
        // 32-bit int. An empty text gives 0.
        if (v > 0x7FFFFFF) return -1; // more digits than an int holds
    }
    return v;
}

// Reads the main table only, so the second septet of an escaped pair comes out as its main-table
// character.
char CSmsPdu::GsmToChar(int septet) {
    return char(gsm7::kToLatin[std::size_t(septet & 0x7F)]);
}

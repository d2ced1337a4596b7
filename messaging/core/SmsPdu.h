// The SMS PDU codec: hex text as the module reports it in PDU mode (service
// centre field first) in, decoded fields out; and SMS-SUBMIT PDUs built from
// a number and a text.
//
// Principles:
// - Every read is bounded by the input. A PDU that is cut short, too long,
//   or whose lengths do not match what follows gives a negative code (see
//   `smspdu::ResultText`), never a read past its end. Whitespace anywhere in
//   the text is ignored (a PDU pasted over several lines decodes as one).
// - Each `DecodePdu` starts from `Reset`, so the fields describe the last PDU
//   alone. Fields set before a failure keep what they read.
// - Lengths come from the PDU's own fields: the validity period by its
//   format bits, the text by TP-UDL (septets for the 7-bit alphabet, octets
//   otherwise), the header by its length octet.
// - 8-bit text (`m_strText`) is the Latin-1 form the widgets show; the
//   Unicode form (`m_wstrText`, UTF-16 with surrogate pairs kept) is filled
//   for the 7-bit alphabet and UCS2. 8-bit data is shown as its hex.
// - The encoder refuses what it cannot send whole (a number with letters, a
//   text longer than one message) with a code in `m_nEncodeResult` and an
//   empty PDU; it never cuts a text.
#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "messaging/core/GsmAlphabet.h"

namespace smspdu {

// Results of DecodePdu and EncodeSubmit. Decoding: -1 for the PDU as a
// whole, -17..-24 for the fields of the SMS-SUBMIT layout, -33..-39 for
// those of SMS-DELIVER, -25..-28 for the user data of both.
enum Result : int {
    kOk = 0,
    kBadPdu = -1,
    kNoMessageRef = -17,
    kNoDestinationLength = -18,
    kNoDestinationType = -19,
    kShortDestination = -20,
    kNoSubmitPid = -21,
    kNoSubmitDcs = -22,
    kShortValidityPeriod = -23,
    kNoSubmitUdl = -24,
    kShortUserData = -25,
    kExtraCharacters = -26,
    kUdlTooLarge = -27,
    kHeaderTooLong = -28,
    kNoOriginatorLength = -33,
    kNoOriginatorType = -34,
    kShortOriginator = -35,
    kNoDeliverPid = -36,
    kNoDeliverDcs = -37,
    kShortTimeStamp = -38,
    kNoDeliverUdl = -39,
    kBadNumber = -41,
    kNumberTooLong = -42,
    kTextTooLong = -43,
    kUcs2TooLong = -44,
    kBadUcs2 = -45,
    kBadAlphabet = -46,
    kNotIn7Bit = -47,
};

// One line that says what a result code means ("" for unknown codes).
const char* ResultText(int code);

inline constexpr int kMaxSeptets = 160;     // 7-bit user data of one message
inline constexpr int kMaxOctets = 140;      // 8-bit and UCS2 user data of one message
inline constexpr int kMaxUcs2Units = 70;    // UTF-16 units in one UCS2 message
inline constexpr int kMaxNumberDigits = 20; // semi-octets of an address
inline constexpr int kMaxUdhElements = 10;  // elements recorded per header

// Validity-period format (bits 4 and 3 of an SMS-SUBMIT's first octet).
enum ValidityFormat : int { kVpNone = 0, kVpEnhanced = 1, kVpRelative = 2, kVpAbsolute = 3 };

// Type codes of the header elements, indexes of kUdhTypeNames.
enum UdhType : int {
    kUdhText = 0,
    kUdhLinked = 1,
    kUdhRingtone = 2,
    kUdhOperatorLogo = 3,
    kUdhLogo = 4,
    kUdhMultipart = 5,
    kUdhVCard = 6,
    kUdhVCalendar = 7,
    kUdhVCardSecure = 8,
    kUdhVCalendarSecure = 9,
    kUdhVoice = 10,
    kUdhFax = 11,
    kUdhEmail = 12,
    kUdhWapPush = 13,
    kUdhOther = 14,
    kUdhUnknown = 15,
};
extern const std::array<const char*, 17> kUdhTypeNames;

// One information element of a user data header.
struct UdhElement {
    int nType = kUdhText; // UdhType
    int nId = 0;          // the element identifier octet
    int nReference = 0;   // concatenation: reference number (8 or 16 bits)
    int nTotal = 0;       // concatenation: number of parts
    int nSequence = 0;    // concatenation: this part's number
    bool bStore = false;  // message indication: store the message
    int nCount = 0;       // message indication: number of waiting messages
    int nPort = 0;        // application port: destination port
};

struct UdhInfo {
    int nCount = 0;  // elements recorded (at most kMaxUdhElements)
    int nLength = 0; // header octets including its length octet
    std::array<UdhElement, kMaxUdhElements> elements{};
};

} // namespace smspdu

class CSmsPdu {
public:
    CSmsPdu();
    ~CSmsPdu();
    CSmsPdu(const CSmsPdu&) = delete;
    CSmsPdu& operator=(const CSmsPdu&) = delete;

    // Every field back to empty or 0; m_bDeliver keeps its value.
    void Reset();

    // Decodes `pdu` (hex text, service centre field first) into the fields.
    // Returns 0 or a negative smspdu::Result.
    int DecodePdu(std::string_view pdu);

    // SMS-SUBMIT to `number` with `text`: 8-bit text for the 7-bit alphabet
    // when m_nAlphabet is 0, UCS2 as hex (four digits per UTF-16 unit) when
    // it is 2. No service centre field, first octet 11, relative validity
    // 24 days. Header fields are lower-case hex, 7-bit user data upper case,
    // UCS2 as given. `bNoNumber` gives an empty destination. On refusal the
    // result is empty and m_nEncodeResult holds the code (0 otherwise).
    std::string EncodeSubmit(std::string_view number, std::string_view text, bool bNoNumber);
    // The same for a Unicode text: through the 7-bit alphabet and its
    // extension table when m_nAlphabet is 0 (a character that neither table
    // holds refuses the text with kNotIn7Bit: see Uncarried7Bit), as UCS2
    // when it is 2.
    std::string EncodeSubmit(std::string_view number, std::u16string_view text, bool bNoNumber);

    // --- decoding steps (public for tests and the pages) -------------------
    // Semi-octets in their order, the filler "F" dropped, A-E as * # a b c.
    static std::string DecodeAddress(std::string_view semiOctets);
    // `count` septets from packed octets given as hex; fewer when the hex
    // runs out. Each septet is one char of the result.
    static std::string UnpackSeptets(std::string_view hex, int count);
    // Walks the header octets (UDHL first, `size` octets in all) into `info`
    // and notes each element on m_ssInfo. Elements that run past the header
    // or are too short for their kind are noted and skipped; elements past
    // the tenth are noted only.
    void ParseUserDataHeader(const unsigned char* octets, int size, smspdu::UdhInfo& info);

    // --- encoding steps ----------------------------------------------------
    // Septets of an 8-bit text, one per char, the extension characters as
    // the escape and their septet, characters of neither table as "?".
    static std::string TextToGsm(std::string_view text);
    // Septets of a Unicode text, as TextToGsm; false (and `septets` left
    // partly written) at the first character that neither table holds.
    static bool UnicodeToGsm(std::u16string_view text, std::string& septets);
    // The characters of `text` that the 7-bit alphabet cannot carry, each
    // once, in their order; a character beyond UTF-16's first plane keeps
    // its two units. Empty when the whole text can go in the 7-bit alphabet.
    static std::u16string Uncarried7Bit(std::u16string_view text);
    // Number of septets `text` takes (without fill).
    static int SeptetCount(std::string_view text);
    // The packed 7-bit user data of `text` as upper-case hex, with the
    // carriage-return fill of the 7-bit alphabet; no length limit.
    static std::string TextToSeptets(std::string_view text);
    // Septets (one per char, low 7 bits used) packed least significant bit
    // first, as upper-case hex. No septets give no octets.
    static std::string PackSeptets(std::string_view septets);
    // One 8-bit character as septets: below 0x80 one septet, 0x1Bxx the
    // escape and xx, and "?" (0x3F) for a character of neither table.
    static int CharToGsm(unsigned char c);
    static std::string SwapNibbles(std::string_view digits);

    // --- hex helpers ---------------------------------------------------------
    // Value of the first two characters (upper-case hex digits only): -1 for
    // an empty string, -2 for one character, -3 / -4 when the first / second
    // is no hex digit.
    static int HexByte(std::string_view s);
    // Value of all characters as one hex number, any case; -1 at the first
    // other character.
    static int HexToInt(std::string_view s);
    static bool IsHexDigit(char c);               // "0"-"9" and "A"-"F"
    static int HexPairValue(char high, char low); // both known hex digits, any case
    static char GsmToChar(int septet);            // the 8-bit table entry

    // --- decoded fields -------------------------------------------------------
    int m_nSmscLength = 0;
    int m_nSmscType = 0;
    std::string m_strSmsc;
    int m_nMessageType = 0;
    int m_bUdhi = 0;
    bool m_bDeliver = false;
    int m_nMessageRef = 0;
    int m_nAddressLength = 0;
    int m_nAddressType = 0;
    std::string m_strAddress;
    int m_nProtocolId = 0;
    int m_nDcs = 0;
    // 0 GSM 7-bit, 1 8-bit data (also compressed text), 2 UCS2; the
    // encoder's input.
    int m_nAlphabet = 0;
    std::string m_strTimeStamp;      // the 14 raw characters of TP-SCTS
    std::string m_strDate;           // "dd-mm-20yy"
    std::string m_strTime;           // "hh:mm:ss +h", the zone in whole hours
    int m_nZoneQuarters = 0;         // the time stamp's zone in signed quarter hours
    int m_nValidityFormat = 0;       // smspdu::ValidityFormat (SMS-SUBMIT layout)
    int m_nValidityPeriod = 0;       // relative TP-VP octet; -1 when the PDU has none or another format
    std::string m_strValidityPeriod; // the TP-VP characters as they stand
    std::string m_strValidity;       // the validity period as text
    int m_nUserDataLength = 0;
    std::string m_strUserData; // TP-UD as hex characters
    std::string m_strText;     // 8-bit text; for 8-bit data the user-data hex
    std::u16string m_wstrText; // UTF-16 text (7-bit alphabet and UCS2)
    int m_nUdhLength = 0;
    std::string m_szUdhText; // "LL HH HH " : the header octets, length octet first
    smspdu::UdhInfo m_udhInfo;
    std::stringstream m_ssInfo; // one line on the alphabet and one per header element
    std::string m_strLog;       // problems met while decoding or encoding
    int m_nEncodeResult = 0;

private:
    struct Reader;
    int DecodeDeliver(Reader& r);
    int DecodeOther(Reader& r, int firstOctet);
    int ReadAddress(Reader& r, int errType, int errShort);
    void ClassifyDcs();
    void ReadTimeStamp(std::string_view c);
    void DescribeValidity();
    int DecodeUserData(Reader& r, int errShortUdl);
    void Decode7Bit(const unsigned char* octets, int udl, int headerOctets);
    void DecodeUcs2(const unsigned char* octets, int size);
    std::string EncodeNumber(std::string_view number, bool bNoNumber, int& length, const char*& type);
    // The SMS-SUBMIT around user data already made: `septets` for the 7-bit
    // alphabet (fill added here), or UCS2 hex.
    std::string EncodeSeptets(std::string_view number, std::string septets, bool bNoNumber);
    std::string EncodeUcs2Hex(std::string_view number, std::string_view hex, bool bNoNumber);
    std::string Refuse(int code);
};

// Table tests of the identification reply parsers, with replies as modules
// send them (echo on and off, verbose and numeric) and malformed ones.
#include "exchange/core/IdentifyParse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using ident::ReplyMode;
using namespace std::string_literals;

namespace {

// The two flags are numeric result codes first, then echo switched off. Mixing up their order
// would still compile, so the rows below use these four names instead of bare braces.
const ReplyMode kVerbose{false, false};
const ReplyMode kNumeric{true, false};
const ReplyMode kNoEcho{false, true};
const ReplyMode kNoEchoNumeric{true, true};

// Turns the optional into text so that a failure prints readably. The added quotes keep an empty
// value, shown as "", apart from a missing one, shown as (nothing), so a parser that returns an
// empty string where nullopt is wanted still fails.
std::string Show(const std::optional<std::string>& v) {
    return v ? "\"" + *v + "\"" : "(nothing)";
}

// One row of a parser table. The reply is a std::string because some rows build theirs at run
// time, for example with 900 repeated digits, and a want of nullopt means that the parser must
// refuse the reply.
struct OptCase {
    const char* name;
    std::string reply;
    ReplyMode mode;
    std::optional<std::string> want;
};

// The parser comes in as a plain function pointer, so it must have exactly this signature: view
// and mode in, optional string out. Functions that take other arguments are checked directly in
// their own tests.
void CheckAll(const char* what, std::optional<std::string> (*parse)(std::string_view, ReplyMode),
              const std::vector<OptCase>& cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure. The row name in the
    // message is the only clue to which reply failed, so keep the names distinct within a table.
    for (const auto& c : cases)
        EXPECT_EQ(Show(parse(c.reply, c.mode)), Show(c.want)) << what << ": " << c.name;
}

// With echo, the value is found by offset, not by search. "AT+CGSN" and its CR are 8 bytes, so a
// numeric reply's line starts at 8 and a verbose one's, after one more CR LF, at 10. Verbose
// offsets on a numeric reply therefore skip the digits "35" and leave 13 of 15.
TEST(IdentifyParse, Imei) {
    // Without echo there is no offset to count from, so the rows expect the first run of digits,
    // cut to 15. The field holds 15 bytes as well, which is why 20 blanks before a good number
    // give nothing: only blanks are left after the cut.
    CheckAll(
        "IMEI", ident::ParseImei,
        {
            {"plain line", "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n", kVerbose, "351234567890123"},
            {"prefixed and quoted", "AT+CGSN\r\r\n+CGSN: \"351234567890123\"\r\n\r\nOK\r\n", kVerbose,
             "351234567890123"},
            {"numeric: line two bytes earlier", "AT+CGSN\r351234567890123\r\n0\r", kNumeric,
             "351234567890123"},
            {"verbose offsets on a numeric reply lose two digits", "AT+CGSN\r351234567890123\r\n0\r",
             kVerbose, "1234567890123"},
            {"no echo: digit run from the first digit", "\r\n351234567890123\r\n\r\nOK\r\n", kNoEcho,
             "351234567890123"},
            // The final "0" of a numeric reply is not part of the IMEI.
            {"no echo numeric: run stops at CR", "351234567890123\r\n0\r", kNoEchoNumeric, "351234567890123"},
            {"no echo: digits inside noise", "\r\nIMEI=351234567890123;x9\r\nOK\r\n", kNoEcho,
             "351234567890123"},
            {"no echo: over-long run is cut to 15", "\r\n35123456789012345678\r\nOK\r\n", kNoEcho,
             "351234567890123"},
            {"no echo: no digit", "\r\nERRORX\r\nOK\r\n", kNoEcho, std::nullopt},
            // An empty line or a result code is no IMEI.
            {"empty reply with echo", "", kVerbose, std::nullopt},
            {"answered with OK only", "AT+CGSN\r\r\nOK\r\n", kVerbose, std::nullopt},
            {"numeric: answered with 0 only", "AT+CGSN\r0\r", kNumeric, std::nullopt},
            {"no echo numeric: answered with 0 only", "0\r", kNoEchoNumeric, std::nullopt},
            // What is kept after the cut to the field must itself be a value.
            {"blanks fill the field", "AT+CGSN\r\r\n" + std::string(20, ' ') + "351234567890123\r\n",
             kVerbose, std::nullopt},
            {"garbage longer than the field is cut", "AT+CGSN\r\r\n" + std::string(900, '7') + "\r\n",
             kVerbose, std::string(15, '7')},
        });
}

// The network code behind the three-digit country code has two or three digits, and the IMSI
// itself does not say which. A listed country or a listed pair gives six characters in all;
// otherwise the result has five.
TEST(IdentifyParse, MccMncByNetworkTable) {
    struct Case {
        const char* imsi;
        const char* want;
    };
    // The rows for 405 sit on the edges of the list. 405025 is listed as the pair "405" and "025"
    // and stays six long, while its neighbour 405024 is not and becomes 40502. When the table
    // changes, test both sides of each new edge in the same way.
    const Case cases[] = {
        {"310410123456789", "310410"}, // listed country
        {"262011234567890", "26201"},  // two-digit network
        {"405025123456789", "405025"}, // listed pair of 405
        {"405024123456789", "40502"},  // 405 but not listed
        {"405929123456789", "405929"}, // last listed single code of 405
        {"405876123456789", "40587"},  // just past a range of 405
        {"257501123456789", "257501"}, // listed pair
        {"338050123456789", "338050"}, // listed country and pair
        {"510996123456789", "510996"},
        {"31", "31"}, // short IMSI: parts match nothing, and the copy is short
        {"", ""},
    };
    // The input is printed on failure because these rows have no names; the empty IMSI prints as
    // nothing.
    for (const auto& c : cases)
        EXPECT_EQ(ident::MccMncFromImsi(c.imsi), c.want) << c.imsi;
    // For a country that is listed as a whole the network part does not matter, so even a
    // two-character "12" gives true.
    EXPECT_TRUE(ident::HasThreeDigitMnc("732", "12"));
    // A country part that is too short matches no entry, even though the second part has its full
    // three digits. This is the case that a truncated IMSI runs into.
    EXPECT_FALSE(ident::HasThreeDigitMnc("73", "123"));
    // "025" is in the list for 405, yet "25" must not match it. A comparison as numbers would lose
    // the leading zero and make the two equal.
    EXPECT_FALSE(ident::HasThreeDigitMnc("405", "25")); // compared as three-character texts
}

// Both parsers remove the command's own prefix and then cut the value to its field: 15 digits for
// the IMSI and 22 for the ICCID.
TEST(IdentifyParse, ImsiAndIccid) {
    EXPECT_EQ(ident::ParseImsi("AT#CIMI\r\r\n#CIMI: 310410123456789\r\n\r\nOK\r\n", kVerbose),
              "310410123456789");
    // The same value as in the verbose reply, but its line starts at 8 instead of 10, because
    // numeric mode sends no CR LF before the information line.
    EXPECT_EQ(ident::ParseImsi("AT#CIMI\r#CIMI: 310410123456789\r\n0\r", kNumeric), "310410123456789");
    EXPECT_EQ(ident::ParseImsi("AT#CIMI\r\r\n#CIMI: 3104101234567890123456\r\n", kVerbose),
              "310410123456789");
    EXPECT_EQ(ident::ParseIccid("AT+CCID\r\r\n+CCID: 89014101234567890123\r\n\r\nOK\r\n", kVerbose),
              "89014101234567890123");
    // The value has 25 digits and loses its last three. All 22 bytes kept are digits, so the
    // opening quote does not use up a place in the field.
    EXPECT_EQ(ident::ParseIccid("AT+CCID\r\r\n+CCID: \"8901410123456789012345678\"\r\n", kVerbose),
              "8901410123456789012345"); // cut to the 22 bytes of the field
}

// A band list can be long enough to arrive in pieces. ParseSupportedBands gives nothing until the
// line has its end; the two block functions take the first piece and the remainder separately.
TEST(IdentifyParse, Bands) {
    EXPECT_EQ(Show(ident::ParseSupportedBands("AT#BND=?\r\r\n#BND: (0-9),(0-22),(1-7FFFFFFF)\r\n\r\nOK\r\n",
                                              kVerbose)),
              Show("(0-9),(0-22),(1-7FFFFFFF)"s));
    // The line starts at 9, right after the CR of the eight-character command. The mode only moves
    // that start: the verbose "OK" at the end does not disturb the result, since the value stops
    // at the line end.
    EXPECT_EQ(Show(ident::ParseSupportedBands("AT#BND=?\r#BND: (0-9)\r\n\r\nOK\r\n", kNumeric)),
              Show("(0-9)"s));
    // Not complete yet: the caller waits for the rest.
    EXPECT_EQ(Show(ident::ParseSupportedBands("AT#BND=?\r\r\n#BND: (0-9),(0-2", kVerbose)),
              Show(std::nullopt));
    // The first block is returned although its line is still open, and it keeps the "#BND: "
    // prefix, which the complete parse takes off. Code that joins the blocks has to allow for
    // that.
    EXPECT_EQ(ident::SupportedBandsFirstBlock("AT#BND=?\r\r\n#BND: (0-9),(0-2", kVerbose),
              "#BND: (0-9),(0-2");
    // The second block continues in the middle of the line, with no echo and no prefix to skip.
    // Put after the first block's "(0-9),(0-2" it completes the list as
    // "(0-9),(0-22),(1-7FFFFFFF)".
    EXPECT_EQ(Show(ident::SupportedBandsSecondBlock("2),(1-7FFFFFFF)\r\n\r\nOK\r\n", kVerbose)),
              Show("2),(1-7FFFFFFF)"s));
    // Without a line end the second block may still be growing, so a partial tail must not pass
    // for the end of the list.
    EXPECT_EQ(Show(ident::SupportedBandsSecondBlock("2)", kVerbose)), Show(std::nullopt));
    // 600 bytes come back as 255, the most that the first block keeps.
    EXPECT_EQ(ident::SupportedBandsFirstBlock("AT#BND=?\r\r\n" + std::string(600, 'x'), kVerbose).size(),
              255u);

    // The current bands come back as plain text without the prefix. In the rows that follow, a
    // pair of quotes is removed too and 200 digits are cut to 63.
    EXPECT_EQ(ident::ParseCurrentBands("AT#BND?\r\r\n#BND: 0,5,80800C5\r\n\r\nOK\r\n", kVerbose),
              "0,5,80800C5");
    EXPECT_EQ(ident::ParseCurrentBands("AT#BND?\r#BND: \"0,5\"\r\n0\r", kNumeric), "0,5");
    EXPECT_EQ(ident::ParseCurrentBands("AT#BND?\r\r\n#BND: " + std::string(200, '1'), kVerbose).size(), 63u);
}

// With echo the name is taken from the line after the command. Without echo it is the text before
// the only OK, or between two of them; if no OK is there, the end of the answer is unknown and
// there is no value.
TEST(IdentifyParse, ManufacturerAndModel) {
    // Two OKs with nothing between them leave no room for a name, and the length worked out from
    // their positions must not go below zero. Result codes, error lines and blanks are refused, so
    // that an error text is never stored as a manufacturer.
    CheckAll("manufacturer", ident::ParseManufacturer,
             {
                 {"plain", "AT+CGMI\r\r\nKestrix\r\n\r\nOK\r\n", kVerbose, "Kestrix"},
                 {"prefixed", "AT+CGMI\r\r\n+CGMI: Kestrix\r\n\r\nOK\r\n", kVerbose, "Kestrix"},
                 {"numeric", "AT+CGMI\rKestrix\r\n0\r", kNumeric, "Kestrix"},
                 {"no echo: before the only OK", "\r\nKestrix\r\n\r\nOK\r\n", kNoEcho, "Kestrix"},
                 {"no echo: between two OKs", "OK\r\n\r\nKestrix\r\n\r\nOK\r\n", kNoEcho, "Kestrix"},
                 {"no echo: OKOK gives a negative count", "\r\nOKOK\r\n", kNoEcho, std::nullopt},
                 {"no echo: OK then K", "OKOK", kNoEcho, std::nullopt},
                 {"no echo: no OK", "\r\nKestrix\r\n", kNoEcho, std::nullopt},
                 {"no echo: empty before OK", "\r\nOK\r\n", kNoEcho, std::nullopt},
                 {"answered with OK only", "AT+CGMI\r\r\nOK\r\n", kVerbose, std::nullopt},
                 {"answered with an error", "AT+CGMI\r\r\n+CME ERROR: 10\r\n", kVerbose, std::nullopt},
                 {"numeric: answered with 0 only", "AT+CGMI\r0\r", kNumeric, std::nullopt},
                 {"no echo: an error between the OKs", "OK\r\nERROR\r\nOK\r\n", kNoEcho, std::nullopt},
                 {"blanks only", "AT+CGMI\r\r\n   \r\n\r\nOK\r\n", kVerbose, std::nullopt},
             });
    // A quoted list is shortened to its first entry and a mark, at most ",...". The mark is one
    // byte shorter than what is left from the first closing quote on: `","A` is 4 bytes and gives
    // ",..", while `","` is 3 and gives ",.". A list cut short must not be read past its end.
    CheckAll("model", ident::ParseModel,
             {
                 {"plain", "AT+CGMM\r\r\nKX-100\r\n\r\nOK\r\n", kVerbose, "KX-100"},
                 {"single quoted", "AT+CGMM\r\r\n+CGMM: \"KX-100\"\r\n\r\nOK\r\n", kVerbose, "KX-100"},
                 {"list of two", "AT+CGMM\r\r\n+CGMM: \"KX-100\",\"KX-101\"\r\n\r\nOK\r\n", kVerbose,
                  "KX-100,..."},
                 {"list cut short (4 left)", "AT+CGMM\r\r\n\"KX\",\"A\r\n", kVerbose, "KX,.."},
                 {"list cut short (3 left)", "AT+CGMM\r\r\n\"KX\",\"\r\n", kVerbose, "KX,."},
                 {"numeric", "AT+CGMM\r\"KX-100\"\r\n0\r", kNumeric, "KX-100"},
                 {"unclosed quote", "AT+CGMM\r\r\n\"KX-100\r\n", kVerbose, "KX-100"},
                 {"no echo", "\r\nKX-100\r\n\r\nOK\r\n", kNoEcho, "KX-100"},
                 {"short reply", "AT+", kVerbose, std::nullopt},
                 {"answered with OK only", "AT+CGMM\r\r\nOK\r\n", kVerbose, std::nullopt},
             });
}

// Two commands report the firmware, and their parsers differ without echo: the first gives
// nothing, even when the line holds a "-P", while the second still finds the version.
TEST(IdentifyParse, Firmware) {
    // The version ends at "-P", but only when that stands in the first line. In
    // "01.02.003\r\nM0A-P1" the mark belongs to the second line, and a search through the whole
    // reply would return both lines. An answer without a line end is still used, cut to 99 bytes.
    CheckAll("swpkgv", ident::ParseSwPkgv,
             {
                 {"version -P package", "AT#SWPKGV\r\r\n01.02.003-P1A.000100\r\nM0A.000100\r\n\r\nOK\r\n",
                  kVerbose, "01.02.003"},
                 {"numeric", "AT#SWPKGV\r01.02.003-P1A\r\n0\r", kNumeric, "01.02.003"},
                 // The first line only, never the other lines or the result code.
                 {"no -P: the first line", "AT#SWPKGV\r\r\n01.02.003\r\nM0A.000100\r\n\r\nOK\r\n", kVerbose,
                  "01.02.003"},
                 {"no -P, one line", "AT#SWPKGV\r\r\n01.02.003\r\n\r\nOK\r\n", kVerbose, "01.02.003"},
                 {"-P on a later line only", "AT#SWPKGV\r\r\n01.02.003\r\nM0A-P1\r\n\r\nOK\r\n", kVerbose,
                  "01.02.003"},
                 {"answered with OK only", "AT#SWPKGV\r\r\nOK\r\n", kVerbose, std::nullopt},
                 {"numeric: answered with 0 only", "AT#SWPKGV\r0\r", kNumeric, std::nullopt},
                 {"no echo gives nothing", "\r\n01.02.003-P1\r\nOK\r\n", kNoEcho, std::nullopt},
                 {"no -P in a long answer is cut to the field", "AT#SWPKGV\r\r\n" + std::string(300, '9'),
                  kVerbose, std::string(99, '9')},
             });
    // Quotes are taken off only as a pair, so a value with just an opening quote keeps it. This
    // differs from the model parser, where an unclosed quote is dropped. Blanks around the value
    // go in either case.
    CheckAll(
        "cgmr", ident::ParseCgmr,
        {
            {"plain", "AT+CGMR\r\r\n01.02.003\r\n\r\nOK\r\n", kVerbose, "01.02.003"},
            {"prefixed quoted", "AT+CGMR\r\r\n+CGMR: \"01.02.003\"\r\n\r\nOK\r\n", kVerbose, "01.02.003"},
            {"prefixed blanks", "AT+CGMR\r\r\n+CGMR:   01.02.003  \r\n\r\nOK\r\n", kVerbose, "01.02.003"},
            {"one quote only stays", "AT+CGMR\r\r\n+CGMR: \"01.02\r\n", kVerbose, "\"01.02"},
            {"numeric", "AT+CGMR\r01.02.003\r\n0\r", kNumeric, "01.02.003"},
            {"no echo", "\r\n01.02.003\r\n\r\nOK\r\n", kNoEcho, "01.02.003"},
            {"answered with OK only", "AT+CGMR\r\r\nOK\r\n", kVerbose, std::nullopt},
            {"answered with ERROR", "AT+CGMR\r\r\nERROR\r\n", kVerbose, std::nullopt},
        });
}

// These functions take no ReplyMode; only the Wi-Fi check is told whether the reply is numeric.
// The replies here all carry the echo.
TEST(IdentifyParse, BluetoothAndWifiChecks) {
    EXPECT_TRUE(ident::Ati4LooksLikeBluetooth("ati4\r\r\nBrannoch BT-2\r\n\r\nOK\r\n"));
    EXPECT_TRUE(ident::Ati4LooksLikeBluetooth("ati4\r\r\nKestrix BT\r\n\r\nOK\r\n"));
    EXPECT_FALSE(ident::Ati4LooksLikeBluetooth("ati4\r\r\nKestrix Tern5G\r\n\r\nOK\r\n"));
    EXPECT_FALSE(ident::Ati4LooksLikeBluetooth("ati4\r\r\nkestrix\r\n\r\nOK\r\n")); // case-sensitive
    EXPECT_FALSE(ident::Ati4LooksLikeBluetooth("Kestrix"));                         // no CR LF from offset 4
    // There are three outcomes: false and true name one of two known makers, and nullopt means
    // that neither was recognised. Test for a value before using the bool, since "unknown" is not
    // the same as false.
    EXPECT_EQ(ident::Ati6BluetoothKestrixMade("ati6\r\r\nBrannoch\r\n\r\nOK\r\n"),
              std::optional<bool>(false));
    EXPECT_EQ(ident::Ati6BluetoothKestrixMade("ati6\r\r\nKestrix\r\n\r\nOK\r\n"), std::optional<bool>(true));
    EXPECT_EQ(ident::Ati6BluetoothKestrixMade("ati6\r\r\nOther\r\n\r\nOK\r\n"), std::nullopt);

    // As with the ATI6 check, false is a positive finding about the maker, not a failed match. The
    // last argument says whether the reply is numeric and so decides where the search starts.
    EXPECT_EQ(ident::Ati0WifiKestrixMade("ATI0\r\r\nvelquist wf-1\r\n\r\nOK\r\n", false),
              std::optional<bool>(false));
    EXPECT_EQ(ident::Ati0WifiKestrixMade("ATI0\r\r\nKestrix WF\r\n\r\nOK\r\n", false),
              std::optional<bool>(true));
    // Numeric mode looks from the first CR LF at or after offset 3: the text
    // after the first info line's end.
    EXPECT_EQ(ident::Ati0WifiKestrixMade("ATI0\rWF-1\r\nVelquist\r\n0\r", true), std::optional<bool>(false));
    // "ATI0\r" takes bytes 0 to 4 and the name 5 to 12, so the first CR LF is at 13. Only "0" and
    // a CR follow it, and the name that stands before it is not seen.
    EXPECT_EQ(ident::Ati0WifiKestrixMade("ATI0\rVelquist\r\n0\r", true), std::nullopt);
    EXPECT_EQ(ident::Ati0WifiKestrixMade("ATI0\r\r\nKestrix tern5g\r\n\r\nOK\r\n", false), std::nullopt);
    EXPECT_EQ(ident::Ati0WifiKestrixMade("ATI0\r\r\nKX-100\r\n\r\nOK\r\n", false), std::nullopt);

    EXPECT_EQ(ident::ParseBluetoothAddress("AT+BOAD\r\r\n0011223344AA\r\n\r\nOK\r\n"), "0011223344AA");
    EXPECT_EQ(ident::ParseBluetoothInfoLine("ATI0\r\r\nBT-2\r\n\r\nOK\r\n"), "BT-2");
    EXPECT_EQ(ident::ParseNmacAddress("AT+NMAC=?\r\r\n00:11:22:AA:BB:CC\r\n\r\nOK\r\n"), "00:11:22:AA:BB:CC");
    EXPECT_EQ(ident::ParseNmacAddress("AT+NMAC=?\r\r\n"), ""); // the CR LF at 11 ends it before it begins
    // The digit after the prefix decides. A reply that breaks off inside the echo, as two lines
    // further down, gives false and must not be read beyond its end.
    EXPECT_TRUE(ident::WniReportsOne("AT+WNI=0\r\r\n+WNI:1\r\n\r\nOK\r\n"));
    EXPECT_FALSE(ident::WniReportsOne("AT+WNI=0\r\r\n+WNI:0\r\n\r\nOK\r\n"));
    EXPECT_FALSE(ident::WniReportsOne("AT+WNI"));
    // This prefix ends with the colon and has no blank after it. The colons inside the address are
    // part of the value and must survive the removal of the prefix.
    EXPECT_EQ(ident::ParseWmacgAddress("AT+WMACG=1\r\r\n+WMACG:00:11:22:AA:BB:CC\r\n\r\nOK\r\n"),
              "00:11:22:AA:BB:CC");
    EXPECT_EQ(ident::ParseWifiInfoLine("ATI2\r\r\n2.0.1\r\n\r\nOK\r\n"), "2.0.1");
}

// The request is looked for line by line in the whole reply, so no mode is needed and echo or an
// unsolicited line in front does no harm.
TEST(IdentifyParse, SimPinRequestIsAWholeLine) {
    struct Case {
        const char* name;
        std::string reply;
        bool want;
    };
    // "SIM PIN" is also the beginning of "SIM PIN2", so a match on the start of the line would
    // send the PIN when another code is wanted. The line has to be equal to the request from its
    // first character to its last.
    const Case cases[] = {
        {"echoed, verbose", "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", true},
        {"no echo", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", true},
        {"numeric", "AT+CPIN?\r+CPIN: SIM PIN\r\n0\r", true},
        {"after a URC", "AT+CPIN?\r\r\n+CREG: 0\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", true},
        {"PIN2 is not the PIN", "AT+CPIN?\r\r\n+CPIN: SIM PIN2\r\n\r\nOK\r\n", false},
        {"ready", "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n", false},
        {"PUK", "AT+CPIN?\r\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n", false},
        {"inside another line", "AT+CPIN?\r\r\nX+CPIN: SIM PIN\r\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ident::ReplyRequestsSimPin(c.reply), c.want) << c.name;
}

// The echoes already hold stars in place of the digits, so the classification has to work on
// masked replies. It depends on the result line alone.
TEST(IdentifyParse, PinAnswer) {
    using ident::PinAnswer;
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r\r\nOK\r\n", false), PinAnswer::Accepted);
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r\r\n+CME ERROR: 16\r\n", false),
              PinAnswer::Refused);
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r\r\nERROR\r\n", false), PinAnswer::Refused);
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r4\r", true), PinAnswer::Refused);
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r0\r", true), PinAnswer::Accepted);
    // The echo alone is neither a yes nor a no. It has a value of its own because a refused PIN
    // uses up one of the SIM's few tries, and a caller must be able to tell that from silence.
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r", false), PinAnswer::NoAnswer);
    // Either form counts in either mode: the mode found by the last "ATE1"
    // need not be the module's.
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r+CME ERROR: 16\r\n", true), PinAnswer::Refused);
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r4\r", false), PinAnswer::Refused);
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r\r\nOK\r\n", true), PinAnswer::Accepted);
    EXPECT_EQ(ident::ClassifyPinAnswer("AT+CPIN=\"****\"\r0\r", false), PinAnswer::Accepted);
}

// Each secret character becomes one star, so the text keeps its length. Command names match in
// upper and lower case, and the query forms "?" and "=?" pass unchanged.
TEST(IdentifyParse, PinIsMaskedInPrintedBytes) {
    struct Case {
        std::string in;
        std::string want;
    };
    // Which fields are hidden depends on the command: all of them for CPIN and CPIN2, the third
    // for CLCK and CPUC, the second and third for CPWD, the second for CAMM and CPBS, the first
    // for CACM, the fourth for CGAUTH. The row with NULs gives its length because a literal would
    // otherwise end at the first one; the NUL after the digit is starred too.
    const Case cases[] = {
        {"AT+CPIN=\"1234\"\r\r\nOK\r\n", "AT+CPIN=\"****\"\r\r\nOK\r\n"},
        {"at+cpin=1234\r\n", "at+cpin=****\r\n"},
        {"AT+CPIN=\"12345678\",\"0000\"\r", "AT+CPIN=\"********\",\"****\"\r"},
        {"x AT+CPIN=1 AT+CPIN=22\r\n", "x AT+CPIN=* AT+CPIN=**\r\n"},
        {"AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n", "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n"},
        {"AT+CPIN=?\r\r\nOK\r\n", "AT+CPIN=?\r\r\nOK\r\n"},
        {"AT+CPIN=\"12", "AT+CPIN=\"**"},
        {std::string("\0AT+CPIN=9\0", 11), std::string("\0AT+CPIN=**", 11)},
        // A PUK and the new PIN; PIN2 and its PUK.
        {"AT+CPIN=\"87654321\",\"1234\"\r", "AT+CPIN=\"********\",\"****\"\r"},
        {"AT+CPIN2=\"5678\"\r", "AT+CPIN2=\"****\"\r"},
        {"at+cpin2=12345678,4321\r", "at+cpin2=********,****\r"},
        {"AT+CPIN2?\r\r\n+CPIN2: SIM PIN2\r\n", "AT+CPIN2?\r\r\n+CPIN2: SIM PIN2\r\n"},
        {"AT+CPINR=\"SIM*\"\r", "AT+CPINR=\"SIM*\"\r"},
        // The facility lock: the facility, the mode and the class stay.
        {"AT+CLCK=\"SC\",0,\"1234\"\r\r\nOK\r\n", "AT+CLCK=\"SC\",0,\"****\"\r\r\nOK\r\n"},
        {"AT+CLCK=\"SC\",1,\"1234\",7\r", "AT+CLCK=\"SC\",1,\"****\",7\r"},
        {"at+clck=SC,0,1234\r", "at+clck=SC,0,****\r"},
        {"AT+CLCK=\"SC\",2\r\r\n+CLCK: 1\r\n", "AT+CLCK=\"SC\",2\r\r\n+CLCK: 1\r\n"},
        {"AT+CLCK=?\r", "AT+CLCK=?\r"},
        // A comma or ';' inside quotes is part of the password.
        {"AT+CLCK=\"P2\",0,\"12,3;4\"\r", "AT+CLCK=\"P2\",0,\"******\"\r"},
        // Old and new password.
        {"AT+CPWD=\"SC\",\"1234\",\"9876\"\r", "AT+CPWD=\"SC\",\"****\",\"****\"\r"},
        {"AT+CPWD=\"P2\",\"1234\"", "AT+CPWD=\"P2\",\"****\""},
        // The other password fields of the 27.007 commands.
        {"AT+CACM=\"1111\"\r", "AT+CACM=\"****\"\r"},
        {"AT+CAMM=\"00FFFF\",\"2222\"\r", "AT+CAMM=\"00FFFF\",\"****\"\r"},
        {"AT+CPUC=\"EUR\",\"0.25\",\"3333\"\r", "AT+CPUC=\"EUR\",\"0.25\",\"****\"\r"},
        {"AT+CPBS=\"FD\",\"4444\"\r", "AT+CPBS=\"FD\",\"****\"\r"},
        {"AT+CGAUTH=1,1,\"user\",\"secret\"\r", "AT+CGAUTH=1,1,\"user\",\"******\"\r"},
        // Blanks before the '=', and commands joined by ';' on one line.
        {"AT+CLCK =\"SC\",0,\"1234\"\r", "AT+CLCK =\"SC\",0,\"****\"\r"},
        {"AT+CMEE=2;+CPIN=\"1234\";+CLCK=\"SC\",0,\"5678\";+CREG?\r",
         "AT+CMEE=2;+CPIN=\"****\";+CLCK=\"SC\",0,\"****\";+CREG?\r"},
        // A command in a field that is not secret is still a command.
        {"AT+CLCK=+CPIN=1234\r", "AT+CLCK=+CPIN=****\r"},
        // The name is read whole: "+ABCLCK=" is no facility lock, and a
        // reply's "+CLCK: " carries no password.
        {"AT+ABCLCK=\"SC\",0,\"1234\"\r", "AT+ABCLCK=\"SC\",0,\"1234\"\r"},
        {"+CLCK: 1,7\r\n", "+CLCK: 1,7\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ident::MaskPinCommands(c.in), c.want);
    // A usable PIN has four to eight digits; the rows stand on both ends of that range and just
    // outside it.
    EXPECT_TRUE(ident::IsUsableSimPin("1234"));
    EXPECT_TRUE(ident::IsUsableSimPin("12345678"));
    EXPECT_FALSE(ident::IsUsableSimPin("123"));
    EXPECT_FALSE(ident::IsUsableSimPin("123456789"));
    // This text has an allowed length of four, so the quote alone must get it refused. Inside
    // AT+CPIN="..." it would close the value early.
    EXPECT_FALSE(ident::IsUsableSimPin("12\"4"));
    EXPECT_FALSE(ident::IsUsableSimPin("1234\rATD1"));
}

// Only the secret field is masked: what follows the command's last value on
// its line (a directive's time-out and branches, a message's words) stays,
// and so do the blanks around a value.
TEST(IdentifyParse, PinMaskingEndsWithTheSecretField) {
    struct Case {
        std::string in;
        std::string want;
    };
    // A value without quotes has no closing mark, so '~', a letter or a quote ends it. Blanks
    // alone do not: "12 34" becomes "** **", while in "4711 please" the masking stops at the 'p'.
    // Later commands in the same text are found again, as in the row with two PINs.
    const Case cases[] = {
        {"ZQ##WAIT_FOR_OK AT+CPIN=\"491827\"~3s~AT", "ZQ##WAIT_FOR_OK AT+CPIN=\"******\"~3s~AT"},
        {"ZQ##WAIT_FOR_OK AT+CPIN=491827~3s~AT+CPIN?~AT+CPIN=1234",
         "ZQ##WAIT_FOR_OK AT+CPIN=******~3s~AT+CPIN?~AT+CPIN=****"},
        {"ZQ##WAIT_FOR_URC \"+CPIN: SIM PIN\"~0~\"AT+CPIN=4826\"~\"\"",
         "ZQ##WAIT_FOR_URC \"+CPIN: SIM PIN\"~0~\"AT+CPIN=****\"~\"\""},
        {"ZQ##IIF AT+CLCK=\"SC\",0,\"4791\"~OK~AT+CSQ~AT+CREG?",
         "ZQ##IIF AT+CLCK=\"SC\",0,\"****\"~OK~AT+CSQ~AT+CREG?"},
        {"AT+CPWD=\"P2\",  \"550913\" , \"662804\"\r", "AT+CPWD=\"P2\",  \"******\" , \"******\"\r"},
        {"AT+CPIN= 1234 ,  5678\r", "AT+CPIN= **** ,  ****\r"},
        // The module skips blanks between the digits: all of them are the PIN.
        {"AT+CPIN=12 34\r", "AT+CPIN=** **\r"},
        // A message text.
        {"\r\n+CMGL: 1,\"REC UNREAD\",\"+4917012345\"\r\nUse +CPIN=\"4711\" please\r\n",
         "\r\n+CMGL: 1,\"REC UNREAD\",\"+4917012345\"\r\nUse +CPIN=\"****\" please\r\n"},
        {"Use +CPIN=4711 please, then +CPIN2=\"1234\".", "Use +CPIN=**** please, then +CPIN2=\"****\"."},
        // A quote ends a value without quotes: the command stood in quotes.
        {"\"AT+CPIN=4826\",\"AT+CPIN=1\"", "\"AT+CPIN=****\",\"AT+CPIN=*\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ident::MaskPinCommands(c.in), c.want) << c.in;
}

// The supplementary service strings that change or unblock a PIN, or carry
// a barring password: the digits of those fields go, the separators stay.
TEST(IdentifyParse, ServiceStringsWithAPinOrPasswordAreMasked) {
    struct Case {
        std::string in;
        std::string want;
    };
    // The separator and the mask are both '*', so the fields run together: "*1234*5678*5678" turns
    // into 15 stars. Service codes such as 330 and the trailing group 11 stay readable. Masking
    // does not wait for the closing '#': in "*12a4" the two digits are already starred when the
    // letter ends the string, and the rest is left alone.
    const Case cases[] = {
        {"ATD**04*1234*5678*5678#\r", "ATD**04***************#\r"},
        {"ATD**042*1234*5678*5678#;\r", "ATD**042***************#;\r"},
        {"ATD**05*12345678*4321*4321#\r", "ATD**05*******************#\r"},
        {"ATD**052*12345678*4321*4321#\r", "ATD**052*******************#\r"},
        {"atd**04*1234*5678*5678#", "atd**04***************#"},
        {"AT+CUSD=1,\"**04*1234*5678*5678#\",15\r", "AT+CUSD=1,\"**04***************#\",15\r"},
        // The barring password: changed, and given with a barring.
        {"ATD**03*330*1111*2222*2222#\r", "ATD**03*330***************#\r"},
        {"ATD*03**1111*2222*2222#\r", "ATD*03****************#\r"},
        {"ATD*33*1234*11#\r", "ATD*33******11#\r"},
        {"ATD#351*1234#\r", "ATD#351*****#\r"},
        {"ATD*#330**11#\r", "ATD*#330**11#\r"},
        // Nothing secret: other codes, a code inside a number, a string that ends.
        {"ATD*99#\r", "ATD*99#\r"},
        {"ATD*#06#\r", "ATD*#06#\r"},
        {"ATD*21*0301234#\r", "ATD*21*0301234#\r"},
        {"ATD0301234**04*1234#\r", "ATD0301234**04*1234#\r"},
        {"ATD***04*1234#\r", "ATD***04*1234#\r"},
        {"ATD**04*12a4*1#\r", "ATD**04***a4*1#\r"},
        {"**04*1234\r\n5678#", "**04*****\r\n5678#"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ident::MaskPinCommands(c.in), c.want) << c.in;
}

// A stream cut anywhere gives the same bytes as the whole masked at once.
TEST(IdentifyParse, PinMaskerGivesTheSameBytesWhereverTheStreamIsCut) {
    // The streams mix what makes cuts difficult: a name split in the middle, quoted commas, blanks
    // between digits, NULs, several commands on a line and dialled service strings.
    const std::string streams[] = {
        "AT+CPIN=\"1234\"\r\r\nOK\r\n",
        "\r\nRING\r\nat+cPiN=98765432,\"1111\"\r\nAT+CPIN?\r\r\n+CPIN: READY\r\n",
        "AAT+CPIN=1\nAT+CPIN=?\r\nAT+CPIN=2\r",
        std::string("AT+C\0AT+CPIN=9\0\r\n", 18),
        "AT+CLCK=\"SC\",0,\"1234\",7\r\r\nOK\r\nAT+CPWD=\"SC\",\"1,34\",\"9876\";+CPIN2=55\r",
        "ZQ##WAIT_FOR_OK AT+CPIN= 49 18 ~3s~AT\r\nUse +CPIN=\"4711\" please\r\n",
        "ATD**04*1234*5678*5678#;\r\nATD*33*1234*11#\r",
    };
    for (const std::string& whole : streams) {
        // The expected text comes from the masker itself, so this test proves only that cuts make
        // no difference. Whether the text is right is settled by the tables above.
        const std::string want = ident::MaskPinCommands(whole);
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            // The second cut starts at the first, and both may reach the end, so empty pieces are
            // covered too. A step of 3 keeps the number of pairs down while the first cut still
            // visits each position.
            for (size_t cut2 = cut; cut2 <= whole.size(); cut2 += 3) {
                // A new masker for each pair of cuts, because it carries its state from one call
                // of Mask to the next. The three results are joined without any final flush, so
                // each call has to return all the bytes it was given.
                ident::PinMasker m;
                std::string got = m.Mask(std::string_view(whole).substr(0, cut));
                got += m.Mask(std::string_view(whole).substr(cut, cut2 - cut));
                got += m.Mask(std::string_view(whole).substr(cut2));
                EXPECT_EQ(got, want) << "cuts " << cut << ", " << cut2;
            }
        }
    }
    // Reset forgets an open command: the next block starts afresh.
    ident::PinMasker m;
    // The value is still open here, and without the Reset the next digits would be starred as
    // well. Call Reset only where a stream really ends: in the middle of a PIN it lets the
    // remainder through, as the last check shows.
    EXPECT_EQ(m.Mask("AT+CPIN=\"12"), "AT+CPIN=\"**");
    m.Reset();
    EXPECT_EQ(m.Mask("34\"\r\n"), "34\"\r\n");
}

// What the module sends is masked only in the echo of a command line (a line
// that begins with "AT"): the network's words, a message text or a "+CUSD:"
// reply, hold nothing the user typed and are shown as they came.
TEST(IdentifyParse, TheModulesBytesAreMaskedOnlyInACommandsEcho) {
    // The same kind of text gives different results depending on how its line begins. "AT" may
    // come after blanks and in lower case, a single 'A' is not enough, and each new line is judged
    // afresh, so an echo after a received line is still masked.
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"the echo of a PIN command", "AT+CPIN=\"1234\"\r\r\nOK\r\n", "AT+CPIN=\"****\"\r\r\nOK\r\n"},
        {"the echo in lower case, after blanks", "  at+cpin=1234\r\n", "  at+cpin=****\r\n"},
        {"the echo of a dialled PIN change", "ATD**04*1234*5678*5678#;\r\nOK\r\n", "ATD**04***************#;\r\nOK\r\n"},
        {"a message text with a barring code", "+CMT: \"+4917\",,\"24/01/01\"\r\nCall *33*0800 1234 now\r\n",
         "+CMT: \"+4917\",,\"24/01/01\"\r\nCall *33*0800 1234 now\r\n"},
        {"a USSD reply", "\r\n+CUSD: 0,\"dial **05*123456*7#\",15\r\n", "\r\n+CUSD: 0,\"dial **05*123456*7#\",15\r\n"},
        {"a message text that names a PIN command", "\r\nUse +CPIN=\"4711\" please\r\n",
         "\r\nUse +CPIN=\"4711\" please\r\n"},
        {"an echo after a received line", "\r\n+CREG: 1\r\nAT+CLCK=\"SC\",1,\"0000\"\r",
         "\r\n+CREG: 1\r\nAT+CLCK=\"SC\",1,\"****\"\r"},
        {"a line that only begins with A", "\r\nAlarm: **05*1234*1*1#\r\n", "\r\nAlarm: **05*1234*1*1#\r\n"},
    };
    for (const auto& c : cases) {
        // Names the row in each failure below, including those from the loop over the cuts, whose
        // own message gives only the position.
        SCOPED_TRACE(c.what);
        ident::PinMasker whole(ident::PinMasker::Scope::EchoOnly);
        EXPECT_EQ(whole.Mask(c.in), c.out);
        // Cut anywhere, the same.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            // A cut between the 'A' and the 'T' is among these, so the masker has to remember how
            // far the beginning of the line has matched.
            ident::PinMasker m(ident::PinMasker::Scope::EchoOnly);
            std::string got = m.Mask(std::string_view(c.in).substr(0, cut));
            got += m.Mask(std::string_view(c.in).substr(cut));
            EXPECT_EQ(got, c.out) << "cut " << cut;
        }
    }
    // What the tool itself writes and shows is masked wherever it stands.
    EXPECT_EQ(ident::MaskPinCommands("Call *33*0800#"), "Call *33*****#");
}

// Each byte is looked at once, however many commands a block holds (a whole
// ring of them once took minutes, under the exchange lock).
TEST(IdentifyParse, PinMaskingIsLinear) {
    // One command with its line end is 16 bytes, so the block grows to exactly 1 MiB and holds
    // 65536 commands.
    std::string burst;
    while (burst.size() < (1u << 20))
        burst += "AT+CPIN=\"1234\"\r\n";
    ident::PinMasker m;
    const std::string out = m.Mask(burst);
    // Counting the bytes looked at, instead of measuring time, gives the same result on a slow
    // machine. One more byte than the input would mean that something was scanned twice.
    EXPECT_EQ(m.BytesExamined(), burst.size());
    EXPECT_EQ(out.size(), burst.size());
    // find_first_of looks for any one of the four digits, not for the text "1234". Nothing else in
    // the block is a digit, so a single hit is a PIN character that was left visible.
    EXPECT_EQ(out.find_first_of("1234"), std::string::npos);
    EXPECT_EQ(out.substr(0, 32), "AT+CPIN=\"****\"\r\nAT+CPIN=\"****\"\r\n");
}

// The parsers work with offsets that a short reply may not reach. The helpers therefore answer a
// start beyond the end with an empty text.
TEST(IdentifyParse, HelpersNeverReadPastTheReply) {
    EXPECT_EQ(ident::LineAt("AT", 10), "");
    // A negative start counts as the beginning of the text, and the line still ends before its CR
    // LF.
    EXPECT_EQ(ident::LineAt("AT\r\nX", -5), "AT");
    // The search starts at 4, but the CR is at 3, so only its LF lies ahead and no pair is found.
    // In the next check the CR is at 4 and the result includes the CR LF itself.
    EXPECT_EQ(ident::RestFromCrLf("abc\r\nd", 4), "");
    EXPECT_EQ(ident::RestFromCrLf("abcd\r\nd", 4), "\r\nd");
    EXPECT_EQ(ident::StandardParse("AT+CGSN\r\r\n+CGSN:", 10, "+CGSN:"), "");
    // A lone quote is the first and the last character at once. Taking off a pair would leave a
    // length of minus one, so the result has to be empty.
    EXPECT_EQ(ident::ApplyQuoteRule("\""), "");
    EXPECT_EQ(ident::Bounded("abc", 0), "");
    // The command's 8 bytes include its CR. Verbose mode adds 2 for the CR LF before the
    // information line, which gives 10; numeric mode adds nothing.
    EXPECT_EQ(ident::ReplyLineOffset("AT+CGSN\r", false), 10);
    EXPECT_EQ(ident::ReplyLineOffset("AT+CGSN\r", true), 8);
    // Only the echoed command counts, not the answer: the reply is an ERROR, yet it shows that
    // echo is on.
    EXPECT_TRUE(ident::ReplyEchoesAte1("ATE1\r\r\nERROR\r\n"));
    EXPECT_FALSE(ident::ReplyEchoesAte1("\r\nERROR\r\n"));
}

} // namespace

// This decides when reading can stop. Too early would cut a reply short, and too late would wait
// for bytes that do not come, so a result code counts only as a whole line with its end.
TEST(IdentifyParse, ReplyEndsWithItsFinalResultLine) {
    using ident::ReplyEnd;
    using ident::ResultCodes;
    struct Case {
        const char* name;
        std::string reply;
        ResultCodes codes;
        ReplyEnd want;
    };
    // After "OK" and a CR at the end of the bytes, an LF may still be on its way, which has a
    // state of its own; if another byte follows the CR, the line is final. A numeric code is
    // complete with its CR. The IMEI ending in 0 shows that the digit must stand alone, and the
    // long error forms count in numeric mode too.
    const Case cases[] = {
        {"verbose OK", "AT+CGMI\r\r\nKestrix\r\n\r\nOK\r\n", ResultCodes::Verbose, ReplyEnd::Final},
        {"verbose ERROR", "AT+CGMI\r\r\nERROR\r\n", ResultCodes::Verbose, ReplyEnd::Final},
        {"CME error", "AT+CPIN=\"****\"\r\r\n+CME ERROR: 16\r\n", ResultCodes::Verbose, ReplyEnd::Final},
        {"CMS error in numeric form", "AT+CMGS\r+CMS ERROR: 500\r\n", ResultCodes::Numeric, ReplyEnd::Final},
        {"OK whose LF is still coming", "AT+CGMI\r\r\nKestrix\r\n\r\nOK\r", ResultCodes::Verbose,
         ReplyEnd::FinalAwaitingLf},
        {"OK with CR only, then more", "AT\rOK\r+CREG: 1", ResultCodes::Verbose, ReplyEnd::Final},
        {"OK still coming", "AT+CGMI\r\r\nKestrix\r\n\r\nO", ResultCodes::Verbose, ReplyEnd::Open},
        {"OK without its line end", "AT+CGMI\r\r\nKestrix\r\n\r\nOK", ResultCodes::Verbose, ReplyEnd::Open},
        {"OK inside a line is no result", "AT+CGMI\r\r\nOKAY\r\n", ResultCodes::Verbose, ReplyEnd::Open},
        {"the echo alone", "AT+CGMI\r", ResultCodes::Verbose, ReplyEnd::Open},
        {"numeric 0", "AT+CGMI\rKestrix\r\n0\r", ResultCodes::Numeric, ReplyEnd::Final},
        {"numeric 4 right after the echo", "ATE1\r4\r", ResultCodes::Numeric, ReplyEnd::Final},
        {"numeric codes are not verbose ones", "ATE1\r0\r", ResultCodes::Verbose, ReplyEnd::Open},
        {"verbose codes are not numeric ones", "ATE1\r\r\nOK\r\n", ResultCodes::Numeric, ReplyEnd::Open},
        {"either takes both: 0", "ATE1\r0\r", ResultCodes::Either, ReplyEnd::Final},
        {"either takes both: OK", "ATE1\r\r\nOK\r\n", ResultCodes::Either, ReplyEnd::Final},
        {"an IMEI line is no 0", "AT+CGSN\r351234567890120\r\n", ResultCodes::Numeric, ReplyEnd::Open},
        {"empty", "", ResultCodes::Either, ReplyEnd::Open},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atreply::FindFinalLine(c.reply, 0, c.codes).state, c.want) << c.name;
}

// Prepares the raw bytes for the parsers, which count from the start of the echo. One LF left over
// from the last answer would shift everything by one: offset 10 would then be the LF before "35"
// instead of the '3'.
TEST(IdentifyParse, ReplyForParsingDropsNulsAndWhatCameBeforeTheEcho) {
    struct Case {
        const char* name;
        std::string raw;
        std::string want;
    };
    // The s suffix keeps the NULs, which would otherwise end the string. The literal with a NUL
    // before the '5' is written in two parts because "\05" would be read as a single octal escape.
    // When no echo is found nothing is cut off, since there is no sure start.
    const Case cases[] = {
        {"as it is", "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n",
         "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n"},
        {"NULs before the reply", "AT+CGSN\r\0\0\0\r\n35\r\n\r\nOK\r\n"s, "AT+CGSN\r\r\n35\r\n\r\nOK\r\n"},
        {"NULs inside a line",
         "AT+CGSN\r\r\n3\0"
         "5\r\n"s,
         "AT+CGSN\r\r\n35\r\n"},
        {"a late LF of the last answer", "\nAT+CGSN\r\r\n35\r\n", "AT+CGSN\r\r\n35\r\n"},
        {"an unsolicited line first", "\r\nRING\r\nAT+CGSN\r\r\n35\r\n", "AT+CGSN\r\r\n35\r\n"},
        {"no echo: kept whole", "\r\n35\r\n\r\nOK\r\n", "\r\n35\r\n\r\nOK\r\n"},
    };
    // The command is passed with its CR, in the form in which the echo shows it.
    for (const auto& c : cases)
        EXPECT_EQ(ident::ReplyForParsing(c.raw, "AT+CGSN\r"), c.want) << c.name;
}

// This is the last check before a text counts as an identity. Only the first line is kept, and
// blanks or a result code give nullopt instead of a wrong value.
TEST(IdentifyParse, IdentityValueIsTheFirstLineAndNeverAResultCode) {
    struct Case {
        const char* text;
        bool numeric;
        std::optional<std::string> want;
    };
    // The words OK and ERROR are refused, and OK is refused in numeric mode as well. The digits
    // depend on the mode: "0" is a result code when codes are numeric and an ordinary value when
    // they are not.
    const Case cases[] = {
        {"KX-100", false, "KX-100"},
        {"KX-100\r\nM0A\r\n\r\nOK\r\n", false, "KX-100"},
        {"OK", false, std::nullopt},
        {"ERROR", false, std::nullopt},
        {"+CME ERROR: 10", false, std::nullopt},
        {"", false, std::nullopt},
        {" \t", false, std::nullopt},
        {"0", true, std::nullopt},
        {"4", true, std::nullopt},
        {"0", false, "0"}, // in verbose mode a "0" is a value
        {"OK", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Show(ident::IdentityValue(c.text, c.numeric)), Show(c.want)) << c.text;
}

// Parsers for the replies a module gives while it is being connected and
// identified.
//
// Every function takes the reply exactly as it was read from the channel
// (8-bit bytes, possibly with NULs, possibly cut short or garbled) and never
// throws: a reply too short for a rule gives an empty text or "nothing".
// Offsets follow the module's echo: with echo on, a reply to a command of L
// bytes (its "\r" included) begins with the echoed command and "\r\n", so the
// first reply line starts at L + 2 in verbose mode and at L in numeric mode.
#pragma once

#include "exchange/core/AtReply.h"
#include "exchange/core/LineSorter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ident {

// How the module answers, as found by the initial "ATE1" exchange.
struct ReplyMode {
    bool numeric = false;     // result codes "0"/"4" in place of "OK"/"ERROR"
    bool echoRefused = false; // the module refused "ATE1" and does not echo
};

// Widths of the identity fields (bytes including the terminator of the
// fixed-size records other code keeps). Every text stored in the identity is
// cut to width - 1 bytes.
inline constexpr std::size_t kImeiWidth = 16;
inline constexpr std::size_t kImsiWidth = 16;
inline constexpr std::size_t kMccMncWidth = 7;
inline constexpr std::size_t kIccidWidth = 23;
inline constexpr std::size_t kSupportedBandsWidth = 256;
inline constexpr std::size_t kCurrentBandsWidth = 64;
inline constexpr std::size_t kFwReleaseWidth = 100;
inline constexpr std::size_t kDeviceAddressWidth = 100;
inline constexpr std::size_t kWifiTextWidth = 256;
// Longest IMEI digit run taken from a reply without echo.
inline constexpr std::size_t kImeiDigitsMax = 15;

// The maker's 5G data card: it answers like the Bluetooth and Wi-Fi modules
// but is a cellular device. Searched in its mixed-case form in the Bluetooth
// answers and in upper case in the upper-cased Wi-Fi answer.
inline constexpr std::string_view k5gDataCardModel = "Tern5G";
inline constexpr std::string_view k5gDataCardModelUpper = "TERN5G";

// --- generic helpers --------------------------------------------------------

// `s` cut to at most width - 1 bytes (width 0 gives "").
std::string Bounded(std::string_view s, std::size_t width);
// Offset of the first reply line for `command` (with its "\r").
long ReplyLineOffset(std::string_view command, bool numeric);
// `s` up to its first "\r\n" (all of it when there is none).
std::string CutAtCrLf(std::string_view s);
// The text from `offset`, cut at the first "\r\n" from there.
std::string LineAt(std::string_view reply, long offset);
// The text from the first "\r\n" found at or after `offset` to the end
// (empty when there is none).
std::string RestFromCrLf(std::string_view reply, long offset);
// If `text` begins with a double quote: drop it and end the text at the next
// double quote, if any.
std::string ApplyQuoteRule(std::string_view text);
// The standard reply parse: the line at `offset`; a leading `prefix` and the
// one byte after it are skipped; then the quote rule.
std::string StandardParse(std::string_view reply, long offset, std::string_view prefix);
// The text between the first and the last "OK" of a reply of a module that
// does not echo (or before the only one), with CR and LF removed. Nothing when
// there is no "OK" or the text is empty.
std::optional<std::string> ParseBetweenOks(std::string_view reply);
// The mode-dependent final and error texts awaited after a command.
std::string_view FinalText(bool numeric);
std::string_view ErrorText(bool numeric);

// --- reading a reply ----------------------------------------------------------
// How a reply is read (final result lines, where it ends, the echo) is the
// exchange's (exchange/core/AtReply.h); the connect's parsers use it by these
// names.
using atreply::IsFinalResultLine;
using atreply::ReplyEnd;
using atreply::ReplyForParsing;
using atreply::ResultCodes;
// An identity text as it is kept and shown: nothing when it is empty (blanks
// aside) or a final result code, as a module that answers only "OK" gives.
std::optional<std::string> IdentityValue(std::string_view text, bool numeric);

// What the answer of an identification command is, as the parsers below read
// it: the forms of its lines (reading::AnswerForm), so that a line of none
// of them (a vendor's "PB DONE" during "AT+CGSN") is unsolicited and never
// parsed as a value. `command` with or without its line end, any case.
// Nothing for a command not in the table (the general rules then hold):
//   AT+CGSN     "+CGSN: ...", decimal digits (the IMEI)
//   AT#CIMI     "#CIMI: ...", decimal digits (the IMSI)
//   AT+CCID     "+CCID: ...", "+ICCID: ...", hex digits (an ICCID may end in "F")
//   AT#BND=?, AT#BND?   "#BND: ..."
//   AT+CGMI, AT+CGMM, AT+CGMR, AT#SWPKGV   its own name, or a line that names
//               nothing (a maker, a model, a version: free text)
//   AT+CPIN?    "+CPIN: ..."      AT+CPINR    "+CPINR: ..."
//   ATI, ATIn   any line (a list of the module's own, "+CGMM: ..." among it)
std::optional<reading::AnswerForms> AnswerFormsOf(std::string_view command);

// --- initial exchange -------------------------------------------------------

// True when the reply to "ATE1\r" shows the echoed command.
bool ReplyEchoesAte1(std::string_view reply);

// --- cellular identification ------------------------------------------------

// AT+CGSN. With echo: the standard parse ("+CGSN:"), cut to the field. Without
// echo: the run of decimal digits that starts at the first digit of the reply,
// at most 15 digits; nothing when the reply holds no digit.
std::optional<std::string> ParseImei(std::string_view reply, ReplyMode mode);
// AT#CIMI (only parsed with echo): the standard parse ("#CIMI:"), cut to the field.
std::string ParseImsi(std::string_view reply, ReplyMode mode);
// True when (mcc, mnc) is a network with a three-digit network code. Both are
// compared as whole three-character texts.
bool HasThreeDigitMnc(std::string_view mcc, std::string_view mnc);
// The MCC-MNC part of an IMSI: six characters for networks with three-digit
// network codes, else five.
std::string MccMncFromImsi(std::string_view imsi);
// AT+CCID (only parsed with echo): the standard parse ("+CCID:", or "+ICCID:"
// as some modules name it), cut to the field.
std::string ParseIccid(std::string_view reply, ReplyMode mode);

// AT#BND=?: the complete answer, when the reply already holds its closing
// "\r\n\r\nOK\r\n"; nothing when the answer has not fully arrived yet.
std::optional<std::string> ParseSupportedBands(std::string_view reply, ReplyMode mode);
// AT#BND=? in two blocks: the text of the first block from the reply line to
// its end, and what of the second block is appended to it (nothing when the
// second block holds no "\r\n" after the reply-line offset).
std::string SupportedBandsFirstBlock(std::string_view reply, ReplyMode mode);
std::optional<std::string> SupportedBandsSecondBlock(std::string_view block, ReplyMode mode);
// AT#BND?.
std::string ParseCurrentBands(std::string_view reply, ReplyMode mode);

// AT+CGMI and AT+CGMM: the manufacturer and model texts. A list of models is
// shown as its first model followed by ",...". Like every identity text they
// come from the first line of the answer only and are never a result code
// (IdentityValue).
std::optional<std::string> ParseManufacturer(std::string_view reply, ReplyMode mode);
std::optional<std::string> ParseModel(std::string_view reply, ReplyMode mode);
// AT#SWPKGV answered: the firmware text, the first line of the answer up to
// its "-P" (nothing without echo).
std::optional<std::string> ParseSwPkgv(std::string_view reply, ReplyMode mode);
// AT+CGMR: the firmware text.
std::optional<std::string> ParseCgmr(std::string_view reply, ReplyMode mode);

// --- Bluetooth and Wi-Fi ----------------------------------------------------

// First Bluetooth check: the "ati4" answer names one of the family's makers
// and is not the 5G data card.
bool Ati4LooksLikeBluetooth(std::string_view reply);
// Second Bluetooth check on the "ati6" answer: nothing when it is not a
// Bluetooth module; else whether Kestrix made it.
std::optional<bool> Ati6BluetoothKestrixMade(std::string_view reply);
// Wi-Fi check on the "ATI0" answer: nothing when it is not a Wi-Fi module;
// else whether Kestrix made it.
std::optional<bool> Ati0WifiKestrixMade(std::string_view reply, bool numeric);
// AT+BOAD (address) and ATI0/ATI3 (model, firmware) of a Bluetooth module.
std::string ParseBluetoothAddress(std::string_view reply);
std::string ParseBluetoothInfoLine(std::string_view reply);
// AT+NMAC=? of a Wi-Fi module: the MAC address.
std::string ParseNmacAddress(std::string_view reply);
// AT+WNI=0: the module reports "+WNI:1" (its MAC can be read with AT+WMACG=1).
bool WniReportsOne(std::string_view reply);
// AT+WMACG=1: the MAC address.
std::string ParseWmacgAddress(std::string_view reply);
// ATI1 and ATI2 of a Wi-Fi module: model and firmware.
std::string ParseWifiInfoLine(std::string_view reply);

// --- SIM PIN ----------------------------------------------------------------

// True when some line of the reply to "AT+CPIN?" is exactly "+CPIN: SIM PIN"
// (so "+CPIN: SIM PIN2" and "+CPIN: READY" are not PIN requests).
bool ReplyRequestsSimPin(std::string_view reply);

enum class PinAnswer { Accepted, Refused, NoAnswer };
// What the module said to "AT+CPIN=...": a final "OK" or "0" line, an
// "ERROR", "+CME ERROR" or "4" line, or neither (yet). Both forms count in
// either reply mode: the mode the last "ATE1" found need not be the
// module's (the PIN step also runs without the initial commands), and a
// refusal taken for silence would send the PIN again at every connect.
PinAnswer ClassifyPinAnswer(std::string_view reply, bool numeric);

// The bytes with every PIN, PUK and password field of the commands that carry
// one replaced by '*'. The commands (any letter case, wherever "+NAME=" is
// found; blanks before the '=' are skipped as the module skips them) and
// their secret fields, counted from 1:
//   +CPIN=<pin>[,<new pin>]           all fields (a PIN, or a PUK and a new PIN)
//   +CPIN2=<pin2>[,<new pin2>]        all fields
//   +CLCK=<fac>,<mode>[,<passwd>[,<class>]]   field 3
//   +CPWD=<fac>,<old>,<new>           fields 2 and 3
//   +CACM=[<passwd>]                  field 1
//   +CAMM=[<acmmax>[,<passwd>]]       field 2
//   +CPUC=<currency>,<ppu>[,<passwd>] field 3
//   +CPBS=<storage>[,<password>]      field 2
//   +CGAUTH=<cid>,<prot>,<user>,<password>    field 4
// A field's value is what stands between double quotes, or else the run of
// bytes up to a blank, ',', ';', '"' or '~'; blanks around a value stay, and
// so does the rest of the line after the command's last value: a time-out
// and the branches of a directive ("ZQ##WAIT_FOR_OK AT+CPIN=\"****\"~3s~AT"),
// the words after the command in a message text. Blanks between digits of
// a value that is not quoted are skipped (the module skips them: "12 34" is
// the PIN 1234), so digits after them are part of it. A comma or ';' inside
// quotes is part of the value; outside, ',' begins the next field and ';'
// ends the command (another may follow on the line), and so does the end of
// the line. Quotes and commas stay so the shape of the command remains
// visible, and so does a '?' right after the '=' ("AT+CPIN=?" asks for the
// syntax; no PIN begins with it).
//
// Also the supplementary service strings of the standard that carry a PIN or
// a password, wherever they stand (a dial command "ATD**04*...#", a USSD
// string): a '*' or '#' that follows no digit, '*' or '#' begins one; then
// at most two of '*' and '#', the service code, and fields divided by '*'
// up to the '#':
//   **04*<old PIN>*<new PIN>*<new PIN>#      change PIN (also **042* for PIN2)
//   **05*<PUK>*<new PIN>*<new PIN>#          unblock PIN (also **052* for PIN2)
//   **03*<service>*<old>*<new>*<new>#        change the barring password (also *03*)
//   *33*<password>*<basic service>#          call barring (and 331, 332, 35, 351,
//                                            330, 333, 353, with any of *, #, **,
//                                            *#, ##): the password
// The digits of a secret field become '*'; the separators stay.
//
// Used on everything shown or logged, and on the module's echo of such a
// command. One pass over the bytes.
std::string MaskPinCommands(std::string_view bytes);

// MaskPinCommands over a stream read in blocks: a command split between two
// blocks ("AT+CL" | "CK=\"SC\",0,\"1234\"", or "AT+CPIN=\"12" | "34\"") is
// masked as if it had come in one. Linear: each byte is looked at once,
// whatever the number of commands in a block.
//
// What a module sends is masked only where it echoes a command line: a line
// that begins with "AT" (any case; blanks and tabs before it skipped), as
// every command the tool writes does. The network's words (a message text
// "Call *33*0800 ...", a "+CUSD:" reply, any line that is no command) are
// shown as they came: nothing secret was typed there. `EchoOnly` reads so.
class PinMasker {
public:
    enum class Scope : std::uint8_t {
        Everything, // every command and service string, wherever it stands
        EchoOnly,   // only in the lines that begin with "AT"
    };
    explicit PinMasker(Scope scope = Scope::Everything) : m_scope(scope) {}
    // The block with every secret field masked, given what earlier blocks
    // left open.
    std::string Mask(std::string_view block);
    // Forgets what the last block left open (the next one starts afresh).
    void Reset();
    // Bytes looked at since construction (tests count the work).
    std::uint64_t BytesExamined() const { return m_examined; }

private:
    // Whether `c` is a byte of a secret field of a "+NAME=" command.
    bool CommandMasks(char c);
    // Looks for "+NAME=" of a command with secret fields; true when `c`
    // completed one (the command's fields begin after it).
    bool MatchName(char c);
    // The fields of the command just named begin.
    void BeginFields();
    // Whether `c` is a digit of a secret field of a service string.
    bool ServiceMasks(char c);

    // Where in a field of a "+NAME=" command the next byte stands.
    enum class Value : std::uint8_t {
        Start,    // before the value (blanks are skipped)
        Unquoted, // in a value without quotes
        Blanks,   // blanks after such a value: digits go on with it
        Quoted,   // between the quotes
        Closed,   // after the closing quote
    };
    std::string m_name;          // the name read after a '+', upper case ("" when none is read)
    bool m_afterPlus = false;    // a '+' was seen and the name is being read
    bool m_inCommand = false;    // in the fields of a command with secret fields
    Value m_value = Value::Start;
    std::uint32_t m_secret = 0; // bit n: field n+1 is secret (the last bit: every later one)
    unsigned m_field = 0;       // the field the next byte belongs to, from 0

    // A service string.
    enum class Service : std::uint8_t {
        None,   // not in one
        Prefix, // in the '*' and '#' before the code
        Code,   // in the service code
        Fields, // in the fields after it
    };
    Service m_service = Service::None;
    bool m_serviceMayBegin = true; // the last byte was no digit, '*' or '#'
    unsigned m_servicePrefix = 0;  // '*' and '#' read before the code
    char m_serviceCode[4] = {};    // the code's digits so far
    unsigned m_serviceCodeLength = 0;
    std::uint32_t m_serviceSecret = 0; // bit n: field n+1 is secret
    unsigned m_serviceField = 0;       // the field the next digit belongs to, from 0

    // Where the current line stands (EchoOnly): at its start (blanks
    // skipped), after its 'A', in a command line, or in any other line.
    enum class Line : std::uint8_t { Start, A, Command, Other };
    // Whether the byte belongs to a line whose secrets are masked.
    bool InScope(char c);
    Scope m_scope;
    Line m_line = Line::Start;

    std::uint64_t m_examined = 0;
};
// True when the PIN may be sent to a module: 4 to 8 decimal digits. Anything
// else could change what the command does.
bool IsUsableSimPin(std::string_view pin);

} // namespace ident

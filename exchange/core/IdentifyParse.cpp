/*
 * Turns the raw replies to a module's identification commands into values, and masks secret fields
 * in command text. With echo on, a cellular parser works out where the answer starts
 * (ReplyLineOffset), cuts out the line, strips its response prefix and quotes, and lets
 * IdentityValue refuse blanks and result codes. When echo was refused those offsets do not hold,
 * so some parsers look between two OKs or for a run of digits instead. The parsers keep no state.
 * PinMasker does: its two byte-by-byte readings, commands and service strings, carry over from one
 * Mask call to the next until Reset, so blocks must come in stream order.
 */
#include "exchange/core/IdentifyParse.h"

#include "platform/StrUtil.h"

#include <algorithm>
#include <array>

namespace ident {

namespace {

long Size(std::string_view s) {
    return static_cast<long>(s.size());
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Networks whose every network code has three digits.
constexpr std::array<std::string_view, 21> kThreeDigitMccs = {
    "302", "310", "311", "312", "330", "338", "342", "344", "346", "348", "352",
    "354", "356", "358", "360", "365", "366", "376", "636", "722", "732"};

struct MccMnc {
    std::string_view mcc;
    std::string_view mnc;
};

// Single networks with three-digit network codes in countries that otherwise
// use two digits.
constexpr std::array<MccMnc, 13> kThreeDigitPairs = {{{"257", "501"},
                                                      {"338", "050"},
                                                      {"724", "055"},
                                                      {"712", "017"},
                                                      {"630", "992"},
                                                      {"262", "901"},
                                                      {"708", "001"},
                                                      {"510", "995"},
                                                      {"510", "996"},
                                                      {"467", "193"},
                                                      {"502", "152"},
                                                      {"502", "156"},
                                                      {"374", "130"}}};

// MCC 405: ranges and single codes of its three-digit networks.
struct Range {
    int first;
    int last;
};
constexpr std::array<Range, 15> k405Ranges = {{{25, 39},
                                               {41, 47},
                                               {750, 756},
                                               {799, 812},
                                               {818, 822},
                                               {824, 824},
                                               {827, 827},
                                               {834, 834},
                                               {840, 840},
                                               {844, 875},
                                               {880, 881},
                                               {908, 914},
                                               {917, 917},
                                               {927, 927},
                                               {929, 929}}};

} // namespace

// --- generic helpers --------------------------------------------------------

std::string Bounded(std::string_view s, std::size_t width) {
    // A width of 0 is handled first because width - 1 would wrap round to the largest size_t and
    // keep the whole text. Otherwise one place of the width stays unused: a width of 16 keeps at
    // most 15 characters.
    if (width == 0) return {};
    return std::string(s.substr(0, std::min(s.size(), width - 1)));
}

// `command` includes its CR. With verbose codes the CR LF before the answer is skipped too:
// "AT+CGSN\r" has 8 characters, so the answer starts at 10, and at 8 in numeric mode. This holds
// only for a reply that begins with the echoed command.
long ReplyLineOffset(std::string_view command, bool numeric) {
    return numeric ? Size(command) : Size(command) + 2;
}

std::string CutAtCrLf(std::string_view s) {
    long p = str::Find(s, "\r\n");
    return p < 0 ? std::string(s) : str::Left(s, p);
}

std::string LineAt(std::string_view reply, long offset) {
    return CutAtCrLf(str::Mid(reply, offset));
}

// The text returned begins with the CR LF itself. What stands before it, such as the echoed
// command, is left out, and a reply with no CR LF from the offset on gives an empty string.
std::string RestFromCrLf(std::string_view reply, long offset) {
    long p = str::Find(reply, "\r\n", offset < 0 ? 0 : offset);
    return p < 0 ? std::string() : str::Mid(reply, p);
}

// Only a quote at the very start counts: "abc",1 gives abc. A missing closing quote keeps
// everything after the opening one, and text that starts otherwise comes back whole, later quotes
// included.
std::string ApplyQuoteRule(std::string_view text) {
    if (text.empty() || text[0] != '"') return std::string(text);
    std::string rest = str::Mid(text, 1);
    long q = str::Find(rest, '"');
    return q < 0 ? rest : str::Left(rest, q);
}

std::string StandardParse(std::string_view reply, long offset, std::string_view prefix) {
    std::string text = LineAt(reply, offset);
    // One character after the prefix goes with it, the blank in "+CGSN: 123": the prefix has 6
    // characters, so the value is taken from index 7.
    if (!prefix.empty() && str::StartsWith(text, prefix)) text = str::Mid(text, Size(prefix) + 1);
    return ApplyQuoteRule(text);
}

// For replies without echo, where no offset can be counted. Takes the text between the first and
// the last OK, or before the OK if there is just one, and joins its lines by dropping CR and LF.
// No OK at all, or nothing left but line ends, gives nullopt.
std::optional<std::string> ParseBetweenOks(std::string_view reply) {
    long f = str::Find(reply, "OK");
    if (f < 0) return std::nullopt;
    long l = f;
    for (long p = str::Find(reply, "OK", f + 1); p >= 0; p = str::Find(reply, "OK", p + 1))
        l = p;
    // The length leaves out the byte just before the last OK, which is its line feed. In
    // "OK\r\nABC\r\nOK" f is 0 and l is 9, so 6 bytes from index 2 are taken, "\r\nABC\r", and the
    // loop below leaves ABC.
    std::string text = (f < l - 1) ? str::Mid(reply, f + 2, l - f - 3) : str::Left(reply, f);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out.push_back(c);
    if (out.empty()) return std::nullopt;
    return out;
}

// The line ends belong to the text searched for, so a 0 or an OK inside a value does not match.
std::string_view FinalText(bool numeric) {
    return numeric ? "\n0\r" : "\nOK\r";
}
std::string_view ErrorText(bool numeric) {
    return numeric ? "\n4\r" : "\nERROR\r";
}

// --- reading a reply ----------------------------------------------------------

std::optional<std::string> IdentityValue(std::string_view text, bool numeric) {
    std::string line = CutAtCrLf(text);
    std::string trimmed = str::Trim(line);
    if (trimmed.empty()) return std::nullopt;
    // A module in numeric mode may still put a verbose code in a line; in
    // verbose mode a lone digit can be a value.
    if (IsFinalResultLine(trimmed, numeric ? ResultCodes::Either : ResultCodes::Verbose)) return std::nullopt;
    // The line goes back with its blanks; the trimmed copy serves the tests above.
    return line;
}

namespace {
// An identity text cut to its field: cut first, so that what is kept is
// itself a value (a long run of blanks before the text is not).
std::optional<std::string> FieldValue(std::string_view text, std::size_t width, bool numeric) {
    return IdentityValue(Bounded(CutAtCrLf(text), width), numeric);
}
} // namespace

// The command must match as a whole, apart from case and trailing line ends. Each entry lists the
// forms its answer may take, such as a named response or bare digits; nullopt means that no form
// is known for the command.
std::optional<reading::AnswerForms> AnswerFormsOf(std::string_view command) {
    using reading::AnswerForm;
    using Kind = AnswerForm::Kind;
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n'))
        command.remove_suffix(1);
    const std::string c = str::Upper(command);
    // For identity texts, which may come with the response name or as bare text.
    auto own = [](const char* name) {
        return reading::AnswerForms{AnswerForm::Named(name), AnswerForm::Of(Kind::Text)};
    };
    if (c == "AT+CGSN") return reading::AnswerForms{AnswerForm::Named("+CGSN"), AnswerForm::Of(Kind::Digits)};
    if (c == "AT#CIMI") return reading::AnswerForms{AnswerForm::Named("#CIMI"), AnswerForm::Of(Kind::Digits)};
    if (c == "AT+CCID")
        return reading::AnswerForms{AnswerForm::Named("+CCID"), AnswerForm::Named("+ICCID"),
                                    AnswerForm::Of(Kind::Hex)};
    if (c == "AT#BND=?" || c == "AT#BND?") return reading::AnswerForms{AnswerForm::Named("#BND")};
    if (c == "AT+CGMI") return own("+CGMI");
    if (c == "AT+CGMM") return own("+CGMM");
    if (c == "AT+CGMR") return own("+CGMR");
    if (c == "AT#SWPKGV") return own("#SWPKGV");
    if (c == "AT+CPIN?") return reading::AnswerForms{AnswerForm::Named("+CPIN")};
    if (c == "AT+CPINR") return reading::AnswerForms{AnswerForm::Named("+CPINR")};
    // Accepts ATI alone or with one digit, so "ATI10" does not match. c[3] is read only when the
    // size is 4, because a size of 3 has already satisfied the test.
    if (c.size() <= 4 && str::StartsWith(c, "ATI") && (c.size() == 3 || IsDigit(c[3])))
        return reading::AnswerForms{AnswerForm::Of(Kind::Any)};
    return std::nullopt;
}

// --- initial exchange -------------------------------------------------------

bool ReplyEchoesAte1(std::string_view reply) {
    return str::Find(reply, "ATE1") >= 0;
}

// --- cellular identification ------------------------------------------------

std::optional<std::string> ParseImei(std::string_view reply, ReplyMode mode) {
    if (!mode.echoRefused) {
        return FieldValue(StandardParse(reply, ReplyLineOffset("AT+CGSN\r", mode.numeric), "+CGSN:"),
                          kImeiWidth, mode.numeric);
    }
    // Without echo the value has no fixed place, so the first run of digits is taken, cut to
    // kImeiDigitsMax. A reply without a digit has no value.
    auto first = std::find_if(reply.begin(), reply.end(), IsDigit);
    if (first == reply.end()) return std::nullopt;
    auto end = std::find_if_not(first, reply.end(), IsDigit);
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - first), kImeiDigitsMax);
    // A numeric module's lone result code ("0") is no IMEI.
    return IdentityValue(std::string(first, first + static_cast<long>(n)), mode.numeric);
}

// A missing value, a blank line and a result code all come back as an empty string here, while
// ParseImei reports them as nullopt.
std::string ParseImsi(std::string_view reply, ReplyMode mode) {
    auto imsi = FieldValue(StandardParse(reply, ReplyLineOffset("AT#CIMI\r", mode.numeric), "#CIMI:"),
                           kImsiWidth, mode.numeric);
    return imsi.value_or(std::string());
}

bool HasThreeDigitMnc(std::string_view mcc, std::string_view mnc) {
    // The checks run from the country code alone to the single network. A code in kThreeDigitMccs
    // decides at once, whatever `mnc` holds; the later tables need exactly three characters of it.
    if (mcc.size() != 3) return false;
    for (auto m : kThreeDigitMccs)
        if (m == mcc) return true;
    if (mnc.size() != 3) return false;
    for (const auto& p : kThreeDigitPairs)
        if (p.mcc == mcc && p.mnc == mnc) return true;
    // The ranges include both ends and compare numbers, so leading zeros do not matter: "025"
    // becomes 25 and lies in 25 to 39, while "040" becomes 40, falls between two ranges and means
    // a two-digit code.
    if (mcc == "405" && str::IsDigits(mnc)) {
        int v = str::ToInt(mnc);
        for (const auto& r : k405Ranges)
            if (v >= r.first && v <= r.last) return true;
    }
    return false;
}

// Three characters after the country code are tried as the network code, and the answer decides
// how many to keep. "310260123456789" has 310 in the table and gives 310260; "222011234567890"
// matches no table and gives 22201.
std::string MccMncFromImsi(std::string_view imsi) {
    std::string mcc = str::Left(imsi, 3);
    std::string mnc = str::Mid(imsi, 3, 3);
    return Bounded(str::Left(imsi, HasThreeDigitMnc(mcc, mnc) ? 6 : 5), kMccMncWidth);
}

std::string ParseIccid(std::string_view reply, ReplyMode mode) {
    const long offset = ReplyLineOffset("AT+CCID\r", mode.numeric);
    // The answer may carry either name, so the line is looked at first. With neither name,
    // StandardParse finds no prefix to strip and the bare value goes through.
    const std::string_view prefix = str::StartsWith(LineAt(reply, offset), "+ICCID:") ? "+ICCID:" : "+CCID:";
    auto iccid = FieldValue(StandardParse(reply, offset, prefix), kIccidWidth, mode.numeric);
    return iccid.value_or(std::string());
}

// The blank line and OK after the list must have arrived, otherwise the result is nullopt. The
// list is not cut at its first line end, unlike the answer in ParseCurrentBands, so it may span
// several lines.
std::optional<std::string> ParseSupportedBands(std::string_view reply, ReplyMode mode) {
    long offset = ReplyLineOffset("AT#BND=?\r", mode.numeric);
    long end = str::Find(reply, "\r\n\r\nOK\r\n", offset);
    if (end < 0) return std::nullopt;
    std::string text = str::Mid(reply, offset, end - offset);
    if (str::StartsWith(text, "#BND:")) text = str::Mid(text, 6);
    return Bounded(ApplyQuoteRule(text), kSupportedBandsWidth);
}

std::string SupportedBandsFirstBlock(std::string_view reply, ReplyMode mode) {
    return Bounded(str::Mid(reply, ReplyLineOffset("AT#BND=?\r", mode.numeric)), kSupportedBandsWidth);
}

// The offset only sets where the search for the line end begins; the text kept starts at the
// beginning of `block`. A CR LF before the offset therefore stays in the result. No CR LF after it
// gives nullopt.
std::optional<std::string> SupportedBandsSecondBlock(std::string_view block, ReplyMode mode) {
    long p = str::Find(block, "\r\n", ReplyLineOffset("AT#BND=?\r", mode.numeric));
    if (p < 0) return std::nullopt;
    return str::Left(block, p);
}

std::string ParseCurrentBands(std::string_view reply, ReplyMode mode) {
    std::string text = LineAt(reply, ReplyLineOffset("AT#BND?\r", mode.numeric));
    if (str::StartsWith(text, "#BND:")) text = str::Mid(text, 6);
    return FieldValue(ApplyQuoteRule(text), kCurrentBandsWidth, mode.numeric).value_or(std::string());
}

namespace {
// The model line of an AT+CGMM answer with echo, a list cut to its first model.
std::string ParseModelLine(std::string_view reply, ReplyMode mode) {
    std::string text = LineAt(reply, ReplyLineOffset("AT+CGMM\r", mode.numeric));
    if (str::StartsWith(text, "+CGMM:")) text = str::Mid(text, 7);
    if (!text.empty() && text[0] == '"') {
        text = str::Mid(text, 1);
        // A quoted answer may list several models, separated by quote, comma, quote. If there is
        // no such separator, the closing quote ends the single name.
        long list = str::Find(text, "\",\"");
        if (list >= 0) {
            // Counts from the separator to the end of the line. For "M1","M2" the text is now
            // M1","M2" with 8 characters, the separator is at 2 and 6 remain, so the result is
            // M1,... with three dots. Shorter remainders get fewer dots, so that the mark is
            // always shorter than what it replaces.
            long remaining = Size(text) - list;
            text = str::Left(text, list) + (remaining >= 5 ? ",..." : remaining >= 4 ? ",.." : ",.");
        } else {
            long q = str::Find(text, '"');
            if (q >= 0) text = str::Left(text, q);
        }
    }
    return text;
}
} // namespace

namespace {
// The parse between OKs, held to the rules of an identity text: a module
// without echo may answer "OK ERROR OK".
std::optional<std::string> IdentityBetweenOks(std::string_view reply, bool numeric) {
    auto t = ParseBetweenOks(reply);
    if (!t) return std::nullopt;
    return IdentityValue(*t, numeric);
}
} // namespace

std::optional<std::string> ParseManufacturer(std::string_view reply, ReplyMode mode) {
    if (mode.echoRefused) return IdentityBetweenOks(reply, mode.numeric);
    return IdentityValue(StandardParse(reply, ReplyLineOffset("AT+CGMI\r", mode.numeric), "+CGMI:"),
                         mode.numeric);
}

std::optional<std::string> ParseModel(std::string_view reply, ReplyMode mode) {
    if (mode.echoRefused) return IdentityBetweenOks(reply, mode.numeric);
    return IdentityValue(ParseModelLine(reply, mode), mode.numeric);
}

std::optional<std::string> ParseSwPkgv(std::string_view reply, ReplyMode mode) {
    if (mode.echoRefused) return std::nullopt;
    // The first line only: without "-P" the other lines of the answer and its
    // result code would become the version.
    std::string text = LineAt(reply, ReplyLineOffset("AT#SWPKGV\r", mode.numeric));
    // "1.2-P3" gives 1.2. A line that starts with "-P" becomes empty, which FieldValue turns into
    // nullopt.
    long p = str::Find(text, "-P");
    if (p >= 0) text = str::Left(text, p);
    return FieldValue(text, kFwReleaseWidth, mode.numeric);
}

std::optional<std::string> ParseCgmr(std::string_view reply, ReplyMode mode) {
    if (mode.echoRefused) {
        auto t = ParseBetweenOks(reply);
        if (!t) return std::nullopt;
        return FieldValue(*t, kFwReleaseWidth, mode.numeric);
    }
    std::string text = LineAt(reply, ReplyLineOffset("AT+CGMR\r", mode.numeric));
    if (str::StartsWith(text, "+CGMR:")) {
        text = str::Trim(str::Mid(text, 7));
        // The size test keeps a lone quote, which is both front and back, from being taken for a
        // pair.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
    }
    return FieldValue(text, kFwReleaseWidth, mode.numeric);
}

// --- Bluetooth and Wi-Fi ----------------------------------------------------

bool Ati4LooksLikeBluetooth(std::string_view reply) {
    // Searching from the first CR LF at or after index 4 leaves out the echoed "ATI4", so that the
    // names are looked for in the answer alone.
    std::string rest = RestFromCrLf(reply, 4);
    bool maker = str::Find(rest, "Brannoch") >= 0 || str::Find(rest, "Kestrix") >= 0;
    return maker && str::Find(rest, k5gDataCardModel) < 0;
}

// Has three results: true or false when one of the two maker names is found, nullopt when neither
// is. The name that means false is tested first and wins if both appear.
std::optional<bool> Ati6BluetoothKestrixMade(std::string_view reply) {
    std::string rest = RestFromCrLf(reply, 4);
    if (str::Find(rest, "Brannoch") >= 0) return false;
    if (str::Find(rest, "Kestrix") >= 0) return true;
    return std::nullopt;
}

std::optional<bool> Ati0WifiKestrixMade(std::string_view reply, bool numeric) {
    // The text is upper-cased, so the names match in any case; the model must then be compared in
    // its upper-case form too. The Ati4 and Ati6 tests compare the case as it stands.
    std::string rest = str::Upper(RestFromCrLf(reply, numeric ? 3 : 4));
    bool kestrix = str::Find(rest, "KESTRIX") >= 0;
    bool velquist = str::Find(rest, "VELQUIST") >= 0;
    if ((!kestrix && !velquist) || str::Find(rest, k5gDataCardModelUpper) >= 0) return std::nullopt;
    return kestrix;
}

std::string ParseBluetoothAddress(std::string_view reply) {
    return Bounded(LineAt(reply, 10), kDeviceAddressWidth);
}

std::string ParseBluetoothInfoLine(std::string_view reply) {
    return Bounded(LineAt(reply, 7), kWifiTextWidth);
}

namespace {
// The text from `start`, ended at the first "\r\n" found from `searchFrom`.
std::string TextEndedFrom(std::string_view reply, long start, long searchFrom) {
    long p = str::Find(reply, "\r\n", searchFrom);
    if (p < 0) return str::Mid(reply, start);
    return str::Mid(reply, start, p - start);
}
} // namespace

std::string ParseNmacAddress(std::string_view reply) {
    return Bounded(TextEndedFrom(reply, 12, 11), kDeviceAddressWidth);
}

bool WniReportsOne(std::string_view reply) {
    // The cut starts at 0, so positions in it equal those in the reply. "+WNI:1" must stand at
    // index 11; a CR LF from index 10 on that comes before its last character leaves too little
    // text to match.
    std::string cut = TextEndedFrom(reply, 0, 10);
    return str::Mid(cut, 11, 6) == "+WNI:1";
}

std::string ParseWmacgAddress(std::string_view reply) {
    return Bounded(TextEndedFrom(reply, 20, 12), kDeviceAddressWidth);
}

std::string ParseWifiInfoLine(std::string_view reply) {
    return Bounded(LineAt(reply, 7), kWifiTextWidth);
}

// --- SIM PIN ----------------------------------------------------------------

namespace {
// Calls f(line) for each line of `s`, lines ended by CR, LF or both.
template <class F> bool AnyLine(std::string_view s, F f) {
    // `f` also gets empty lines, for instance the one between the CR and the LF of a pair, and the
    // piece after the last line end. The walk stops at the first line for which it returns true.
    std::size_t b = 0;
    while (b <= s.size()) {
        std::size_t e = s.find_first_of("\r\n", b);
        if (e == std::string_view::npos) e = s.size();
        if (f(s.substr(b, e - b))) return true;
        b = e + 1;
    }
    return false;
}
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

// The whole line must be equal, so "+CPIN: SIM PIN2" or a request for a PUK does not count.
bool ReplyRequestsSimPin(std::string_view reply) {
    return AnyLine(reply, [](std::string_view line) { return TrimBlanks(line) == "+CPIN: SIM PIN"; });
}

// The first line that is a result code decides. Verbose and numeric codes are both accepted
// whatever the mode, with 0 as OK and 4 as ERROR; "+CME ERROR" is matched as a prefix because its
// own code follows. Without such a line the result stays NoAnswer.
PinAnswer ClassifyPinAnswer(std::string_view reply, bool /*numeric*/) {
    PinAnswer result = PinAnswer::NoAnswer;
    AnyLine(reply, [&](std::string_view raw) {
        std::string_view line = TrimBlanks(raw);
        if (line == "OK" || line == "0") {
            result = PinAnswer::Accepted;
            return true;
        }
        if (line == "ERROR" || str::StartsWith(line, "+CME ERROR") || line == "4") {
            result = PinAnswer::Refused;
            return true;
        }
        return false;
    });
    return result;
}

// Uses a new masker each time, so nothing is remembered between calls. A command that may arrive
// in pieces needs one PinMasker for all of them.
std::string MaskPinCommands(std::string_view bytes) {
    return PinMasker().Mask(bytes);
}

namespace {

// The commands with secret fields, and which: bit n stands for field n+1,
// and the last bit for every field from 32 on.
struct SecretCommand {
    std::string_view name;
    std::uint32_t fields;
};
// Field numbers in this table count from 1: Field(2) | Field(3) is binary 110, which marks the
// second and third parameters of CPWD and leaves the first readable.
constexpr std::uint32_t kAllFields = ~std::uint32_t{0};
constexpr std::uint32_t Field(unsigned n) {
    return std::uint32_t{1} << (n - 1);
}
constexpr SecretCommand kSecretCommands[] = {
    {"CPIN", kAllFields}, {"CPIN2", kAllFields}, {"CLCK", Field(3)}, {"CPWD", Field(2) | Field(3)},
    {"CACM", Field(1)},   {"CAMM", Field(2)},    {"CPUC", Field(3)}, {"CPBS", Field(2)},
    {"CGAUTH", Field(4)},
};
// Must be no less than the longest name in kSecretCommands, now CGAUTH; a longer name would never
// be collected in full and so never match.
constexpr std::size_t kLongestName = 6;

// `field` counts from 0, so field 2 tests the bit made by Field(3). The limit of 31 keeps the
// shift within the 32 bits.
bool FieldIsSecret(std::uint32_t fields, unsigned field) {
    return ((fields >> (field < 31 ? field : 31)) & 1U) != 0;
}

} // namespace

// Collects a command name after '+' and answers true at the '=' of one in the table, with m_secret
// set to its fields. The caller must then call BeginFields. Letters are upper-cased, so "+cpin="
// matches; a seventh character, or one that cannot be in a name, drops the name until the next
// '+'.
bool PinMasker::MatchName(char c) {
    if (c == '+') {
        m_afterPlus = true;
        m_name.clear();
        return false;
    }
    if (!m_afterPlus) return false;
    if (c == ' ') return false; // the module skips blanks in a command line
    if (c == '=') {
        m_afterPlus = false;
        for (const SecretCommand& cmd : kSecretCommands) {
            if (cmd.name == m_name) {
                m_secret = cmd.fields;
                return true;
            }
        }
        return false;
    }
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) && m_name.size() < kLongestName)
        m_name.push_back(u);
    else
        m_afterPlus = false;
    return false;
}

void PinMasker::BeginFields() {
    m_inCommand = true;
    m_value = Value::Start;
    m_field = 0;
}

// Tells whether this byte is part of a secret value, and moves the state on. Separators and quotes
// that enclose a value stay readable: +CPWD="SC","1234","5678" becomes +CPWD="SC","****","****". A
// line end closes the command even inside quotes.
bool PinMasker::CommandMasks(char c) {
    if (c == '\r' || c == '\n') {
        m_inCommand = false;
        m_afterPlus = false;
        return false;
    }
    if (!m_inCommand) {
        if (MatchName(c)) BeginFields();
        return false;
    }
    const bool secret = FieldIsSecret(m_secret, m_field);
    // A byte of the value: masked in a secret field; in another one it may
    // begin a command of its own (the fields begin anew with that command's).
    auto valueByte = [&] {
        // In a secret field the byte is masked without being offered to MatchName, so a '+' in a
        // password cannot start a new command and end the masking.
        if (secret) return true;
        if (MatchName(c)) BeginFields();
        return false;
    };
    // The command's fields are over; the byte belongs to what follows.
    auto end = [&] {
        m_inCommand = false;
        m_afterPlus = false;
        // The ending byte may itself be the '+' of the next command, so it has to be read again as
        // the start of a name.
        if (MatchName(c)) BeginFields();
        return false;
    };
    const bool blank = c == ' ' || c == '\t';
    // Inside quotes a comma or semicolon is part of the value, so these separators are tested only
    // outside them.
    if (m_value != Value::Quoted) {
        if (c == ',') {
            if (m_field < 31) ++m_field;
            m_value = Value::Start;
            m_afterPlus = false;
            return false;
        }
        if (c == ';') return end(); // the next command of the line may follow
    }
    switch (m_value) {
    case Value::Start:
        if (blank) return false;
        if (c == '"') {
            m_value = Value::Quoted;
            m_afterPlus = false;
            return false;
        }
        // "AT+CPIN=?" asks for the syntax; '~' divides a directive's parts.
        if (c == '~' || (c == '?' && m_field == 0)) return end();
        m_value = Value::Unquoted;
        return valueByte();
    case Value::Unquoted:
        if (blank) {
            m_value = Value::Blanks;
            return false;
        }
        if (c == '"' || c == '~') return end();
        return valueByte();
    case Value::Blanks:
        if (blank) return false;
        // Digits after a blank still belong to the value: "12 34" becomes "** **". Any other
        // character ends the fields, so text that follows the value stays readable.
        if (c >= '0' && c <= '9') {
            m_value = Value::Unquoted;
            return valueByte();
        }
        return end();
    case Value::Quoted:
        if (c == '"') {
            m_value = Value::Closed;
            m_afterPlus = false;
            return false;
        }
        return valueByte();
    case Value::Closed:
        if (blank) return false;
        return end();
    }
    return false;
}

namespace {

// The supplementary service strings with secret fields, and which (bit n:
// field n+1 after the code).
struct SecretService {
    // The code is compared at its full length, so "04" and "042" are separate entries. ~Field(1)
    // leaves the first field readable and masks the later ones.
    std::string_view code;
    std::uint32_t fields;
};
constexpr SecretService kSecretServices[] = {
    {"04", kAllFields},   {"042", kAllFields},  {"05", kAllFields},  {"052", kAllFields},
    {"03", ~Field(1)},    {"33", Field(1)},     {"331", Field(1)},   {"332", Field(1)},
    {"35", Field(1)},     {"351", Field(1)},    {"330", Field(1)},   {"333", Field(1)},
    {"353", Field(1)},
};

bool IsServiceMark(char c) {
    return c == '*' || c == '#';
}

} // namespace

// Follows one or two marks, a code of up to three digits, a '*' and then fields of digits. In
// *33*1234# the code 33 has Field(1) set, so the result is *33*****#, the last four stars being
// the masked digits.
bool PinMasker::ServiceMasks(char c) {
    const bool mayBegin = m_serviceMayBegin;
    const bool digit = c >= '0' && c <= '9';
    // A string may begin only at a mark that does not follow a digit or another mark. Otherwise
    // the '*' in "12*33*4" would be taken for the start of one.
    m_serviceMayBegin = !digit && !IsServiceMark(c);
    switch (m_service) {
    case Service::None:
        break;
    case Service::Prefix:
        if (IsServiceMark(c)) {
            if (++m_servicePrefix > 2) m_service = Service::None;
            return false;
        }
        if (digit) {
            m_service = Service::Code;
            m_serviceCode[0] = c;
            m_serviceCodeLength = 1;
            return false;
        }
        m_service = Service::None;
        return false;
    case Service::Code:
        if (digit) {
            // Checked before storing, so no more than three digits are written to m_serviceCode; a
            // fourth means that this is no known code.
            if (m_serviceCodeLength == 3) {
                m_service = Service::None;
                return false;
            }
            m_serviceCode[m_serviceCodeLength++] = c;
            return false;
        }
        m_service = Service::None;
        if (c == '*') {
            const std::string_view code(m_serviceCode, m_serviceCodeLength);
            for (const SecretService& s : kSecretServices) {
                if (s.code == code) {
                    m_service = Service::Fields;
                    m_serviceSecret = s.fields;
                    m_serviceField = 0;
                }
            }
        }
        return false;
    case Service::Fields:
        if (digit) return FieldIsSecret(m_serviceSecret, m_serviceField);
        if (c == '*') {
            if (m_serviceField < 31) ++m_serviceField;
            return false;
        }
        m_service = Service::None; // '#' ends it, and so does anything else
        return false;
    }
    if (IsServiceMark(c) && mayBegin) {
        m_service = Service::Prefix;
        m_servicePrefix = 1;
    }
    return false;
}

// Tells whether masking may apply to this byte. Unless the scope is Everything, that is what
// follows "AT" at the start of a line, blanks before it allowed. It must be called for each byte,
// since it tracks the line as it goes.
bool PinMasker::InScope(char c) {
    if (m_scope == Scope::Everything) return true;
    if (c == '\r' || c == '\n') {
        m_line = Line::Start;
        return false;
    }
    switch (m_line) {
    case Line::Start:
        if (c == ' ' || c == '\t') return false;
        m_line = c == 'A' || c == 'a' ? Line::A : Line::Other;
        return false;
    case Line::A:
        m_line = c == 'T' || c == 't' ? Line::Command : Line::Other;
        return false;
    case Line::Command:
        return true;
    case Line::Other:
        break;
    }
    return false;
}

// The result has the same length as the block. State stays for the next call: "AT+CPIN=12"
// followed by "34\r" gives "AT+CPIN=**" and "**\r".
std::string PinMasker::Mask(std::string_view block) {
    std::string out(block);
    for (char& c : out) {
        const bool inScope = InScope(c);
        // Both readings see every byte.
        const bool command = CommandMasks(c);
        const bool service = ServiceMasks(c);
        if ((command || service) && inScope) c = '*';
    }
    m_examined += out.size();
    return out;
}

// Makes the next byte count as the start of a line, where a service string may begin. The scope
// and the count in m_examined are kept. The digits in m_serviceCode need no clearing, as only
// m_serviceCodeLength of them are read.
void PinMasker::Reset() {
    m_line = Line::Start;
    m_name.clear();
    m_afterPlus = false;
    m_inCommand = false;
    m_value = Value::Start;
    m_secret = 0;
    m_field = 0;
    m_service = Service::None;
    m_serviceMayBegin = true;
    m_servicePrefix = 0;
    m_serviceCodeLength = 0;
    m_serviceSecret = 0;
    m_serviceField = 0;
}

// Four to eight characters, digits alone, which also keeps out quotes, commas and line ends.
bool IsUsableSimPin(std::string_view pin) {
    return pin.size() >= 4 && pin.size() <= 8 && str::IsDigits(pin);
}

} // namespace ident

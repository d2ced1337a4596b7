/*
 * Translates between LTE band numbers, 128-bit masks and the texts of AT#BND, and words the lines
 * shown to the user; it sends nothing itself. For a change of bands, ParseBndTestReply learns the
 * mask form, ParseBndReadReply the present values and ParseBandList the wanted bands, and
 * PlanBandSet joins the three into one command or a refusal. A mask holds positions, not bands:
 * BandAtPosition and PositionOfBand convert, and code that skips them goes wrong on models that
 * rename a position. The parsers report failure in their results, and the next step checks it.
 */
#include "tools/core/LteBands.h"
#include "exchange/core/AtReply.h"

#include <algorithm>

namespace lte {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLabel = "#BND:";

// The result is a view into the argument and must not outlive its text.
std::string_view TrimView(std::string_view s, std::string_view chars = kBlanks) {
    const std::size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first line of `reply` that begins with "#BND:" (blanks before the
// label allowed), trimmed; nothing when there is none. A line ends at CR or
// LF, so a reply line is found whatever came before it (an unsolicited
// line, a second line end).
std::optional<std::string_view> BndLine(std::string_view reply) {
    std::size_t pos = 0;
    while (pos < reply.size()) {
        std::size_t end = reply.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = reply.size();
        const std::string_view line = TrimView(reply.substr(pos, end - pos));
        if (line.substr(0, kLabel.size()) == kLabel) return line;
        // Steps over one line end byte only, so CR LF leaves an empty line between the two, which
        // cannot match the label.
        pos = end + 1;
    }
    return std::nullopt;
}

// `text` between double quotes for a message: control bytes written as
// \xNN, and a text longer than a message line cut with "..." (it is only
// quoted, never used).
std::string Quoted(std::string_view text) {
    constexpr std::size_t kMax = 120;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    // The limit counts bytes of the input; the result can be longer, since an escaped byte takes
    // four characters.
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        // Unsigned, so that a byte above 0x7F is neither taken for a control byte nor turned into
        // a negative index. CR comes out as \x0D.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMax) out += "...";
    return out + "\"";
}

// A decimal range "min-max" whose both ends are decimal words.
bool IsDecimalRange(std::string_view group) {
    // The first dash splits the group, so a range whose minimum has a minus sign leaves an empty
    // first part and is refused.
    const std::size_t dash = group.find('-');
    if (dash == std::string_view::npos) return false;
    return WordFromDecimal(group.substr(0, dash)).has_value() &&
           WordFromDecimal(group.substr(dash + 1)).has_value();
}

// The contents of the parenthesised groups of a test reply, in order. A
// group without its closing parenthesis ends the list.
std::vector<std::string_view> Groups(std::string_view text) {
    // Groups do not nest, and the text between them is ignored. Callers go by place in the list:
    // the third group is the LTE one.
    std::vector<std::string_view> groups;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find('(', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find(')', open + 1);
        if (close == std::string_view::npos) break;
        groups.push_back(TrimView(text.substr(open + 1, close - open - 1)));
        pos = close + 1;
    }
    return groups;
}

// The maximum of a range group "min-max"; nothing when it is no range.
std::optional<std::string_view> RangeMaximum(std::string_view group) {
    // The dash is what tells the two mask forms apart: ParseBndTestReply takes a group without one
    // as hexadecimal.
    const std::size_t dash = group.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return group.substr(dash + 1);
}

// Clears the upper word, so that BandsOf lists bands 1 to 64 alone; SecondWord does the reverse.
LteMask FirstWord(const LteMask& m) {
    return LteMask{m.lo, 0};
}

LteMask SecondWord(const LteMask& m) {
    return LteMask{0, m.hi};
}

// A GSM or UMTS band code as the read form gives it, fit to be written back.
bool IsBandCode(std::string_view s) {
    // These codes are pasted unchanged into the set command. Allowing 1 to 16 hexadecimal digits
    // keeps out commas, quotes and line ends, which would shift or cut its values.
    if (s.empty() || s.size() > 16) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return HexValue(c) >= 0; });
}

std::string Line(std::string text) {
    return text + "\r\n";
}

} // namespace

// Position 1 is bit 0 of lo, 64 is bit 63 of lo, and 65 is bit 0 of hi. The range check also keeps
// the shifts below 64, beyond which they would be undefined.
bool LteMask::Test(int position) const {
    if (position < 1 || position > kMaxBand) return false;
    if (position <= 64) return (lo >> (position - 1)) & 1u;
    return (hi >> (position - 65)) & 1u;
}

// A position out of range is ignored without a sign, so callers check it first, as PlanBandSet
// does with PositionOfBand.
void LteMask::Set(int position) {
    if (position < 1 || position > kMaxBand) return;
    if (position <= 64)
        lo |= std::uint64_t{1} << (position - 1);
    else
        hi |= std::uint64_t{1} << (position - 65);
}

std::optional<LteMask> MaskFromHex(std::string_view text) {
    std::string_view digits = TrimView(text, " \t\"");
    if (digits.empty()) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return HexValue(c) >= 0; }))
        return std::nullopt;
    // Leading zeros go before the length is checked, so a mask padded beyond 32 digits still
    // reads. A text of zeros alone gives an empty mask, not a failure.
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    if (digits.size() > 32) return std::nullopt;
    LteMask m;
    for (char c : digits) {
        // The top four bits of lo must move to hi before lo is shifted, or they would be lost. A 1
        // followed by sixteen zeros ends as hi = 1 and lo = 0, which is position 65.
        m.hi = (m.hi << 4) | (m.lo >> 60);
        m.lo = (m.lo << 4) | static_cast<std::uint64_t>(HexValue(c));
    }
    return m;
}

std::string MaskToHex(const LteMask& mask) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (int nibble = 31; nibble >= 0; --nibble) {
        const std::uint64_t word = nibble >= 16 ? mask.hi : mask.lo;
        const int d = static_cast<int>((word >> ((nibble % 16) * 4)) & 0xF);
        // Skips zeros only until the first digit is written; later ones hold their place. Bands 3,
        // 7 and 20 give 80044.
        if (d == 0 && out.empty()) continue;
        out += kDigits[d];
    }
    return out.empty() ? "0" : out;
}

std::optional<std::uint64_t> WordFromDecimal(std::string_view text) {
    text = TrimView(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt; // no digit
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(text[i] - '0');
        // Tests for overflow before it can happen: 18446744073709551615 still passes, and the same
        // number ending in 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    // A negative number counts as an empty mask, but its digits must still be valid and within 64
    // bits.
    return negative ? 0 : v;
}

int BandAtPosition(int position, MaskForm form, BandNaming naming) {
    // Only the hexadecimal form renames positions; in the decimal form the position is the band.
    if (form == MaskForm::Hex) {
        if (position == 52 && naming.b66Model) return 66;
        if (position == 60 && naming.b71Model) return 71;
    }
    return position;
}

// Returns 0 for a refusal, which is free for that because positions start at 1. The reason is
// written only on refusal.
int PositionOfBand(int band, MaskForm form, bool extended, BandNaming naming, std::string* why) {
    auto refuse = [why](std::string text) {
        if (why != nullptr) *why = std::move(text);
        return 0;
    };
    const std::string name = "B" + std::to_string(band);
    if (band < 1 || band > kMaxBand) return refuse(name + " is not a band from B1 to B128");
    if (form == MaskForm::DecimalRange) {
        if (band > 64 && !extended)
            return refuse(name + " needs the extended band list, which this module does not use");
        return band;
    }
    // The reverse of BandAtPosition. Where position 52 carries B66, a request for B52 must be
    // refused, or it would switch on B66; B60 and B71 behave alike.
    if (band == 66 && naming.b66Model) return 52;
    if (band == 71 && naming.b71Model) return 60;
    if (band == 52 && naming.b66Model)
        return refuse(name + " has no place on this model (its position carries B66)");
    if (band == 60 && naming.b71Model)
        return refuse(name + " has no place on this model (its position carries B71)");
    return band;
}

std::vector<int> BandsOf(const LteMask& mask, MaskForm form, BandNaming naming) {
    std::vector<int> bands;
    for (int p = 1; p <= kMaxBand; ++p)
        if (mask.Test(p)) bands.push_back(BandAtPosition(p, form, naming));
    // Renaming breaks the order, since position 52 may stand for B66, and can give a band twice
    // when positions 52 and 66 are both set. Sorting brings the equal ones together, which unique
    // needs.
    std::sort(bands.begin(), bands.end());
    bands.erase(std::unique(bands.begin(), bands.end()), bands.end());
    return bands;
}

std::string BandNames(const std::vector<int>& bands) {
    std::string out;
    for (int b : bands) {
        if (!out.empty()) out += ", ";
        out += "B" + std::to_string(b);
    }
    return out;
}

BndTestReply ParseBndTestReply(std::string_view reply) {
    BndTestReply r;
    const auto whole = BndLine(reply);
    if (!whole) {
        r.refusal = "the answer to AT#BND=? holds no \"#BND:\" line";
        return r;
    }
    const std::string list = "the module's band list " + Quoted(*whole);
    // Starts again from an empty result, so that a refusal after the LTE group was read does not
    // leave a form or mask behind.
    auto refuse = [&r, &list](std::string why) {
        r = BndTestReply{};
        r.refusal = list + why;
        return r;
    };
    std::string_view text = TrimView(whole->substr(kLabel.size()));
    // A quoted list is read up to its closing quote, or to the end of the line when that is
    // absent.
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        text = text.substr(0, text.find('"'));
    }
    const std::vector<std::string_view> groups = Groups(text);
    if (groups.size() < 3) return refuse(" holds no LTE group (the third)");
    const std::string_view lteGroup = groups[2];
    const std::string notRead = " gives the LTE bands as " + Quoted("(" + std::string(lteGroup) + ")") +
                                ": neither a hexadecimal mask of bands 1 to 128 nor a decimal range of"
                                " bands 1 to 64";
    // In the decimal form the maximum of the range is itself the mask of supported bands:
    // (1-524356) means 4 + 64 + 524288, bands 3, 7 and 20. The minimum is checked but not kept.
    if (const auto max = RangeMaximum(lteGroup)) {
        const auto first = WordFromDecimal(*max);
        if (!first || !IsDecimalRange(lteGroup)) return refuse(notRead);
        r.form = MaskForm::DecimalRange;
        r.supported.lo = *first;
        // The presence of a fourth group alone marks the extended list; its content is not read.
        r.extended = groups.size() > 3;
        if (groups.size() > 4) {
            // A fifth group without a dash is passed over and secondWordGiven stays false, while
            // one with a dash that is no decimal range refuses the whole reply.
            if (const auto max5 = RangeMaximum(groups[4])) {
                const auto second = WordFromDecimal(*max5);
                if (!second || !IsDecimalRange(groups[4]))
                    return refuse(" gives bands 65 to 128 as " + Quoted("(" + std::string(groups[4]) + ")") +
                                  ": no decimal range");
                r.supported.hi = *second;
                r.secondWordGiven = true;
            }
        }
    } else {
        const auto mask = MaskFromHex(lteGroup);
        if (!mask) return refuse(notRead);
        r.form = MaskForm::Hex;
        r.supported = *mask;
    }
    r.parsed = true;
    return r;
}

std::vector<std::string> AvailableBandLines(const BndTestReply& test, BandNaming naming) {
    std::vector<std::string> lines;
    if (!test.parsed) {
        lines.push_back(Line("LTE bands not read: " + test.refusal));
        return lines;
    }
    if (test.form == MaskForm::Hex) {
        lines.push_back(
            Line("Available LTE Bands: " + BandNames(BandsOf(test.supported, MaskForm::Hex, naming))));
        return lines;
    }
    lines.push_back(Line("Available LTE Bands (1-64): " +
                         BandNames(BandsOf(FirstWord(test.supported), MaskForm::DecimalRange, naming))));
    // Follows whether the module gave a second word, not its value: a word of zero still gets its
    // line, with no bands in it.
    if (test.secondWordGiven)
        lines.push_back(Line("Available LTE Bands (65-128): " +
                             BandNames(BandsOf(SecondWord(test.supported), MaskForm::DecimalRange, naming))));
    return lines;
}

BndReadReply ParseBndReadReply(std::string_view reply) {
    BndReadReply r;
    const auto whole = BndLine(reply);
    if (!whole) return r;
    // Kept before the values are split, so that CurrentRefusal can tell a reply without the line
    // from a line it could not read.
    r.line = std::string(*whole);
    const std::string_view text = whole->substr(kLabel.size());
    const std::size_t c1 = text.find(',');
    if (c1 == std::string_view::npos) return r;
    const std::size_t c2 = text.find(',', c1 + 1);
    if (c2 == std::string_view::npos) return r;
    r.gsm = std::string(TrimView(text.substr(0, c1)));
    r.umts = std::string(TrimView(text.substr(c1 + 1, c2 - c1 - 1)));
    std::string_view rest = TrimView(text.substr(c2 + 1));
    if (!rest.empty() && rest.front() == '"') {
        // A quoted value is the whole mask: no second word follows it.
        rest.remove_prefix(1);
        r.lte = std::string(rest.substr(0, rest.find('"')));
    } else {
        // For "0,0,524356,0,2" the rest is "524356,0,2": lte becomes 524356, the fourth value is
        // stepped over, and value5 becomes 2. Further commas would stay in value5 and make it fail
        // as a number later.
        const std::size_t c3 = rest.find(',');
        r.lte = std::string(TrimView(rest.substr(0, c3)));
        if (c3 != std::string_view::npos) {
            const std::size_t c4 = rest.find(',', c3 + 1);
            if (c4 != std::string_view::npos) r.value5 = std::string(TrimView(rest.substr(c4 + 1)));
        }
    }
    r.parsed = true;
    return r;
}

std::optional<LteMask> CurrentMask(const BndReadReply& current, MaskForm form) {
    // Parsed means only that the line was split into values; whether they are numbers is decided
    // below.
    if (!current.parsed) return std::nullopt;
    if (form == MaskForm::Hex) return MaskFromHex(current.lte);
    const auto first = WordFromDecimal(current.lte);
    // A missing fifth value means no bands above 64, but one that is there and unreadable fails
    // the whole mask, so that upper bands are not silently left out.
    const auto second =
        current.value5.empty() ? std::optional<std::uint64_t>(0) : WordFromDecimal(current.value5);
    if (!first || !second) return std::nullopt;
    return LteMask{*first, *second};
}

// Goes through the same conditions as CurrentMask and returns an empty text where that gives a
// mask. A change to one needs the same change in the other, or CurrentBandLines would show a
// failure without a reason.
std::string CurrentRefusal(const BndReadReply& current, MaskForm form) {
    if (current.line.empty()) return "the answer to AT#BND? holds no \"#BND:\" line";
    const std::string bands = "the module's current bands " + Quoted(current.line);
    if (!current.parsed) return bands + " hold no LTE value (the third)";
    if (form == MaskForm::Hex) {
        if (!MaskFromHex(current.lte))
            return bands + " give the LTE value " + Quoted(current.lte) +
                   ": no hexadecimal mask of bands 1 to 128";
        return {};
    }
    if (!WordFromDecimal(current.lte))
        return bands + " give the LTE value " + Quoted(current.lte) + ": no decimal mask of bands 1 to 64";
    if (!current.value5.empty() && !WordFromDecimal(current.value5))
        return bands + " give bands 65 to 128 as " + Quoted(current.value5) + ": no decimal mask";
    return {};
}

std::vector<std::string> CurrentBandLines(const BndReadReply& current, MaskForm form, BandNaming naming) {
    std::vector<std::string> lines;
    const auto mask = CurrentMask(current, form);
    if (!mask) {
        lines.push_back(Line("LTE bands not read: " + CurrentRefusal(current, form)));
        return lines;
    }
    if (form == MaskForm::Hex) {
        lines.push_back(Line("Current LTE Bands: " + BandNames(BandsOf(*mask, form, naming))));
        return lines;
    }
    lines.push_back(Line("Current LTE Bands [1-64]: " + BandNames(BandsOf(FirstWord(*mask), form, naming))));
    // The second line appears only when a band above 64 is set, so its absence means none is.
    if (mask->hi != 0)
        lines.push_back(
            Line("Current LTE Bands [65-128]: " + BandNames(BandsOf(SecondWord(*mask), form, naming))));
    return lines;
}

std::string_view BandListArgument(std::string_view line) {
    constexpr std::size_t kSkip = 22; // "ZQ##BND_SET_LTE_BANDS" and one separator
    // Cuts by length without looking at the name, so the caller must have recognised the command.
    // A line of 22 characters or fewer gives an empty list, which BandListRefusal then reports.
    return line.size() > kSkip ? line.substr(kSkip) : std::string_view{};
}

BandList ParseBandList(std::string_view list) {
    BandList out;
    std::size_t pos = 0;
    // Empty items are skipped, so "B1,,B3," gives bands 1 and 3. The position ends one past the
    // length, which stops the loop.
    while (pos <= list.size()) {
        std::size_t end = list.find(',', pos);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view item = TrimView(list.substr(pos, end - pos));
        pos = end + 1;
        if (item.empty()) continue;
        const std::string_view digits = item.substr(1);
        // The shape is checked before the conversion because std::stoi throws on a text without
        // digits or a number too large; six digits always fit. "b003" reads as band 3, while "B"
        // and "3" are refused.
        const bool shaped = (item.front() == 'B' || item.front() == 'b') && !digits.empty() &&
                            digits.size() <= 6 && std::all_of(digits.begin(), digits.end(), IsDigit);
        const int band = shaped ? std::stoi(std::string(digits)) : 0;
        if (band < 1 || band > kMaxBand) {
            out.refused.emplace_back(item);
            continue;
        }
        out.bands.push_back(band);
    }
    std::sort(out.bands.begin(), out.bands.end());
    out.bands.erase(std::unique(out.bands.begin(), out.bands.end()), out.bands.end());
    return out;
}

std::string BandListRefusal(const BandList& list) {
    // One bad item refuses the whole list, and every refused item is named, so the user can
    // correct them in one go.
    if (!list.refused.empty()) {
        std::string items;
        for (const std::string& item : list.refused) {
            if (!items.empty()) items += ", ";
            items += item;
        }
        return Line("Bands not set: refused " + items + " (a band is written B1 to B128)");
    }
    if (list.bands.empty()) return Line("Bands not set: no band given");
    return {};
}

// Fills either the command or the refusal, never both; the caller can tell by which one is empty.
BandSetPlan PlanBandSet(const BndTestReply& test, const BndReadReply& current, const std::vector<int>& bands,
                        BandNaming naming) {
    BandSetPlan plan;
    if (!test.parsed) {
        plan.refusal = Line("Bands not set: " + test.refusal);
        return plan;
    }
    // The command sets the GSM and UMTS values along with the LTE one, so the present ones must be
    // readable to be written back unchanged.
    if (!current.parsed || !IsBandCode(current.gsm) || !IsBandCode(current.umts)) {
        plan.refusal = Line(current.line.empty()
                                ? "Bands not set: the answer to AT#BND? holds no \"#BND:\" line"
                                : "Bands not set: the module's current band values " + Quoted(current.line) +
                                      " could not be read");
        return plan;
    }
    if (bands.empty()) {
        plan.refusal = Line("Bands not set: no band given");
        return plan;
    }
    // Both conditions are needed: a hexadecimal mask holds all 128 bands in one value and takes no
    // extra words.
    const bool extended = test.form == MaskForm::DecimalRange && test.extended;
    LteMask mask;
    std::string reasons;
    for (int band : bands) {
        std::string why;
        const int position = PositionOfBand(band, test.form, extended, naming, &why);
        if (position == 0) {
            // Goes on after a refused band to collect the reasons for all of them. A single one
            // stops the command, so a part of the list is never set.
            reasons += (reasons.empty() ? "" : "; ") + why;
            continue;
        }
        mask.Set(position);
    }
    if (!reasons.empty()) {
        plan.refusal = Line("Bands not set: " + reasons);
        return plan;
    }
    std::string value;
    if (test.form == MaskForm::Hex) {
        value = MaskToHex(mask);
    } else {
        // Bands 3, 7 and 20 give 524356 here and 80044 in the hexadecimal form. With the extended
        // list, B3 and B66 give "4,0,2": the 0 is the fourth value, which ParseBndReadReply steps
        // over, and 2 is bit 1 of the upper word.
        value = std::to_string(mask.lo);
        if (extended) value += ",0," + std::to_string(mask.hi);
    }
    plan.command = "AT#BND=" + current.gsm + "," + current.umts + "," + value + "\r";
    return plan;
}

std::string SetFailureLine(std::string_view command, std::string_view finalLine, long long timeoutMs) {
    std::string cmd(command);
    // Drops the command's own line end, which would break the message in two.
    while (!cmd.empty() && (cmd.back() == '\r' || cmd.back() == '\n'))
        cmd.pop_back();
    // An answer means the module turned the command down. Without one the outcome is unknown, so
    // the text below says not confirmed instead of not set.
    if (!finalLine.empty()) return Line("Bands not set: " + cmd + " answered " + atreply::NamedResult(finalLine));
    return Line("Bands not confirmed: no answer to " + cmd + " within " + std::to_string(timeoutMs) + " ms");
}

} // namespace lte

/*
 * Turns a serving-cell line and the module's band setting into the two band lines of the cells
 * view, one for GSM and one for UMTS. BandLinesFor picks the technology by the channel label in
 * the line, reads the channel number and looks it up in the UMTS table or the GSM ranges. At most
 * one of the two lines names a band; the other falls back to its neutral text. Nothing is kept
 * between calls except the constant band table.
 */
#include "tools/core/NetBandText.h"

#include "tools/core/NetText.h"

#include <vector>

namespace net {

namespace {

// One UMTS band: its general downlink channels (an inclusive range) and its
// additional channels, as 3GPP TS 25.101 numbers them.
struct UmtsBand {
    long long first, last;
    std::vector<long long> additional;
    // Views a string literal, so it stays valid for the whole run.
    std::string_view text;
};

// The additional channels of several bands are the centres of their 5 MHz
// blocks, 25 apart, from `first` to `last`.
std::vector<long long> Every25(long long first, long long last) {
    std::vector<long long> v;
    // `last` is included only when it lies a whole number of steps from `first`: 412 to 687 is 11
    // steps and gives 12 channels.
    for (long long c = first; c <= last; c += 25)
        v.push_back(c);
    return v;
}

const std::vector<UmtsBand>& UmtsBands() {
    // Built on the first call and then shared, so the returned reference stays valid. Row order
    // matters: it is the order in which UmtsBandText joins names.
    static const std::vector<UmtsBand> bands = {
        {10562, 10838, {}, "2100 MHz (FDD I)"},
        {9662, 9938, Every25(412, 687), "1900 MHz (FDD II)"},
        {1162, 1513, {}, "1800 MHz (FDD III)"},
        {1537, 1738, Every25(1887, 2087), "1700 MHz (FDD IV)"},
        {4357, 4458, {1007, 1012, 1032, 1037, 1062, 1087}, "850 MHz (FDD V)"},
        {4387, 4413, {1037, 1062}, "800 MHz (FDD VI)"},
        {2237, 2563, Every25(2587, 2912), "2600 MHz (FDD VII)"},
        {2937, 3088, {}, "900 MHz (FDD VIII)"},
        {9237, 9387, {}, "1800 MHz (FDD IX)"},
        {3112, 3388, Every25(3412, 3687), "1700 MHz (FDD X)"},
        {3712, 3787, {}, "1500 MHz (FDD XI)"},
        {3842, 3903, {3932, 3957, 3962, 3987, 3992}, "700 MHz (FDD XII)"},
        {4017, 4043, {4067, 4092}, "700 MHz (FDD XIII)"},
        {4117, 4143, {4167, 4192}, "700 MHz (FDD XIV)"},
        {712, 763, {787, 812, 837}, "800 MHz (FDD XIX)"},
        {4512, 4638, {}, "800 MHz (FDD XX)"},
        {862, 912, {}, "1500 MHz (FDD XXI)"},
        {4662, 5038, {}, "3500 MHz (FDD XXII)"},
        {5112, 5413, Every25(6292, 6592), "1900 MHz (FDD XXV)"},
        {5762, 5913, {5937, 5962, 5987, 5992, 6012, 6017, 6037, 6042, 6062, 6067, 6087}, "850 MHz (FDD XXVI)"},
    };
    return bands;
}

constexpr std::string_view kUmtsPrefix = "Current Selected UMTS Band: ";
constexpr std::string_view kGsmPrefix = "Current selected GSM Band: ";

BandLines Neutral() {
    return {BandLine{std::string(kGsmBandNeutral), false}, BandLine{std::string(kUmtsBandNeutral), false}};
}

// The channel number after `label` in `line`, when " PWR:" follows it;
// nothing when it does not (a number without digits reads 0).
std::optional<long long> ChannelAfter(std::string_view line, std::string_view label) {
    // The caller must have found `label` in `line` already; the result of find is used unchecked.
    const std::size_t at = line.find(label);
    const std::string_view rest = line.substr(at + label.size());
    const std::size_t pwr = rest.find(" PWR:");
    if (pwr == std::string_view::npos) return std::nullopt;
    return LeadingNumber(rest.substr(0, pwr)).value_or(0);
}

bool Within(long long c, long long first, long long last) {
    return c >= first && c <= last;
}

} // namespace

// Only the first character counts: "3,4" gives 3. Empty text or a leading non-digit gives -1,
// which GsmBandText treats as an undecided pair.
int GsmBandPair(std::string_view currentBands) {
    if (currentBands.empty() || currentBands[0] < '0' || currentBands[0] > '9') return -1;
    return currentBands[0] - '0';
}

std::optional<std::string> UmtsBandText(long long uarfcn) {
    std::string names;
    // The search goes on after a match, since a channel can belong to two bands: 4400 gives "850
    // MHz (FDD V) or 800 MHz (FDD VI)".
    for (const UmtsBand& band : UmtsBands()) {
        bool in = Within(uarfcn, band.first, band.last);
        for (long long c : band.additional)
            in = in || c == uarfcn;
        if (!in) continue;
        // Band VI lies wholly within band V: its channels name both.
        if (!names.empty()) names += " or ";
        names += band.text;
    }
    if (names.empty()) return std::nullopt;
    return std::string(kUmtsPrefix) + names;
}

// Channel 600 is PCS 1900 with pair 1, DCS 1800 with pair 2, and names both with -1. Numbers in
// the gaps between ranges, such as 125, give nothing.
std::optional<std::string> GsmBandText(long long arfcn, int gsmBandPair) {
    std::string_view name;
    if (Within(arfcn, 0, 124) || Within(arfcn, 955, 1023)) // P-, E- and R-GSM
        name = "GSM 900MHz";
    else if (Within(arfcn, 940, 954))
        name = "ER-GSM 900MHz";
    else if (Within(arfcn, 128, 251))
        name = "GSM 850MHz";
    else if (Within(arfcn, 259, 293))
        name = "GSM 450MHz";
    else if (Within(arfcn, 306, 340))
        name = "GSM 480MHz";
    else if (Within(arfcn, 438, 511))
        name = "GSM 750MHz";
    else if (Within(arfcn, 512, 810))
        // Shared by DCS 1800 and PCS 1900: the module's band pair decides.
        name = gsmBandPair == 0 || gsmBandPair == 2   ? "DCS 1800MHz"
               : gsmBandPair == 1 || gsmBandPair == 3 ? "PCS 1900MHz"
                                                      : "DCS 1800MHz or PCS 1900MHz";
    else if (Within(arfcn, 811, 885))
        name = "DCS 1800MHz";
    else
        return std::nullopt;
    return std::string(kGsmPrefix) + std::string(name);
}

BandLines BandLinesFor(std::string_view servingLine, int gsmBandPair) {
    // The order of the tests matters: "UARFCN:" and "EARFCN:" both contain "ARFCN:", so the plain
    // GSM label has to come last, or 3G and 4G lines would be read as GSM.
    if (Contains(servingLine, "UARFCN:")) {
        const auto channel = ChannelAfter(servingLine, "UARFCN:");
        if (!channel) return Neutral();
        const auto text = UmtsBandText(*channel);
        return {BandLine{std::string(kGsmBandNeutral), false},
                BandLine{text ? *text : std::string(kUmtsBandUnknown), true}};
    }
    // A 4G cell has neither a GSM nor a UMTS band, so both lines go neutral.
    if (Contains(servingLine, "EARFCN:")) return Neutral();
    if (Contains(servingLine, "ARFCN:")) {
        const auto channel = ChannelAfter(servingLine, "ARFCN:");
        if (!channel) return Neutral();
        const auto text = GsmBandText(*channel, gsmBandPair);
        return {BandLine{text ? *text : std::string(kGsmBandUnknown), true},
                BandLine{std::string(kUmtsBandNeutral), false}};
    }
    // Also reached for an empty line or one without a channel label.
    return Neutral();
}

} // namespace net

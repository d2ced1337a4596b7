#include "tools/core/NetBandText.h"

#include "tools/core/NetText.h"

#include <initializer_list>
#include <vector>

namespace net {

namespace {

// One band: an inclusive range of channels and single further channels.
struct UmtsRow {
    long long first, last;
    std::vector<long long> singles;
    std::string_view text;
};

// Downlink UARFCNs as 3GPP TS 25.101 numbers them. Band VI lies wholly inside
// band V's channels, and band V comes first: a band VI cell shows band V.
const std::vector<UmtsRow>& UmtsRows() {
    static const std::vector<UmtsRow> rows = {
        {1162, 1513, {}, "Current Selected UMTS Band: 1800 MHz (FDD III)"},
        {1537,
         1738,
         {1887, 1912, 1937, 1962, 1987, 2012, 2037, 2062, 2087},
         "Current Selected UMTS Band: 1700 MHz (FDD IV)"},
        {2237,
         2563,
         {2587, 2612, 2637, 2662, 2687, 2712, 2737, 2762, 2787, 2812, 2837, 2862, 2887, 2912},
         "Current Selected UMTS Band: 2600 MHz (FDD VII)"},
        {2937, 3088, {}, "Current Selected UMTS Band: 900 MHz (FDD VIII)"},
        {3112,
         3388,
         {3412, 3437, 3462, 3487, 3512, 3537, 3562, 3587, 3612, 3637, 3662, 3687},
         "Current Selected UMTS Band: 1700 MHz (FDD X)"},
        {3712, 3812, {}, "Current Selected UMTS Band: 1500 MHz (FDD XI)"},
        {3837, 3903, {3927, 3932, 3957, 3962, 3987, 3992}, "Current Selected UMTS Band: 700 MHz (FDD XII)"},
        {4017, 4043, {4067, 4092}, "Current Selected UMTS Band: 700 MHz (FDD XIII)"},
        {4117, 4143, {4167, 4192}, "Current Selected UMTS Band: 700 MHz (FDD XIV)"},
        {4357, 4458, {1007, 1012, 1032, 1037, 1062, 1087}, "Current Selected UMTS Band: 850 MHz (FDD V)"},
        {4387, 4413, {1037, 1062}, "Current Selected UMTS Band: 800 MHz (FDD VI)"},
        {9237, 9387, {}, "Current Selected UMTS Band: 1800 MHz (FDD IX)"},
        {9662,
         9938,
         {412, 437, 462, 487, 512, 537, 562, 587, 612, 637, 662, 687},
         "Current Selected UMTS Band: 1900 MHz (FDD II)"},
        {10562, 10838, {}, "Current Selected UMTS Band: 2100 MHz (FDD I)"},
    };
    return rows;
}

constexpr std::string_view kGsm900 = "Current selected GSM Band: GSM 900MHz";
constexpr std::string_view kGsm850 = "Current selected GSM Band: GSM 850MHz";
constexpr std::string_view kDcs1800 = "Current selected GSM Band: DCS 1800MHz";
constexpr std::string_view kPcs1900 = "Current selected GSM Band: PCS 1900MHz";

constexpr std::string_view kGsmNeutral = "GSM Band:";
constexpr std::string_view kUmtsNeutral = "UMTS Band:";

BandLines Neutral() {
    return {BandLine{std::string(kGsmNeutral), false}, BandLine{std::string(kUmtsNeutral), false}};
}

// The channel number after `label` in `line`, when " PWR:" follows it;
// nothing when it does not (a number without digits reads 0).
std::optional<long long> ChannelAfter(std::string_view line, std::string_view label) {
    const std::size_t at = line.find(label);
    const std::string_view rest = line.substr(at + label.size());
    const std::size_t pwr = rest.find(" PWR:");
    if (pwr == std::string_view::npos) return std::nullopt;
    return LeadingNumber(rest.substr(0, pwr)).value_or(0);
}

} // namespace

int GsmBandPair(std::string_view currentBands) {
    if (currentBands.empty() || currentBands[0] < '0' || currentBands[0] > '9') return -1;
    return currentBands[0] - '0';
}

std::optional<std::string_view> UmtsBandText(long long uarfcn) {
    for (const UmtsRow& row : UmtsRows()) {
        if (uarfcn >= row.first && uarfcn <= row.last) return row.text;
        for (long long single : row.singles)
            if (uarfcn == single) return row.text;
    }
    return std::nullopt;
}

std::optional<std::string_view> GsmBandText(long long arfcn, int gsmBandPair) {
    if (arfcn < 125 || (arfcn >= 955 && arfcn <= 1023)) return kGsm900;
    if (arfcn >= 128 && arfcn <= 251) return kGsm850;
    if (arfcn >= 512 && arfcn <= 810) {
        if (gsmBandPair == 0 || gsmBandPair == 2) return kDcs1800;
        if (gsmBandPair == 1 || gsmBandPair == 3) return kPcs1900;
        return std::nullopt;
    }
    if (arfcn >= 811 && arfcn <= 885) return kDcs1800;
    return std::nullopt;
}

BandLines BandLinesFor(std::string_view servingLine, int gsmBandPair) {
    if (Contains(servingLine, "UARFCN:")) {
        const auto channel = ChannelAfter(servingLine, "UARFCN:");
        if (!channel) return Neutral();
        const auto text = UmtsBandText(*channel);
        if (!text) return {};
        return {BandLine{std::string(kGsmNeutral), false}, BandLine{std::string(*text), true}};
    }
    if (Contains(servingLine, "EARFCN:")) return Neutral();
    if (Contains(servingLine, "ARFCN:")) {
        const auto channel = ChannelAfter(servingLine, "ARFCN:");
        if (!channel) return Neutral();
        const auto text = GsmBandText(*channel, gsmBandPair);
        if (!text) return {};
        return {BandLine{std::string(*text), true}, BandLine{std::string(kUmtsNeutral), false}};
    }
    return Neutral();
}

} // namespace net

// The GSM and UMTS band lines of the cells page, from the channel number in
// the serving-cell line.
//
// A UMTS cell is told by "UARFCN:", an LTE cell by "EARFCN:" and a GSM cell
// by "ARFCN:" (tested in that order: "ARFCN:" is part of the other two). The
// channel number is the number after the label, up to " PWR:"; it is looked
// up in the band tables, and a channel in no band shows "unknown band". For
// LTE no band is derived.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

struct BandLine {
    std::string text;
    bool enabled = true; // a disabled line is drawn greyed
};

// Both lines for one serving line: they always stand for that line's cell
// (never for an earlier one).
struct BandLines {
    BandLine gsm;
    BandLine umts;
};

// A line that names no band: greyed.
inline constexpr std::string_view kGsmBandNeutral = "GSM Band:";
inline constexpr std::string_view kUmtsBandNeutral = "UMTS Band:";
// The lines before the first refresh: no band named yet.
inline constexpr std::string_view kGsmBandInitial = kGsmBandNeutral;
inline constexpr std::string_view kUmtsBandInitial = kUmtsBandNeutral;
// A channel in no band of the tables.
inline constexpr std::string_view kUmtsBandUnknown = "Current Selected UMTS Band: unknown band";
inline constexpr std::string_view kGsmBandUnknown = "Current selected GSM Band: unknown band";

// The GSM band pair: the first character of the module's current-bands text
// (the value of its "#BND: " reply) as a digit; -1 when the text is empty
// or does not begin with a digit.
int GsmBandPair(std::string_view currentBands);

// The UMTS line's text for downlink channel `uarfcn` (the general and the
// additional channels of every band of 3GPP TS 25.101 from I to XXVI; a
// channel that two bands share names both); nothing when it is in no band.
std::optional<std::string> UmtsBandText(long long uarfcn);
// The GSM line's text for channel `arfcn` (3GPP TS 45.005: GSM 450, 480,
// 750, 850, 900 with its E-, R- and ER- extensions, DCS 1800, PCS 1900) with
// the module's band pair, which tells DCS 1800 from PCS 1900 in the shared
// range (both named when the pair says neither); nothing when the channel is
// in no band (the dynamically mapped T-GSM and GSM 710 channels included).
std::optional<std::string> GsmBandText(long long arfcn, int gsmBandPair);

// The band lines for `servingLine` (the "Serving Cell: ..." text).
BandLines BandLinesFor(std::string_view servingLine, int gsmBandPair);

} // namespace net

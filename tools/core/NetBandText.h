// The GSM and UMTS band lines of the cells page, from the channel number in
// the serving-cell line.
//
// A UMTS cell is told by "UARFCN:", an LTE cell by "EARFCN:" and a GSM cell
// by "ARFCN:" (tested in that order: "ARFCN:" is part of the other two). The
// channel number is the number after the label, up to " PWR:"; it is looked
// up in the band tables (the first matching row wins). For LTE no band is
// derived.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

struct BandLine {
    std::string text;
    bool enabled = true; // a disabled line is drawn greyed
};

// What a serving line changes: a line left empty keeps the text and state
// it had (a channel number in no row of its table changes neither line).
struct BandLines {
    std::optional<BandLine> gsm;
    std::optional<BandLine> umts;
};

// The lines before the first refresh.
inline constexpr std::string_view kGsmBandInitial = "gsmband";
inline constexpr std::string_view kUmtsBandInitial = "UMTS band";

// The GSM band pair: the first character of the module's current-bands text
// (the value of its "#BND: " reply) as a digit; -1 when the text is empty
// or does not begin with a digit.
int GsmBandPair(std::string_view currentBands);

// The UMTS line's text for downlink channel `uarfcn`; nothing when it is in
// no row.
std::optional<std::string_view> UmtsBandText(long long uarfcn);
// The GSM line's text for channel `arfcn` with the module's band pair
// (which tells DCS 1800 from PCS 1900 in the shared range); nothing when no
// row matches.
std::optional<std::string_view> GsmBandText(long long arfcn, int gsmBandPair);

// The band lines for `servingLine` (the "Serving Cell: ..." text).
BandLines BandLinesFor(std::string_view servingLine, int gsmBandPair);

} // namespace net

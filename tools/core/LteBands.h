// LTE band masks as modules write them in "AT#BND", and the lines the band
// functions print.
//
// A module keeps one bit per LTE band: band n (1 to 128) is bit n-1, bands 1
// to 64 in the first 64-bit word and 65 to 128 in the second. It writes the
// mask in one of two forms, which the LTE group (the third group) of its test
// reply "AT#BND=?" tells apart:
//
//   hexadecimal    "(800C5)"   the supported mask itself; the read and set
//                              forms carry one hexadecimal number for all
//                              128 bands (most significant digit first)
//   decimal range  "(1-252)"   the number after '-' is the supported mask of
//                              bands 1 to 64; the read and set forms carry the
//                              first word in decimal and, when the module uses
//                              the extended list (more than three groups), the
//                              second word as the fifth value
//
// Some models put two bands at other positions of the first word: band 66 at
// position 52 and band 71 at position 60 (`BandNaming`). That holds for the
// hexadecimal form; in the decimal form bands are set and named by their
// plain positions, so what is set reads back the same.
//
// Module replies and typed band lists are outside input: every reader
// returns a refusal or an empty result for what it cannot read, never reads
// past its input and never shifts a bit out of a word. Qt-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lte {

constexpr int kMaxBand = 128;

// One bit per mask position 1..128.
struct LteMask {
    std::uint64_t lo = 0; // positions 1 to 64 (bit k-1)
    std::uint64_t hi = 0; // positions 65 to 128 (bit k-65)

    // Positions outside 1..128 are never set.
    bool Test(int position) const;
    void Set(int position);
    bool Empty() const { return lo == 0 && hi == 0; }
    friend bool operator==(const LteMask&, const LteMask&) = default;
};

enum class MaskForm { Hex, DecimalRange };

// Whether the connected model is one of those that carry band 66 at position
// 52 and band 71 at position 60.
struct BandNaming {
    bool b66Model = false;
    bool b71Model = false;
};

// --- masks and texts ---------------------------------------------------------

// A hexadecimal mask: blanks and double quotes around it are ignored, the
// digits are read in either case, leading zeros are allowed. Nothing when the
// text holds anything else, no digit, or more than 128 bits.
std::optional<LteMask> MaskFromHex(std::string_view text);
// Upper-case digits without leading zeros ("0" for an empty mask).
std::string MaskToHex(const LteMask& mask);
// A decimal word as modules write it: blanks around it allowed, an optional
// sign and at least one digit; a negative value reads as 0 (no band).
// Nothing when the text holds anything else (hexadecimal letters, a second
// number) or the digits exceed 64 bits: such a value is no decimal mask,
// and no band is taken from it.
std::optional<std::uint64_t> WordFromDecimal(std::string_view text);

// The band a module means by mask position `position` (1..128).
int BandAtPosition(int position, MaskForm form, BandNaming naming);
// The mask position of `band`; 0 when the band has no place in this form on
// this model (`why` then says so as "B52 ..." text).
int PositionOfBand(int band, MaskForm form, bool extended, BandNaming naming, std::string* why = nullptr);

// The bands of a mask, ascending and each once.
std::vector<int> BandsOf(const LteMask& mask, MaskForm form, BandNaming naming);
// "B1, B3, B20" ("" for none).
std::string BandNames(const std::vector<int>& bands);

// --- the test reply "AT#BND=?" ------------------------------------------------

struct BndTestReply {
    bool parsed = false; // a "#BND:" line of at least three groups whose LTE group was read
    MaskForm form = MaskForm::DecimalRange;
    bool extended = false;        // decimal range form with more than three groups
    bool secondWordGiven = false; // the fifth group is a range: its maximum is the second word
    LteMask supported;
    // Not parsed: why, quoting the module's line ("" when parsed). The form
    // is told by the LTE group alone: without '-' it must read whole as a
    // hexadecimal mask, with '-' it must be a range of two decimal numbers
    // (the fifth group, when it is a range, too). Anything else, such as
    // "(1-800C5)", is neither, and no band is taken from it.
    std::string refusal;
};
// `reply` is the module's answer after the echo of the command (the whole
// text read works too): the first line that begins with "#BND:" is read.
BndTestReply ParseBndTestReply(std::string_view reply);
// "Available LTE Bands: ..." (hexadecimal form), or "Available LTE Bands
// (1-64): ..." and, with a second word, "Available LTE Bands (65-128): ...";
// each ends in CR LF. A reply that was not read gives the one line "LTE
// bands not read: " and its refusal.
std::vector<std::string> AvailableBandLines(const BndTestReply& test, BandNaming naming);

// --- the read reply "AT#BND?" ---------------------------------------------------

struct BndReadReply {
    bool parsed = false; // a "#BND:" line with its GSM and UMTS values
    std::string gsm;     // value 1, trimmed
    std::string umts;    // value 2, trimmed
    std::string lte;     // value 3 without its double quotes
    std::string value5;  // the second word of the extended list ("" when none)
    std::string line;    // the "#BND:" line as the module wrote it ("" when none)
};
BndReadReply ParseBndReadReply(std::string_view reply);
// The bands the read reply holds in `form`; nothing when its LTE value (or
// the fifth value) cannot be read as a mask of that form.
std::optional<LteMask> CurrentMask(const BndReadReply& current, MaskForm form);
// Why no bands are taken from the read reply in `form`, quoting it; "" when
// `CurrentMask` reads it.
std::string CurrentRefusal(const BndReadReply& current, MaskForm form);
// "Current LTE Bands: ..." (hexadecimal form), or "Current LTE Bands
// [1-64]: ..." and, when the second word holds a band, "Current LTE Bands
// [65-128]: ..."; each ends in CR LF. A reply that does not read in `form`
// gives the one line "LTE bands not read: " and why.
std::vector<std::string> CurrentBandLines(const BndReadReply& current, MaskForm form, BandNaming naming);

// --- the set directive ---------------------------------------------------------

// The argument of "ZQ##BND_SET_LTE_BANDS": the line after the keyword and
// one separating character.
std::string_view BandListArgument(std::string_view line);

struct BandList {
    std::vector<int> bands;           // ascending, each once
    std::vector<std::string> refused; // items as written that are no band
    bool Ok() const { return refused.empty() && !bands.empty(); }
};
// A comma-separated list such as "B1,B3,B20". Each item is "B" (or "b")
// and the digits of a band from 1 to 128, blanks around it allowed; empty
// items (",," or blanks only) are skipped; every other item is refused.
BandList ParseBandList(std::string_view list);
// The terminal line for a list that is not used: its refused items, or that
// it names no band. "" for a usable list.
std::string BandListRefusal(const BandList& list);

struct BandSetPlan {
    std::string command; // "AT#BND=<gsm>,<umts>,<lte>[,0,<second word>]\r"; "" when refused
    std::string refusal; // the terminal line that says why nothing is sent
};
// The set command for `bands`, keeping the module's GSM and UMTS values, in
// the form the test reply showed. Refused when that reply or the current
// GSM and UMTS values could not be read (the refusal quotes the reply), or a
// band has no place in the module's form.
BandSetPlan PlanBandSet(const BndTestReply& test, const BndReadReply& current, const std::vector<int>& bands,
                        BandNaming naming);

// --- texts ---------------------------------------------------------------------

inline constexpr const char* kNotDefinedText = "Band Selection command not defined";
// The terminal line for a set command that failed: answered with the error
// line `finalLine`, or (`finalLine` empty) not answered within `timeoutMs`.
std::string SetFailureLine(std::string_view command, std::string_view finalLine, long long timeoutMs);

} // namespace lte

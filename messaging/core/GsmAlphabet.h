// The GSM 7-bit default alphabet and its extension table, as data.
//
// Septets map to two forms of text: the 8-bit text the rest of the program
// shows (Windows-1252 / Latin-1 bytes) and UTF-16 for the Unicode views. The
// 8-bit form has no place for the Greek capitals and the escape, so those
// positions hold "?"; the currency sign at 0x24 is shown as "$". The euro
// sign, which Latin-1 lacks, is the byte 0xA4 in 8-bit text everywhere in the
// codec (the position the euro has in Latin-9).
#pragma once

#include <array>
#include <cstdint>

namespace gsm7 {

inline constexpr std::uint8_t kEscape = 0x1B; // the next septet is read in the extension table
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kQuestionMark = 0x3F; // what a character outside both tables becomes
inline constexpr unsigned char kEuro8Bit = 0xA4;    // the euro sign in 8-bit text

// One entry of the extension table: the septet after the escape, the
// character in UTF-16 and in 8-bit text.
struct Extension {
    std::uint8_t septet;
    char16_t unicode;
    unsigned char latin;
};

// 8-bit character of every septet.
extern const std::array<unsigned char, 128> kToLatin;
// UTF-16 character of every septet (the escape reads as a no-break space).
extern const std::array<char16_t, 128> kToUnicode;
// The extension table: form feed ^ { } \ [ ~ ] | and the euro sign.
extern const std::array<Extension, 10> kExtensions;

// Septets of one 8-bit character: a value below 0x80 is one septet, a value
// 0x1Bxx is the escape followed by the septet xx, and kNone marks a
// character that neither table holds.
inline constexpr std::uint16_t kNone = 0xFFFF;
extern const std::array<std::uint16_t, 256> kFromLatin;

// The extension entry for `septet`, or nullptr when the table has none.
const Extension* FindExtension(std::uint8_t septet);

// Septets of one Unicode character, in the form of kFromLatin: a septet, or
// the escape and a septet of the extension table, or kNone when neither
// table holds it. Every character of kToUnicode but the escape's stand-in
// has its septet, so "$" is 0x02 and the currency sign 0x24.
std::uint16_t FromUnicode(char32_t c);

} // namespace gsm7

// Hex text helpers for the hex input.
#pragma once

#include <string_view>

// '0'-'9', 'A'-'F', 'a'-'f' give 0 to 15; anything else -1.
int HexDigitValue(char c);

// Converts pairs of hex digits taken every third character (the separator
// between pairs is not examined) into at most `max` bytes. Returns the count,
// or -1 when a pair is incomplete or holds a non-hex character.
int HexTextToBytes(std::string_view text, char* out, int max);

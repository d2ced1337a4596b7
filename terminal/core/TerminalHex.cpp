#include "terminal/core/TerminalHex.h"

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int HexTextToBytes(std::string_view text, char* out, int max) {
    int n = 0;
    for (size_t i = 0; i < text.size() && n < max; i += 3) {
        if (i + 1 >= text.size()) return -1;
        int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) return -1;
        out[n++] = static_cast<char>(hi * 16 + lo);
    }
    return n;
}

// What the flood benchmarks share: the numbered lines they have the fake
// module send, the check of the terminal's log against them (which came,
// whole and in order), and the percentiles they report.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace benchgui {

constexpr int kLineBytes = 80; // "L0000000 " + text + CR LF

// Line `n` of a flood: its number, then a letter repeated, CR LF.
inline std::string Line(long n) {
    char head[16];
    std::snprintf(head, sizeof head, "L%07ld ", n);
    std::string s = head;
    s.append(kLineBytes - 2 - s.size(), static_cast<char>('a' + n % 26));
    s += "\r\n";
    return s;
}

// The size of the log once `lines` flood lines are in it: each record is
// its time stamp (24 bytes), "<<<:  " and the line.
constexpr long LoggedBytes(long lines) {
    return lines * (24 + 6 + kLineBytes);
}

// Reads the log back: how many of the `expected` lines are there whole and
// in order from the first, without a gap; `outOfPlace` counts the flood
// records that are not where they belong.
inline long LinesInOrder(const std::string& path, long expected, long& outOfPlace) {
    std::ifstream in(path, std::ios::binary);
    std::string rec;
    long next = 0;
    outOfPlace = 0;
    while (std::getline(in, rec)) {
        const size_t p = rec.find("<<<:  L");
        if (p == std::string::npos) continue;
        const long n = std::strtol(rec.c_str() + p + 7, nullptr, 10);
        if (n == next && rec.size() == p + 6 + kLineBytes - 1) // the CR stays before the LF
            ++next;
        else
            ++outOfPlace;
    }
    return std::min(next, expected);
}

// The value below which the share `q` (0 to 1) of `v` lies; 1 gives the
// largest, an empty `v` 0.
inline double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    return v[i];
}

} // namespace benchgui

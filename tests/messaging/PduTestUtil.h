// Helpers of the SMS PDU tests: hex texts and the generated vector table.
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pdutest {

// Bytes of a hex text ("" for "-").
inline std::string Unhex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// UTF-16 units of a hex text, four digits per unit.
inline std::u16string Unhex16(const std::string& hex) {
    std::u16string out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 3 < hex.size(); i += 4)
        out += char16_t(std::stoi(hex.substr(i, 4), nullptr, 16));
    return out;
}

inline std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One row of tests/messaging/vectors/pdu_vectors.tsv (see its generator for
// what each column holds).
struct Vector {
    int line = 0;
    std::string pdu, kind, smsc, address, toa, pid, dcs, alphabet, mr, vpf, vp, date, time, zone, udl, udh,
        text8, text16, encoded;
};

inline std::vector<Vector> LoadVectors() {
    std::vector<Vector> rows;
    std::ifstream in(std::string(QUVA_SOURCE_DIR) + "/tests/messaging/vectors/pdu_vectors.tsv");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string col; std::getline(ss, col, '\t');)
            f.push_back(col);
        if (f.size() != 19) continue;
        rows.push_back({n,    f[0],  f[1],  f[2],  f[3],  f[4],  f[5],  f[6],  f[7],  f[8],
                        f[9], f[10], f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18]});
    }
    return rows;
}

inline int Int(const std::string& s, int base = 10) {
    return int(std::strtol(s.c_str(), nullptr, base));
}

} // namespace pdutest

// SMS PDUs decoded and encoded per second on a fixed mixed set: the PDUs of
// tests/messaging/vectors/pdu_vectors.tsv (SMS-DELIVER and SMS-SUBMIT, all
// three alphabets, headers, alphanumeric senders, every coding scheme) and,
// for encoding, the numbers and 7-bit or UCS2 texts of that set. The
// "pdus" counter is the set's size; "items_per_second" is PDUs per second.
//
// When libosmogsm is installed (Debian libosmocore-dev) the same work is
// timed with its functions, as the yardstick of a well-kept C codec: hex
// parse, the address, time stamp and coding-scheme helpers, the 7-bit
// unpacker with header skip, and for encoding the address builder, the
// 7-bit packer and the hex dump.
#include "SmsPdu.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef QUVA_HAVE_OSMOGSM
extern "C" {
// gsm0411_utils.h uses the alphabet enum without declaring it.
#include <osmocom/gsm/protocol/gsm_04_11.h>

#include <osmocom/core/utils.h>
#include <osmocom/gsm/gsm0411_utils.h>
#include <osmocom/gsm/gsm48_ie.h>
#include <osmocom/gsm/gsm_utils.h>
}
#include <ctime>
#endif

namespace {

struct EncodeInput {
    std::string number, text;
    int alphabet;
};

struct Set {
    std::vector<std::string> pdus;
    std::vector<EncodeInput> encode;
};

std::string Unhex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

const Set& TheSet() {
    static const Set set = [] {
        Set s;
        std::ifstream in(std::string(QUVA_SOURCE_DIR) + "/tests/messaging/vectors/pdu_vectors.tsv");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string col; std::getline(ss, col, '\t');)
                f.push_back(col);
            if (f.size() != 19) continue;
            s.pdus.push_back(f[0]);
            const int alphabet = std::stoi(f[7]);
            if (alphabet == 1) continue;
            std::string number = Unhex(f[3]);
            if (number.find_first_not_of("+0123456789") != std::string::npos || number.empty())
                number = "+4917123";
            s.encode.push_back(
                {number, alphabet == 0 ? Unhex(f[16]) : (f[17] == "-" ? "" : f[17]), alphabet});
        }
        if (s.pdus.empty()) std::fprintf(stderr, "no PDUs: run from a checkout that has the vector table\n");
        return s;
    }();
    return set;
}

void Count(benchmark::State& st, std::size_t n) {
    st.SetItemsProcessed(std::int64_t(st.iterations()) * std::int64_t(n));
    st.counters["pdus"] = double(n);
}

void BM_Decode(benchmark::State& st) {
    const Set& s = TheSet();
    CSmsPdu p;
    for (auto _ : st)
        for (const std::string& pdu : s.pdus)
            benchmark::DoNotOptimize(p.DecodePdu(pdu));
    Count(st, s.pdus.size());
}
BENCHMARK(BM_Decode);

void BM_Encode(benchmark::State& st) {
    const Set& s = TheSet();
    CSmsPdu p;
    for (auto _ : st)
        for (const EncodeInput& e : s.encode) {
            p.m_nAlphabet = e.alphabet;
            benchmark::DoNotOptimize(p.EncodeSubmit(e.number, e.text, false));
        }
    Count(st, s.encode.size());
}
BENCHMARK(BM_Encode);

// A full 7-bit message typed as Unicode (the PDU page and a Dorvane
// module's text page): Greek capitals, the euro sign and brackets among
// plain letters, 160 septets.
void BM_EncodeUnicode7Bit(benchmark::State& st) {
    std::u16string text;
    while (text.size() < 148)
        text += u"Hello \u0394\u03A9 [x] ";
    text.resize(148);
    CSmsPdu p;
    p.m_nAlphabet = 0;
    for (auto _ : st)
        benchmark::DoNotOptimize(p.EncodeSubmit("+4917612345678", std::u16string_view(text), false));
    st.SetItemsProcessed(std::int64_t(st.iterations()));
}
BENCHMARK(BM_EncodeUnicode7Bit);

#ifdef QUVA_HAVE_OSMOGSM

// The fields the codec fills, decoded with libosmogsm.
struct OsmoDecoded {
    char smsc[32], address[64], text[512], date[16], time[16];
    char16_t wide[160];
    int alphabet;
};

int OsmoDecode(const std::string& hex, OsmoDecoded& d) {
    std::uint8_t b[200];
    const int n = osmo_hexparse(hex.c_str(), b, sizeof b);
    if (n < 2) return -1;
    int i = 0;
    const int smscLen = b[i];
    if (smscLen + 1 >= n) return -1;
    if (smscLen) gsm48_decode_bcd_number2(d.smsc, sizeof d.smsc, b, std::size_t(smscLen) + 1, 1);
    i += 1 + smscLen;
    const int fo = b[i++];
    const bool deliver = (fo & 3) == 0;
    if (!deliver) ++i; // message reference
    const int alen = b[i], toa = b[i + 1], aoct = (alen + 1) / 2;
    if (i + 2 + aoct + 2 > n) return -1;
    if ((toa & 0x70) == 0x50) {
        gsm_7bit_decode_n(d.address, sizeof d.address, &b[i + 2], std::uint8_t(alen * 4 / 7));
    } else {
        std::uint8_t lv[16];
        lv[0] = std::uint8_t(aoct + 1);
        for (int k = 0; k <= aoct && k < 15; ++k)
            lv[k + 1] = b[i + 1 + k];
        gsm48_decode_bcd_number2(d.address, sizeof d.address, lv, std::size_t(aoct) + 2, 1);
    }
    i += 2 + aoct;
    const int dcs = b[i + 1];
    i += 2;
    if (deliver) {
        if (i + 7 > n) return -1;
        // The library does not read the zone's sign bit (and logs it as a
        // bad digit), so the copy it gets has none.
        std::uint8_t scts[7];
        for (int k = 0; k < 7; ++k)
            scts[k] = b[i + k];
        scts[6] &= 0xF7;
        const time_t t = gsm340_scts(scts);
        struct tm tm;
        gmtime_r(&t, &tm);
        std::strftime(d.date, sizeof d.date, "%d-%m-%Y", &tm);
        std::strftime(d.time, sizeof d.time, "%H:%M:%S", &tm);
        i += 7;
    } else {
        const int vpf = (fo >> 3) & 3;
        i += vpf == 0 ? 0 : vpf == 2 ? 1 : 7;
    }
    if (i >= n) return -1;
    const int udl = b[i++];
    // Compressed text is shown as hex; the library would log each one.
    const bool compressed = dcs < 0x80 && (dcs & 0x20);
    const int a = compressed ? int(DCS_8BIT_DATA) : gsm338_get_sms_alphabet(std::uint8_t(dcs));
    d.alphabet = a;
    if (a == DCS_UCS2) {
        for (int k = 0; 2 * k + 1 < n - i && k < 160; ++k)
            d.wide[k] = char16_t(b[i + 2 * k] << 8 | b[i + 2 * k + 1]);
    } else if (a == DCS_8BIT_DATA) {
        osmo_hexdump_buf(d.text, sizeof d.text, &b[i], n - i, "", false);
    } else {
        gsm_7bit_decode_n_hdr(d.text, sizeof d.text, &b[i], std::uint8_t(udl), (fo & 0x40) != 0);
    }
    return 0;
}

std::string OsmoEncode(const EncodeInput& e) {
    std::uint8_t b[200];
    int i = 0;
    b[i++] = 0x00; // no service centre
    b[i++] = 0x11;
    b[i++] = 0x00;
    const bool international = !e.number.empty() && e.number[0] == '+';
    const int olen = gsm340_gen_oa(&b[i], sizeof b - std::size_t(i), international ? 1 : 0, 1,
                                   e.number.c_str() + (international ? 1 : 0));
    i += olen;
    b[i++] = 0x00;
    b[i++] = e.alphabet == 2 ? 0x08 : 0x00;
    b[i++] = 0xBE;
    if (e.alphabet == 2) {
        const int n = osmo_hexparse(e.text.c_str(), &b[i + 1], 140);
        b[i++] = std::uint8_t(n);
        i += n;
    } else {
        int octets = 0;
        const int septets = gsm_7bit_encode_n(&b[i + 1], 140, e.text.c_str(), &octets);
        b[i++] = std::uint8_t(septets);
        i += octets;
    }
    char out[420];
    osmo_hexdump_buf(out, sizeof out, b, i, "", false);
    return out;
}

void BM_DecodeLibosmogsm(benchmark::State& st) {
    const Set& s = TheSet();
    OsmoDecoded d{};
    for (auto _ : st)
        for (const std::string& pdu : s.pdus) {
            benchmark::DoNotOptimize(OsmoDecode(pdu, d));
            benchmark::ClobberMemory();
        }
    Count(st, s.pdus.size());
}
BENCHMARK(BM_DecodeLibosmogsm);

void BM_EncodeLibosmogsm(benchmark::State& st) {
    const Set& s = TheSet();
    for (auto _ : st)
        for (const EncodeInput& e : s.encode)
            benchmark::DoNotOptimize(OsmoEncode(e));
    Count(st, s.encode.size());
}
BENCHMARK(BM_EncodeLibosmogsm);

#endif

} // namespace

BENCHMARK_MAIN();

// The band tables of the cells page at every band's edges: the downlink
// UARFCNs of 3GPP TS 25.101 (general channels and the additional ones) and
// the ARFCNs of 3GPP TS 45.005. Each band is checked at its first and last
// channel, on both sides of them, and at each additional channel.
//
// The downlink values of TS 25.101's UARFCN table (general range; additional
// channels) that the cases below follow, for the two bands whose additional
// channels are easiest to get wrong:
//   band XII:  3842-3903; 3932, 3957, 3962, 3987, 3992 (the A block has one
//              additional channel, the B and C blocks two each: 3937 is none)
//   band XXVI: 5762-5913; 5937, 5962, 5987, 5992, 6012, 6017, 6037, 6042,
//              6062, 6067, 6087 (F_DL_Offset -325.9 MHz: 861.5, 866.5,
//              871.5, 872.5, 876.5, 877.5, 881.5, 882.5, 886.5, 887.5 and
//              891.5 MHz); the channels between them are none of band XXVI
#include "tools/core/NetBandText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Edge {
    long long channel;
    const char* band; // nullptr: in no band
};

std::string Shown(const std::optional<std::string>& v) {
    return v ? *v : std::string("(no band)");
}

std::string Umts(const char* band) {
    return band != nullptr ? std::string("Current Selected UMTS Band: ") + band : "(no band)";
}

std::string Gsm(const char* band) {
    return band != nullptr ? std::string("Current selected GSM Band: ") + band : "(no band)";
}

// A band's additional channels, 25 apart.
void AddEvery25(std::vector<Edge>& edges, long long first, long long last, const char* band) {
    for (long long c = first; c <= last; c += 25)
        edges.push_back({c, band});
}

} // namespace

TEST(NetBandTables, UmtsBandsAtTheirEdges) {
    const char* I = "2100 MHz (FDD I)";
    const char* II = "1900 MHz (FDD II)";
    const char* III = "1800 MHz (FDD III)";
    const char* IV = "1700 MHz (FDD IV)";
    const char* V = "850 MHz (FDD V)";
    const char* VVI = "850 MHz (FDD V) or 800 MHz (FDD VI)";
    const char* VII = "2600 MHz (FDD VII)";
    const char* VIII = "900 MHz (FDD VIII)";
    const char* IX = "1800 MHz (FDD IX)";
    const char* X = "1700 MHz (FDD X)";
    const char* XI = "1500 MHz (FDD XI)";
    const char* XII = "700 MHz (FDD XII)";
    const char* XIII = "700 MHz (FDD XIII)";
    const char* XIV = "700 MHz (FDD XIV)";
    const char* XIX = "800 MHz (FDD XIX)";
    const char* XX = "800 MHz (FDD XX)";
    const char* XXI = "1500 MHz (FDD XXI)";
    const char* XXII = "3500 MHz (FDD XXII)";
    const char* XXV = "1900 MHz (FDD XXV)";
    const char* XXVI = "850 MHz (FDD XXVI)";
    std::vector<Edge> edges = {
        {10561, nullptr},
        {10562, I},
        {10838, I},
        {10839, nullptr},
        {9661, nullptr},
        {9662, II},
        {9938, II},
        {9939, nullptr},
        {411, nullptr},
        {413, nullptr},
        {688, nullptr},
        {1161, nullptr},
        {1162, III},
        {1513, III},
        {1514, nullptr},
        {1536, nullptr},
        {1537, IV},
        {1738, IV},
        {1739, nullptr},
        {1886, nullptr},
        {2088, nullptr},
        // Band VI lies within band V: its channels name both.
        {4356, nullptr},
        {4357, V},
        {4386, V},
        {4387, VVI},
        {4413, VVI},
        {4414, V},
        {4458, V},
        {4459, nullptr},
        {1007, V},
        {1012, V},
        {1032, V},
        {1037, VVI},
        {1062, VVI},
        {1087, V},
        {1006, nullptr},
        {1088, nullptr},
        {2236, nullptr},
        {2237, VII},
        {2563, VII},
        {2564, nullptr},
        {2913, nullptr},
        {2936, nullptr},
        {2937, VIII},
        {3088, VIII},
        {3089, nullptr},
        {9236, nullptr},
        {9237, IX},
        {9387, IX},
        {9388, nullptr},
        {3111, nullptr},
        {3112, X},
        {3388, X},
        {3389, nullptr},
        {3688, nullptr},
        {3711, nullptr},
        {3712, XI},
        {3787, XI},
        {3788, nullptr},
        {3812, nullptr},
        {3837, nullptr},
        {3841, nullptr},
        {3842, XII},
        {3903, XII},
        {3904, nullptr},
        {3927, nullptr},
        {3932, XII},
        {3937, nullptr},
        {3952, nullptr},
        {3957, XII},
        {3962, XII},
        {3987, XII},
        {3992, XII},
        {3993, nullptr},
        {4016, nullptr},
        {4017, XIII},
        {4043, XIII},
        {4044, nullptr},
        {4067, XIII},
        {4092, XIII},
        {4116, nullptr},
        {4117, XIV},
        {4143, XIV},
        {4144, nullptr},
        {4167, XIV},
        {4192, XIV},
        {711, nullptr},
        {712, XIX},
        {763, XIX},
        {764, nullptr},
        {787, XIX},
        {812, XIX},
        {837, XIX},
        {4511, nullptr},
        {4512, XX},
        {4638, XX},
        {4639, nullptr},
        {861, nullptr},
        {862, XXI},
        {912, XXI},
        {913, nullptr},
        {4661, nullptr},
        {4662, XXII},
        {5038, XXII},
        {5039, nullptr},
        {5111, nullptr},
        {5112, XXV},
        {5413, XXV},
        {5414, nullptr},
        {6593, nullptr},
        {5761, nullptr},
        {5762, XXVI},
        {5913, XXVI},
        {5914, nullptr},
        {5936, nullptr},
        {5938, nullptr},
        {5942, nullptr}, // 5 apart from 5937, but no channel of the band
        {5967, nullptr},
        {5997, nullptr},
        {6007, nullptr},
        {6022, nullptr},
        {6047, nullptr},
        {6057, nullptr},
        {6072, nullptr},
        {6082, nullptr},
        {6086, nullptr},
        {6088, nullptr},
        {6092, nullptr},
        {0, nullptr},
        {-1, nullptr},
        {16383, nullptr},
    };
    AddEvery25(edges, 412, 687, II);
    AddEvery25(edges, 1887, 2087, IV);
    AddEvery25(edges, 2587, 2912, VII);
    AddEvery25(edges, 3412, 3687, X);
    AddEvery25(edges, 6292, 6592, XXV);
    for (long long c : {5937, 5962, 5987, 5992, 6012, 6017, 6037, 6042, 6062, 6067, 6087})
        edges.push_back({c, XXVI});
    for (const Edge& e : edges)
        EXPECT_EQ(Shown(net::UmtsBandText(e.channel)), Umts(e.band)) << "UARFCN " << e.channel;
}

TEST(NetBandTables, GsmBandsAtTheirEdges) {
    const char* G900 = "GSM 900MHz";
    const char* ER = "ER-GSM 900MHz";
    const char* G850 = "GSM 850MHz";
    const char* G450 = "GSM 450MHz";
    const char* G480 = "GSM 480MHz";
    const char* G750 = "GSM 750MHz";
    const char* DCS = "DCS 1800MHz";
    const std::vector<Edge> edges = {
        {-1, nullptr},   {0, G900},      {1, G900},      {124, G900},    {125, nullptr}, {127, nullptr},
        {128, G850},     {251, G850},    {252, nullptr}, {258, nullptr}, {259, G450},    {293, G450},
        {294, nullptr},  {305, nullptr}, {306, G480},    {340, G480},    {341, nullptr}, {437, nullptr},
        {438, G750},     {511, G750},    {811, DCS},     {885, DCS},     {886, nullptr}, {939, nullptr},
        {940, ER},       {954, ER},      {955, G900},    {974, G900},    {975, G900},    {1023, G900},
        {1024, nullptr},
    };
    for (const Edge& e : edges)
        for (int pair : {-1, 0, 1, 2, 3})
            EXPECT_EQ(Shown(net::GsmBandText(e.channel, pair)), Gsm(e.band)) << "ARFCN " << e.channel;

    // 512-810 are DCS 1800 and PCS 1900 channels: the module's band pair
    // decides, and without one both are named.
    for (long long ch : {512LL, 600LL, 810LL}) {
        for (int pair : {0, 2})
            EXPECT_EQ(Shown(net::GsmBandText(ch, pair)), Gsm(DCS)) << ch << " pair " << pair;
        for (int pair : {1, 3})
            EXPECT_EQ(Shown(net::GsmBandText(ch, pair)), Gsm("PCS 1900MHz")) << ch << " pair " << pair;
        for (int pair : {-1, 4, 9})
            EXPECT_EQ(Shown(net::GsmBandText(ch, pair)), Gsm("DCS 1800MHz or PCS 1900MHz"))
                << ch << " pair " << pair;
    }
}

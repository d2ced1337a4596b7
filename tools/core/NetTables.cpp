#include "NetTables.h"

#include "NetText.h"

#include <array>

namespace net {

namespace {

// The access technologies of 3GPP TS 27.007, with this maker's 8 and 9
// (CAT-M1 and NB-IoT, where the standard has EC-GSM-IoT and E-UTRAN in
// NB-S1 mode). The generation chooses how the cells page reads the cells.
constexpr std::array<Technology, 17> kTechnologies = {{
    {"2G", "GSM", 0},
    {"2G", "GSM Compact", 1},
    {"3G", "UTRAN", 2},
    // EGPRS is a 2.5G radio, but the analyzer has always shown it with the
    // 3G group (and the cells page reads it the 3G way); kept so.
    {"3G", "GSM w/EGPRS", 3},
    {"3G", "UTRAN w/HSDPA", 4},
    {"3G", "UTRAN w/HSUPA", 5},
    {"3G", "UTRAN w/HSDPA and HSUPA", 6},
    {"4G", "E-UTRAN", 7},
    {"4G", "CAT M1", 8},
    {"4G", "NB IoT", 9},
    {"4G", "E-UTRA connected to a 5GCN", 10},
    {"5G", "NR connected to a 5GCN", 11},
    {"5G", "NG-RAN", 12},
    {"5G", "E-UTRA-NR dual connectivity", 13},
    {"4G", "satellite E-UTRAN (NB-S1 mode)", 14},
    {"4G", "satellite E-UTRAN (WB-S1 mode)", 15},
    {"5G", "satellite NG-RAN", 16},
}};

constexpr std::array<std::string_view, 4> kStatusTexts = {"unknown", "available", "current", "forbidden"};

constexpr Rgb kGrey192 = 0xC0C0C0;

} // namespace

std::optional<Technology> TechnologyOfAcT(long long act) {
    if (act < 0 || act >= static_cast<long long>(kTechnologies.size())) return std::nullopt;
    return kTechnologies[static_cast<std::size_t>(act)];
}

Technology TechnologyWithoutAcT() {
    return kTechnologies[0];
}

std::string_view StatusText(int status) {
    if (status < 0 || status >= static_cast<int>(kStatusTexts.size())) return kNone;
    return kStatusTexts[static_cast<std::size_t>(status)];
}

std::string_view AcTText(int act) {
    const std::optional<Technology> t = TechnologyOfAcT(act);
    return t ? t->words : kNone;
}

RegistrationLook RegistrationLookOf(int state) {
    switch (state) {
    case 0:
        return {"Not Registered Not Searching", 0x000000, 0x000000};
    case 1:
        return {"Registered, Home Network", 0x00FF00, 0x008000};
    case 2:
        return {"Not Registered, Searching", 0x808080, 0x808080};
    case 3:
        return {"Registration Denied", 0xFF0000, 0x800000};
    case 5:
        return {"Registered, Roaming", 0x0000FF, 0x000080};
    default: // 4 (unknown) and every unexpected value
        return {"- - -", kGrey192, kGrey192};
    }
}

const std::vector<ModeRow>& NetworkModes() {
    static const std::vector<ModeRow> rows = {
        {12, "GERAN only"},    {22, "UTRAN only"},      {25, "GERAN / UTRAN / E-UTRAN"}, {28, "E-UTRAN only"},
        {29, "GERAN / UTRAN"}, {30, "GERAN / E-UTRAN"}, {31, "UTRAN / E-UTRAN"},
    };
    return rows;
}

const std::vector<ModeRow>& IoTTechnologies() {
    static const std::vector<ModeRow> rows = {{0, "CAT-M1"}, {1, "NB-IoT"}, {2, "CAT-M1 / NB-IoT"}};
    return rows;
}

std::string ModeEntryText(const ModeRow& row) {
    return std::to_string(row.value) + " - " + std::string(row.words);
}

std::string NetworkModeCommand(int value) {
    return "AT+WS46=" + std::to_string(value) + "\r";
}

std::string IoTTechnologyCommand(int value) {
    return "AT#WS46=" + std::to_string(value) + "\r";
}

const ModelNames& DefaultModelNames() {
    static const ModelNames names = {{"KX-250"}, {"KX-310"}, {"KX-320"}};
    return names;
}

bool ModelIn(std::string_view model, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (!name.empty() && model.find(name) != std::string_view::npos) return true;
    return false;
}

long long ScanTimeoutMs(std::string_view model, const ModelNames& names) {
    if (ModelIn(model, names.slowScan)) return 150000;
    if (ModelIn(model, names.slowestScan)) return 1000000;
    return 120000;
}

} // namespace net

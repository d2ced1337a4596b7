// The network analyzer's fixed tables: access technologies, operator
// statuses, registration states with their colours, the network modes and
// IoT technologies the module can be set to, and the model names that change
// how a module answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// Colours as 0xRRGGBB.
using Rgb = std::uint32_t;

// --- access technology of the registered network (AT+COPS?) -------------------

struct Technology {
    std::string_view generation; // "2G", "3G", "4G", "5G"
    std::string_view words;      // "GSM" ... "E-UTRAN" ... "satellite NG-RAN"
    int act = -1;                // the access technology value, 0-16
};
// The row of access technology `act` (0-16, every value of 3GPP TS 27.007;
// 8 is CAT M1 and 9 NB IoT); nothing for any other value.
std::optional<Technology> TechnologyOfAcT(long long act);
// The row of a registration that names no access technology: GSM.
Technology TechnologyWithoutAcT();

// --- operator scan (AT+COPS=?) -------------------------------------------------

// "unknown", "available", "current", "forbidden"; "- - -" for other values.
std::string_view StatusText(int status);
// The words of TechnologyOfAcT: "GSM" ... "NB IoT" ... "satellite NG-RAN"
// for 0-16; "- - -" for other values (-1 included).
std::string_view AcTText(int act);

// --- registration state (AT+CREG?) ---------------------------------------------

// The state a reply of unexpected form leaves.
inline constexpr int kRegistrationUnknown = 100;
struct RegistrationLook {
    std::string_view text; // what the state's text field shows
    Rgb box;               // colour of the state's box
    Rgb textColour;        // colour of the state's text
};
RegistrationLook RegistrationLookOf(int state);

// --- network modes (AT+WS46) and IoT technologies (AT#WS46) --------------------

struct ModeRow {
    int value;
    std::string_view words;
};
// In the order the combo boxes list them.
const std::vector<ModeRow>& NetworkModes();
const std::vector<ModeRow>& IoTTechnologies();
// The entry text: the value, " - " and the words ("28 - E-UTRAN only").
std::string ModeEntryText(const ModeRow& row);
// "AT+WS46=<value>\r" and "AT#WS46=<value>\r".
std::string NetworkModeCommand(int value);
std::string IoTTechnologyCommand(int value);

// --- model names -----------------------------------------------------------------
//
// Where modules answer differently by model, the model text (as the connect
// read it) is compared with these names; a module is in a list when its
// model text contains one of the list's names. The names are those of our
// own test family; a site adds its modules' names here.
struct ModelNames {
    // Modules whose 3G cell table has a "URA" column.
    std::vector<std::string> uraColumn;
    // Modules whose operator scan takes longer: at most 150 s and 1000 s
    // (every other module: 120 s).
    std::vector<std::string> slowScan;
    std::vector<std::string> slowestScan;
};
const ModelNames& DefaultModelNames();
bool ModelIn(std::string_view model, const std::vector<std::string>& names);

// The longest an operator scan is waited for on `model`, in ms.
long long ScanTimeoutMs(std::string_view model, const ModelNames& names = DefaultModelNames());

} // namespace net

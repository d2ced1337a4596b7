#include "terminal/core/MainSettings.h"

#include "platform/Paths.h"
#include "platform/SecretPin.h"

#include "platform/StrUtil.h"

#include <climits>
#include <sys/stat.h>

namespace main_settings {

namespace {

enum class Kind { Text, Dword, Pin, PinMark };

struct Row {
    const char* name;
    Kind kind;
    std::string CMainSettings::*text;
    int CMainSettings::*dword;
    int hideIndex;                                   // >= 0: entry of m_bHideCustomFile
    const char* words;                               // what the user calls it
    secret::LockedPin CMainSettings::*pin = nullptr; // Kind::Pin, and the PIN of a Kind::PinMark
};

constexpr std::string CMainSettings::*kNoText = nullptr;
constexpr int CMainSettings::*kNoDword = nullptr;

// Load order: the table order; ItsAGirl is read on its own before.
const Row kRows[] = {
    {"ComPort", Kind::Text, &CMainSettings::m_strComPort, kNoDword, -1, "serial port"},
    {"ComSpeed", Kind::Text, &CMainSettings::m_strComSpeed, kNoDword, -1, "speed (baud rate)"},
    {"ComParity", Kind::Dword, kNoText, &CMainSettings::m_nComParity, -1, "parity"},
    {"ComDataBits", Kind::Dword, kNoText, &CMainSettings::m_nComDataBits, -1, "data bits"},
    {"ComStopBits", Kind::Dword, kNoText, &CMainSettings::m_nComStopBits, -1, "stop bits"},
    {"ComFlowControl", Kind::Dword, kNoText, &CMainSettings::m_nComFlowControl, -1, "flow control"},
    {"AutoEnterPIN", Kind::Dword, kNoText, &CMainSettings::m_bAutoEnterPIN, -1,
     "entering the SIM PIN after connection"},
    {"CPIN_pin", Kind::Pin, kNoText, kNoDword, -1, "SIM PIN", &CMainSettings::m_strSimPin},
    {"CPIN_refused", Kind::PinMark, kNoText, &CMainSettings::m_bSimPinRefused, -1,
     "that the SIM refused the stored PIN", &CMainSettings::m_strSimPin},
    {"AutoEnterAPN", Kind::Dword, kNoText, &CMainSettings::m_bAutoEnterAPN, -1, "replacing <APN> by the APN"},
    {"CGDCONT_ip_apn", Kind::Text, &CMainSettings::m_strApn, kNoDword, -1, "APN"},
    {"AutoCheckMyPhoneNbr", Kind::Dword, kNoText, &CMainSettings::m_bAutoCheckMyPhoneNbr, -1,
     "replacing <MyNum> by My Phone Number"},
    {"MyPhoneNbr", Kind::Text, &CMainSettings::m_strMyPhoneNbr, kNoDword, -1, "My Phone Number"},
    {"ItsAGirl", Kind::Dword, kNoText, &CMainSettings::m_bItsAGirl, -1, "colour theme"},
    {"SendInitialATCommands", Kind::Dword, kNoText, &CMainSettings::m_bSendInitialATCommands, -1,
     "sending the initial AT commands at connect"},
    {"DTRLowHighAfterReboot", Kind::Dword, kNoText, &CMainSettings::m_bDtrLowHighAfterReboot, -1,
     "DTR low and high after a module restart"},
    {"showAlways", Kind::Dword, kNoText, &CMainSettings::m_bShowAlways, -1, "Local Echo"},
    {"TimerSeq", Kind::Dword, kNoText, &CMainSettings::m_nTimerSeq, -1, "sequence timer"},
    {"EnableHexTabLog", Kind::Dword, kNoText, &CMainSettings::m_bEnableHexTabLog, -1, "Hex View"},
    {"TimeInMainTab", Kind::Dword, kNoText, &CMainSettings::m_bTimeInMainTab, -1, "Time Stamp"},
    {"TimeInMainTabOUT", Kind::Dword, kNoText, &CMainSettings::m_bTimeInMainTabOut, -1, "Loc Echo TS"},
    {"Show_Chk_Text_Vs_Hex", Kind::Dword, kNoText, &CMainSettings::m_bShowChkTextVsHex, -1,
     "showing the Text <-> Hex box"},
    {"Hide_Unhide_0", Kind::Dword, kNoText, kNoDword, 0, "hiding the file Custom 0"},
    {"Hide_Unhide_1", Kind::Dword, kNoText, kNoDword, 1, "hiding the file Custom 1"},
    {"Hide_Unhide_2", Kind::Dword, kNoText, kNoDword, 2, "hiding the file Custom 2"},
    {"ScrollBackLines", Kind::Dword, kNoText, &CMainSettings::m_nScrollBackLines, -1,
     "lines each terminal view keeps"},
};

// Close order differs from the load order only in Show_Chk_Text_Vs_Hex,
// which is written right after TimerSeq.
const char* const kCloseOrder[] = {
    "ComPort",
    "ComSpeed",
    "ComParity",
    "ComDataBits",
    "ComStopBits",
    "ComFlowControl",
    "AutoEnterPIN",
    "CPIN_pin",
    "CPIN_refused",
    "AutoEnterAPN",
    "CGDCONT_ip_apn",
    "AutoCheckMyPhoneNbr",
    "MyPhoneNbr",
    "ItsAGirl",
    "SendInitialATCommands",
    "DTRLowHighAfterReboot",
    "showAlways",
    "TimerSeq",
    "Show_Chk_Text_Vs_Hex",
    "EnableHexTabLog",
    "TimeInMainTab",
    "TimeInMainTabOUT",
    "Hide_Unhide_0",
    "Hide_Unhide_1",
    "Hide_Unhide_2",
    "ScrollBackLines",
};

// The numbers a value may hold; one outside is named and the default used.
struct Range {
    const char* name;
    unsigned long long lo, hi;
};
const Range kRanges[] = {
    {"ComParity", 0, 4},
    {"ComDataBits", 0, 1},
    {"ComStopBits", 0, 1},
    {"ComFlowControl", 0, 2},
    {"TimerSeq", 0, 999}, // the settings page's three digits
    {"ScrollBackLines", output_view::kMinScrollBackLines, output_view::kMaxScrollBackLines},
};

// Every other number is a switch: 0 off, 1 on.
Range RangeOf(const char* name) {
    for (const Range& r : kRanges)
        if (std::string(r.name) == name) return r;
    return {name, 0, 1};
}

const Row* Find(const char* name) {
    for (const Row& r : kRows)
        if (std::string(r.name) == name) return &r;
    return nullptr;
}

int& DwordOf(const Row& r, CMainSettings& s) {
    return r.hideIndex >= 0 ? s.m_bHideCustomFile[r.hideIndex] : s.*(r.dword);
}
int DwordOf(const Row& r, const CMainSettings& s) {
    return r.hideIndex >= 0 ? s.m_bHideCustomFile[r.hideIndex] : s.*(r.dword);
}

// Writes one value. False with `why` when the store cannot take it.
bool WriteRow(SettingsStore& store, const Row& r, const CMainSettings& s, const std::string& keyFile,
              std::string& why) {
    bool ok = false;
    switch (r.kind) {
    case Kind::Text:
        ok = store.WriteString(r.name, s.*(r.text));
        break;
    case Kind::Dword:
        ok = store.WriteDword(r.name, DwordOf(r, s));
        break;
    case Kind::Pin: {
        std::string stored;
        if (!secret::ProtectPin((s.*(r.pin)).View(), keyFile, stored)) {
            why = "the key file " + paths::ForDisplay(keyFile) +
                  ", which protects the SIM PIN, cannot be written";
            return false;
        }
        ok = store.WriteString(r.name, stored);
        break;
    }
    case Kind::PinMark: {
        std::string mark;
        const secret::LockedPin& pin = s.*(r.pin);
        if (s.*(r.dword) != 0 && !pin.empty() && !secret::MarkPin(pin.View(), keyFile, mark)) {
            why = "the key file " + paths::ForDisplay(keyFile) +
                  ", which protects the SIM PIN, cannot be written";
            return false;
        }
        ok = store.WriteString(r.name, mark);
        break;
    }
    }
    if (!ok) why = store.LastError();
    return ok;
}

// Whether a value differs between two sets of settings.
bool Changed(const Row& r, const CMainSettings& a, const CMainSettings& b) {
    switch (r.kind) {
    case Kind::Text:
        return a.*(r.text) != b.*(r.text);
    case Kind::Dword:
        return DwordOf(r, a) != DwordOf(r, b);
    case Kind::Pin:
        return (a.*(r.pin)).View() != (b.*(r.pin)).View();
    case Kind::PinMark: // tied to its PIN
        return a.*(r.dword) != b.*(r.dword) || (a.*(r.pin)).View() != (b.*(r.pin)).View();
    }
    return true;
}

// Writes the member's value in place of a missing or replaced one. A store
// that cannot be written keeps it in memory from then on (and says why).
void PutDefault(SettingsStore& store, const Row& r, const CMainSettings& s, const std::string& keyFile) {
    if (store.InMemory()) {
        // A PIN is not written even in memory: its protection needs the key file.
        if (r.kind != Kind::Pin) {
            std::string unused;
            WriteRow(store, r, s, keyFile, unused);
        }
        return;
    }
    std::string why;
    if (WriteRow(store, r, s, keyFile, why)) return;
    store.KeepInMemory(why);
    PutDefault(store, r, s, keyFile);
}

// One value with the missing-value rule. A number that is present but not
// readable, or out of its range, is named in `notes` before its default
// replaces it.
void LoadRow(SettingsStore& store, const Row& r, CMainSettings& s, const std::string& keyFile,
             std::vector<std::string>* notes) {
    if (r.kind == Kind::Dword) {
        unsigned long long v = 0;
        const SettingsStore::Status st = store.ReadNumber(r.name, v);
        const Range range = RangeOf(r.name);
        if (st == SettingsStore::Status::Ok && v >= range.lo && v <= range.hi && v <= INT_MAX) {
            DwordOf(r, s) = static_cast<int>(v);
            return;
        }
        std::string written;
        const bool named = notes != nullptr && st != SettingsStore::Status::Missing &&
                           store.ReadString(r.name, written) == SettingsStore::Status::Ok;
        PutDefault(store, r, s, keyFile);
        if (named)
            notes->push_back("The setting \"" + std::string(r.name) + "\" in " +
                             paths::ForDisplay(store.Path()) + " is \"" + written +
                             "\", which is not a number from " + std::to_string(range.lo) + " to " +
                             std::to_string(range.hi) + ". Its default " + std::to_string(DwordOf(r, s)) +
                             (store.InMemory() ? " is used." : " is used and written in its place."));
        return;
    }
    std::string v;
    if (store.ReadString(r.name, v) != SettingsStore::Status::Ok) {
        PutDefault(store, r, s, keyFile);
        return;
    }
    if (r.kind == Kind::Text) {
        s.*(r.text) = v;
        return;
    }
    if (r.kind == Kind::PinMark) {
        // A mark of another PIN (one changed in the file by hand) does not
        // hold for this one; a text that is no mark at all holds (it may
        // have been one), and so does a mark whose PIN cannot be told.
        const std::string mark = str::Trim(v);
        const secret::LockedPin& pin = s.*(r.pin);
        if (mark.empty() || pin.empty()) {
            s.*(r.dword) = 0;
        } else if (secret::IsMark(mark)) {
            s.*(r.dword) = secret::PinHasMark(pin.View(), mark, keyFile) ? 1 : 0;
        } else {
            s.*(r.dword) = 1;
            if (notes != nullptr)
                notes->push_back("The setting \"" + std::string(r.name) + "\" in " +
                                 paths::ForDisplay(store.Path()) + " is \"" + v +
                                 "\", which this tool did not write: the stored SIM PIN counts as refused by the "
                                 "SIM, and is not sent automatically until it is entered again in the settings.");
        }
        return;
    }
    const secret::Unlocked u = secret::UnprotectPin(v, keyFile, s.*(r.pin));
    secret::Wipe(v);
    s.m_strSimPinUnreadable.clear();
    if (!u.ok) {
        // Not taken for an empty PIN: the value stays in the file as it is.
        struct stat st {};
        s.m_strSimPinUnreadable =
            ::stat(keyFile.c_str(), &st) != 0
                ? "its key file " + paths::ForDisplay(keyFile) + " is missing"
                : "it does not open with its key file " + paths::ForDisplay(keyFile) +
                      " (another key, or a damaged value)";
        if (notes != nullptr)
            notes->push_back("The stored SIM PIN in " + paths::ForDisplay(store.Path()) + " cannot be read: " +
                             s.m_strSimPinUnreadable +
                             ". No PIN is entered after connection until the PIN is entered again in the settings.");
    }
    // A plain PIN is not left in the file a moment longer.
    if (u.legacyPlain && !store.InMemory()) PutDefault(store, r, s, keyFile);
}

} // namespace

void LoadTheme(SettingsStore& store, CMainSettings& s, std::vector<std::string>* notes) {
    LoadRow(store, *Find("ItsAGirl"), s, std::string(), notes);
}

void LoadAll(SettingsStore& store, CMainSettings& s, const std::string& keyFile,
             std::vector<std::string>* notes) {
    for (const Row& r : kRows) {
        if (std::string(r.name) == "ItsAGirl") continue;
        LoadRow(store, r, s, keyFile, notes);
    }
}

SaveResult SaveAll(SettingsStore& store, const CMainSettings& s, const CMainSettings& atStart,
                   const std::string& keyFile) {
    SaveResult result;
    for (const char* name : kCloseOrder) {
        const Row* r = Find(name);
        if (!Changed(*r, s, atStart)) continue;
        if (result.ok && WriteRow(store, *r, s, keyFile, result.why)) continue;
        result.ok = false;
        result.notSaved.push_back(r->words);
    }
    return result;
}

bool SaveValue(SettingsStore& store, const CMainSettings& s, const char* name, const std::string& keyFile,
               std::string& why) {
    const Row* r = Find(name);
    return r != nullptr && WriteRow(store, *r, s, keyFile, why);
}

std::string NotSavedAtStartText(const std::string& path, const std::string& why) {
    return "The settings file " + paths::ForDisplay(path) + " cannot be saved: " + why +
           ".\n\nQUVA runs with the settings read from it (and the defaults of those it does not hold). "
           "Settings changed in this run are saved when QUVA ends only if the file can be written then.";
}

std::string NotSavedAtCloseText(const std::string& path, const SaveResult& result) {
    std::string list;
    for (size_t i = 0; i < result.notSaved.size(); ++i)
        list += (i == 0 ? "" : i + 1 == result.notSaved.size() ? " and " : ", ") + result.notSaved[i];
    return "The settings file " + paths::ForDisplay(path) + " cannot be saved: " + result.why +
           ".\n\nNot saved: " + list + ".";
}

const char* const* ValueNames(int& count) {
    count = static_cast<int>(sizeof kCloseOrder / sizeof kCloseOrder[0]);
    return kCloseOrder;
}

} // namespace main_settings

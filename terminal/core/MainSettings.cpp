#include "terminal/core/MainSettings.h"

#include "platform/Paths.h"
#include "platform/SecretPin.h"

#include <climits>

namespace main_settings {

namespace {

enum class Kind { Text, Dword, Pin, PinMark };

struct Row {
    const char* name;
    Kind kind;
    std::string CMainSettings::*text;
    int CMainSettings::*dword;
    int hideIndex; // >= 0: entry of m_bHideCustomFile
    const char* missingMessage;
    const char* closeMessage;
    secret::LockedPin CMainSettings::*pin = nullptr; // Kind::Pin
};

constexpr std::string CMainSettings::*kNoText = nullptr;
constexpr int CMainSettings::*kNoDword = nullptr;

// Load order: the table order; ItsAGirl is read on its own before.
const Row kRows[] = {
    {"ComPort", Kind::Text, &CMainSettings::m_strComPort, kNoDword, -1, "failed to set port registry value",
     "failed to set COM port registry value"},
    {"ComSpeed", Kind::Text, &CMainSettings::m_strComSpeed, kNoDword, -1, "failed to set port registry value",
     "failed to set COM speed registry value"},
    {"ComParity", Kind::Dword, kNoText, &CMainSettings::m_nComParity, -1,
     "failed to create port registry value", "failed to set COM parity registry value"},
    {"ComDataBits", Kind::Dword, kNoText, &CMainSettings::m_nComDataBits, -1,
     "failed to create port registry value", "failed to set COM data bits registry value"},
    {"ComStopBits", Kind::Dword, kNoText, &CMainSettings::m_nComStopBits, -1,
     "failed to create port registry value", "failed to set COM stop bits registry value"},
    {"ComFlowControl", Kind::Dword, kNoText, &CMainSettings::m_nComFlowControl, -1,
     "failed to create port registry value", "failed to create COM flow control registry value"},
    {"AutoEnterPIN", Kind::Dword, kNoText, &CMainSettings::m_bAutoEnterPIN, -1,
     "failed to create port registry value", "failed to set Auto Enter PIN registry value"},
    {"CPIN_pin", Kind::Pin, kNoText, kNoDword, -1, "failed to set port registry value",
     "failed to set CPIN PIN registry value", &CMainSettings::m_strSimPin},
    {"CPIN_refused", Kind::PinMark, kNoText, &CMainSettings::m_bSimPinRefused, -1,
     "The settings file cannot keep whether the SIM refused the stored PIN",
     "The settings file cannot keep that the SIM refused the stored PIN", &CMainSettings::m_strSimPin},
    {"AutoEnterAPN", Kind::Dword, kNoText, &CMainSettings::m_bAutoEnterAPN, -1,
     "failed to create port registry value", "failed to set Auto Enter APN registry value"},
    {"CGDCONT_ip_apn", Kind::Text, &CMainSettings::m_strApn, kNoDword, -1,
     "failed to set port registry value", "failed to set CGDCONT IP APN registry value"},
    {"AutoCheckMyPhoneNbr", Kind::Dword, kNoText, &CMainSettings::m_bAutoCheckMyPhoneNbr, -1,
     "failed to create port registry value", "failed to set Auto Check Phone Nbr registry value"},
    {"MyPhoneNbr", Kind::Text, &CMainSettings::m_strMyPhoneNbr, kNoDword, -1,
     "failed to set port registry value", "failed to set Own Phone Nbr registry value"},
    {"ItsAGirl", Kind::Dword, kNoText, &CMainSettings::m_bItsAGirl, -1,
     "failed to set ItsAGirl registry value", "failed to set secr000 registry value"},
    {"SendInitialATCommands", Kind::Dword, kNoText, &CMainSettings::m_bSendInitialATCommands, -1,
     "failed to set SendInitialATCommands registry value", "failed to set secr00 registry value"},
    {"DTRLowHighAfterReboot", Kind::Dword, kNoText, &CMainSettings::m_bDtrLowHighAfterReboot, -1,
     "failed to set DTRLowHighAfterReboot registry value", "failed to set secr02 registry value"},
    {"showAlways", Kind::Dword, kNoText, &CMainSettings::m_bShowAlways, -1,
     "failed to set showAlways registry value", "failed to set secr04 registry value"},
    {"TimerSeq", Kind::Dword, kNoText, &CMainSettings::m_nTimerSeq, -1, "failed to set port registry value",
     "failed to set TimerSeq registry value"},
    {"EnableHexTabLog", Kind::Dword, kNoText, &CMainSettings::m_bEnableHexTabLog, -1,
     "failed to create Enable Hex Tab Log value", "failed to set Enable Hex Tab Log registry value"},
    {"TimeInMainTab", Kind::Dword, kNoText, &CMainSettings::m_bTimeInMainTab, -1,
     "failed to create Time In Main Tab value", "failed to set Time In Main Tab registry value"},
    {"TimeInMainTabOUT", Kind::Dword, kNoText, &CMainSettings::m_bTimeInMainTabOut, -1,
     "failed to create Time In Main Tab OUT value", "failed to set Time In Main Tab OUT registry value"},
    {"Show_Chk_Text_Vs_Hex", Kind::Dword, kNoText, &CMainSettings::m_bShowChkTextVsHex, -1,
     "failed to create Enable Hex Input value", "failed to set Show Chk Text Vs Hex registry value"},
    {"Hide_Unhide_0", Kind::Dword, kNoText, kNoDword, 0, "failed to set Hide_Unhide_0 registry value",
     "failed to set File Custom 0 visibility registry value"},
    {"Hide_Unhide_1", Kind::Dword, kNoText, kNoDword, 1, "failed to set Hide_Unhide_1 registry value",
     "failed to set File Custom 1 visibility registry value"},
    {"Hide_Unhide_2", Kind::Dword, kNoText, kNoDword, 2, "failed to set Hide_Unhide_2 registry value",
     "failed to set File Custom 2 visibility registry value"},
    {"ScrollBackLines", Kind::Dword, kNoText, &CMainSettings::m_nScrollBackLines, -1,
     "failed to create Scroll Back Lines value", "failed to set Scroll Back Lines registry value"},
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

bool WriteRow(SettingsStore& store, const Row& r, const CMainSettings& s, const std::string& keyFile) {
    switch (r.kind) {
    case Kind::Text:
        return store.WriteString(r.name, s.*(r.text));
    case Kind::Dword:
        return store.WriteDword(r.name, DwordOf(r, s));
    case Kind::Pin: {
        std::string stored;
        if (!secret::ProtectPin((s.*(r.pin)).View(), keyFile, stored)) return false;
        return store.WriteString(r.name, stored);
    }
    case Kind::PinMark: {
        std::string mark;
        const secret::LockedPin& pin = s.*(r.pin);
        if (s.*(r.dword) != 0 && !pin.empty() && !secret::MarkPin(pin.View(), keyFile, mark)) return false;
        return store.WriteString(r.name, mark);
    }
    }
    return false;
}

// One value with the missing-value rule. A number that is present but not
// readable, or out of its range, is named in `notes` before its default
// replaces it.
bool LoadRow(SettingsStore& store, const Row& r, CMainSettings& s, const std::string& keyFile,
             std::string& failure, std::vector<std::string>* notes) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        SettingsStore::Status st;
        if (r.kind == Kind::Dword) {
            unsigned long long v = 0;
            st = store.ReadNumber(r.name, v);
            const Range range = RangeOf(r.name);
            if (st == SettingsStore::Status::Ok && v >= range.lo && v <= range.hi && v <= INT_MAX) {
                DwordOf(r, s) = static_cast<int>(v);
                return true;
            }
            std::string written;
            if (attempt == 0 && notes != nullptr && st != SettingsStore::Status::Missing &&
                store.ReadString(r.name, written) == SettingsStore::Status::Ok) {
                notes->push_back("The setting \"" + std::string(r.name) + "\" in " +
                                 paths::ForDisplay(store.Path()) + " is \"" + written +
                                 "\", which is not a number from " + std::to_string(range.lo) + " to " +
                                 std::to_string(range.hi) + ". Its default " + std::to_string(DwordOf(r, s)) +
                                 " is used and written in its place.");
                st = SettingsStore::Status::Unreadable;
            }
        } else {
            std::string v;
            st = store.ReadString(r.name, v);
            if (st == SettingsStore::Status::Ok) {
                if (r.kind == Kind::Text) {
                    s.*(r.text) = v;
                    return true;
                }
                if (r.kind == Kind::PinMark) {
                    // A mark of another PIN (one changed in the file by hand)
                    // does not hold for this one.
                    s.*(r.dword) = secret::PinHasMark((s.*(r.pin)).View(), v, keyFile) ? 1 : 0;
                    if (!v.empty() && !secret::IsMark(v) && notes != nullptr)
                        notes->push_back("The setting \"" + std::string(r.name) + "\" in " +
                                         paths::ForDisplay(store.Path()) + " is \"" + v +
                                         "\", which this tool did not write: the stored SIM PIN counts as not "
                                         "refused by the SIM.");
                    return true;
                }
                const secret::Unlocked u = secret::UnprotectPin(v, keyFile, s.*(r.pin));
                // A plain PIN is not left in the file a moment longer, nor
                // in this copy of it.
                const bool plain = u.legacyPlain;
                if (plain) secret::Wipe(v);
                if (plain && !WriteRow(store, r, s, keyFile)) {
                    failure = r.missingMessage;
                    return false;
                }
                return true;
            }
        }
        // Missing, or present but not readable as its type: the member's
        // value goes in, then is read back.
        if (attempt == 0 && !WriteRow(store, r, s, keyFile)) {
            failure = r.missingMessage;
            return false;
        }
    }
    failure = r.missingMessage;
    return false;
}

} // namespace

bool LoadTheme(SettingsStore& store, CMainSettings& s, std::string& failure,
               std::vector<std::string>* notes) {
    return LoadRow(store, *Find("ItsAGirl"), s, std::string(), failure, notes);
}

bool LoadAll(SettingsStore& store, CMainSettings& s, const std::string& keyFile, std::string& failure,
             std::vector<std::string>* notes) {
    for (const Row& r : kRows) {
        if (std::string(r.name) == "ItsAGirl") continue;
        if (!LoadRow(store, r, s, keyFile, failure, notes)) return false;
    }
    return true;
}

bool SaveAll(SettingsStore& store, const CMainSettings& s, const std::string& keyFile, std::string& failure) {
    for (const char* name : kCloseOrder) {
        const Row* r = Find(name);
        if (!WriteRow(store, *r, s, keyFile)) {
            failure = r->closeMessage;
            return false;
        }
    }
    return true;
}

bool SaveValue(SettingsStore& store, const CMainSettings& s, const char* name, const std::string& keyFile,
               std::string& failure) {
    const Row* r = Find(name);
    if (r == nullptr) return false;
    if (WriteRow(store, *r, s, keyFile)) return true;
    failure = r->closeMessage;
    return false;
}

const char* const* ValueNames(int& count) {
    count = static_cast<int>(sizeof kCloseOrder / sizeof kCloseOrder[0]);
    return kCloseOrder;
}

} // namespace main_settings

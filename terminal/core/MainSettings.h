// The main dialog's settings and how they are kept in the settings store.
//
// The members carry the names the rest of the program uses on the main
// dialog (which inherits this struct). Load applies the missing-value rule:
// a value that is absent, or present but not readable as its type, gets the
// member's current value written and read back. A number may stand between
// blanks; one that is not a number, or is outside the value's range (the
// port choices, TimerSeq 0 to 999, ScrollBackLines, 0 or 1 for a switch), is
// named in a note (the setting, what the file holds, the default used)
// before the rule replaces it. A store that cannot be written (a write
// fails, or it was put in memory before) takes the values in memory only:
// the load goes on with the values read and the defaults of the others.
// Save writes, in its fixed order, each value that changed since the load,
// and stops at the first failure; the values nobody changed stay in the
// file as they stand (also when another program changed them meanwhile).
#pragma once

#include "platform/SecretPin.h"
#include "platform/SettingsStore.h"
#include "terminal/core/OutputView.h"

#include <string>
#include <vector>

struct CMainSettings {
    std::string m_strComPort; // "" until a port is chosen
    std::string m_strComSpeed = "115200";
    int m_nComParity = 0;      // 0 none, 1 even, 2 odd, 3 mark, 4 space
    int m_nComDataBits = 0;    // 0 eight, 1 seven
    int m_nComStopBits = 0;    // 0 one, 1 two
    int m_nComFlowControl = 1; // 0 off, 1 manual RTS/DTR, 2 hardware
    int m_bAutoEnterPIN = 0;
    secret::LockedPin m_strSimPin; // never shown, logged or stored in the clear
    // An older refusal of the stored PIN kept in the settings ("CPIN_refused",
    // a mark tied to that PIN; the refusals are now kept in the record of
    // PIN attempts, platform/PinAttempts.h): it holds the PIN back until
    // the PIN is entered again. A mark this tool did not write holds it back
    // too; the mark of another PIN (one changed in the file by hand) does not.
    int m_bSimPinRefused = 0;
    // Why the stored PIN cannot be read ("" when it can): a settings file
    // copied without its key file. Not a setting; the load finds it.
    std::string m_strSimPinUnreadable;
    int m_bAutoEnterAPN = 0;
    std::string m_strApn;
    int m_bAutoCheckMyPhoneNbr = 0;
    std::string m_strMyPhoneNbr;
    // The second colour theme is on: every window paints the pink
    // backgrounds and tab colours instead of the blue ones (setting
    // "ItsAGirl"; ZQ##RESTART_GIRL and ZQ##RESTART_BOY restart the tool with
    // it on or off).
    int m_bItsAGirl = 0;
    int m_bSendInitialATCommands = 1;
    int m_bDtrLowHighAfterReboot = 0;
    int m_bShowAlways = 0; // Local Echo
    int m_nTimerSeq = 4;   // sequencer period, seconds
    int m_bEnableHexTabLog = 0;
    int m_bTimeInMainTab = 0;
    int m_bTimeInMainTabOut = 0;
    int m_bShowChkTextVsHex = 0;
    int m_bHideCustomFile[3] = {0, 0, 0};
    // Lines each terminal view keeps (the log keeps everything).
    int m_nScrollBackLines = output_view::kDefaultScrollBackLines;
};

namespace main_settings {

// Reads ItsAGirl alone (it picks the theme before anything is drawn).
// `notes` (when given) receives one text per value that was replaced.
void LoadTheme(SettingsStore& store, CMainSettings& s, std::vector<std::string>* notes = nullptr);
// Reads every other value in table order. `keyFile` guards the SIM PIN; a
// plain PIN found in the store is rewritten protected at once. The refusal
// mark holds only for the PIN it was made of.
void LoadAll(SettingsStore& store, CMainSettings& s, const std::string& keyFile,
             std::vector<std::string>* notes = nullptr);

struct SaveResult {
    bool ok = true;
    std::string why; // why the file could not be written
    // The changed setting whose write failed and every later changed one,
    // in the user's words ("serial port", "Local Echo").
    std::vector<std::string> notSaved;
};
// Writes, in close order, every value of `s` that differs from `atStart`
// (the values as the load left them); stops at the first failure.
SaveResult SaveAll(SettingsStore& store, const CMainSettings& s, const CMainSettings& atStart,
                   const std::string& keyFile);

// Writes the one value `name` now (the refusal of the SIM PIN is kept at
// once, not only at close). False with `why` when the store cannot take it.
bool SaveValue(SettingsStore& store, const CMainSettings& s, const char* name, const std::string& keyFile,
               std::string& why);

// The box at start when the settings file cannot be written.
std::string NotSavedAtStartText(const std::string& path, const std::string& why);
// The box at close when the settings could not all be written.
std::string NotSavedAtCloseText(const std::string& path, const SaveResult& result);

// Every value name, in close order.
const char* const* ValueNames(int& count);

} // namespace main_settings

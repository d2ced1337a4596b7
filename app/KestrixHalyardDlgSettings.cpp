// The main dialog's settings: read at start-up, written at close.
#include "app/KestrixHalyardDlg.h"

#include "app/core/SimPinGuard.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SecretPin.h"
#include "platform/SettingsStore.h"

#include <cstdio>

std::string CKestrixHalyardDlg::KeyFile() const {
    return secret::KeyFileFor(paths::SettingsFile());
}

static bool OpenStore(SettingsStore& store, const std::function<bool(const std::string&)>& failWrite) {
    store.failWrite = failWrite;
    return store.Open();
}

static void Report(const std::string& text) {
    msg::Box(text, "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
}

static std::string UnreadableText(const SettingsStore& store) {
    return "The settings file " + paths::ForDisplay(store.Path()) + " cannot be read (" + store.LastError() +
           ").\n\nQUVA runs with the default settings, and does not write that file this time.";
}

// A file that cannot be written is read all the same: its values are used
// and the defaults of those it lacks are kept in memory.
void CKestrixHalyardDlg::KeepSettingsInMemoryIfUnsaveable(SettingsStore& store) {
    std::string why = m_strSettingsNotSaved;
    if (why.empty() && !store.CanSave(why)) m_strSettingsNotSaved = why;
    if (!m_strSettingsNotSaved.empty()) store.KeepInMemory(m_strSettingsNotSaved);
}

bool CKestrixHalyardDlg::LoadThemeSetting() {
    SettingsStore store(paths::SettingsFile());
    m_settingsNotes.clear();
    m_strSettingsNotSaved.clear();
    if (!OpenStore(store, m_fnFailSettingsWrite)) {
        // A file that is there but cannot be read is not replaced: the
        // window comes up with the defaults and leaves the file alone.
        Report(UnreadableText(store));
        m_bSettingsUnread = true;
        return true;
    }
    KeepSettingsInMemoryIfUnsaveable(store);
    main_settings::LoadTheme(store, *this, &m_settingsNotes);
    // Said once the window is up, with the other values' notes.
    if (store.InMemory()) m_strSettingsNotSaved = store.NotSavedWhy();
    return true;
}

bool CKestrixHalyardDlg::LoadSettings() {
    if (m_bSettingsUnread) return true; // the defaults stand
    SettingsStore store(paths::SettingsFile());
    if (!OpenStore(store, m_fnFailSettingsWrite)) {
        Report(UnreadableText(store));
        m_bSettingsUnread = true;
        return true;
    }
    KeepSettingsInMemoryIfUnsaveable(store);
    main_settings::LoadAll(store, *this, KeyFile(), &m_settingsNotes);
    m_settingsAtStart = *this;
    if (store.InMemory()) m_strSettingsNotSaved = store.NotSavedWhy();
    std::string text;
    if (!m_strSettingsNotSaved.empty())
        text = main_settings::NotSavedAtStartText(store.Path(), m_strSettingsNotSaved);
    for (const std::string& note : m_settingsNotes)
        text += (text.empty() ? "" : "\n\n") + note;
    m_settingsNotes.clear();
    if (!text.empty()) Report(text);
    return true;
}

bool CKestrixHalyardDlg::SaveSimPin() {
    if (m_bSettingsUnread) return true; // this run leaves the file alone
    const std::string path = paths::SettingsFile();
    SettingsStore store(path);
    std::string why;
    // The mark holds for the PIN beside it: both go.
    if (OpenStore(store, m_fnFailSettingsWrite) &&
        main_settings::SaveValue(store, *this, "CPIN_pin", KeyFile(), why) &&
        main_settings::SaveValue(store, *this, "CPIN_refused", KeyFile(), why)) {
        // Written: the close finds them unchanged.
        m_settingsAtStart.m_strSimPin = m_strSimPin;
        m_settingsAtStart.m_bSimPinRefused = m_bSimPinRefused;
        return true;
    }
    if (why.empty()) why = store.LastError().empty() ? "it cannot be opened" : store.LastError();
    Report("The settings file " + paths::ForDisplay(path) + " cannot keep the SIM PIN: " + why +
           ".\n\nQUVA tries to save it again when it ends.");
    return false;
}

void CKestrixHalyardDlg::OfferChangedSimPin(const secret::LockedPin& newPin) {
    if (m_strSimPin == newPin) return; // stored already
    if (msg::Box("The SIM PIN was changed in the terminal, and the module answered OK.\n\n"
                 "Store the new PIN in the settings (it replaces the stored one, and is entered after connection "
                 "when that is on)?",
                 "QUVA", msg::MB_YESNO | msg::MB_ICONQUESTION) != msg::IDYES)
        return;
    m_strSimPin = newPin;
    m_bSimPinRefused = 0;
    m_strSimPinUnreadable.clear();
    // The SIM took this PIN: what the record kept of the old one is over.
    std::string why;
    if (!sim_pin::ClearRecords(sim_pin::FilesFor(paths::SettingsFile()), why))
        Report("The record of SIM PIN attempts cannot be cleared: " + why +
               ".\n\nThe stored PIN stays held back: it is not sent automatically.");
    SaveSimPin();
}

bool CKestrixHalyardDlg::OnClose() {
    const std::string path = paths::SettingsFile();
    if (m_bSettingsUnread) {
        std::fprintf(stderr, "QUVA: the settings were not written: %s could not be read at start\n",
                     paths::ForDisplay(path).c_str());
        return true;
    }
    SettingsStore store(path);
    if (!OpenStore(store, m_fnFailSettingsWrite)) {
        Report("The settings file " + paths::ForDisplay(path) + " cannot be read (" + store.LastError() +
               ").\n\nThe settings of this run were not saved.");
        return false;
    }
    // Only what changed in this run is written: a file that could not be
    // written at start is tried again only when there is something to save.
    // A command-line port that never connected leaves the stored one.
    const std::string running = m_strComPort;
    if (!m_strTrialPort.empty() && m_strComPort == m_strTrialPort) m_strComPort = m_strStoredComPort;
    const main_settings::SaveResult saved =
        main_settings::SaveAll(store, *this, m_settingsAtStart, KeyFile());
    m_strComPort = running;
    if (!saved.ok) {
        Report(main_settings::NotSavedAtCloseText(path, saved));
        return false;
    }
    return true;
}

// The main dialog's settings: read at start-up, written at close.
#include "app/KestrixHalyardDlg.h"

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

bool CKestrixHalyardDlg::LoadThemeSetting() {
    SettingsStore store(paths::SettingsFile());
    m_settingsNotes.clear();
    if (!OpenStore(store, m_fnFailSettingsWrite)) {
        // A file that is there but cannot be read is not replaced: the
        // window comes up with the defaults and leaves the file alone.
        Report(UnreadableText(store));
        m_bSettingsUnread = true;
        return true;
    }
    std::string failure;
    if (!main_settings::LoadTheme(store, *this, failure, &m_settingsNotes)) {
        Report(failure);
        return false;
    }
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
    std::string failure;
    const bool loaded = main_settings::LoadAll(store, *this, KeyFile(), failure, &m_settingsNotes);
    if (!m_settingsNotes.empty()) {
        std::string text;
        for (const std::string& note : m_settingsNotes)
            text += (text.empty() ? "" : "\n\n") + note;
        m_settingsNotes.clear();
        Report(text);
    }
    if (!loaded) {
        Report(failure);
        return false;
    }
    return true;
}

bool CKestrixHalyardDlg::SaveSimPinRefusal() {
    if (m_bSettingsUnread) return true; // this run leaves the file alone
    SettingsStore store(paths::SettingsFile());
    std::string failure;
    // The mark holds for the PIN beside it: both go.
    if (OpenStore(store, m_fnFailSettingsWrite) && main_settings::SaveValue(store, *this, "CPIN_pin", KeyFile(), failure) &&
        main_settings::SaveValue(store, *this, "CPIN_refused", KeyFile(), failure))
        return true;
    Report((failure.empty() ? std::string(main_settings::kOpenFailure) : failure) + "\n" +
           paths::ForDisplay(store.Path()) + (store.LastError().empty() ? "" : ": " + store.LastError()));
    return false;
}

bool CKestrixHalyardDlg::OnClose() {
    if (m_bSettingsUnread) {
        std::fprintf(stderr, "QUVA: the settings were not written: %s could not be read at start\n",
                     paths::ForDisplay(paths::SettingsFile()).c_str());
        return true;
    }
    SettingsStore store(paths::SettingsFile());
    if (!OpenStore(store, m_fnFailSettingsWrite)) {
        Report(main_settings::kOpenFailure);
        return false;
    }
    std::string failure;
    // A command-line port that never connected leaves the stored one.
    const std::string running = m_strComPort;
    if (!m_strTrialPort.empty() && m_strComPort == m_strTrialPort) m_strComPort = m_strStoredComPort;
    const bool saved = main_settings::SaveAll(store, *this, KeyFile(), failure);
    m_strComPort = running;
    if (!saved) {
        Report(failure);
        return false;
    }
    return true;
}

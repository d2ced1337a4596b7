// The main dialog's settings: read at start-up, written at close.
#include "KestrixHalyardDlg.h"

#include "MessageBox.h"
#include "Paths.h"
#include "SecretPin.h"
#include "SettingsStore.h"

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

bool CKestrixHalyardDlg::LoadThemeSetting() {
    SettingsStore store(paths::SettingsFile());
    if (!OpenStore(store, m_fnFailSettingsWrite)) {
        Report(main_settings::kKeyFailure);
        return false;
    }
    std::string failure;
    if (!main_settings::LoadTheme(store, *this, failure)) {
        Report(failure);
        return false;
    }
    return true;
}

bool CKestrixHalyardDlg::LoadSettings() {
    SettingsStore store(paths::SettingsFile());
    if (!OpenStore(store, m_fnFailSettingsWrite)) {
        Report(main_settings::kKeyFailure);
        return false;
    }
    std::string failure;
    if (!main_settings::LoadAll(store, *this, KeyFile(), failure)) {
        Report(failure);
        return false;
    }
    return true;
}

bool CKestrixHalyardDlg::OnClose() {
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

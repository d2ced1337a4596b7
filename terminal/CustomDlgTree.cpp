// The terminal's command tree and custom command files.
#include "terminal/CustomDlg.h"

#include "terminal/AppServices.h"
#include "platform/MessageBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <array>

void CCustomDlg::LoadCommandTree() {
    if (m_treeCommands == nullptr) return;
    for (int i = 0; i < 3; ++i)
        m_filesState.m_bHideCustomFile[i] = m_pMainDlg ? m_pMainDlg->m_bHideCustomFile[i] : 0;
    m_filesState.m_nCustomOnly = m_nCustomOnly;
    m_filesState.m_strDataFolder = m_strDataRoot;
    if (m_bQuietTreeLoad)
        m_filesState.warn = [](const std::string&) {};
    else
        m_filesState.warn = [](const std::string& text) {
            msg::Box(text, "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        };
    // A custom file changed on disk since it was read: Yes writes the tree's
    // version, No (the default, and the answer when nobody can be asked)
    // shows the file's; the other version is kept as a backup either way.
    m_filesState.askKeepTree = [](const std::string& question) {
        return msg::Box(question, "Command file changed on disk",
                        msg::MB_YESNO | msg::MB_ICONQUESTION | msg::MB_DEFBUTTON2) == msg::IDYES;
    };
    // A quiet load shows no notice, so it must not count one as given.
    const auto given = std::to_array(m_filesState.m_strNoticeGiven);
    ::LoadCommandTree(*m_treeCommands, m_filesState);
    if (m_bQuietTreeLoad) std::copy(given.begin(), given.end(), m_filesState.m_strNoticeGiven);
}

void CCustomDlg::SaveCustomFile(bool newRoot0, bool newRoot1, bool newRoot2) {
    if (m_treeCommands == nullptr) return;
    ::SaveCustomFile(*m_treeCommands, m_filesState, newRoot0, newRoot1, newRoot2);
}

void CCustomDlg::PutCommandText(const std::string& text) {
    m_editInput->SetBytes(text); // a secret field in it shown masked
}

void CCustomDlg::ExecuteCommandText(const std::string& text) {
    PutCommandText(text);
    // Runs after the tree's handler has returned, as a click on Send/Execute.
    if (m_pMainDlg != nullptr && m_pMainDlg->m_bConnected && !text.empty()) {
        m_bLineFromOutput = false;
        PostSendExecute();
    }
}

int CCustomDlg::HideFlag(int n) const {
    if (n < 0 || n > 2) return 0;
    return m_pMainDlg != nullptr ? m_pMainDlg->m_bHideCustomFile[n] : m_filesState.m_bHideCustomFile[n];
}

void CCustomDlg::SetHideFlag(int n, int hidden) {
    if (n < 0 || n > 2) return;
    // The main dialog writes it to the settings when it closes.
    if (m_pMainDlg != nullptr) m_pMainDlg->m_bHideCustomFile[n] = hidden;
    m_filesState.m_bHideCustomFile[n] = hidden;
}

void CCustomDlg::ReloadCommandTree() {
    if (m_treeCommands == nullptr) return;
    m_treeCommands->FreeAllItemData(); // a running sequence stops here, before its items go
    m_treeCommands->clear();
    LoadCommandTree();
}

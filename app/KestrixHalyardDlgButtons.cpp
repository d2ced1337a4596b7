// The main dialog's buttons. The connection, settings and child dialogs fill
// in their handlers as they are built.
#include "KestrixHalyardDlg.h"

#include "CustomDlg.h"

// OnConnect and OnDisconnect: MainDlgConnect.cpp.

void CKestrixHalyardDlg::OnTerminalButton() {
    if (m_pTerminalDlg == nullptr) return;
    m_pTerminalDlg->m_nCustomOnly = m_bCustomOnly;
    m_pChildDlg[CHILD_SLOT_TERMINAL] = m_pTerminalDlg;
    m_pTerminalDlg->UpdateLineIndicators();
    m_pTerminalDlg->show();
    m_pTerminalDlg->raise();
    m_pTerminalDlg->activateWindow();
}

void CKestrixHalyardDlg::OnExitButton() {
    close();
}

void CKestrixHalyardDlg::OnSettingsButton() {}

void CKestrixHalyardDlg::OnSmsButton() {}

void CKestrixHalyardDlg::OnPhonebookButton() {}

void CKestrixHalyardDlg::OnCallListButton() {}

void CKestrixHalyardDlg::OnConsumeButton() {}

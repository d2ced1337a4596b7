// The entry dialog of the SIM phonebook: "Add Entry" (both fields empty) or
// "Modify Entry" (the chosen entry's name and the number to call). OK (and
// Enter) checks both fields and hands them to the phonebook: the number by
// the phonebook's number rule (an empty one is left to the module), the
// name for what would break the command it goes into (a double quote, a
// line end or another control character) and for characters the character
// set names are written in cannot carry (named), both for the storage's
// lengths where the module gave them (`m_rules`); the chosen entry's own
// name and number pass as the SIM holds them. A refusal is a box and the
// dialog stays open with both texts. The fields take any length, so neither
// a preset nor a paste is ever cut: a value over its limit is refused with
// the limit named. Cancel, Escape and the close box change nothing.
#pragma once

#include "messaging/core/Phonebook.h"

#include <QDialog>

#include <string>

class CPhonebookDlg;
class QLineEdit;
class QPushButton;

class CAddPbEntryDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAddPbEntryDlg(CPhonebookDlg* pPhonebookDlg);
    // Builds the controls from the mode and presets set before.
    bool OnInitDialog();
    void OnOk();

    CPhonebookDlg* m_pPhonebookDlg;
    bool m_bModify = false;
    std::string m_strPresetName, m_strPresetNumber;
    pbook::WriteRules m_rules; // the storage's, set by the owner before OnInitDialog
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editNumber = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;

    static constexpr int kWidth = 266, kHeight = 252;

protected:
    void paintEvent(QPaintEvent* e) override;
};

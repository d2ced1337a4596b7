// The SIM phonebook "SIM Phonebook": the entries of the SIM's phonebook
// (storage "SM"), dialled like the call dialog's numbers, and written in
// the entry dialog (CAddPbEntryDlg): Add entry, Modify Sel. and Delete Sel.
// (after a Yes to its question) each write with "AT+CPBW=" and read the
// list again. A double click on a row chooses the entry that Modify Sel.
// and Delete Sel. act on; every reading forgets the choice.
#pragma once

#include "messaging/CallDialogBase.h"

class CAddPbEntryDlg;

class CPhonebookDlg : public CCallDialogBase {
    Q_OBJECT

public:
    explicit CPhonebookDlg(AppServices* pMainDlg);
    bool OnInitDialog() override;
    void PrepareOpening(bool connected) override;
    void SwitchConnected(bool connected) override;

    void OnAddEntry();
    void OnModifySel();
    void OnDeleteSel();

    QPushButton* m_btnModify = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnDelete = nullptr;

    // The row last double-clicked.
    std::string m_strSelIndex, m_strSelNumber, m_strSelName;
    bool m_bEntryChosen = false;
    // What the entry dialog's OK hands over.
    std::string m_strNewName, m_strNewNumber;
    // The lengths the storage takes, from the last list read ("AT+CPBR=?",
    // "AT+CPBW=?"), and the character set names went in.
    pbook::Limits m_limits;
    std::string m_strCharset = pbook::kNameCharset;
    // The entry of the row last double-clicked, as the SIM holds it.
    std::optional<PhonebookEntry> m_selEntry;

    // Runs the entry dialog modally and returns its result (QDialog::
    // Accepted when confirmed); tests answer it instead.
    std::function<int(CAddPbEntryDlg&)> m_fnRunEntryDialog;

protected:
    void ListRead(const PhonebookFlow::Result& result) override;
    void OnRowActivated(int key) override;

private:
    // Writes (or deletes) with `command`, then reads the list again; the
    // report shows `done` when the module took it. A write names its name
    // (judged again by the character set the module takes then) and the
    // entry it changes.
    void Change(const std::string& command, const char* failed, const char* done,
                std::optional<std::string> name = std::nullopt, std::optional<PhonebookEntry> held = std::nullopt);
    // What a write is judged by: the storage's lengths and character set,
    // and for a modify the chosen entry.
    pbook::WriteRules Rules(bool modify) const;
    // The entry dialog in add or modify mode; true when confirmed.
    bool RunEntryDialog(bool modify, const std::string& name, const std::string& number);
    void ForgetChoice();
};

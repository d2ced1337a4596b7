/*
 * Lets the user add, change and delete SIM entries on the basis of a list read before. A
 * successful reading brings the limits and charset that writing needs and enables Add; activating
 * a row copies its entry as the choice that Modify and Delete work on. Each button builds one
 * command, and Change sends it and reads the list again in a single flow. That result goes through
 * ListRead, which drops the choice, so a row must be activated again before the next modify or
 * delete.
 */
#include "messaging/PhonebookDlg.h"

#include "messaging/AddPbEntryDlg.h"
#include "messaging/MyListCtrl.h"
#include "platform/MessageBox.h"
#include "widgets/MessagePresenter.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {
const CCallDialogBase::Texts kTexts{"SIM Phonebook", "SIM phonebook content:", "Phone nbr\nto call:", 50};
constexpr const char* kEntryDialogFailedText = "Dialog box could not be created!";

std::string NumberBytes(const QString& s) {
    return s.toLatin1().toStdString();
}
} // namespace

CPhonebookDlg::CPhonebookDlg(AppServices* pMainDlg)
    : CCallDialogBase(pMainDlg, CHILD_SLOT_PHONEBOOK, kTexts, pbook::kPhonebook) {
    setObjectName("CPhonebookDlg");
}

bool CPhonebookDlg::OnInitDialog() {
    if (!CCallDialogBase::OnInitDialog()) return false;
    m_btnModify = MakeButton("Modify Sel.", "btnModify");
    m_btnAdd = MakeButton("Add entry", "btnAdd");
    m_btnDelete = MakeButton("Delete Sel.", "btnDelete");
    m_buttonGrid->addWidget(m_btnModify, 0, 2);
    m_buttonGrid->addWidget(m_btnAdd, 1, 1);
    m_buttonGrid->addWidget(m_btnDelete, 1, 2);
    connect(m_btnModify, &QPushButton::clicked, this, &CPhonebookDlg::OnModifySel);
    connect(m_btnAdd, &QPushButton::clicked, this, &CPhonebookDlg::OnAddEntry);
    connect(m_btnDelete, &QPushButton::clicked, this, &CPhonebookDlg::OnDeleteSel);
    // Until a list has been read (Add) and a row chosen (the other two).
    m_btnAdd->setEnabled(false);
    ForgetChoice();
    m_strNewName.clear();
    m_strNewNumber.clear();
    return true;
}

void CPhonebookDlg::ForgetChoice() {
    m_bEntryChosen = false;
    m_strSelIndex.clear();
    m_strSelNumber.clear();
    m_strSelName.clear();
    m_selEntry.reset();
    // The buttons are null until OnInitDialog has made them; the checks let this run before then.
    if (m_btnModify != nullptr) m_btnModify->setEnabled(false);
    if (m_btnDelete != nullptr) m_btnDelete->setEnabled(false);
}

void CPhonebookDlg::PrepareOpening(bool connected) {
    CCallDialogBase::PrepareOpening(connected);
    // On a live connection Add and the choice are left as the last reading and activation set
    // them.
    if (!connected && m_btnAdd != nullptr) {
        m_btnAdd->setEnabled(false);
        ForgetChoice();
    }
}

void CPhonebookDlg::SwitchConnected(bool connected) {
    CCallDialogBase::SwitchConnected(connected);
    // The next connection's list is read before anything is written to it.
    if (m_btnAdd != nullptr) m_btnAdd->setEnabled(false);
    ForgetChoice();
    // Both came with a reading on the connection before, and the next SIM may have others.
    m_limits = pbook::Limits{};
    m_strCharset = pbook::kNameCharset;
}

void CPhonebookDlg::ListRead(const PhonebookFlow::Result& result) {
    CCallDialogBase::ListRead(result);
    // Dropped even when the reading failed, while limits, charset and Add then keep their earlier
    // state.
    ForgetChoice();
    if (result.listed) {
        m_limits = result.limits;
        m_strCharset = result.charset;
        m_btnAdd->setEnabled(Connected());
    }
}

void CPhonebookDlg::OnRowActivated(int key) {
    // A key is an index into m_vecEntries: with three entries 0 to 2 pass, and -1, which means no
    // row, is refused.
    if (key < 0 || key >= static_cast<int>(m_vecEntries.size())) return;
    CCallDialogBase::OnRowActivated(key);
    const PhonebookEntry& e = m_vecEntries[static_cast<std::size_t>(key)];
    // These are copies, so the choice does not hang on m_vecEntries, which can be emptied or
    // refilled.
    m_strSelIndex = e.m_strIndex;
    m_strSelNumber = e.m_strNumber;
    m_strSelName = e.m_strName;
    m_selEntry = e;
    m_bEntryChosen = true;
    m_btnModify->setEnabled(Connected());
    m_btnDelete->setEnabled(Connected());
}

bool CPhonebookDlg::RunEntryDialog(bool modify, const std::string& name, const std::string& number) {
    CAddPbEntryDlg dlg(this);
    dlg.m_bModify = modify;
    dlg.m_strPresetName = name;
    dlg.m_strPresetNumber = number;
    dlg.m_rules = Rules(modify);
    if (!dlg.OnInitDialog()) {
        Box(kEntryDialogFailedText);
        return false;
    }
    // When m_fnRunEntryDialog is set it takes the place of the modal exec, and its result too must
    // be QDialog::Accepted to count.
    const int result = m_fnRunEntryDialog ? m_fnRunEntryDialog(dlg) : dlg.exec();
    return result == QDialog::Accepted;
}

pbook::WriteRules CPhonebookDlg::Rules(bool modify) const {
    pbook::WriteRules rules;
    rules.limits = m_limits;
    rules.charset = m_strCharset;
    if (modify) rules.held = m_selEntry;
    return rules;
}

void CPhonebookDlg::OnAddEntry() {
    if (m_bBusy) return;
    SetReport("");
    if (!RunEntryDialog(false, std::string(), std::string())) return;
    // An add has no row to name and passes "0" where a modify passes m_strSelIndex. Without a
    // command nothing is sent.
    const std::optional<std::string> command = pbook::WriteCommand("0", m_strNewNumber, m_strNewName, Rules(false));
    if (!command) {
        Box(pbook::kAddFailedText);
        return;
    }
    Change(*command, pbook::kAddFailedText, "entry added", m_strNewName);
}

void CPhonebookDlg::OnModifySel() {
    if (m_bBusy) return;
    SetReport("");
    if (!m_bEntryChosen || m_strSelIndex.empty()) return;
    // The number is what the number field holds now, not necessarily the row's.
    if (!RunEntryDialog(true, m_strSelName, NumberBytes(m_editNumber->text()))) return;
    const std::optional<std::string> command =
        pbook::WriteCommand(m_strSelIndex, m_strNewNumber, m_strNewName, Rules(true));
    if (!command) {
        Box(pbook::kModifyFailedText);
        return;
    }
    // The entry is passed by value, so the flow keeps it when ListRead or a disconnect clears the
    // choice.
    Change(*command, pbook::kModifyFailedText, "entry modified", m_strNewName, m_selEntry);
}

void CPhonebookDlg::OnDeleteSel() {
    if (m_bBusy) return;
    SetReport("");
    if (!m_bEntryChosen || m_strSelIndex.empty()) return;
    const std::string question =
        std::string(pbook::kDeleteQuestion) + m_strSelIndex + ": " + NumberBytes(m_editNumber->text());
    if (BoxOver(this, question, "SIM Phonebook", msg::MB_YESNO | msg::MB_ICONQUESTION) != msg::IDYES) return;
    const std::optional<std::string> command = pbook::DeleteCommand(m_strSelIndex);
    if (!command) return;
    Change(*command, pbook::kDeleteFailedText, nullptr);
}

// A null done marks a delete: it picks the "Delete entry" action and leaves the report field
// without a success text. The callback keeps the bare pointer, so pass a string literal.
void CPhonebookDlg::Change(const std::string& command, const char* failed, const char* done,
                           std::optional<std::string> name, std::optional<PhonebookEntry> held) {
    if (!Connected()) return;
    PhonebookFlow::Options options;
    options.simCheck = false;
    options.change = command;
    options.changeFailed = failed;
    options.name = std::move(name);
    options.held = std::move(held);
    auto flow = MakeReadFlow(options);
    RunFlow(flow, done != nullptr ? "Write entry" : "Delete entry", [this, flow, done](bool current) {
        const PhonebookFlow::Result& r = flow->Outcome();
        // A result from an earlier connection must not set the limits or rows of this one.
        if (!current || r.cancelled) return;
        if (r.changed) {
            if (done != nullptr) SetReport(done);
            // A list that could not be read again no longer stands for the
            // storage.
            if (!r.listed) {
                // Rows and entries go together, since a row's key is an index into m_vecEntries.
                m_list->DeleteAllItems();
                m_vecEntries.clear();
            }
        }
        // A failed change gets here too, so Modify and Delete go grey after it and the choice has
        // to be made anew.
        ListRead(r);
    });
}

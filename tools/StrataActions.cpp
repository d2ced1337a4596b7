/*
 * Edits one of the module's actions at a time and writes it back. An action goes from the page's
 * m_actions into the form and into m_read, the copy a save is compared with. ReadForm turns the
 * widgets back into an ActionForm, from which the consume functions make either the "Stored
 * command" preview or the commands to send. Both take m_read beside the form, so m_read must
 * belong to the action on show. Only when the whole save has succeeded are m_actions and m_read
 * brought up to date; showing an action again drops unsaved edits.
 */
#include "tools/StrataActions.h"

#include "platform/MessageBox.h"
#include "tools/ModuleSteps.h"
#include "tools/StrataControls.h"
#include "tools/StrataSheet.h"
#include "widgets/MessagePresenter.h"
#include "widgets/TransparentControls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

using strata::Group;
using strata::Latin1;
using strata::Radio;

// The text as 8-bit bytes; false when it holds a character beyond Latin-1.
bool CheckedBytes(const QString& s, std::string& out) {
    // The check comes first because toLatin1() cannot represent other characters and would lose
    // them silently. For example U+00E9 passes and becomes the byte 0xE9, while U+20AC is refused
    // and `out` stays as it was.
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    out = s.toLatin1().toStdString();
    return true;
}

// Clears every button of an exclusive group (which will not clear its last
// one by itself).
void ClearGroup(QButtonGroup* g) {
    // Exclusivity is lifted only while the buttons are unchecked, then restored so that the next
    // click again selects a single one.
    g->setExclusive(false);
    for (QAbstractButton* b : g->buttons())
        b->setChecked(false);
    g->setExclusive(true);
}

} // namespace

// ---------------------------------------------------------------- the form

CStrataSingleAction::CStrataSingleAction(CStrataTabAction* owner) : m_pOwner(owner) {
    setObjectName("CStrataSingleAction");
    m_grpEnabled = new QButtonGroup(this);
    m_grpKind = new QButtonGroup(this);

    QGroupBox* enabling = Group("Enabling/Disabling", this);
    auto* le = new QVBoxLayout(enabling);
    m_radNotEnabled = Radio("Action Is NOT Enabled", "radActionNotEnabled", m_grpEnabled, 0, le);
    m_radEnabled = Radio("Action Is Enabled", "radActionEnabled", m_grpEnabled, 1, le);

    QGroupBox* action = Group("Action", this);
    auto* la = new QGridLayout(action);
    // Each button's id is its ActionChoice value: ReadForm casts checkedId() back to the choice
    // and LoadAction finds the button by it. No choice offered here may therefore have the value
    // -1, which the group uses for "nothing checked".
    m_radBlock =
        Radio("Block Service", "radBlock", m_grpKind, static_cast<int>(consume::ActionChoice::Block));
    m_radUnblock =
        Radio("Unblock Service", "radUnblock", m_grpKind, static_cast<int>(consume::ActionChoice::Unblock));
    m_radSms = Radio("Alert via SMS", "radAlertSms", m_grpKind, static_cast<int>(consume::ActionChoice::Sms));
    m_radTcp = Radio("Alert via TCP", "radAlertTcp", m_grpKind, static_cast<int>(consume::ActionChoice::Tcp));
    m_radKept =
        Radio("Other command", "radOtherCommand", m_grpKind, static_cast<int>(consume::ActionChoice::Kept));
    m_radKept->hide();
    m_cmbService = new QComboBox;
    m_cmbService->setObjectName("cmbService");
    for (const char* s : consume::kServices)
        m_cmbService->addItem(QString::fromLatin1(s));
    m_cmbService->setMaxVisibleItems(7);
    // A combo box selects its first item as soon as it is filled; -1 leaves no service chosen.
    m_cmbService->setCurrentIndex(-1);
    la->addWidget(m_radBlock, 0, 0);
    la->addWidget(m_radUnblock, 1, 0);
    // One service list spans the Block and Unblock rows and serves both.
    la->addWidget(m_cmbService, 0, 1, 2, 1, Qt::AlignVCenter);
    la->addWidget(m_radSms, 2, 0);
    la->addWidget(m_radTcp, 3, 0);
    la->addWidget(m_radKept, 4, 0);

    m_editTel = new QLineEdit;
    m_editTel->setObjectName("editTel");
    m_editText = new QPlainTextEdit;
    m_editText->setObjectName("editAlertText");
    m_editText->setMaximumHeight(70);
    m_editIp = new QLineEdit;
    m_editIp->setObjectName("editIpAddress");
    m_editIp->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]{0,15}"), m_editIp));
    m_editPort = new QLineEdit;
    m_editPort->setObjectName("editPort");
    m_editPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), m_editPort));
    m_editStored = new QLineEdit;
    m_editStored->setObjectName("editStoredCommand");
    m_editStored->setReadOnly(true);
    auto* fields = new QFormLayout;
    fields->addRow("Tel Nbr:", m_editTel);
    fields->addRow("Alerting Text:", m_editText);
    fields->addRow("IP Address:", m_editIp);
    fields->addRow("Port:", m_editPort);
    fields->addRow("Stored command:", m_editStored);

    m_btnSave = strata::BoldButton("Save", "btnSaveAction", this);
    connect(m_btnSave, &QPushButton::clicked, this, &CStrataSingleAction::OnSave);

    auto* grid = new QGridLayout(this);
    grid->addWidget(enabling, 0, 0);
    grid->addWidget(action, 0, 1);
    grid->addLayout(fields, 1, 0, 1, 2);
    grid->addWidget(m_btnSave, 2, 1, Qt::AlignRight);
    // The empty row below takes the spare height, so the form stays at the top.
    grid->setRowStretch(3, 1);

    // Until an action is shown nothing is chosen.
    ClearControls();
    // The stored command follows every change of what it is made of.
    connect(m_grpKind, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // Changing the choice signals twice, for the button going off and for the one going on;
        // refreshing on the second is enough.
        if (checked) UpdateStored();
    });
    connect(m_cmbService, &QComboBox::currentIndexChanged, this, [this] { UpdateStored(); });
    connect(m_editTel, &QLineEdit::textChanged, this, [this] { UpdateStored(); });
    connect(m_editText, &QPlainTextEdit::textChanged, this, [this] { UpdateStored(); });
}

// Runs before every load as well as for an unread page. Clearing the service and the texts sets
// off UpdateStored, which may write to the stored line, so that line is emptied last.
void CStrataSingleAction::ClearControls() {
    ClearGroup(m_grpKind);
    ClearGroup(m_grpEnabled);
    m_cmbService->setCurrentIndex(-1);
    m_editTel->clear();
    m_editText->clear();
    m_editPort->clear();
    m_editIp->clear();
    m_radKept->hide();
    // An empty record, so that nothing is compared with the action shown before.
    m_read = ConsumeAction{};
    m_editStored->clear();
    m_editStored->setPlaceholderText(QString());
}

void CStrataSingleAction::LoadAction(const ConsumeAction& action) {
    ClearControls();
    m_read = action;
    consume::ActionForm f;
    consume::LoadAction(action, f);
    // Set before the widgets are filled, because their change signals already run UpdateStored,
    // and ReadForm copies this number into the form.
    m_nNumber = action.number;
    (f.enabled ? m_radEnabled : m_radNotEnabled)->setChecked(true);
    // The extra button shows only for a command the other choices cannot express; ClearControls
    // hides it again for the next action.
    m_radKept->setVisible(f.choice == consume::ActionChoice::Kept);
    if (f.choice != consume::ActionChoice::None)
        m_grpKind->button(static_cast<int>(f.choice))->setChecked(true);
    m_cmbService->setCurrentIndex(f.serviceIndex);
    m_editTel->setText(Latin1(f.telNumber));
    m_editText->setPlainText(Latin1(f.text));
    // The destination belongs to TCP alerts only.
    if (f.choice == consume::ActionChoice::Tcp) {
        m_editIp->setText(Latin1(f.ipAddress));
        m_editPort->setText(Latin1(f.port));
    }
    // The signals fire only on a change. An action with no choice, no service and empty texts
    // changes nothing after ClearControls, so the line has to be refreshed here.
    UpdateStored();
}

// Sends nothing: it runs the form through the same ReadForm as a save and shows the command, or
// the reason there is none.
void CStrataSingleAction::UpdateStored() {
    consume::ActionForm form;
    std::string why;
    std::string command;
    if (ReadForm(form, why)) {
        const consume::StoredCommand stored = consume::StoredCommandFor(form, m_read);
        command = stored.command;
        why = stored.error;
    }
    m_editStored->setText(Latin1(command));
    const QString refusal = why.empty() ? QString() : Latin1("cannot be saved as it stands: " + why);
    // A placeholder is visible only while the line is empty, so the refusal appears just when
    // there is no command to show.
    m_editStored->setPlaceholderText(refusal);
    // The whole of either, however narrow the line.
    m_editStored->setToolTip(why.empty() ? Latin1(command) : refusal);
    // setText leaves the cursor at the end, which would scroll a long command to its tail; this
    // shows its beginning.
    m_editStored->setCursorPosition(0);
}

// Reads the widgets only and judges nothing but the character range. After false the form is
// partly filled and must not be used.
bool CStrataSingleAction::ReadForm(consume::ActionForm& f, std::string& refusal) const {
    f.number = m_nNumber;
    f.enabled = m_radEnabled->isChecked();
    const int kind = m_grpKind->checkedId();
    // checkedId() is -1 when no button is checked, which becomes None instead of being cast to a
    // choice.
    f.choice = kind < 0 ? consume::ActionChoice::None : static_cast<consume::ActionChoice>(kind);
    f.serviceIndex = m_cmbService->currentIndex();
    if (!CheckedBytes(m_editTel->text(), f.telNumber) || !CheckedBytes(m_editText->toPlainText(), f.text) ||
        !CheckedBytes(m_editIp->text(), f.ipAddress) || !CheckedBytes(m_editPort->text(), f.port)) {
        refusal = "The texts of an action must not hold characters beyond Latin-1";
        return false;
    }
    return true;
}

void CStrataSingleAction::OnSave() {
    CStrataSheet* dlg = m_pOwner->m_pOwner;
    consume::ActionForm form;
    std::string refusal;
    // A refused input is one box that says why: nothing was sent, so no
    // second, module-sounding "Error EVMONI" follows it.
    if (!ReadForm(form, refusal)) {
        BoxOver(this, refusal, "QUVA", msg::MB_OK);
        return;
    }
    // Every input is checked before the first command is written.
    const consume::ActionPlan plan = consume::BuildActionSave(form, m_read);
    if (!plan.Ok()) {
        BoxOver(this, plan.error, "QUVA", msg::MB_OK);
        return;
    }
    // The answers arrive later, when another tab may be chosen, so the index of the action being
    // saved is kept now.
    const int index = m_pOwner->m_nCurrent;
    const std::string failure = "Error EVMONI: action " + std::to_string(form.number) + " was not saved";
    strata::RunSave(
        dlg, m_btnSave, plan.commands,
        [this, saved = plan.saved, index] {
            // The module holds the action as saved: the next save compares
            // with it. A destination written is every TCP alert's.
            for (ConsumeAction& a : m_pOwner->m_actions) {
                // The module's one destination is repeated in each record. After action 2 is saved
                // with a new address, the records of the other actions must carry it too, or their
                // next save would be compared with the old one.
                a.ipAddress = saved.ipAddress;
                a.port = saved.port;
                a.destinationLead = saved.destinationLead;
            }
            m_pOwner->m_actions[static_cast<std::size_t>(index)] = saved;
            // If another action is on show by now, m_read belongs to that one and must not be
            // replaced. The widgets are not refilled, so what was typed meanwhile stays.
            if (m_pOwner->m_nCurrent == index) {
                m_read = saved;
                UpdateStored();
            }
        },
        failure, failure + "\nthe module is not connected");
}

// ---------------------------------------------------------------- the page

CStrataTabAction::CStrataTabAction(CStrataSheet* owner) : m_pOwner(owner) {
    setObjectName("CStrataTabAction");
    // The form is made, and m_dlgAction set, inside this call. SetRead below reaches the form
    // through ShowAction and so has to come after it.
    m_tabActions = strata::TabsOverForm(
        this, "tabActions", "Action", consume::kActions,
        [this] { return m_dlgAction = new CStrataSingleAction(this); },
        [this](int index) { ShowAction(index); });
    SetRead(false);
}

void CStrataTabAction::ShowFirstAction() {
    m_tabActions->setCurrentIndex(0);
    // Choosing the tab in code does not raise tabBarClicked, so the form has to be filled
    // explicitly.
    ShowAction(0);
}

void CStrataTabAction::ShowAction(int index) {
    if (index < 0 || index >= consume::kActions) return;
    // Remembered even while nothing has been read, so that SetRead can later show the tab the user
    // chose.
    m_nCurrent = index;
    m_dlgAction->setEnabled(m_bRead);
    if (!m_bRead) {
        m_dlgAction->ClearControls();
        m_dlgAction->m_nNumber = index + 1;
        return;
    }
    ConsumeAction a = m_actions[static_cast<std::size_t>(index)];
    // Indexes count from 0 and action numbers from 1: a record without a number at index 2 is
    // shown as action 3. Only the copy is changed.
    if (a.number == 0) a.number = index + 1;
    m_dlgAction->LoadAction(a);
}

void CStrataTabAction::SetRead(bool read) {
    m_bRead = read;
    // Shows the current action again, which fills or clears the form and enables or disables it to
    // match.
    ShowAction(m_nCurrent);
}

void CStrataTabAction::EnableTcpControls() {
    // Switched one by one, so that with TCP alerts not allowed they stay disabled even when
    // ShowAction enables the form around them.
    for (QWidget* w : std::initializer_list<QWidget*>{m_dlgAction->m_radTcp, m_dlgAction->m_editIp,
                                                      m_dlgAction->m_editPort})
        w->setEnabled(m_bTcpAllowed);
}

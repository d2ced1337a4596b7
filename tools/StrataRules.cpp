/*
 * Holds the form for a single rule and the tab page that moves ten rules through it. The page's
 * m_rules is the reference copy: ShowRule loads one record into the form, and OnSave turns the
 * form into commands and stores it back in m_rules once the save has succeeded. ReadForm and
 * ShowForm convert between the widgets and consume::RuleForm in opposite directions and must stay
 * in step. Values the form has no choice for travel beside the normal ones as "kept" strings, so
 * that saving a rule does not silently replace them.
 */
#include "tools/StrataRules.h"

#include "terminal/AppServices.h"
#include "platform/MessageBox.h"
#include "tools/ModuleSteps.h"
#include "tools/StrataControls.h"
#include "tools/StrataSheet.h"
#include "widgets/MessagePresenter.h"
#include "widgets/TransparentControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

using strata::Group;
using strata::Latin1;
using strata::Radio;

std::string Bytes(const QString& s) {
    return s.toLatin1().toStdString();
}

// Digits only as typed; a value the module reported is shown as it came
// (setText is not validated), so one the page cannot read is seen, and the
// save refuses it.
QLineEdit* DigitsEdit(const char* name, int maxDigits) {
    // The edit is created without a parent; adding it to a group box's layout gives it one. The
    // validator belongs to the edit and goes with it.
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(maxDigits)), e));
    return e;
}

} // namespace

// ---------------------------------------------------------------- the form

CStrataSingleRule::CStrataSingleRule(CStrataTabRuleDlg* owner) : m_pOwner(owner) {
    setObjectName("CStrataSingleRule");
    m_grpEnabled = new QButtonGroup(this);
    m_grpService = new QButtonGroup(this);
    m_grpItem = new QButtonGroup(this);

    QGroupBox* enabling = Group("Enabling/Disabling", this);
    auto* le = new QVBoxLayout(enabling);
    m_radEnabled = Radio("Rule Is Enabled", "radRuleEnabled", m_grpEnabled, 1, le);
    m_radNotEnabled = Radio("Rule Is NOT Enabled", "radRuleNotEnabled", m_grpEnabled, 0, le);
    // The kept choice shares the group with the real ones, so picking a real one unchecks it. It
    // stays hidden until ShowForm has such a value to show.
    m_radKeptEnabled = Radio("", "radKeptEnabled", m_grpEnabled, 2, le);
    m_radKeptEnabled->hide();

    QGroupBox* service = Group("Service Type", this);
    auto* ls = new QVBoxLayout(service);
    // The ids 1 to 3 match RuleForm::service, and those of the item group match RuleForm::item.
    // ShowForm looks the buttons up by these numbers without testing for null, so ids and form
    // values have to change together.
    m_radSms = Radio("SMS", "radSms", m_grpService, 1, ls);
    m_radCall = Radio("Call", "radCall", m_grpService, 2, ls);
    m_radIp = Radio("IP", "radIp", m_grpService, 3, ls);
    m_radKeptType = Radio("", "radKeptType", m_grpService, 4, ls);
    m_radKeptType->hide();

    QGroupBox* item = Group("Monitored Item", this);
    auto* li = new QVBoxLayout(item);
    m_radSent = Radio("Sent", "radSent", m_grpItem, 1, li);
    m_radReceived = Radio("Received", "radReceived", m_grpItem, 2, li);
    m_radTotal = Radio("Total", "radTotal", m_grpItem, 3, li);

    m_chkHeader = new CTransparentCheckBox("IP with Header", this);
    m_chkHeader->setObjectName("chkHeader");

    QGroupBox* trigger = Group("Threshold Value Trigger", this);
    m_editTrigger = DigitsEdit("editTrigger", 20);
    (new QVBoxLayout(trigger))->addWidget(m_editTrigger);
    QGroupBox* duration = Group("Threshold Value Duration", this);
    m_editDuration = DigitsEdit("editDuration", 20);
    (new QVBoxLayout(duration))->addWidget(m_editDuration);
    QGroupBox* action = Group("Trigger Action", this);
    m_cmbAction = new QComboBox;
    m_cmbAction->setObjectName("cmbAction");
    // The entry's index is the action number less one: "ACTION 1" is index 0. An index equal to
    // kActions is the additional entry for a kept action, and -1 means none is chosen.
    for (int i = 1; i <= consume::kActions; ++i)
        m_cmbAction->addItem(QString("ACTION %1").arg(i));
    m_cmbAction->setMaxVisibleItems(5);
    m_cmbAction->setCurrentIndex(-1);
    (new QVBoxLayout(action))->addWidget(m_cmbAction);

    m_btnSave = strata::BoldButton("Save", "btnSaveRule", this);
    connect(m_btnSave, &QPushButton::clicked, this, &CStrataSingleRule::OnSave);

    auto* grid = new QGridLayout(this);
    grid->addWidget(enabling, 0, 0);
    grid->addWidget(service, 0, 1);
    grid->addWidget(item, 0, 2);
    grid->addWidget(m_chkHeader, 1, 1);
    grid->addWidget(trigger, 2, 0);
    grid->addWidget(duration, 2, 1);
    grid->addWidget(action, 2, 2);
    grid->addWidget(m_btnSave, 3, 2, Qt::AlignRight);
    grid->setRowStretch(4, 1);

    // As the form starts: IP, Total, not enabled, no action.
    m_radIp->setChecked(true);
    m_radTotal->setChecked(true);
    m_radNotEnabled->setChecked(true);
    // Unlike a click signal, this one also fires when ShowForm sets the choice. A change emits it
    // twice, for the button going off and the one going on; only the latter counts.
    connect(m_grpService, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) ServiceChanged();
    });
}

void CStrataSingleRule::ServiceChanged() {
    const bool kept = m_radKeptType->isChecked();
    for (QAbstractButton* b : m_grpItem->buttons())
        b->setEnabled(!kept);
    m_chkHeader->setEnabled(!kept);
    if (kept) {
        // The items can be unchecked only while the group is not exclusive.
        m_grpItem->setExclusive(false);
        for (QAbstractButton* b : m_grpItem->buttons())
            b->setChecked(false);
        m_grpItem->setExclusive(true);
    } else if (m_grpItem->checkedButton() == nullptr) {
        m_radTotal->setChecked(true); // as the form starts
    }
}

void CStrataSingleRule::LoadRule(const ConsumeRule& rule) {
    // The current form is read first because consume::LoadRule fills an existing form. The rule id
    // comes from m_nRuleId this way, so ShowRule sets that before it calls here.
    consume::RuleForm f = ReadForm();
    consume::LoadRule(rule, f);
    ShowForm(f);
}

consume::RuleForm CStrataSingleRule::ReadForm() const {
    consume::RuleForm f;
    f.ruleId = m_nRuleId;
    f.enabled = m_radEnabled->isChecked();
    // Whatever is neither SMS nor Call reads as 3, and the item below works the same way. With a
    // kept type of "13" chosen, service is therefore 3 as well, and it is keptType that carries
    // the real value.
    f.service = m_radSms->isChecked() ? 1 : (m_radCall->isChecked() ? 2 : 3);
    f.item = m_radSent->isChecked() ? 1 : (m_radReceived->isChecked() ? 2 : 3);
    f.header = m_chkHeader->isChecked();
    f.duration = Bytes(m_editDuration->text());
    f.trigger = Bytes(m_editTrigger->text());
    f.actionIndex = m_cmbAction->currentIndex();
    if (m_radKeptType->isChecked()) f.keptType = m_keptType;
    if (m_radKeptEnabled->isChecked()) f.keptEnabled = m_keptEnabled;
    // The kept action is passed along as long as its entry exists, even if another action is
    // chosen. actionIndex tells which one holds: with five actions, index 5 is the kept one and 0
    // to 4 are the regular ones.
    if (m_cmbAction->count() > consume::kActions) f.keptAction = m_keptAction;
    return f;
}

void CStrataSingleRule::ShowForm(const consume::RuleForm& f) {
    // The kept action's entry belongs to the rule that reported it.
    while (m_cmbAction->count() > consume::kActions)
        m_cmbAction->removeItem(m_cmbAction->count() - 1);
    m_keptAction = f.keptAction.value_or(std::string());
    if (f.keptAction) m_cmbAction->addItem(Latin1("ACTION " + *f.keptAction));
    // This has to follow the addItem above. With five actions and a kept one the count is 6, so
    // index 5 is valid; without the entry the same index would give -1, no action.
    m_cmbAction->setCurrentIndex(f.actionIndex < m_cmbAction->count() ? f.actionIndex : -1);
    m_editDuration->setText(Latin1(f.duration));
    m_editTrigger->setText(Latin1(f.trigger));

    // The string is remembered apart from the label, because ReadForm needs the bare value and not
    // "enabled 2".
    m_keptEnabled = f.keptEnabled.value_or(std::string());
    m_radKeptEnabled->setText(Latin1("enabled " + m_keptEnabled));
    m_radKeptEnabled->setVisible(f.keptEnabled.has_value());
    if (f.keptEnabled)
        m_radKeptEnabled->setChecked(true);
    else
        (f.enabled ? m_radEnabled : m_radNotEnabled)->setChecked(true);

    m_keptType = f.keptType.value_or(std::string());
    m_radKeptType->setText(Latin1("type " + m_keptType));
    m_radKeptType->setVisible(f.keptType.has_value());
    m_chkHeader->setChecked(f.header);
    if (f.keptType) {
        m_radKeptType->setChecked(true);
    } else {
        m_grpItem->button(f.item)->setChecked(true);
        m_grpService->button(f.service)->setChecked(true);
    }
    // Called directly because the toggle signal does not fire when the service was already chosen,
    // for example when one IP rule follows another.
    ServiceChanged();
}

void CStrataSingleRule::ClearForm() {
    for (QButtonGroup* g : {m_grpEnabled, m_grpService, m_grpItem}) {
        // As the service choices go off, the toggled handler sees only checked == false and does
        // nothing. ServiceChanged therefore does not run and put "Total" back into the emptied
        // form.
        g->setExclusive(false);
        for (QAbstractButton* b : g->buttons())
            b->setChecked(false);
        g->setExclusive(true);
    }
    m_radKeptType->hide();
    m_radKeptEnabled->hide();
    m_chkHeader->setChecked(false);
    m_editTrigger->clear();
    m_editDuration->clear();
    // The kept action's entry goes too; otherwise ReadForm would still report a kept action for an
    // empty form.
    while (m_cmbAction->count() > consume::kActions)
        m_cmbAction->removeItem(m_cmbAction->count() - 1);
    m_cmbAction->setCurrentIndex(-1);
}

void CStrataSingleRule::OnSave() {
    CStrataSheet* dlg = m_pOwner->m_pOwner;
    if (!dlg->ModuleConnected()) {
        BoxOver(this, "Error serial active", "QUVA", msg::MB_OK);
        return;
    }
    // The form is read once, at the press. The same copy builds the commands and is stored
    // afterwards, so text typed while the save runs does not get into m_rules.
    const consume::RuleForm form = ReadForm();
    const consume::CommandPlan plan = consume::BuildRuleSave(form);
    // A form that cannot be turned into commands ends here with the plan's own message, before
    // anything is sent.
    if (!plan.Ok()) {
        BoxOver(this, plan.error, "QUVA", msg::MB_OK);
        return;
    }
    // The index is taken now and captured by value: if another tab is chosen before the save ends,
    // the record still goes to the rule that was saved.
    const int index = m_pOwner->m_nCurrent;
    strata::RunSave(
        dlg, m_btnSave, plan.commands,
        [this, form, index] { consume::StoreRule(form, m_pOwner->m_rules[static_cast<std::size_t>(index)]); },
        "Error ConsumeCFG", "Error serial active");
}

// ---------------------------------------------------------------- the page

CStrataTabRuleDlg::CStrataTabRuleDlg(CStrataSheet* owner) : m_pOwner(owner) {
    setObjectName("CStrataTabRuleDlg");
    // A press on a tab, the chosen one too, shows that rule as the module
    // last reported it (what was typed and not saved is dropped). Until the
    // first read the form shows its starting choices.
    m_tabRules = strata::TabsOverForm(
        this, "tabRules", "Rule", consume::kRules, [this] { return m_dlgRule = new CStrataSingleRule(this); },
        [this](int index) { ShowRule(index); });
    m_tabRules->setUsesScrollButtons(true);
    // SetRead goes through ShowRule, which uses m_dlgRule, so the form must have been created by
    // the call above. With nothing read yet, the form is cleared and disabled.
    SetRead(false);
}

void CStrataTabRuleDlg::ShowFirstRule() {
    m_tabRules->setCurrentIndex(0);
    // The tab bar emits no change when tab 0 is already the current one, so the rule is shown
    // explicitly.
    ShowRule(0);
}

void CStrataTabRuleDlg::ShowRule(int index) {
    // A tab bar uses -1 for "no tab"; such an index must reach neither m_nCurrent nor the array.
    if (index < 0 || index >= consume::kRules) return;
    m_nCurrent = index;
    // Rule ids count from 1 and indexes from 0: index 3 edits rule 4, the tab "Rule 4".
    m_dlgRule->m_nRuleId = index + 1;
    m_dlgRule->setEnabled(m_bRead);
    if (!m_bRead) {
        m_dlgRule->ClearForm();
        return;
    }
    m_dlgRule->LoadRule(m_rules[static_cast<std::size_t>(index)]);
}

void CStrataTabRuleDlg::SetRead(bool read) {
    m_bRead = read;
    // The chosen tab is kept and its rule loaded at once, so m_rules must hold the new records
    // before SetRead(true) is called.
    ShowRule(m_nCurrent);
}

/*
 * Builds the page, shows on it what a read of the module brought, and writes a changed consumption
 * mode back. Data comes in through RefreshAll, which hands the result of the sheet's read flow to
 * ShowRead; that fills m_mode, m_rules and m_actions and passes rules and actions on to the sheet.
 * The user's choices go into m_mode first, and UpdateButtons derives from it and m_bModeRead what
 * may be pressed. OK sends the command m_mode builds, and m_mode counts as written only once the
 * module has accepted it.
 */
#include "tools/StrataGeneralDlg.h"

#include "platform/MessageBox.h"
#include "tools/ModuleSteps.h"
#include "tools/StrataControls.h"
#include "tools/StrataSheet.h"
#include "widgets/DialogButton.h"
#include "widgets/MessagePresenter.h"
#include "widgets/TransparentControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

using strata::Group;
using strata::Radio;

// The page's buttons: bold, and Enter in the dialog does not press them.
QPushButton* Button(const char* text, const char* name, QWidget* parent) {
    // MakeBoldButton takes the same three arguments in the opposite order; the name and the text
    // are both plain strings, so swapping them would still compile.
    return MakeBoldButton(parent, name, text);
}

} // namespace

CStrataGeneralDlg::CStrataGeneralDlg(CStrataSheet* owner) : m_pOwner(owner) {
    setObjectName("CStrataGeneralDlg");

    // The matrix: a row per rule id, a column per action.
    auto* matrix = new QGridLayout;
    matrix->setHorizontalSpacing(6);
    for (int a = 0; a < consume::kActions; ++a) {
        auto* l = new CTransparentCStatic(this);
        l->setText(QString("Action %1").arg(a + 1));
        l->setAlignment(Qt::AlignCenter);
        matrix->addWidget(l, 0, a + 1);
    }
    // Row 0 and column 0 of the grid hold the labels, so cell [r][a] of the array sits at grid
    // position r + 1, a + 1. The object names count from 1 as well: m_chkMatrix[0][2] is
    // "chkMatrix_1_3".
    for (int r = 0; r < consume::kRules; ++r) {
        auto* l = new CTransparentCStatic(this);
        l->setText(QString("Rule %1").arg(r + 1));
        matrix->addWidget(l, r + 1, 0);
        for (int a = 0; a < consume::kActions; ++a) {
            auto* c = new CTriStateCheckBox(QString(), this);
            c->setObjectName(QString("chkMatrix_%1_%2").arg(r + 1).arg(a + 1));
            m_chkMatrix[r][a] = c;
            matrix->addWidget(c, r + 1, a + 1, Qt::AlignCenter);
        }
    }

    // The ids 0, 1 and 2 are the mode values themselves: OnModeChosen passes them to m_mode
    // unchanged, and ShowMode picks the radio button by the same numbers.
    m_grpMode = new QButtonGroup(this);
    QGroupBox* mode = Group("Enabling / Disabling", this);
    auto* lm = new QVBoxLayout(mode);
    m_radDisable = Radio("Disable Consume", "radDisableConsume", m_grpMode, 0, lm);
    m_radDisableExceptLife = Radio("Disable Except Life Counter", "radDisableExceptLife", m_grpMode, 1, lm);
    m_radEnable = Radio("Enable Consume", "radEnableConsume", m_grpMode, 2, lm);

    m_grpStoring = new QButtonGroup(this);
    QGroupBox* storing = Group("Storing Mode", this);
    auto* lst = new QVBoxLayout(storing);
    m_radStoreShutdown = Radio("Store at shutdown", "radStoreShutdown", m_grpStoring, 0, lst);
    m_radStorePeriodically =
        Radio("Store at shutdown\nand periodically", "radStorePeriodically", m_grpStoring, 1, lst);

    QGroupBox* period = Group("Storing Period (0, 8-24)", this);
    m_editPeriod = new QLineEdit;
    m_editPeriod->setObjectName("editPeriod");
    // The validator only limits typing to at most three digits. The range in the group's title is
    // not its concern, so 7 or 999 gets past it and reaches m_mode.PeriodEdited.
    m_editPeriod->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), m_editPeriod));
    (new QVBoxLayout(period))->addWidget(m_editPeriod);

    m_btnOk = Button("OK", "btnOk", this);
    m_btnCancel = Button("Cancel", "btnCancel", this);
    m_btnGetStatus = Button("Get status", "btnGetStatus", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);

    auto* right = new QVBoxLayout;
    right->addWidget(mode);
    right->addWidget(storing);
    right->addWidget(period);
    right->addLayout(buttons);
    right->addStretch(1);
    right->addWidget(m_btnGetStatus);

    auto* root = new QHBoxLayout(this);
    root->addLayout(matrix);
    root->addSpacing(12);
    root->addLayout(right, 1);

    // idClicked and textEdited are emitted for the user's actions only, not for setChecked or
    // setText. That lets ShowMode and SetModeRead fill the controls without the handlers taking it
    // for a change of m_mode.
    connect(m_grpMode, &QButtonGroup::idClicked, this, &CStrataGeneralDlg::OnModeChosen);
    connect(m_grpStoring, &QButtonGroup::idClicked, this, &CStrataGeneralDlg::OnStoringChosen);
    connect(m_editPeriod, &QLineEdit::textEdited, this, &CStrataGeneralDlg::OnPeriodEdited);
    connect(m_btnOk, &QPushButton::clicked, this, &CStrataGeneralDlg::OnOkButton);
    connect(m_btnCancel, &QPushButton::clicked, this, &CStrataGeneralDlg::OnCancelButton);
    connect(m_btnGetStatus, &QPushButton::clicked, this, &CStrataGeneralDlg::OnGetStatus);

    // This comes last because SetModeRead touches both button groups, the period edit and the OK
    // and Cancel buttons, which all have to exist by then.
    m_mode.Loaded(consume::ModeValues{0, 0, 0, "0"});
    SetModeRead(false);
}

// ------------------------------------------------------------------ the read

void CStrataGeneralDlg::RefreshAll(std::function<void()> finished) {
    // Calling an empty std::function throws, so the optional callback is wrapped once and each way
    // out below can call end() without a test.
    auto end = [finished] {
        if (finished) finished();
    };
    // Both 0 (no consumption commands) and -1 (no module) end here. The callback then runs before
    // RefreshAll returns.
    if (m_pOwner->Supported() != 1) {
        end();
        return;
    }
    const bool queued = m_pOwner->RunReadFlow(false, [this, end](const consume::ReadFlow::Result& r) {
        ShowRead(r);
        end();
    });
    // If the flow was not started, its callback is not relied on to report the end, so it is
    // reported here. OnGetStatus needs this to get its button back.
    if (!queued) end();
}

void CStrataGeneralDlg::ShowRead(const consume::ReadFlow::Result& r) {
    // Each part shows what this read brought; a part it did not bring is
    // no longer known and cannot be changed until a read brings it.
    if (r.modeRead) m_mode.Loaded(r.mode);
    // m_mode must be loaded before this call, since SetModeRead(true) shows its contents at once
    // through ShowMode.
    SetModeRead(r.modeRead);
    if (r.rulesRead) {
        m_rules = r.rules;
        // The page keeps its own copy in m_rules, which FillMatrix computes from, so the
        // assignment has to come before both calls.
        m_pOwner->CopyRulesToPage(m_rules.data());
        FillMatrix();
    } else {
        // m_rules keeps its earlier contents here; only the display is emptied and the sheet told.
        m_pOwner->RulesUnread();
        ClearMatrix();
    }
    if (r.destinationRead) {
        m_strIpAddress = r.destination.address;
        m_strIpPort = r.destination.port;
        m_destinationLead = r.destination.lead;
    } else {
        m_strIpAddress.clear();
        m_strIpPort.clear();
        // An empty optional marks the destination as not read, which an empty address or port
        // alone could not tell apart from a blank value the module reported.
        m_destinationLead.reset();
    }
    if (r.actionsRead) {
        m_actions = r.actions;
        m_pOwner->CopyActionsToPage(m_actions.data());
        m_pOwner->EnableTcpActions();
    } else {
        m_pOwner->ActionsUnread();
    }
    // Over the dialog, whichever page is shown; not after a Disconnect,
    // which the dialog says itself.
    if (r.failed != consume::ReadFlow::Failed::None && r.connected)
        BoxOver(m_pOwner->SheetWindow(), consume::ReadFlow::FailureText(r), "QUVA",
                msg::MB_OK | msg::MB_ICONEXCLAMATION);
}

// ------------------------------------------------------------------ matrix

void CStrataGeneralDlg::ClearMatrix() {
    for (auto& row : m_chkMatrix)
        for (CTriStateCheckBox* c : row)
            c->setCheckState(Qt::Unchecked);
}

void CStrataGeneralDlg::FillMatrix() {
    // The matrix is worked out afresh from m_rules on each call. The boxes are display only as far
    // as this page goes: none of their signals is connected and their state is not read back.
    const consume::Matrix m = consume::RuleMatrix(m_rules);
    for (int r = 0; r < consume::kRules; ++r)
        for (int a = 0; a < consume::kActions; ++a) {
            const consume::Cell cell = m[static_cast<std::size_t>(r)][static_cast<std::size_t>(a)];
            m_chkMatrix[r][a]->setCheckState(cell == consume::Cell::Ticked          ? Qt::Checked
                                             : cell == consume::Cell::Indeterminate ? Qt::PartiallyChecked
                                                                                    : Qt::Unchecked);
        }
}

// --------------------------------------------------------- mode, storing, period

void CStrataGeneralDlg::ShowMode() {
    // Values without a choice of their own fall back to the first one: a mode other than 1 or 2
    // shows as "Disable Consume", a storing value other than 1 as "Store at shutdown".
    const int mode = m_mode.Mode();
    (mode == 1 ? m_radDisableExceptLife : mode == 2 ? m_radEnable : m_radDisable)->setChecked(true);
    (m_mode.Storing() == 1 ? m_radStorePeriodically : m_radStoreShutdown)->setChecked(true);
    const std::string& period = m_mode.PeriodText();
    m_editPeriod->setText(QString::fromLatin1(period.data(), static_cast<qsizetype>(period.size())));
    UpdateButtons();
}

void CStrataGeneralDlg::SetModeRead(bool read) {
    m_bModeRead = read;
    for (QButtonGroup* g : {m_grpMode, m_grpStoring})
        for (QAbstractButton* b : g->buttons())
            b->setEnabled(read);
    if (read) {
        ShowMode();
        return;
    }
    for (QButtonGroup* g : {m_grpMode, m_grpStoring}) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted while the choices are cleared and restored straight after.
        g->setExclusive(false);
        for (QAbstractButton* b : g->buttons())
            b->setChecked(false);
        g->setExclusive(true);
    }
    // Clearing the edit does not reach OnPeriodEdited, so m_mode keeps the period it holds.
    m_editPeriod->clear();
    UpdateButtons();
}

void CStrataGeneralDlg::UpdateButtons() {
    // OK and Cancel make sense only while the choices differ from what was loaded or last written.
    // The period can be edited only with periodic storing: with storing 0 it stays visible but
    // disabled.
    m_btnOk->setEnabled(m_bModeRead && m_mode.Dirty());
    m_btnCancel->setEnabled(m_bModeRead && m_mode.Dirty());
    m_editPeriod->setEnabled(m_bModeRead && m_mode.Storing() == 1);
}

void CStrataGeneralDlg::OnModeChosen(int mode) {
    m_mode.ChooseMode(mode);
    UpdateButtons();
}

void CStrataGeneralDlg::OnStoringChosen(int storing) {
    m_mode.ChooseStoring(storing);
    UpdateButtons();
}

void CStrataGeneralDlg::OnPeriodEdited(const QString& text) {
    const std::string typed = text.toLatin1().toStdString();
    // m_mode decides what becomes of the typed text and returns what the edit should hold, which
    // is put back if it differs.
    const std::string taken = m_mode.PeriodEdited(typed);
    // Only typing lands here: setting the text back does not come round again.
    if (taken != typed)
        m_editPeriod->setText(QString::fromLatin1(taken.data(), static_cast<qsizetype>(taken.size())));
    UpdateButtons();
}

void CStrataGeneralDlg::OnCancelButton() {
    m_mode.Cancel();
    // ShowMode brings the controls back in line with m_mode and ends in UpdateButtons, so the two
    // buttons are updated too.
    ShowMode();
}

void CStrataGeneralDlg::OnOkButton() {
    if (!m_pOwner->ModuleConnected()) {
        BoxOver(this, "Error serial active", "QUVA", msg::MB_OK);
        return;
    }
    // Both buttons go off while the command is under way, so that a second press cannot queue it
    // again or take back the values being written.
    m_btnOk->setEnabled(false);
    m_btnCancel->setEnabled(false);
    // Written() is called only on success. After a failure m_mode is still dirty, so UpdateButtons
    // turns OK on again for another try. A lost connection raises no box here.
    const bool queued = m_pOwner->RunSteps({m_mode.Command()}, 3000, [this](const StepsResult& r) {
        if (r.ok)
            m_mode.Written();
        else if (r.connected)
            BoxOver(this, "ENACONSUME command error \n" + r.why, "QUVA", msg::MB_OK);
        UpdateButtons();
    });
    // The command was not queued, so the buttons disabled above are restored here instead of in
    // the callback.
    if (!queued) {
        UpdateButtons();
        BoxOver(this, "Error serial active", "QUVA", msg::MB_OK);
    }
}

void CStrataGeneralDlg::OnGetStatus() {
    // The button stays off until the read ends, which keeps reads from piling up. RefreshAll
    // reports the end on its early exits too, so the button comes back even when nothing could be
    // read.
    m_btnGetStatus->setEnabled(false);
    RefreshAll([this] { m_btnGetStatus->setEnabled(true); });
}

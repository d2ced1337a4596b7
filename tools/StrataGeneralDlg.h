// The consumption dialog's "General" page: the consumption mode and how the
// counters are stored (OK writes a change, Cancel takes it back), the matrix
// of which rule triggers which action, and "Get status", which reads
// everything again.
//
// RefreshAll is the one read of all the settings: the mode, the ten rules,
// the five actions and, when the module has TCP alerts, their destination,
// one exchange after the other in one operation (consume::ReadFlow); the
// first that fails ends it, and a box over the dialog says which read failed,
// why, and what the module answered. What was read goes to the Rules and
// Actions pages (ShowRead); what was not read is not shown and cannot be
// changed (the mode choices, the rule form, the action form are disabled)
// until a read brings it.
#pragma once

#include "tools/core/Consume.h"
#include "tools/core/ConsumeRead.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class CStrataSheet;
class CTransparentRadioButton;
class CTriStateCheckBox;
class QButtonGroup;
class QLineEdit;
class QPushButton;

class CStrataGeneralDlg : public QWidget {
    Q_OBJECT
public:
    explicit CStrataGeneralDlg(CStrataSheet* owner);

    // Reads everything (nothing unless the probe found the commands).
    // `finished` (optional) runs when the read ends, whichever way.
    void RefreshAll(std::function<void()> finished = {});
    // Shows what a read brought (and says which read failed).
    void ShowRead(const consume::ReadFlow::Result& read);
    void ClearMatrix();
    void FillMatrix();
    // Shows the mode state in the choices and the period edit.
    void ShowMode();
    // The mode was read or not: unread, no choice is shown and none can be
    // made.
    void SetModeRead(bool read);

    void OnGetStatus();
    void OnOkButton();
    void OnCancelButton();
    void OnModeChosen(int mode);
    void OnStoringChosen(int storing);
    void OnPeriodEdited(const QString& text);

    CStrataSheet* m_pOwner;
    CTriStateCheckBox* m_chkMatrix[consume::kRules][consume::kActions] = {};
    CTransparentRadioButton *m_radDisable, *m_radDisableExceptLife, *m_radEnable;
    CTransparentRadioButton *m_radStoreShutdown, *m_radStorePeriodically;
    QLineEdit* m_editPeriod;
    QPushButton *m_btnOk, *m_btnCancel, *m_btnGetStatus;

    consume::ModeState m_mode;
    consume::Rules m_rules{};
    consume::Actions m_actions{};
    std::string m_strIpAddress, m_strIpPort;
    std::optional<std::string> m_destinationLead; // set while the destination read counts
    bool m_bModeRead = false;

private:
    void UpdateButtons();
    QButtonGroup *m_grpMode, *m_grpStoring;
};

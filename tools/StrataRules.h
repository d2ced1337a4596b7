// The consumption dialog's "Rules" page: ten inner tabs "Rule 1".."Rule 10"
// over one rule form. The form shows the rule of the chosen tab and Save
// writes it to the module ("AT#CONSUMECFG="); the page keeps its own copy of
// the ten rules, which a refresh replaces. The form is disabled until the
// rules have been read.
#pragma once

#include "tools/core/Consume.h"

#include <QWidget>

class CStrataSheet;
class CStrataTabRuleDlg;
class CTransparentCheckBox;
class CTransparentRadioButton;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabBar;

class CStrataSingleRule : public QWidget {
    Q_OBJECT
public:
    explicit CStrataSingleRule(CStrataTabRuleDlg* owner);

    // Shows `rule` (the form's id is its own).
    void LoadRule(const ConsumeRule& rule);
    consume::RuleForm ReadForm() const;
    void ShowForm(const consume::RuleForm& form);
    // No choice made and no text: nothing was read.
    void ClearForm();
    // Save: writes the form as rule m_nRuleId; on success the page's copy
    // takes it.
    void OnSave();

    CStrataTabRuleDlg* m_pOwner;
    int m_nRuleId = 1;
    CTransparentRadioButton *m_radEnabled, *m_radNotEnabled;
    CTransparentRadioButton *m_radSms, *m_radCall, *m_radIp;
    // A type or enabled value the module reported that no choice stands
    // for, shown as it came ("type 13", "enabled 2"): there only while such
    // a rule is shown, chosen until the user chooses otherwise. An action
    // likewise is an entry after "ACTION 5".
    CTransparentRadioButton* m_radKeptType;
    CTransparentRadioButton* m_radKeptEnabled;
    CTransparentRadioButton *m_radSent, *m_radReceived, *m_radTotal;
    CTransparentCheckBox* m_chkHeader;
    QLineEdit* m_editTrigger;
    QLineEdit* m_editDuration;
    QComboBox* m_cmbAction;
    QPushButton* m_btnSave;

private:
    // The monitored item and the header count only for a chosen service:
    // with the kept type they are cleared and disabled, and a service
    // chosen in its place starts with an item.
    void ServiceChanged();

    QButtonGroup *m_grpEnabled, *m_grpService, *m_grpItem;
    std::string m_keptType, m_keptEnabled, m_keptAction;
};

class CStrataTabRuleDlg : public QWidget {
    Q_OBJECT
public:
    explicit CStrataTabRuleDlg(CStrataSheet* owner);

    // Rule 1 under edit: its tab chosen and its values shown.
    void ShowFirstRule();
    // Rule index (0..9) under edit and shown.
    void ShowRule(int index);
    // The rules were read (m_rules holds them) or not: until they are, the
    // form shows nothing and is disabled.
    void SetRead(bool read);

    CStrataSheet* m_pOwner;
    QTabBar* m_tabRules;
    CStrataSingleRule* m_dlgRule;
    consume::Rules m_rules{};
    int m_nCurrent = 0;
    bool m_bRead = false;
};

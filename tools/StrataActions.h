// The consumption dialog's "Actions" page: five inner tabs "Action 1".."Action
// 5" over one action form. The form shows the action of the chosen tab as
// the module reported it, the command it stores included ("Stored
// command", which follows every change made in the form), and Save writes
// it to the module: for a TCP alert with a new destination that first
// ("AT#IPCONSUMECFG="), then the event monitor ("AT#EVMONI=") and its
// enabling ("AT#ENAEVMONI=1"), each step only after the one before was
// answered OK, and only once every input has been checked. What the user
// did not change goes back as the module wrote it; a stored command the
// form has no choice for is "Other command" and is kept. The TCP alert
// controls are enabled only when the module has TCP alerts; the form is
// disabled until the actions have been read.
#pragma once

#include "tools/core/Consume.h"

#include <QWidget>

class CStrataSheet;
class CStrataTabAction;
class CTransparentRadioButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

class CStrataSingleAction : public QWidget {
    Q_OBJECT
public:
    explicit CStrataSingleAction(CStrataTabAction* owner);

    // Shows `action`, which a save compares the form with.
    void LoadAction(const ConsumeAction& action);
    void ClearControls();
    // The form's choices and texts; false (and `refusal` set) when a text
    // holds characters beyond Latin-1.
    bool ReadForm(consume::ActionForm& form, std::string& refusal) const;
    void OnSave();
    // The "Stored command" line: what a save would store, or why it cannot.
    void UpdateStored();

    CStrataTabAction* m_pOwner;
    int m_nNumber = 1;
    CTransparentRadioButton *m_radEnabled, *m_radNotEnabled;
    CTransparentRadioButton *m_radBlock, *m_radUnblock, *m_radSms, *m_radTcp;
    // The stored command no other choice stands for: there only while such
    // an action is shown.
    CTransparentRadioButton* m_radKept;
    QComboBox* m_cmbService;
    QLineEdit* m_editTel;
    QPlainTextEdit* m_editText;
    QLineEdit* m_editIp;
    QLineEdit* m_editPort;
    QLineEdit* m_editStored; // read-only
    QPushButton* m_btnSave;
    // The action shown, as the module last reported it (or took it).
    ConsumeAction m_read;

private:
    QButtonGroup *m_grpEnabled, *m_grpKind;
};

class CStrataTabAction : public QWidget {
    Q_OBJECT
public:
    explicit CStrataTabAction(CStrataSheet* owner);

    // Action 1 under edit: its tab chosen and its values shown.
    void ShowFirstAction();
    void ShowAction(int index);
    // "Alert via TCP", the address and the port follow m_bTcpAllowed.
    void EnableTcpControls();
    // The actions were read (m_actions holds them) or not: until they are,
    // the form shows nothing and is disabled.
    void SetRead(bool read);

    CStrataSheet* m_pOwner;
    QTabBar* m_tabActions;
    CStrataSingleAction* m_dlgAction;
    consume::Actions m_actions{};
    int m_nCurrent = 0;
    bool m_bTcpAllowed = true;
    bool m_bRead = false;
};

// The consumption dialog's "Actions" page: five inner tabs "Action 1".."Action
// 5" over one action form. The form shows the action of the chosen tab and
// Save writes it to the module: for a TCP alert the destination first
// ("AT#IPCONSUMECFG="), then the event monitor ("AT#EVMONI=") and its
// enabling ("AT#ENAEVMONI=1"), each step only after the one before was
// answered OK, and only once every input has been checked. The TCP alert
// controls are enabled only when the module has TCP alerts.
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

    void LoadAction(const ConsumeAction& action);
    void ClearControls();
    // The form's choices and texts; false (and `refusal` set) when a text
    // holds characters beyond Latin-1.
    bool ReadForm(consume::ActionForm& form, std::string& refusal) const;
    void OnSave();

    CStrataTabAction* m_pOwner;
    int m_nNumber = 1;
    CTransparentRadioButton *m_radEnabled, *m_radNotEnabled;
    CTransparentRadioButton *m_radBlock, *m_radUnblock, *m_radSms, *m_radTcp;
    QComboBox* m_cmbService;
    QLineEdit* m_editTel;
    QPlainTextEdit* m_editText;
    QLineEdit* m_editIp;
    QLineEdit* m_editPort;
    QPushButton* m_btnSave;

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

    CStrataSheet* m_pOwner;
    QTabBar* m_tabActions;
    CStrataSingleAction* m_dlgAction;
    consume::Actions m_actions{};
    int m_nCurrent = 0;
    bool m_bTcpAllowed = true;
};

// "Settings", the second page of the Settings dialog: the SIM PIN and its
// automatic entry, the sequencing timer, the APN and the own phone number
// with their placeholders.
#pragma once

#include "platform/SecretPin.h"

#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <string>

class CSettingsDlg;
class CTransparentCheckBox;
class CTransparentCStatic;
class QLineEdit;

// The timer field (1189) with its arrows (1188): up to three digits may be
// typed; the page clamps what is typed to 1 to 180 at once.
class CTimerSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit CTimerSpinBox(QWidget* parent = nullptr);
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void stepBy(int steps) override;
    std::function<void(int)> m_fnStep; // an arrow: the step, before the value changes
    QLineEdit* Edit() const { return lineEdit(); }
};

class CPIN_APNSettingsDlg : public QWidget {
    Q_OBJECT

public:
    explicit CPIN_APNSettingsDlg(QWidget* parent = nullptr);
    bool OnInitDialog();
    // Members <-> controls for the three check boxes and the three text
    // fields (not the timer, which the handlers below keep).
    void UpdateData(bool save);
    // The timer: each change is stored at once in the page and the main dialog.
    void OnTimerSpinDelta(int delta);
    void OnTimerEditUpdate(const QString& text);
    void SetTimerValue(int seconds);
    // The three text fields and three check boxes.
    void EnableEntryFields(bool on);
    // The PIN leaves the page (its field and its copy) once the dialog is
    // closed; the next opening fills it in again.
    void ForgetPin();
    // What holds the stored PIN back (the record of PIN attempts, an older
    // refusal mark, a PIN that cannot be read), one text a line; "" nothing.
    void SetPinState(const std::string& text);

    CSettingsDlg* m_pOwner = nullptr;
    QLineEdit* m_editSimPin = nullptr;                        // 1048, digits, masked
    CTransparentCheckBox* m_chkAutoEnterPIN = nullptr;        // 1087
    CTransparentCStatic* m_stcPinState = nullptr;             // why the stored PIN is held back
    CTimerSpinBox* m_spinTimer = nullptr;                     // 1189 / 1188
    QLineEdit* m_editApn = nullptr;                           // 1174
    CTransparentCheckBox* m_chkAutoEnterAPN = nullptr;        // 1175
    QLineEdit* m_editMyPhoneNbr = nullptr;                    // 1186
    CTransparentCheckBox* m_chkAutoCheckMyPhoneNbr = nullptr; // 1187

    secret::LockedPin m_strSimPin;
    // The PIN was typed in its field since the page was filled: the user
    // confirms it (what held it back goes).
    bool m_bPinRetyped = false;
    int m_bAutoEnterPIN = 0;
    int m_nTimerSeq = 4;
    std::string m_strApn;
    int m_bAutoEnterAPN = 0;
    std::string m_strMyPhoneNbr;
    int m_bAutoCheckMyPhoneNbr = 0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void StoreTimer(int value);
    bool m_bSettingTimer = false;
};

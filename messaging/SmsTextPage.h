// The text-mode page: a number, a text in "GSM (7 Bit)" or "UCS2 (16 Bit)",
// and "Send msg" (see SmsSend.h for the exchanges). The outcome is shown on
// the status line. The text fields keep what is typed or pasted whole: a
// text longer than one message is refused by "Send msg" with its length
// message, never cut.
#pragma once

#include "messaging/SmsSheet.h"

#include <string>

class CFitLine;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// CMfcPPtextSms: the SMS sheet's text-mode page: a message typed as text and
// sent in text mode.
class CMfcPPtextSms : public CSmsPage {
    Q_OBJECT

public:
    explicit CMfcPPtextSms(CMfcPropSheetLS* pSheet);
    bool OnInitDialog();

    void OnSend();
    void OnClean();
    void OnHide();
    void OnCodingChanged();
    void SetStatus(const std::string& status);

    std::string m_strStatus;
    int m_nGsm = 1; // "GSM (7 Bit)" chosen
    QGroupBox* m_grpNumber = nullptr;
    QLineEdit* m_editNumber = nullptr;
    QGroupBox* m_grpCoding = nullptr;
    QRadioButton* m_radioGsm = nullptr;
    QRadioButton* m_radioUcs2 = nullptr;
    QGroupBox* m_grpText = nullptr;
    QStackedWidget* m_textStack = nullptr;
    QPlainTextEdit* m_editText = nullptr;    // GSM
    QPlainTextEdit* m_editUnicode = nullptr; // UCS2
    QPushButton* m_btnSend = nullptr;
    QPushButton* m_btnClean = nullptr;
    QPushButton* m_btnHide = nullptr;
    CFitLine* m_staticStatus = nullptr; // one line: the outcome's headline
};

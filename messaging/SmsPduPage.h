// The PDU-mode page: "Encode" a number and a text into an SMS-SUBMIT PDU,
// "Decode" a PDU into its direction, number and text, "Send PDU" the PDU
// as it stands in the upper field (see SmsSend.h for the exchange).
#pragma once

#include "messaging/SmsSheet.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// CMfcPPPduSms: the SMS sheet's PDU-mode page: a message encoded as a PDU
// and sent, and a PDU decoded.
class CMfcPPPduSms : public CSmsPage {
    Q_OBJECT

public:
    explicit CMfcPPPduSms(CMfcPropSheetLS* pSheet);
    bool OnInitDialog();

    void OnDecode();
    void OnEncode();
    void OnSendPdu();
    void OnCleanText();
    void OnHide();

    QGroupBox* m_grpEncoded = nullptr;
    QPlainTextEdit* m_editPdu = nullptr;
    QPushButton* m_btnDecode = nullptr;
    QPushButton* m_btnSendPdu = nullptr;
    QRadioButton* m_radioOutgoing = nullptr;
    QRadioButton* m_radioIncoming = nullptr;
    QGroupBox* m_grpDecoded = nullptr;
    QLabel* m_stcNumber = nullptr;
    QLineEdit* m_editNumber = nullptr;
    QPushButton* m_btnEncode = nullptr;
    QPushButton* m_btnCleanText = nullptr;
    QPlainTextEdit* m_editText = nullptr;
    QPushButton* m_btnHide = nullptr;
};

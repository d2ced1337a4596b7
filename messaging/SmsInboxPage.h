// The inbox page: "Get inbox" reads every message stored on the SIM,
// selecting a row shows its text, "Delete" removes the message of the
// selected row and reads the list again (see SmsInbox.h for the exchanges).
#pragma once

#include "messaging/SmsSheet.h"
#include "messaging/core/SmsInbox.h"

#include <vector>

class CMyListCtrl;
class QPlainTextEdit;
class QPushButton;

// CMfcPPlistSms: the SMS sheet's inbox page: the messages stored on the SIM,
// listed, shown and deleted.
class CMfcPPlistSms : public CSmsPage {
    Q_OBJECT

public:
    explicit CMfcPPlistSms(CMfcPropSheetLS* pSheet);
    bool OnInitDialog();

    void OnGetInbox();
    void OnDelete();
    void OnHide();
    // The list and the message view emptied (a disconnect).
    void EmptyInbox();
    // The row whose entry is shown, as the entry's position; -1 for none.
    int m_nSelected = -1;

    std::vector<SmsListEntry> m_vecSms; // the messages of the last reading, in reply order
    CMyListCtrl* m_listSms = nullptr;
    QPushButton* m_btnGetInbox = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnHide = nullptr;
    QPlainTextEdit* m_viewUnicode = nullptr;

private:
    void Read(int deleteIndex);
    void FillList();
    void OnSelectionChanged(int key);
};

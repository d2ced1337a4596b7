/*
 * Lists the SIM's messages, shows the text of the selected one and deletes it. Get inbox and
 * Delete both go through Read, which runs one InboxFlow and, at its end, takes over the entries,
 * fills the list again and shows the flow's texts. Each row's key is the position of its entry in
 * m_vecSms, so selecting and deleting find the entry by key and not by the row's place.
 * OnInitDialog has to run first, since the handlers use the widgets it makes.
 */
#include "messaging/SmsInboxPage.h"

#include "terminal/AppServices.h"
#include "messaging/MyListCtrl.h"
#include "messaging/StorageRecordOf.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CMfcPPlistSms::CMfcPPlistSms(CMfcPropSheetLS* pSheet) : CSmsPage(pSheet, "Inbox") {
    setObjectName("CMfcPPlistSms");
}

bool CMfcPPlistSms::OnInitDialog() {
    m_listSms = new CMyListCtrl(this);
    m_listSms->setObjectName("listSms");
    m_listSms->SetColumns({{"#", 50}, {"Phone Number", 120}, {"Date", 160}});
    m_listSms->setMinimumSize(376, 235);
    connect(m_listSms, &CMyListCtrl::SelectionKeyChanged, this, &CMfcPPlistSms::OnSelectionChanged);

    m_viewUnicode = new QPlainTextEdit(this);
    m_viewUnicode->setObjectName("viewUnicode");
    m_viewUnicode->setReadOnly(true);
    m_viewUnicode->setMinimumSize(376, 92);
    QFont f = m_viewUnicode->font();
    f.setPixelSize(15);
    m_viewUnicode->setFont(f);

    m_btnGetInbox = MakeButton("Get inbox", "btnGetInbox", 120);
    m_btnDelete = MakeButton("Delete", "btnDelete");
    m_btnHide = MakeButton("Hide", "btnHide");
    m_btnHide->hide();
    connect(m_btnGetInbox, &QPushButton::clicked, this, &CMfcPPlistSms::OnGetInbox);
    connect(m_btnDelete, &QPushButton::clicked, this, &CMfcPPlistSms::OnDelete);
    connect(m_btnHide, &QPushButton::clicked, this, &CMfcPPlistSms::OnHide);
    m_btnGetInbox->setEnabled(Main().m_bConnected != 0);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addWidget(m_btnGetInbox);
    buttons->addWidget(m_btnDelete);
    buttons->addStretch(1);
    buttons->addWidget(m_btnHide);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_listSms, 5);
    layout->addWidget(m_viewUnicode, 2);
    layout->addLayout(buttons);
    m_nSelected = -1;
    m_bBusy = false;
    return true;
}

void CMfcPPlistSms::EmptyInbox() {
    m_listSms->DeleteAllItems();
    m_viewUnicode->clear();
    m_vecSms.clear();
    m_nSelected = -1;
}

void CMfcPPlistSms::OnGetInbox() {
    if (m_bBusy) return;
    EmptyInbox();
    repaint();
    // A negative index deletes nothing and marks the operation as a plain reading, which closing
    // the sheet may drop while it waits.
    Read(-1);
}

void CMfcPPlistSms::OnDelete() {
    if (m_bBusy || m_pChannel == nullptr) return;
    // The entry of the selected row, whatever order the rows are shown in.
    m_nSelected = m_listSms->SelectedKey();
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_vecSms.size())) return;
    // The storage's index, not the position in m_vecSms: with entries of index 3 and 7, key 1
    // deletes message 7.
    const int index = m_vecSms[static_cast<std::size_t>(m_nSelected)].m_nIndex;
    if (index < 0) {
        // An entry whose index the list did not give: nothing to name.
        Box(inbox::kNoIndex);
        return;
    }
    Read(index);
}

void CMfcPPlistSms::Read(int deleteIndex) {
    auto flow = std::make_shared<InboxFlow>(BaseRequest(), deleteIndex, StorageRecordOf(Main()));
    RunFlow(
        flow, deleteIndex >= 0 ? "Delete" : "Get inbox",
        [this, flow, deleteIndex](bool current) {
        const InboxFlow::Result& r = flow->Outcome();
        // After a cancel or a change of channel the outcome is dropped whole, so rows read over an
        // earlier connection never fill the list.
        if (!current || r.cancelled) return;
        // A reading after a delete may shift the positions, so the old selection could point at
        // another message.
        if (r.deleted || (deleteIndex >= 0 && r.listed)) m_nSelected = -1;
        if (r.listed) {
            m_vecSms = r.entries;
            m_viewUnicode->clear();
            FillList();
        } else if (r.deleted) {
            // The message is gone and the list could not be read again: the
            // rows would no longer stand for what the storage holds.
            EmptyInbox();
        }
        Box(r.message);
        Box(r.notRecorded);
        },
        deleteIndex < 0);
}

void CMfcPPlistSms::FillList() {
    // Each row goes to the place its storage index names (past the end, or
    // without an index, it is appended), so ascending indexes keep the
    // reply's order; every row carries its entry's position.
    std::vector<int> placed;
    for (int i = 0; i < static_cast<int>(m_vecSms.size()); ++i) {
        const int index = m_vecSms[static_cast<std::size_t>(i)].m_nIndex;
        const int size = static_cast<int>(placed.size());
        // Indexes 5, 0, 1 in reply order: 5 is cut to place 0, then 0 goes before it, then 1
        // between them, so the rows show 0, 1, 5.
        placed.insert(placed.begin() + (index < 0 ? size : std::min(index, size)), i);
    }
    std::vector<CMyListCtrl::Row> rows;
    for (int i : placed) {
        const SmsListEntry& e = m_vecSms[static_cast<std::size_t>(i)];
        // The key is the entry's position i and not the row's number; an entry without an index
        // shows an empty first cell.
        rows.push_back(
            {{e.m_nIndex < 0 ? std::string() : std::to_string(e.m_nIndex), e.m_strNumber, e.m_strDate}, i});
    }
    m_listSms->Fill(rows);
}

void CMfcPPlistSms::OnSelectionChanged(int key) {
    if (key >= static_cast<int>(m_vecSms.size())) key = -1; // a row without an entry
    m_nSelected = key;
    // When the selection goes, the text last shown stays in the view until another row is chosen
    // or the list is read or emptied.
    if (key < 0) return;
    const std::u16string& text = m_vecSms[static_cast<std::size_t>(key)].m_wstrText;
    m_viewUnicode->setPlainText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void CMfcPPlistSms::OnHide() {
    // Closes the whole sheet, not just this page.
    m_pSheet->OnClose();
}

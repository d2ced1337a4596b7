// The SMS sheet as the engineer uses it, offscreen: opened by the main
// window's SMS button, its three pages against the fake module on a pty
// (connected by the main window), and the list control they share with the
// phonebook and the call list.
#include "Pellam/Channel.h"
#include "app/ChildDocking.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "messaging/core/SimState.h"
#include "messaging/MyListCtrl.h"
#include "messaging/SmsInboxPage.h"
#include "messaging/SmsPduPage.h"
#include "messaging/SmsSheet.h"
#include "messaging/SmsTextPage.h"
#include "messaging/core/SmsSend.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "widgets/FitLine.h"
#include "widgets/TransparentControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// --- the sheet without a connection -----------------------------------------------

class SmsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_strComPort.clear();
    }
    CMfcPropSheetLS* Open() {
        dlg.m_btnSms->click();
        Pump();
        return dlg.m_pSmsSheet;
    }

    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
};

TEST_F(SmsSheet, TheButtonOpensThreePagesAndTheSameSheetAgainAfterClosing) {
    CMfcPropSheetLS* sheet = Open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), "SMS Messaging");
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SMS], sheet);
    ASSERT_EQ(sheet->m_pages->count(), 3);
    ASSERT_EQ(sheet->m_navigation->count(), 3);
    EXPECT_EQ(sheet->m_navigation->item(0)->text(), "Inbox");
    EXPECT_EQ(sheet->m_navigation->item(1)->text(), "Text format messages");
    EXPECT_EQ(sheet->m_navigation->item(2)->text(), "PDU format messages");
    EXPECT_EQ(sheet->m_pages->widget(0), sheet->m_pListPage);
    EXPECT_EQ(sheet->m_pages->widget(1), sheet->m_pTextPage);
    EXPECT_EQ(sheet->m_pages->widget(2), sheet->m_pPduPage);
    sheet->m_navigation->setCurrentRow(2);
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
    // Not connected: nothing that talks to the module can be pressed, and
    // the line under the pages says why.
    EXPECT_FALSE(sheet->m_pListPage->m_btnGetInbox->isEnabled());
    EXPECT_FALSE(sheet->m_pTextPage->m_btnSend->isEnabled());
    EXPECT_FALSE(sheet->m_pPduPage->m_btnSendPdu->isEnabled());
    EXPECT_TRUE(sheet->m_stcConnection->isVisible());
    EXPECT_EQ(sheet->m_stcConnection->Text(), "Not connected");

    // Closed three ways; each only hides it, and the next press shows it.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        if (way == 0) sheet->close();
        if (way == 1) sheet->reject(); // Escape
        if (way == 2) sheet->m_pListPage->m_btnHide->click();
        Pump();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SMS], nullptr);
        EXPECT_EQ(Open(), sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SMS], sheet);
    }
    // Another child closes it; it docks like the others (its first opening
    // docked it; the toggle undocks and docks it again).
    dlg.m_btnTerminal->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SMS], nullptr);
    EXPECT_EQ(Open(), sheet);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_SMS], sheet);
    dlg.DockChildDialog(sheet, &dlg, CHILD_SLOT_SMS, true);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_SMS], nullptr);
    dlg.DockChildDialog(sheet, &dlg, CHILD_SLOT_SMS, true);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_SMS], sheet);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(SmsSheet, NoCaptionIsCutWhateverTheFont) {
    CMfcPropSheetLS* sheet = Open();
    ASSERT_NE(sheet, nullptr);
    for (int page = 0; page < 3; ++page) {
        sheet->SetActivePage(page);
        Pump();
        QWidget* shown = sheet->m_pages->currentWidget();
        for (QAbstractButton* b : shown->findChildren<QAbstractButton*>()) {
            if (!b->isVisible()) continue;
            SCOPED_TRACE(Latin1(b->text()));
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_GE(b->height(), b->sizeHint().height());
        }
        for (QGroupBox* g : shown->findChildren<QGroupBox*>()) {
            SCOPED_TRACE(Latin1(g->title()));
            EXPECT_GE(g->width(), g->minimumSizeHint().width());
        }
        for (QLabel* l : shown->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty()) continue;
            SCOPED_TRACE(Latin1(l->text()));
            EXPECT_GE(l->width(), l->minimumSizeHint().width());
        }
    }
    // Every word of a page's name fits its entry in the navigation pane.
    const QFontMetrics fm(sheet->m_navigation->font());
    for (int i = 0; i < sheet->m_navigation->count(); ++i)
        for (const QString& word : sheet->m_navigation->item(i)->text().split(' '))
            EXPECT_LE(fm.horizontalAdvance(word), sheet->m_navigation->gridSize().width()) << Latin1(word);
    CMyListCtrl* list = sheet->m_pListPage->m_listSms;
    const QFontMetrics hf(list->horizontalHeader()->font());
    for (int c = 0; c < list->columnCount(); ++c)
        EXPECT_GT(list->columnWidth(c), hf.horizontalAdvance(list->horizontalHeaderItem(c)->text()));
    EXPECT_GE(sheet->width(), CMfcPropSheetLS::kWidth);
    EXPECT_GE(sheet->height(), CMfcPropSheetLS::kHeight);
}

TEST_F(SmsSheet, PduPageEncodesAndDecodes) {
    CMfcPPPduSms* page = Open()->m_pPduPage;
    page->m_editNumber->setText("+4917");
    page->m_editText->setPlainText("Hello");
    page->m_btnEncode->click();
    EXPECT_EQ(Latin1(page->m_editPdu->toPlainText()), "001100049194710000BE05C8329BFD06");

    // The round trip: decoding what was encoded gives the number and text back.
    page->m_btnCleanText->click();
    EXPECT_TRUE(page->m_editText->toPlainText().isEmpty());
    page->m_editPdu->setPlainText("001100049194710000BE05C8329BFD06");
    page->m_btnDecode->click();
    EXPECT_EQ(Latin1(page->m_editNumber->text()), "+4917");
    EXPECT_EQ(Latin1(page->m_editText->toPlainText()), "Hello");
    EXPECT_TRUE(page->m_radioOutgoing->isChecked());

    // A received message: Incoming, its Unicode text; then Encode is refused
    // until Outgoing is chosen again.
    page->m_editPdu->setPlainText(
        "00040D91945111325476F8000842305141037040200047007200FC00DF006500200061007500730020004B00F6006C006E00"
        "2020AC");
    page->m_btnDecode->click();
    EXPECT_TRUE(page->m_radioIncoming->isChecked());
    EXPECT_EQ(page->m_editText->toPlainText(), QString::fromUtf8("Gr\u00FC\u00DFe aus K\u00F6ln \u20AC"));
    page->m_btnEncode->click();
    EXPECT_EQ(Latin1(page->m_editPdu->toPlainText()), "Sms pdu must be an outgoing message!");

    // A PDU that does not decode: the box with the decoder's code, no text.
    page->m_editPdu->setPlainText("00040D91947116325476F80000423051410370401AC8329BFD06");
    page->m_btnDecode->click();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Parsing PDU\nError: -25");
    // An empty one.
    page->m_editPdu->clear();
    page->m_btnDecode->click();
    EXPECT_EQ(Latin1(page->m_editText->toPlainText()), "pdu must not be an empty string.");
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Texts()[1], "Parsing PDU\nError: -1");

    // Encode: an empty text, a number with a letter, a text over one message.
    page->m_radioOutgoing->setChecked(true);
    page->m_editText->clear();
    page->m_btnEncode->click();
    EXPECT_EQ(Latin1(page->m_editPdu->toPlainText()), "pdu must not be an empty string.");
    page->m_editText->setPlainText("Hi");
    page->m_editNumber->setText("0171a");
    page->m_btnEncode->click();
    EXPECT_TRUE(page->m_editPdu->toPlainText().isEmpty());
    ASSERT_EQ(rec.Count(), 3u);
    EXPECT_EQ(rec.Texts()[2], "The telephone number must not have letters");
    page->m_editNumber->clear();
    page->m_editText->setPlainText(QString(161, 'a'));
    page->m_btnEncode->click();
    EXPECT_TRUE(page->m_editPdu->toPlainText().isEmpty());
    ASSERT_EQ(rec.Count(), 4u);
    EXPECT_EQ(rec.Texts()[3].rfind("The message cannot be encoded: ", 0), 0u) << rec.Texts()[3];
}

// The PDU page encodes what the 7-bit alphabet and its extension table
// hold, Greek capitals and the euro sign too, and names what they do not.
TEST_F(SmsSheet, PduPageEncodesTheWholeSevenBitAlphabetAndNamesWhatItCannot) {
    CMfcPPPduSms* page = Open()->m_pPduPage;
    page->m_editNumber->setText("+4917");
    page->m_editText->setPlainText(QString::fromUtf8("\u0394\u03A9\u20AC[x] Hi"));
    page->m_btnEncode->click();
    EXPECT_EQ(Latin1(page->m_editPdu->toPlainText()), "001100049194710000BE0C90CAA6BCE1E1373E10320D");
    EXPECT_EQ(rec.Count(), 0u);
    // Decoded, the same text comes back.
    page->m_editText->clear();
    page->m_btnDecode->click();
    EXPECT_EQ(page->m_editText->toPlainText(), QString::fromUtf8("\u0394\u03A9\u20AC[x] Hi"));

    page->m_editText->setPlainText(QString::fromUtf8("\u4E2D x \u00E1"));
    page->m_btnEncode->click();
    EXPECT_TRUE(page->m_editPdu->toPlainText().isEmpty());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0],
              "The GSM 7-bit alphabet cannot carry U+4E2D and \"\xE1\" (U+00E1).\nNothing was encoded.");
}

TEST_F(SmsSheet, TextPageSwitchesItsFieldAndKeepsALongTextWhole) {
    CMfcPPtextSms* page = Open()->m_pTextPage;
    EXPECT_EQ(page->m_textStack->currentWidget(), page->m_editText);
    page->m_radioUcs2->setChecked(true);
    EXPECT_EQ(page->m_nGsm, 0);
    EXPECT_EQ(page->m_textStack->currentWidget(), page->m_editUnicode);
    page->m_radioGsm->setChecked(true);
    EXPECT_EQ(page->m_textStack->currentWidget(), page->m_editText);
    // A paste over one message stays whole: "Send msg" refuses it.
    page->m_editText->setPlainText(QString(170, 'x'));
    EXPECT_EQ(page->m_editText->toPlainText().size(), 170);
    page->m_editUnicode->setPlainText("u");
    page->SetStatus("x");
    page->m_btnClean->click();
    EXPECT_TRUE(page->m_editText->toPlainText().isEmpty());
    EXPECT_TRUE(page->m_editUnicode->toPlainText().isEmpty());
    EXPECT_EQ(page->m_strStatus, "");
}

// --- the list control ------------------------------------------------------------------

TEST(MessagingList, RowsKeepTheirKeysAndColoursFollowThePosition) {
    CMyListCtrl list;
    list.SetColumns({{"#", 50}, {"Phone Number", 120}, {"Name", 160}});
    EXPECT_FALSE(list.m_bColor);
    list.Fill({{{"10", "555", "bob"}, 0},
               {{"2", "556", "Alice"}, 1},
               {{"1", "557", "carl"}, 2},
               {{"2", "558", "alice"}, 3}});
    EXPECT_TRUE(list.m_bColor);
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.item(0, 0)->foreground().color(), QColor(128, 37, 0));
    EXPECT_EQ(list.item(1, 2)->foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(list.item(1, 1)->background().color(), QColor(196, 238, 254));

    auto column = [&](int c) {
        Lines out;
        for (int r = 0; r < list.rowCount(); ++r)
            out.push_back(list.Text(r, c));
        return out;
    };
    auto keys = [&] {
        std::vector<int> out;
        for (int r = 0; r < list.rowCount(); ++r)
            out.push_back(list.KeyOf(r));
        return out;
    };
    // A header click sorts: "#" by number, 2 before 10, equal ones in their order.
    list.selectRow(0); // the row of key 0
    list.horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(column(0), (Lines{"1", "2", "2", "10"}));
    EXPECT_EQ(keys(), (std::vector<int>{2, 1, 3, 0}));
    EXPECT_EQ(list.SelectedKey(), 0); // the selection went with its row
    // Colours by the new positions; the sorted column tinted.
    EXPECT_EQ(list.item(0, 0)->foreground().color(), QColor(128, 37, 0));
    EXPECT_EQ(list.item(0, 0)->background().color(), QColor(233, 221, 229));
    EXPECT_EQ(list.item(1, 0)->background().color(), QColor(176, 218, 234));
    EXPECT_EQ(list.item(1, 1)->background().color(), QColor(196, 238, 254));
    list.horizontalHeader()->sectionClicked(0); // again: descending
    EXPECT_EQ(column(0), (Lines{"10", "2", "2", "1"}));
    EXPECT_EQ(keys(), (std::vector<int>{0, 1, 3, 2}));
    // Names without regard to case, equal ones in their first order.
    list.horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(column(2), (Lines{"Alice", "alice", "bob", "carl"}));
    EXPECT_EQ(keys(), (std::vector<int>{1, 3, 0, 2}));
    // A new fill keeps the chosen order.
    list.Fill({{{"1", "", "b"}, 0}, {{"2", "", "A"}, 1}});
    EXPECT_EQ(column(2), (Lines{"A", "b"}));
    list.DeleteAllItems();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.SelectedKey(), -1);
}

// --- connected to the fake module ----------------------------------------------------------

class SmsConnected : public ::testing::Test {
protected:
    virtual std::string Profile() const { return "sms"; }
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile(Profile()));
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        UseFakePort(dlg, fm);
        Connect();
        dlg.m_btnSms->click();
        sheet = dlg.m_pSmsSheet;
        ASSERT_NE(sheet, nullptr);
        inbox = sheet->m_pListPage;
        text = sheet->m_pTextPage;
        pdu = sheet->m_pPduPage;
        fm.ClearLog();
    }
    void TearDown() override {
        if (dlg.m_bConnected) dlg.m_btnDisconnect->click();
    }
    void Connect() { ASSERT_TRUE(ConnectByButton(dlg, rec)); }
    template <class P> bool PumpUntil(P pred) { return PumpTerminalUntil(t, pred, std::chrono::seconds(20)); }
    // Until the page's exchanges have ended.
    bool Settle(CSmsPage* page) {
        return PumpUntil([&] { return !page->m_bBusy; });
    }
    void GetInbox() {
        inbox->m_btnGetInbox->click();
        ASSERT_TRUE(Settle(inbox));
    }
    int RowOfIndex(int index) {
        for (int r = 0; r < inbox->m_listSms->rowCount(); ++r)
            if (inbox->m_listSms->Text(r, 0) == std::to_string(index)) return r;
        return -1;
    }
    std::string Shown() { return t->m_editText->Bytes(); }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
    CMfcPropSheetLS* sheet = nullptr;
    CMfcPPlistSms* inbox = nullptr;
    CMfcPPtextSms* text = nullptr;
    CMfcPPPduSms* pdu = nullptr;
};

TEST_F(SmsConnected, GetInboxListsEveryMessageAndMarksTheOneThatDoesNotDecode) {
    EXPECT_TRUE(inbox->m_btnGetInbox->isEnabled());
    inbox->m_btnGetInbox->click();
    // The click came back at once: the exchanges run on, the cursor says so.
    EXPECT_TRUE(inbox->m_bBusy);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ASSERT_TRUE(Settle(inbox));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The first change of a storage in this connection: the storages in use
    // are recorded before it, for Disconnect to give back.
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CPBS?", "AT+CPMS?", "AT+CMGF?", "AT+CPMS=\"SM\"",
                                    "AT+CSCA?", "AT+CMGF=0", "AT+CMGL=4"}));
    EXPECT_EQ(dlg.m_saved.pbStorage, "\"SM\"");
    EXPECT_EQ(dlg.m_saved.msgStorage, "\"SM\"");
    EXPECT_EQ(dlg.m_saved.msgFormat, "0");
    CMyListCtrl* list = inbox->m_listSms;
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->Text(0, 0), "1");
    EXPECT_EQ(list->Text(0, 1), "+4917612345678");
    EXPECT_EQ(list->Text(0, 2), "15-03-2024,14:30:07 +1");
    EXPECT_EQ(list->Text(1, 0), "2");
    EXPECT_EQ(list->Text(2, 0), "10");
    EXPECT_EQ(list->Text(2, 1), "");
    EXPECT_EQ(list->Text(2, 2), "PDU error -25");
    EXPECT_EQ(rec.Count(), 0u);

    // Selecting the UCS2 row shows its text.
    list->selectRow(1);
    EXPECT_EQ(inbox->m_viewUnicode->toPlainText(), QString::fromUtf8("Gr\u00FC\u00DFe aus K\u00F6ln \u20AC"));
    list->selectRow(2);
    EXPECT_TRUE(inbox->m_viewUnicode->toPlainText().startsWith("PDU error -25: "));
    // The replies reach the terminal only while the echo switch is on.
    EXPECT_EQ(Shown().find("+CSCA:"), std::string::npos);
}

TEST_F(SmsConnected, DeleteRemovesTheMessageOfTheSelectedRowWhateverTheSortOrder) {
    GetInbox();
    CMyListCtrl* list = inbox->m_listSms;
    // Date, descending: the error row first, so no row stands where its entry is.
    list->horizontalHeader()->sectionClicked(2);
    list->horizontalHeader()->sectionClicked(2);
    ASSERT_EQ(list->Text(0, 0), "10");
    list->selectRow(RowOfIndex(2));
    fm.ClearLog();
    inbox->m_btnDelete->click();
    ASSERT_TRUE(Settle(inbox));
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPIN?", "AT+CMGD=2", "AT+CPMS=\"SM\"", "AT+CSCA?", "AT+CMGF=0", "AT+CMGL=4"}));
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(RowOfIndex(2), -1);
    EXPECT_NE(RowOfIndex(1), -1);
    EXPECT_NE(RowOfIndex(10), -1);
    EXPECT_EQ(list->SelectedKey(), -1);
    EXPECT_EQ(inbox->m_nSelected, -1);

    // Without a selected row Delete sends nothing.
    fm.ClearLog();
    inbox->m_btnDelete->click();
    Pump();
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(SmsConnected, DisconnectEmptiesTheInboxEvenWhileHidden) {
    GetInbox();
    inbox->m_listSms->selectRow(0);
    ASSERT_FALSE(inbox->m_viewUnicode->toPlainText().isEmpty());
    sheet->close();
    dlg.m_btnDisconnect->click();
    Pump();
    EXPECT_EQ(inbox->m_listSms->rowCount(), 0);
    EXPECT_TRUE(inbox->m_viewUnicode->toPlainText().isEmpty());
    EXPECT_TRUE(inbox->m_vecSms.empty());
    EXPECT_FALSE(inbox->m_btnGetInbox->isEnabled());
    EXPECT_FALSE(text->m_btnSend->isEnabled());
    EXPECT_FALSE(pdu->m_btnSendPdu->isEnabled());
    EXPECT_EQ(sheet->m_pChannel, nullptr);
    Connect();
    EXPECT_TRUE(inbox->m_btnGetInbox->isEnabled());
    EXPECT_TRUE(text->m_btnSend->isEnabled());
    EXPECT_TRUE(pdu->m_btnSendPdu->isEnabled());
    EXPECT_EQ(sheet->m_pChannel, dlg.m_pChannel);
}

// A lost port: the sheet (shown) says which port and why under its grey
// pages; the next connect takes the line away.
TEST_F(SmsConnected, ALostPortIsSaidUnderThePagesUntilTheNextConnect) {
    // The line is there, empty, while connected: nothing moves when it speaks.
    EXPECT_TRUE(sheet->m_stcConnection->isVisible());
    EXPECT_TRUE(sheet->m_stcConnection->Text().isEmpty());
    const int pagesHeight = sheet->m_pages->height();
    const std::string lost = "Port " + fm.PtyPath() + " lost: hang-up";
    fm.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 0; }));
    EXPECT_TRUE(sheet->m_stcConnection->isVisible());
    EXPECT_EQ(sheet->m_stcConnection->Text().toStdString(), lost);
    EXPECT_EQ(sheet->m_pages->height(), pagesHeight);
    EXPECT_FALSE(inbox->m_btnGetInbox->isEnabled());
    ASSERT_TRUE(fm.Restart());
    UseFakePort(dlg, fm);
    Connect();
    EXPECT_TRUE(sheet->m_stcConnection->Text().isEmpty());
    EXPECT_TRUE(inbox->m_btnGetInbox->isEnabled());
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(SmsConnected, ADisconnectDuringTheReadingShowsNothingAndFreesThePage) {
    fm.SetReplyDelay(200);
    inbox->m_btnGetInbox->click();
    dlg.m_btnDisconnect->click();
    ASSERT_TRUE(Settle(inbox));
    Pump();
    EXPECT_EQ(inbox->m_listSms->rowCount(), 0);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SmsConnected, RepliesReachTheTerminalWhileTheEchoSwitchIsOn) {
    dlg.m_bShowDialogsAT = 1;
    GetInbox();
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("+CSCA: \"+491710760000\",145") != std::string::npos; }))
        << Shown();
}

TEST_F(SmsConnected, ASimThatWaitsForItsPinStopsThePages) {
    fm.SetReply("AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    GetInbox();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], simstate::CodeWaitedText(simstate::kSimPin, "+CPIN: SIM PIN"));
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?"}));
}

TEST_F(SmsConnected, TextModeSendsTheTextAfterThePromptAndSaysSent) {
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("OK");
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    // The character set and message format in use are recorded first.
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CSCS?", "AT+CMGF?", "AT+CSCS=\"8859-1\"", "AT+CMGF=1",
                                    "AT+CMGS=\"+4917\",145"}));
    EXPECT_NE(fm.Received().find("AT+CMGS=\"+4917\",145\rOK\x1A"), std::string::npos);
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    EXPECT_EQ(Latin1(text->m_staticStatus->Text()), "SMS message sent");
    EXPECT_EQ(rec.Count(), 0u);
}

// The port goes away during a send. Once the message and its Ctrl-Z were
// written the module may well have sent it: the page says so (never
// a bare error code). Before anything of the message went,
// the page says that the port was lost and nothing was sent (never "Error
// serial not inited").
TEST_F(SmsConnected, APortLostDuringASendSaysWhetherTheMessageMayHaveGone) {
    // The module takes the message, then its port hangs up.
    fm.SetHandler(
        "AT+CMGS=",
        [](FakeModule& m, const std::string&) {
            m.BeginTextInput([](FakeModule& m2, const std::string&, bool) {
                m2.CloseMaster();
                return std::string();
            });
            return std::string("\r\n> ");
        },
        true);
    const std::string port = fm.PtyPath();
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Hello");
    text->m_btnSend->click();
    // The lost port and the page's end (its status, its box) come in
    // separate turns: wait for both.
    ASSERT_TRUE(PumpUntil([&] { return !text->m_bBusy && dlg.m_bConnected.load() == 0 && rec.Count() != 0; }));
    EXPECT_NE(fm.Received().find("Hello\x1A"), std::string::npos);
    EXPECT_EQ(text->m_strStatus, "SMS message may have been sent");
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], smssend::MaybeSentText(port));
    EXPECT_EQ(smssend::MaybeSentText(port),
              "Port " + port + " lost after the SMS message was written:\nit may have been sent");

    // The PDU page, the same.
    ASSERT_TRUE(fm.Restart());
    UseFakePort(dlg, fm);
    Connect();
    const std::string port2 = fm.PtyPath();
    rec.Clear();
    pdu->m_editPdu->setPlainText("0011000491947100\r\n00BE05C8329BFD06");
    pdu->m_btnSendPdu->click();
    ASSERT_TRUE(PumpUntil([&] { return !pdu->m_bBusy && dlg.m_bConnected.load() == 0 && rec.Count() != 0; }));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], smssend::MaybeSentText(port2));

    // Lost before anything of the message went: at the SIM check.
    ASSERT_TRUE(fm.Restart());
    UseFakePort(dlg, fm);
    Connect();
    const std::string port3 = fm.PtyPath();
    fm.SetHangUpOn("AT+CPIN?");
    fm.ClearLog();
    rec.Clear();
    text->m_btnSend->click();
    // The lost port and the page's end (its status, its box) come in
    // separate turns: wait for both.
    ASSERT_TRUE(PumpUntil([&] { return !text->m_bBusy && dlg.m_bConnected.load() == 0 && rec.Count() != 0; }));
    EXPECT_EQ(fm.Received().find("AT+CMGS"), std::string::npos);
    EXPECT_EQ(text->m_strStatus, "SMS message not sent");
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], smssend::PortLostText(port3));
    for (const std::string& box : rec.Texts())
        EXPECT_EQ(box.find("not inited"), std::string::npos) << box;
}

// Disconnect while the module still owes its answer to a message that went
// (its "+CMGS: 12" and "OK" come after the send was cut): the page says the
// message may have been sent, never only "Not connected".
TEST_F(SmsConnected, ASendCutByDisconnectAfterItsMessageWentSaysItMayHaveBeenSent) {
    fm.SetHandler(
        "AT+CMGS=",
        [](FakeModule& m, const std::string&) {
            m.BeginTextInput([](FakeModule&, const std::string&, bool) { return std::string(); });
            return std::string("\r\n> ");
        },
        true);
    const std::string port = dlg.m_strComPort;
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Hello");
    text->m_btnSend->click();
    ASSERT_TRUE(PumpUntil([&] { return fm.Received().find("Hello\x1A") != std::string::npos; }));
    dlg.m_btnDisconnect->click();
    ASSERT_TRUE(Settle(text));
    // The answer comes late, to the closed connection.
    fm.SendUnsolicited("\r\n+CMGS: 12\r\n\r\nOK\r\n");
    dlg.Connection().Controller().WaitDisconnectDone();
    EXPECT_EQ(text->m_strStatus, "SMS message may have been sent");
    EXPECT_EQ(rec.Texts(), (Lines{smssend::CutAfterBodyText(port)}));
    EXPECT_EQ(smssend::CutAfterBodyText(port),
              "Disconnect ended the send after the SMS message was written to the module on " + port +
                  ":\nit may have been sent (the module's answer was not read). Check on the receiving side "
                  "before sending it again.");
    EXPECT_EQ(sheet->m_stcConnection->Text(), "Not connected");
}

// What the pages changed (storages, message format, character set) is
// recorded before the first change and given back at Disconnect.
TEST_F(SmsConnected, WhatThePagesChangedComesBackAtDisconnect) {
    GetInbox();
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Hi");
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    EXPECT_EQ(fm.Commands().size(), 13u); // inbox 8, send 5: nothing recorded twice
    EXPECT_EQ(dlg.m_saved.charset, "\"IRA\"");
    EXPECT_EQ(dlg.m_saved.msgFormat, "0");
    EXPECT_EQ(fm.Charset(), "8859-1");
    fm.ClearLog();
    dlg.m_btnDisconnect->click();
    dlg.Connection().Controller().WaitDisconnectDone();
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPBS=\"SM\"", "AT+CPMS=\"SM\"", "AT+CSCS=\"IRA\"", "AT+CMGF=0"}));
    EXPECT_EQ(fm.Charset(), "IRA");
    EXPECT_EQ(rec.Count(), 0u);
}

// A failure's text never takes the message's room: the status line stays
// one line high, the text field keeps its height, and the whole story
// comes in a box.
TEST_F(SmsConnected, AnErrorLeavesTheTextFieldItsRoom) {
    sheet->SetActivePage(1);
    Pump();
    const int textHeight = text->m_textStack->height();
    const int statusHeight = text->m_staticStatus->height();
    ASSERT_GT(textHeight, 0);
    fm.SetPrefixReply("AT+CMGS=", "\r\n+CMS ERROR: 500\r\n");
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Hi");
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    Pump();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(text->m_strStatus, "SMS message not sent");
    EXPECT_EQ(text->m_textStack->height(), textHeight);
    EXPECT_EQ(text->m_staticStatus->height(), statusHeight);
    // However long a status is.
    text->SetStatus(rec.Texts()[0] + " " + rec.Texts()[0]);
    Pump();
    EXPECT_EQ(text->m_textStack->height(), textHeight);
    EXPECT_EQ(text->m_staticStatus->height(), statusHeight);
    EXPECT_TRUE(text->m_staticStatus->Cut());
    EXPECT_EQ(Latin1(text->m_staticStatus->toolTip()), rec.Texts()[0] + " " + rec.Texts()[0]);
}

// A send or a reading asked for while the terminal's WAIT holds the module
// says under the pages that it waits for its turn and what runs first; a
// send goes once the WAIT has its answer, a reading whose sheet was closed
// meanwhile never runs.
TEST_F(SmsConnected, AnOperationBehindAWaitSaysSoAndAClosedSheetsReadingDoesNotRun) {
    fm.SetHandler("AT+CSQ", [](FakeModule&, const std::string&) { return std::string(); });
    auto startWait = [&] {
        t->SetInputLineBytes("ZQ##WAIT_FOR_OK AT+CSQ~60s~\"ZQ##COMMENT a\"~\"ZQ##COMMENT b\"");
        t->m_btnSendExecute->click();
        ASSERT_TRUE(PumpUntil([&] {
            const Lines c = fm.Commands();
            return std::count(c.begin(), c.end(), std::string("AT+CSQ")) > 0;
        }));
    };
    auto endWait = [&] {
        fm.SendUnsolicited("\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Exchange().Waiting(); }));
    };
    auto note = [&] { return Latin1(sheet->m_stcConnection->Text()); };

    startWait();
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Hi");
    text->m_btnSend->click();
    ASSERT_TRUE(PumpUntil([&] {
        return note() ==
               "Text format messages: Send msg waits for its turn, after the terminal's AT+CSQ";
    })) << note();
    EXPECT_TRUE(text->m_bBusy);
    endWait();
    ASSERT_TRUE(Settle(text));
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    EXPECT_EQ(note(), "");

    fm.ClearLog();
    startWait();
    inbox->m_btnGetInbox->click();
    ASSERT_TRUE(PumpUntil([&] { return note() == "Inbox: Get inbox waits for its turn, after the terminal's AT+CSQ"; })) << note();
    sheet->close();
    ASSERT_TRUE(Settle(inbox));
    endWait();
    Pump();
    const Lines sent = fm.Commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("AT+CPIN?")), 0) << sent.back();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("AT+CMGL=4")), 0);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(SmsConnected, Ucs2GoesAsAPduWithDcs08AndItsLimitHolds) {
    text->m_radioUcs2->setChecked(true);
    text->m_editNumber->setText("+4917");
    text->m_editUnicode->setPlainText(QString::fromUtf8("\u20AC"));
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPIN?", "AT+CSCS?", "AT+CMGF?", "AT+CSCS=\"8859-1\"", "AT+CMGF=0", "AT+CMGS=12"}));
    EXPECT_NE(fm.Received().find("AT+CMGS=12\r001100049194710008be0220AC\x1A"), std::string::npos);
    EXPECT_EQ(text->m_strStatus, "SMS message sent");

    // 71 characters: refused before anything is sent.
    fm.ClearLog();
    text->m_editUnicode->setPlainText(QString(71, QChar(0x00E9)));
    text->m_btnSend->click();
    Pump();
    EXPECT_FALSE(text->m_bBusy);
    EXPECT_TRUE(fm.Commands().empty());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], smssend::kUcs2TooLong);
}

TEST_F(SmsConnected, TextSendRefusalsAndAMissingPrompt) {
    text->m_editNumber->setText("+4917");
    // Ctrl-Z or ESC inside the text never reach the module.
    text->m_editText->setPlainText(QString("ab") + QChar(0x1A) + "c");
    text->m_btnSend->click();
    Pump();
    // A character text mode's character set cannot carry; UCS2 declined.
    rec.QueueAnswer(msg::IDOK);
    rec.QueueAnswer(msg::IDNO);
    text->m_editText->setPlainText(QString::fromUtf8("\u20AC"));
    text->m_btnSend->click();
    Pump();
    // A letter in the number.
    text->m_editText->setPlainText("Hi");
    text->m_editNumber->setText("0171x");
    text->m_btnSend->click();
    Pump();
    EXPECT_TRUE(fm.Commands().empty());
    ASSERT_EQ(rec.Count(), 3u);
    EXPECT_EQ(rec.Texts()[0], smssend::kHoldsInputEnd);
    EXPECT_EQ(rec.Texts()[1],
              "Text mode sends the text in the character set \"8859-1\" (Latin-1), which cannot "
              "carry U+20AC.\nSend it as UCS2 (16 Bit) instead?");
    EXPECT_EQ(rec.Texts()[2], "The telephone number must not have letters");
    EXPECT_EQ(text->m_strStatus, "SMS message not sent");

    // The module answers the send command with an error instead of "> ".
    fm.SetPrefixReply("AT+CMGS=", "\r\n+CMS ERROR: 500\r\n");
    text->m_editNumber->setText("+4917");
    rec.Clear();
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    // One line on the page; what happened and what to do in the box.
    EXPECT_EQ(text->m_strStatus, "SMS message not sent");
    EXPECT_EQ(rec.Texts(), (Lines{"SMS message not sent: the module on " + fm.PortPath() +
                                  " did not ask for the text (no \"> \" to AT+CMGS). Check the number and "
                                  "that the module is registered with the network, then send again."}));
    EXPECT_EQ(fm.Received().find("Hi\x1A"), std::string::npos);
}

// The status line says what the last press came to: after a message was
// sent, a send that was refused (before any exchange, or by the SIM check)
// no longer shows "SMS message sent".
TEST_F(SmsConnected, TheStatusAlwaysShowsTheLatestOutcome) {
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Hi");
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    ASSERT_EQ(text->m_strStatus, "SMS message sent");
    const std::string kSimPinText = simstate::CodeWaitedText(simstate::kSimPin, "+CPIN: SIM PIN");
    struct {
        const char* name;
        std::function<void()> prepare;
        const char* box;
    } cases[] = {
        {"a Ctrl-Z in the text", [&] { text->m_editText->setPlainText(QString("a") + QChar(0x1A)); },
         smssend::kHoldsInputEnd},
        {"UCS2 declined",
         [&] {
             text->m_editText->setPlainText(QString::fromUtf8("\u0394"));
             rec.QueueAnswer(msg::IDNO);
         },
         nullptr},
        {"UCS2 without a number",
         [&] {
             text->m_radioUcs2->setChecked(true);
             text->m_editUnicode->setPlainText("x");
             text->m_editNumber->clear();
         },
         smssend::kNoNumber},
        {"the SIM waits for its PIN", [&] { fm.SetReply("AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"); },
         kSimPinText.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent first, so each case starts from "SMS message sent".
        ASSERT_TRUE(fm.UseProfile("sms"));
        text->m_radioGsm->setChecked(true);
        text->m_editNumber->setText("+4917");
        text->m_editText->setPlainText("Hi");
        text->m_btnSend->click();
        ASSERT_TRUE(Settle(text));
        ASSERT_EQ(text->m_strStatus, "SMS message sent");
        rec.Clear();
        c.prepare();
        text->m_btnSend->click();
        ASSERT_TRUE(Settle(text));
        EXPECT_EQ(text->m_strStatus, "SMS message not sent");
        EXPECT_EQ(Latin1(text->m_staticStatus->Text()), "SMS message not sent");
        if (c.box != nullptr) {
            ASSERT_EQ(rec.Count(), 1u);
            EXPECT_EQ(rec.Texts()[0], c.box);
        }
    }
}

// A text over one message is refused with the page's length message and
// nothing is sent: 170 characters pasted, or 160 whose brackets take two
// septets each; and what the 7-bit alphabet lacks of Latin-1 is named.
TEST_F(SmsConnected, ATextOverOneMessageOrOutsideTheAlphabetIsRefusedNotCut) {
    struct {
        const char* name;
        QString text;
        std::string box;
    } cases[] = {
        {"170 characters pasted", QString(170, 'x'), smssend::kGsmTooLong},
        {"160 characters, two of them brackets", QString(158, 'a') + "[]",
         "A GSM (7 Bit) message holds at most 160 septets; this text takes 162, since \"[\" (U+005B) and "
         "\"]\" "
         "(U+005D) take two each."},
        {"characters the alphabet lacks", QString::fromUtf8("20\u00B0C \u00A9 `x` \u00E2"),
         "The module sends a text-mode message in the GSM 7-bit alphabet, which cannot carry \"\xB0\" "
         "(U+00B0), "
         "\"\xA9\" (U+00A9), \"`\" (U+0060) and \"\xE2\" (U+00E2).\nSend it as UCS2 (16 Bit) instead?"},
    };
    text->m_editNumber->setText("+4917");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        fm.ClearLog();
        rec.QueueAnswer(msg::IDNO); // UCS2 declined, where it is offered
        text->m_editText->clear();
        text->m_editText->insertPlainText(c.text); // as a paste puts it in
        EXPECT_EQ(text->m_editText->toPlainText(), c.text);
        text->m_btnSend->click();
        ASSERT_TRUE(Settle(text));
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0], c.box);
        EXPECT_TRUE(fm.Commands().empty());
        EXPECT_EQ(fm.Received(), "");
        EXPECT_EQ(text->m_strStatus, "SMS message not sent");
        EXPECT_EQ(text->m_editText->toPlainText(), c.text);
    }
}

// Text mode sends Latin-1 ("8859-1"): "ΔΩ€" is that character set's to
// refuse, and the page offers UCS2, which takes them.
TEST_F(SmsConnected, CharactersTextModeCannotCarryAreNamedAndGoAsUcs2OnYes) {
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText(QString::fromUtf8("\u0394\u03A9\u20AC"));
    rec.QueueAnswer(msg::IDYES);
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    ASSERT_GE(rec.Count(), 1u);
    EXPECT_EQ(rec.Requests()[0].flags & msg::MB_TYPEMASK, msg::MB_YESNO);
    EXPECT_NE(rec.Texts()[0].find("\"8859-1\""), std::string::npos);
    EXPECT_NE(rec.Texts()[0].find("U+0394, U+03A9 and U+20AC"), std::string::npos);
    EXPECT_EQ(rec.Texts()[0].find("GSM (7 Bit) cannot"), std::string::npos);
    EXPECT_TRUE(text->m_radioUcs2->isChecked());
    EXPECT_EQ(text->m_editUnicode->toPlainText(), QString::fromUtf8("\u0394\u03A9\u20AC"));
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPIN?", "AT+CSCS?", "AT+CMGF?", "AT+CSCS=\"8859-1\"", "AT+CMGF=0", "AT+CMGS=16"}));
    EXPECT_NE(fm.Received().find("AT+CMGS=16\r001100049194710008be06039403A920AC\x1A"), std::string::npos)
        << fm.Received();
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    EXPECT_EQ(rec.Count(), 1u);
}

// "Send PDU" sends the PDU as typed without its blanks and line ends, or
// nothing: a character that is no hex digit (two letters O for zeros), or
// hex that does not decode, is refused before anything is written.
TEST_F(SmsConnected, APduWithOtherCharactersOrThatDoesNotDecodeIsNotSent) {
    struct {
        const char* typed;
        const char* box;
    } cases[] = {
        {"0011000491947100OOAA02C834",
         "The PDU holds \"O\" (U+004F) at character 17, which is no hex digit.\nNothing was sent."},
        {"0011000491947100AA02C834",
         "The PDU does not decode: user data length above one message (-27).\nNothing was sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        rec.Clear();
        fm.ClearLog();
        pdu->m_editPdu->setPlainText(c.typed);
        pdu->m_btnSendPdu->click();
        Pump();
        EXPECT_FALSE(pdu->m_bBusy);
        EXPECT_TRUE(fm.Commands().empty());
        EXPECT_EQ(fm.Received(), "");
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0], c.box);
    }
}

TEST_F(SmsConnected, PduPageSendsTheTpduLengthAndNoLineEnds) {
    struct {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"07919471010700F01100049194710000BE05C8329BFD06",
         "AT+CMGS=15\r07919471010700F01100049194710000BE05C8329BFD06\x1A"},
        {"0011000491947100\r\n00BE05C8329BFD06\n", "AT+CMGS=15\r001100049194710000BE05C8329BFD06\x1A"},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        fm.ClearLog();
        rec.Clear();
        pdu->m_editPdu->setPlainText(c.typed);
        pdu->m_btnSendPdu->click();
        ASSERT_TRUE(Settle(pdu));
        // The message format in use is recorded before the first send changes it.
        EXPECT_EQ(fm.Commands(), first ? (Lines{"AT+CPIN?", "AT+CMGF?", "AT+CMGF=0", "AT+CMGS=15"})
                                       : (Lines{"AT+CPIN?", "AT+CMGF=0", "AT+CMGS=15"}));
        first = false;
        EXPECT_NE(fm.Received().find(c.sent), std::string::npos) << fm.Received();
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0], "SMS message sent");
        // After the exchange, still over the sheet's page that sent it.
        EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(pdu)));
    }
    rec.Clear();
    fm.ClearLog();
    pdu->m_editPdu->setPlainText("0");
    pdu->m_btnSendPdu->click();
    Pump();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "PDU not valid");
    EXPECT_TRUE(fm.Commands().empty());
}

class SmsDorvane : public SmsConnected {
protected:
    std::string Profile() const override { return "sms-dorvane"; }
};

// A Dorvane module takes 7-bit texts as PDUs: the text page encodes the
// characters text mode could not carry through the alphabet.
TEST_F(SmsDorvane, ItsSevenBitPdusCarryTheWholeAlphabet) {
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText(QString::fromUtf8("\u0394\u03A9\u20AC[x] Hi"));
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CSCS?", "AT+CMGF?", "AT+CSCS=\"GSM\"", "AT+CMGF=0", "AT+CMGS=21"}));
    EXPECT_NE(fm.Received().find("AT+CMGS=21\r001100049194710000be0c90CAA6BCE1E1373E10320D\x1A"),
              std::string::npos)
        << fm.Received();
    EXPECT_EQ(text->m_strStatus, "SMS message sent");

    // What the alphabet lacks is named as the alphabet's (not the 8859-1
    // character set's), and on Yes the text goes as UCS2.
    fm.ClearLog();
    rec.QueueAnswer(msg::IDYES);
    text->m_editText->setPlainText(QString::fromUtf8("\u4E2D\u6587"));
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Requests()[0].flags & msg::MB_TYPEMASK, msg::MB_YESNO);
    EXPECT_EQ(rec.Texts()[0],
              "The GSM 7-bit alphabet cannot carry U+4E2D and U+6587.\nSend it as UCS2 (16 Bit) instead?");
    EXPECT_TRUE(text->m_radioUcs2->isChecked());
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CSCS=\"GSM\"", "AT+CMGF=0", "AT+CMGS=14"}));
    EXPECT_NE(fm.Received().find("AT+CMGS=14\r001100049194710008be044E2D6587\x1A"), std::string::npos)
        << fm.Received();
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
}

TEST_F(SmsDorvane, TheFamilysListFormAndItsSevenBitPdus) {
    ASSERT_EQ(dlg.m_bDorvaneModule, 1);
    GetInbox();
    EXPECT_EQ(inbox->m_listSms->rowCount(), 3);
    fm.ClearLog();
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Hello");
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?", "AT+CSCS?", "AT+CSCS=\"GSM\"", "AT+CMGF=0", "AT+CMGS=15"}));
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
}

// A module outside the Dorvane family that lists its alpha field bare, and
// an entry without its length.
class SmsBareAlpha : public SmsConnected {
protected:
    std::string Profile() const override { return "sms-bare-alpha"; }
};

TEST_F(SmsBareAlpha, EveryEntryIsListedAndOneThatDoesNotFitIsAnErrorRow) {
    ASSERT_EQ(dlg.m_bDorvaneModule, 0);
    GetInbox();
    EXPECT_EQ(rec.Count(), 0u);
    CMyListCtrl* list = inbox->m_listSms;
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->Text(RowOfIndex(1), 1), "+4917612345678");
    EXPECT_EQ(list->Text(RowOfIndex(2), 1), "+4915112345678");
    EXPECT_EQ(list->Text(RowOfIndex(10), 2), "PDU error -25");
    const int odd = RowOfIndex(12);
    ASSERT_NE(odd, -1);
    EXPECT_EQ(list->Text(odd, 1), "");
    EXPECT_EQ(list->Text(odd, 2), "Entry not read");
    list->selectRow(odd);
    EXPECT_TRUE(inbox->m_viewUnicode->toPlainText().startsWith(
        "Entry not read: the length at the end of the line is not one to three digits\n+CMGL: 12,1,"))
        << Latin1(inbox->m_viewUnicode->toPlainText());
    // Its index was read: Delete names it.
    fm.ClearLog();
    inbox->m_btnDelete->click();
    ASSERT_TRUE(Settle(inbox));
    EXPECT_EQ(fm.Commands()[1], "AT+CMGD=12");
    EXPECT_EQ(list->rowCount(), 3);

    // An entry whose index cannot be read is listed without one, and Delete
    // refuses it with a word instead of guessing.
    fm.SetReply("AT+CMGL=4",
                "\r\n+CMGL: 1,1,,23\r\n00040D91947116325476F800004230514103704014C8329BFD0699E5EF36888E2E"
                "83D26EF11B0F\r\n+CMGL: 1000,1,,5\r\n0011AB\r\n\r\nOK\r\n");
    GetInbox();
    ASSERT_EQ(list->rowCount(), 2);
    int without = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->Text(r, 0).empty()) without = r;
    ASSERT_NE(without, -1);
    EXPECT_EQ(list->Text(without, 2), "Entry not read");
    list->selectRow(without);
    fm.ClearLog();
    rec.Clear();
    inbox->m_btnDelete->click();
    Pump();
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_EQ(rec.Texts(), (Lines{inbox::kNoIndex}));
}

} // namespace

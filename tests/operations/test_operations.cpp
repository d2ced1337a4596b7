// One operation at a time, end to end: the main window connected to the
// fake module on its pty (replies a moment late, as a real module's come),
// two windows' actions started together, a transfer and a typed line
// started while a script waits for the module, a URC that comes while an
// exchange waits. What the module receives is the measure: each operation's
// commands arrive together and in order, and each ends with its own result.
#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "messaging/AddPbEntryDlg.h"
#include "messaging/CallDlg.h"
#include "messaging/MyListCtrl.h"
#include "messaging/PhonebookDlg.h"
#include "messaging/SmsInboxPage.h"
#include "messaging/SmsPduPage.h"
#include "messaging/SmsSheet.h"
#include "messaging/SmsTextPage.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ExchangeDirectives.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/CallBook.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/FileChoice.h"
#include "tests/support/PumpTerminal.h"
#include "tools/BandSelectionDlg.h"
#include "tools/ModuleFiles.h"
#include "tools/ProgDlg.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <array>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines Joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// How often `part` is found in `s`.
int Count(const std::string& s, const std::string& part) {
    int n = 0;
    for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size()))
        ++n;
    return n;
}

// The main window connected to the fake module; tests add the windows.
class Operations : public ConnectedTerminalFixture {
protected:
    // Nothing queued or running for the module, nothing held.
    bool Settle() {
        return PumpUntil(
            [&] { return !dlg.Connection().Exchange().Waiting() && t->m_pExchange->HeldExecutions() == 0; });
    }
    void Type(const std::string& line) {
        t->SetInputLineBytes(line);
        QTest::keyClick(t->m_editInput, Qt::Key_Return);
    }
    bool Shows(const std::string& text) { return Shown().find(text) != std::string::npos; }
    std::string Status() { return Latin1(t->m_wndStatusBar->currentMessage()); }
    bool Sent(const std::string& command) {
        const Lines c = fm.Commands();
        return std::find(c.begin(), c.end(), command) != c.end();
    }
};

// --- the SMS pages ----------------------------------------------------------------

class SmsOperations : public Operations {
protected:
    void Prepare(FakeModule& module) override { ASSERT_TRUE(module.UseProfile("sms")); }
    void SetUp() override {
        Operations::SetUp();
        if (HasFatalFailure()) return;
        dlg.m_btnSms->click();
        sheet = dlg.m_pSmsSheet;
        ASSERT_NE(sheet, nullptr);
        inbox = sheet->m_pListPage;
        text = sheet->m_pTextPage;
        pdu = sheet->m_pPduPage;
        // Every reply comes 300 ms late: what a second window asks comes
        // while the first one's exchanges still run.
        fm.SetReplyDelay(300);
    }
    bool Settle(CSmsPage* page) {
        return PumpUntil([&] { return !page->m_bBusy; });
    }
    using Operations::Settle;
    // The messages the tests send: "hello" to +4917 on the text page
    // (kFirstTextSend), a PDU on the PDU page (kPduSend).
    void WriteText() {
        text->m_editNumber->setText("+4917");
        text->m_editText->setPlainText("hello");
    }
    // Both written and sent, the text first: the PDU waits its turn.
    void SendTextThenPdu() {
        WriteText();
        pdu->m_editPdu->setPlainText("001100049194710000AA02C834");
        text->m_btnSend->click();
        pdu->m_btnSendPdu->click();
    }

    CMfcPropSheetLS* sheet = nullptr;
    CMfcPPlistSms* inbox = nullptr;
    CMfcPPtextSms* text = nullptr;
    CMfcPPPduSms* pdu = nullptr;
};

// The first send of a connection asks first what it changes, for Disconnect
// to set back.
const Lines kFirstTextSend = {"AT+CPIN?",           "AT+CSCS?",  "AT+CMGF?",
                              "AT+CSCS=\"8859-1\"", "AT+CMGF=1", "AT+CMGS=\"+4917\",145"};
const Lines kPduSend = {"AT+CPIN?", "AT+CMGF=0", "AT+CMGS=12"};

TEST_F(SmsOperations, TextSendThenPduSendEachGoWholeAndInTheirOwnMode) {
    SendTextThenPdu();
    // The second one waits its turn, and the status bar says so.
    EXPECT_TRUE(text->m_bBusy);
    EXPECT_TRUE(pdu->m_bBusy);
    EXPECT_NE(Status().find("waiting: PDU format messages: Send PDU"), std::string::npos) << Status();
    ASSERT_TRUE(Settle(text));
    ASSERT_TRUE(Settle(pdu));

    EXPECT_EQ(fm.Commands(), Joined({kFirstTextSend, kPduSend}));
    const std::string got = fm.Received();
    const std::size_t hello = got.find("AT+CMGS=\"+4917\",145\rhello\x1A");
    const std::size_t pduBody = got.find("AT+CMGS=12\r001100049194710000AA02C834\x1A");
    ASSERT_NE(hello, std::string::npos) << got;
    ASSERT_NE(pduBody, std::string::npos) << got;
    EXPECT_LT(hello, pduBody);
    // Each says what became of its own message.
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    EXPECT_EQ(rec.Texts(), Lines{"SMS message sent"}); // the PDU page's box
    EXPECT_TRUE(Status().empty()) << Status();
}

TEST_F(SmsOperations, InboxThenTextSendEachEndWithTheirOwnResult) {
    WriteText();
    inbox->m_btnGetInbox->click();
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(inbox));
    ASSERT_TRUE(Settle(text));
    // The inbox asks the storages and the message format in use, the text
    // send the character set, before each changes them.
    EXPECT_EQ(fm.Commands(), Joined({{"AT+CPIN?", "AT+CPBS?", "AT+CPMS?", "AT+CMGF?", "AT+CPMS=\"SM\"",
                                      "AT+CSCA?", "AT+CMGF=0", "AT+CMGL=4"},
                                     {"AT+CPIN?", "AT+CSCS?", "AT+CSCS=\"8859-1\"", "AT+CMGF=1",
                                      "AT+CMGS=\"+4917\",145"}}));
    EXPECT_EQ(inbox->m_listSms->rowCount(), 3);
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

TEST_F(SmsOperations, ASecondPressWhileTheFirstWaitsStartsNothing) {
    WriteText();
    inbox->m_btnGetInbox->click();
    text->m_btnSend->click();      // queued behind the inbox
    text->m_btnSend->click();      // that one is queued: nothing more
    inbox->m_btnGetInbox->click(); // that one runs: nothing more
    ASSERT_TRUE(Settle(inbox));
    ASSERT_TRUE(Settle(text));
    const Lines c = fm.Commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "AT+CMGS=\"+4917\",145"), 1);
    EXPECT_EQ(std::count(c.begin(), c.end(), "AT+CMGL=4"), 1);
}

// Disconnect while an inbox read waits for a module that does not answer
// its message list and a send waits its turn: both end quietly (no time-out
// is waited for, so no time-out box), the send never reaches the module,
// and the status bar no longer speaks of them. The list's wait (15 s) is
// the longest of the pages' steps: a slow machine still presses Disconnect
// within it. The list's answer comes once Disconnect was pressed, so that
// the closing port's give-back of the settings need not wait for it.
TEST_F(SmsOperations, DisconnectEndsTheRunningAndTheWaitingSendAtOnce) {
    std::atomic<bool> pressed{false};
    fm.SetHandler("AT+CMGL=4", [&](FakeModule&, const std::string&) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!pressed && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::string("\r\nOK\r\n");
    });
    WriteText();
    inbox->m_btnGetInbox->click();
    text->m_btnSend->click();
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CMGL=4"); }));
    ASSERT_TRUE(inbox->m_bBusy);
    ASSERT_TRUE(text->m_bBusy);
    const std::size_t atClick = fm.Commands().size();
    dlg.m_btnDisconnect->click();
    pressed = true;
    ASSERT_TRUE(Settle(inbox));
    ASSERT_TRUE(Settle(text));
    ASSERT_TRUE(PumpUntil([&] { return !dlg.m_bConnected; }));
    dlg.Connection().Controller().WaitDisconnectDone();
    // The inbox's commands up to the list it waited for, then only what
    // Disconnect sets back; none of the send's.
    const Lines c = fm.Commands();
    EXPECT_EQ(Lines(c.begin(), c.begin() + static_cast<long>(atClick)),
              (Lines{"AT+CPIN?", "AT+CPBS?", "AT+CPMS?", "AT+CMGF?", "AT+CPMS=\"SM\"", "AT+CSCA?", "AT+CMGF=0",
                     "AT+CMGL=4"}));
    EXPECT_EQ(std::count(c.begin(), c.end(), "AT+CPIN?"), 1) << ::testing::PrintToString(c);
    EXPECT_EQ(std::count(c.begin(), c.end(), "AT+CSCS?"), 0) << ::testing::PrintToString(c);
    EXPECT_EQ(std::count(c.begin(), c.end(), "AT+CMGS=\"+4917\",145"), 0) << ::testing::PrintToString(c);
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    EXPECT_NE(text->m_strStatus, "SMS message sent");
    EXPECT_FALSE(dlg.Connection().Exchange().Waiting());
    EXPECT_TRUE(Status().empty()) << Status();
}

// A URC that comes between two exchanges of an operation (while the
// receive thread is kept away) is read by the next exchange: an armed slot
// is hit all the same, once.
TEST_F(SmsOperations, AUrcReadByAnOperationHitsItsSlotOnce) {
    fm.SetReplyDelay(0);
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"ZQ##COMMENT got ring\"");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC \"RING\" inserted in list\r\n"); })) << Shown();
    fm.SetReplyParts("AT+CSCS=\"8859-1\"", {"\r\nOK\r\n", "\r\nRING\r\n"}, 50);
    WriteText();
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    ASSERT_TRUE(PumpUntil([&] { return Shows("got ring\r\n"); })) << Shown();
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    const std::string shown = Shown();
    std::size_t hits = 0;
    for (std::size_t p = shown.find("URC #1 detected"); p != std::string::npos;
         p = shown.find("URC #1 detected", p + 1))
        ++hits;
    EXPECT_EQ(hits, 1u) << shown;
}

// URCs that a window operation reads are shown whole in the terminal, also
// when the window does not print its replies: one inside a reply (its slot
// is hit after it is shown), and one the operation's reading ended in the
// middle of, whose rest the next exchange reads.
TEST_F(SmsOperations, UrcsReadByAnOperationAreShownWholeWhenItsRepliesAreNot) {
    dlg.m_bShowDialogsAT = 0;
    fm.SetReplyDelay(0);
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"\"");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC \"RING\" inserted in list\r\n"); })) << Shown();
    fm.SetReplyParts("AT+CSCS=\"8859-1\"", {"\r\nRING\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",", "9\r\n"}, 150);
    WriteText();
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC #1 detected"); })) << Shown();
    ASSERT_TRUE(PumpUntil([&] { return Shows("+CMTI: \"SM\",9\r\n"); })) << Shown();
    const std::string shown = Shown();
    const std::size_t ring = shown.find("\r\nRING\r\n");
    ASSERT_NE(ring, std::string::npos) << shown;
    EXPECT_LT(ring, shown.find("URC #1 detected"));
    // The replies themselves are not printed.
    EXPECT_EQ(shown.find("AT+CSCS"), std::string::npos) << shown;
}

// Lines a vendor's module sends on its own (start-up, power, socket and
// GNSS indications, its own "#" reports) read by a window operation whose
// replies are not shown are shown and logged all the same, also when they
// come after the final result in the same read.
TEST_F(SmsOperations, VendorLinesReadByAHiddenOperationAreShown) {
    dlg.m_bShowDialogsAT = 0;
    t->SetLogging(true);
    fm.SetReplyDelay(0);
    const Lines vendor = {"^SYSSTART", "SRING: 1", "#GPSFIX: 1,\"2024\"", "$GPRMC,123519,A,4807.038,N,01131.000,E",
                          "Call Ready", "NORMAL POWER DOWN"};
    std::string reply;
    for (std::size_t i = 0; i + 1 < vendor.size(); ++i)
        reply += "\r\n" + vendor[i] + "\r\n";
    reply += "\r\nOK\r\n\r\n" + vendor.back() + "\r\n"; // after the OK, in the same write
    fm.SetReply("AT+CSCS=\"8859-1\"", reply);
    WriteText();
    text->m_btnSend->click();
    ASSERT_TRUE(Settle(text));
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    ASSERT_TRUE(PumpUntil([&] { return Shows(vendor.back() + "\r\n"); })) << Shown();
    for (const std::string& line : vendor) {
        EXPECT_TRUE(Shows("\r\n" + line + "\r\n")) << line << "\n" << Shown();
        ASSERT_TRUE(PumpUntil([&] {
            return TempHome::Read(t->m_strLogFile).find("<<<:  " + line + "\r\n") != std::string::npos;
        })) << line;
    }
    // The replies themselves are not shown.
    EXPECT_FALSE(Shows("AT+CSCS")) << Shown();
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

// A URC of two lines (a message delivered to the terminal, a cell broadcast,
// a status report: each a header and its PDU) that comes inside the inbox's
// list, between each entry's header and its PDU and once before the final
// OK, is taken whole: each row of the inbox is the message listed there,
// and the terminal shows and the log records the URC's two lines together,
// as the module sent them, whether or not the list itself is shown.
TEST_F(SmsOperations, ATwoLineUrcInsideTheInboxListIsTakenWhole) {
    struct Case {
        const char* profile;
        const char* header;
        const char* pdu;
    };
    const Case cases[] = {
        {"sms-cmt-in-list", "+CMT: ,38",
         "00040D91940311212233F300004230514103704014C8329BFD0699E5EF36888E2E83D26EF11B0F"},
        {"sms-cbm-in-list", "+CBM: 11", "001000320111C8329BFD06"},
        {"sms-cds-in-list", "+CDS: 26", "0006230D91947116325476F8423051410370404230514103804000"},
    };
    t->SetLogging(true);
    for (const Case& c : cases) {
        for (const int show : {0, 1}) {
            SCOPED_TRACE(std::string(c.profile) + (show ? ", list shown" : ", list not shown"));
            ASSERT_TRUE(fm.UseProfile(c.profile));
            fm.SetReplyDelay(0);
            dlg.m_bShowDialogsAT = show;
            t->m_editText->ClearAll();
            inbox->m_btnGetInbox->click();
            ASSERT_TRUE(Settle(inbox));
            EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
            CMyListCtrl* list = inbox->m_listSms;
            ASSERT_EQ(list->rowCount(), 3);
            // The third message's PDU does not decode: no sender, its error
            // where the date stands.
            const std::array<std::array<const char*, 3>, 3> rows = {{{"1", "+4917612345678", "15-03-2024,14:30:07 +1"},
                                                                     {"2", "+4915112345678", "15-03-2024,14:30:07 +1"},
                                                                     {"10", "", "PDU error -25"}}};
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col)
                    EXPECT_EQ(list->Text(r, col), rows[r][col]) << r << "," << col;
            // Once per entry and once before the OK, whole each time.
            const std::string urc = std::string("\r\n") + c.header + "\r\n" + c.pdu + "\r\n";
            ASSERT_TRUE(PumpUntil([&] { return Count(Shown(), urc) == 4; })) << Shown();
            EXPECT_EQ(Count(Shown(), c.header), 4) << Shown();
            EXPECT_EQ(Shows("+CMGL:"), show == 1) << Shown();
            // Logged one record per line, the PDU's right after its header's.
            const std::string header = std::string("<<<:  ") + c.header + "\r\n";
            ASSERT_TRUE(PumpUntil([&] { return Count(TempHome::Read(t->m_strLogFile), header) == 4 * (show + 1); }))
                << TempHome::Read(t->m_strLogFile);
            const std::string log = TempHome::Read(t->m_strLogFile);
            EXPECT_EQ(Count(log, c.pdu), 4 * (show + 1)) << log;
            for (std::size_t at = log.find(header); at != std::string::npos; at = log.find(header, at + 1)) {
                const std::size_t next = at + header.size();
                const std::size_t end = log.find("\r\n", next);
                const std::string line = log.substr(next, end - next);
                const std::string pduRecord = std::string("<<<:  ") + c.pdu;
                EXPECT_TRUE(line.size() >= pduRecord.size() &&
                            line.compare(line.size() - pduRecord.size(), pduRecord.size(), pduRecord) == 0)
                    << line << "\n" << log;
            }
        }
    }
}

// With the module's echo off, a WAIT that ran out of time owes its answer:
// the late OK the module sends ahead of the answer to the next window
// operation's first command ends nothing, and the inbox is read.
TEST_F(SmsOperations, ALateAnswerWithEchoOffNeverEndsTheNextOperation) {
    fm.SetReplyDelay(0);
    Type("ATE0");
    ASSERT_TRUE(PumpUntil([&] { return !fm.Echo(); }));
    ASSERT_TRUE(Settle());
    fm.SetHandler("AT+COPS=?", [](FakeModule&, const std::string&) { return std::string(); });
    auto late = std::make_shared<std::string>("\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n\r\nOK\r\n");
    fm.SetHandler("AT+CPIN?", [late](FakeModule&, const std::string&) {
        return std::exchange(*late, std::string()) + "\r\n+CPIN: READY\r\n\r\nOK\r\n";
    });
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~2s~\"ZQ##COMMENT scanned\"~\"ZQ##COMMENT scan ran out\"");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?"); }));
    inbox->m_btnGetInbox->click(); // waits for the WAIT
    ASSERT_TRUE(Settle(inbox));
    ASSERT_TRUE(PumpUntil([&] { return Shows("scan ran out\r\n"); })) << Shown();
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    EXPECT_EQ(inbox->m_listSms->rowCount(), 3);
    EXPECT_TRUE(Sent("AT+CMGL=4"));
    Type("ATE1");
    ASSERT_TRUE(PumpUntil([&] { return fm.Echo(); }));
    ASSERT_TRUE(Settle());
}

// A typed AT+CMGS keeps its turn at the "> " prompt: the lines typed next
// are its message, up to Ctrl-Z (the Ins <CTRL-Z> button) or ESC, and the
// inbox asked for meanwhile goes after its final result; its AT+CPIN?
// never goes into the message.
TEST_F(SmsOperations, ATypedSendKeepsItsTurnUntilItsTextEndsAndItsResultCame) {
    fm.SetReplyDelay(0);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "ESC" : "Ctrl-Z");
        // Text mode (the inbox sets PDU mode).
        Type("AT+CMGF=1");
        ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CMGF=1"); }));
        ASSERT_TRUE(Settle());
        fm.ClearLog();
        t->m_editText->ClearAll();
        Type("AT+CMGS=\"+4917\"");
        ASSERT_TRUE(PumpUntil([&] { return Shown().size() >= 2 && Shown().substr(Shown().size() - 2) == "> "; }))
            << Shown();
        inbox->m_btnGetInbox->click();
        Type("hello");
        ASSERT_TRUE(PumpUntil([&] { return fm.Received().find("hello") != std::string::npos; }));
        Type("there");
        ASSERT_TRUE(PumpUntil([&] { return fm.Received().find("hellothere") != std::string::npos; }));
        // Served while the message waits for its end: the inbox waits too.
        bool served = false;
        QMetaObject::invokeMethod(
            t, [&served] { served = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(PumpUntil([&] { return served; }));
        EXPECT_EQ(fm.Received(), "AT+CMGS=\"+4917\"\rhellothere");
        EXPECT_TRUE(inbox->m_bBusy);
        if (escape)
            t->m_btnInsEsc->click();
        else
            t->m_btnInsCtrlZ->click();
        ASSERT_TRUE(Settle(inbox));
        ASSERT_TRUE(Settle());
        const std::string got = fm.Received();
        const std::string sent = std::string("AT+CMGS=\"+4917\"\rhellothere") + (escape ? "\x1B" : "\x1A");
        EXPECT_EQ(got.rfind(sent, 0), 0u) << got;
        EXPECT_EQ(got.substr(sent.size(), 9), "AT+CPIN?\r") << got;
        EXPECT_EQ(Shows("+CMGS: "), !escape) << Shown();
        EXPECT_EQ(inbox->m_listSms->rowCount(), 3);
        EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
        EXPECT_FALSE(Shows("No final result code")) << Shown();
    }
}

// A typed plain command keeps its turn until its final result code: the
// inbox asked for during an operator scan goes after the scan's OK, not
// into it.
TEST_F(SmsOperations, ATypedCommandKeepsItsTurnUntilItsFinalResult) {
    fm.SetReplyDelay(0);
    // The scan's list comes at once, its OK when the test sends it.
    fm.SetReply("AT+COPS=?", "\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n");
    Type("AT+COPS=?");
    ASSERT_TRUE(PumpUntil([&] { return Shows("+COPS: (2,"); })) << Shown();
    inbox->m_btnGetInbox->click();
    Type("ATI"); // typed after the click: after the inbox
    bool served = false;
    QMetaObject::invokeMethod(
        t, [&served] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    EXPECT_EQ(fm.Received(), "AT+COPS=?\r");
    EXPECT_TRUE(inbox->m_bBusy);
    EXPECT_NE(Status().find("Terminal: AT+COPS=?"), std::string::npos) << Status();

    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(Settle(inbox));
    ASSERT_TRUE(PumpUntil([&] { return Sent("ATI"); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), (Lines{"AT+COPS=?", "AT+CPIN?", "AT+CPBS?", "AT+CPMS?", "AT+CMGF?", "AT+CPMS=\"SM\"",
                                    "AT+CSCA?", "AT+CMGF=0", "AT+CMGL=4", "ATI"}));
    EXPECT_EQ(inbox->m_listSms->rowCount(), 3);
}

// Two follow-ups set off by URCs read together go one after the other: the
// second is written once the first has its final result code.
TEST_F(SmsOperations, TwoFollowUpsOfUrcsReadTogetherGoOneAfterTheOther) {
    fm.SetReplyDelay(0);
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 17,99\r\n"); // its OK when the test sends it
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"AT+CSQ\"");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC \"RING\" inserted in list\r\n"); })) << Shown();
    Type("ZQ##WAIT_FOR_URC \"+CLIP\"~0~\"AT+CGMR\"");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC \"+CLIP\" inserted in list\r\n"); })) << Shown();
    fm.ClearLog();
    fm.SendUnsolicited("\r\nRING\r\n\r\n+CLIP: \"5551234\",129\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Shows("+CSQ: 17,99"); })) << Shown();
    bool served = false;
    QMetaObject::invokeMethod(
        t, [&served] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    EXPECT_EQ(fm.Received(), "AT+CSQ\r");
    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CGMR"); })) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CSQ", "AT+CGMR"}));
}

// Disconnect while the inbox read waits for the module's answer to its list
// command: the storage give-back waits for that answer before it writes,
// so each of its steps gets its own answer (the module, busy with the list,
// would otherwise let the first step run out of time and the second never
// go).
TEST_F(SmsOperations, TheStorageGiveBackWaitsForTheCommandTheDisconnectCut) {
    fm.SetReplyDelay(0);
    fm.SetSlowReply("AT+CMGL=4", 5000);
    inbox->m_btnGetInbox->click();
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CMGL=4"); }));
    dlg.m_btnDisconnect->click();
    dlg.Connection().Controller().WaitDisconnectDone();
    // The storages and the message format the inbox changed, each answered.
    const Lines c = fm.Commands();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[c.size() - 4], "AT+CMGL=4");
    EXPECT_EQ(c[c.size() - 3].rfind("AT+CPBS=", 0), 0u) << c[c.size() - 3];
    EXPECT_EQ(c[c.size() - 2].rfind("AT+CPMS=", 0), 0u) << c[c.size() - 2];
    EXPECT_EQ(c[c.size() - 1], "AT+CMGF=0");
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

// --- the call list and the phonebook ------------------------------------------

class StorageOperations : public Operations {
protected:
    void Prepare(FakeModule& module) override {
        ASSERT_TRUE(module.UseProfile("cellular"));
        callbook::AddCallBook(module);
    }
    void SetUp() override {
        Operations::SetUp();
        if (HasFatalFailure()) return;
        dlg.m_btnCallList->click();
        calls = dlg.m_pCallDlg;
        dlg.m_btnPhonebook->click();
        book = dlg.m_pPhonebookDlg;
        ASSERT_NE(calls, nullptr);
        ASSERT_NE(book, nullptr);
        fm.SetReplyDelay(300);
    }
    bool Settle(CCallDialogBase* d) {
        return PumpUntil([&] { return !d->m_bBusy; });
    }
    Lines Column(CMyListCtrl* list, int c) {
        Lines out;
        for (int r = 0; r < list->rowCount(); ++r)
            out.push_back(list->Text(r, c));
        return out;
    }

    CCallDlg* calls = nullptr;
    CPhonebookDlg* book = nullptr;
};

TEST_F(StorageOperations, CallListThenPhonebookListEachShowTheirOwnStorage) {
    calls->m_btnGetList->click();
    book->m_btnGetList->click();
    ASSERT_TRUE(Settle(calls));
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPIN?", "AT+CPBS?", "AT+CPMS?", "AT+CSCS?", "AT+CSCS=\"8859-1\"", "AT+CPBS=\"LD\"",
                     "AT+CPBR=?", "AT+CPBR=1,10", "AT+CPIN?", "AT+CSCS=\"8859-1\"", "AT+CPBS=\"SM\"", "AT+CPBR=?",
                     "AT+CPBR=1,250"}));
    EXPECT_EQ(Column(calls->m_list, 1), (Lines{"+4930123456", "5551234", "123", "*100#", "5557777"}));
    EXPECT_EQ(Column(book->m_list, 2), (Lines{"Alice", "OK", "ERROR", "BOOKING", "Dr. \"Who\", Jr", "Balance",
                                              "Voicemail", "Zo\xEB"}));
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

TEST_F(StorageOperations, APhonebookWriteDuringTheCallListGoesToTheSimPhonebook) {
    book->m_btnGetList->click();
    ASSERT_TRUE(Settle(book));
    book->m_fnRunEntryDialog = [](CAddPbEntryDlg& d) {
        d.m_editName->setText("Bob");
        d.m_editNumber->setText("+4917");
        d.m_btnOk->click();
        return d.result();
    };
    fm.ClearLog();
    calls->m_btnGetList->click();
    book->m_btnAdd->click();
    ASSERT_TRUE(Settle(calls));
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(fm.Commands(),
              (Lines{"AT+CPIN?", "AT+CSCS=\"8859-1\"", "AT+CPBS=\"LD\"", "AT+CPBR=?", "AT+CPBR=1,10",
                     "AT+CSCS=\"8859-1\"", "AT+CPBS=\"SM\"", "AT+CPBW=,\"+4917\",145,\"Bob\"", "AT+CPBR=?",
                     "AT+CPBR=1,250"}));
    EXPECT_EQ(book->m_strReport, "entry added");
    EXPECT_EQ(Column(calls->m_list, 1), (Lines{"+4930123456", "5551234", "123", "*100#", "5557777"}));
}

// --- script waits, typed lines and transfers ------------------------------------

class ScriptOperations : public Operations, protected FileChoice {
protected:
    void Prepare(FakeModule& module) override {
        ASSERT_TRUE(module.UseProfile("module-files"));
        // The scan's list comes at once, its final result when the test
        // sends it: the wait lasts as long as the test needs.
        module.SetReply("AT+COPS=?", "\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n");
        // Bands in the hexadecimal form, which the Band Selection opens on.
        module.SetReply("AT#BND=?", "\r\n#BND: (0-9),(0-22),(80800C5)\r\n\r\nOK\r\n");
    }
    void SetUp() override {
        Operations::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(AnswerFileQuestions(t->m_pModuleFiles));
    }
};

TEST_F(ScriptOperations, TransferDuringAWaitGoesWholeAfterItAndItsFollowUp) {
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~60s~AT+CSQ");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?"); }));
    fm.SetSink(true); // from now on the module only logs what it gets
    const std::string bytes = Pattern(256 * 1024 + 77);
    nextFile = dir.Write("data.bin", bytes);
    t->m_actTransfer->trigger();
    ASSERT_TRUE(files->TransferRunning());
    // The file waits for the scan: nothing of it goes meanwhile, the window
    // goes on, and the status bar says what runs and what waits.
    bool served = false;
    QMetaObject::invokeMethod(
        t, [&served] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    EXPECT_EQ(fm.Received(), "AT+COPS=?\r");
    EXPECT_EQ(Status(), "Waiting for the module's reply to AT+COPS=?; waiting: Transfer Data: data.bin");

    fm.SendUnsolicited("\r\nOK\r\n");
    // The wait's follow-up keeps the wait's place, ahead of the file, and
    // its turn until its answer (the sink gives none: it is sent here, with
    // the echo a module gives). Then the file goes whole.
    ASSERT_TRUE(PumpUntil([&] { return fm.Received() == "AT+COPS=?\rAT+CSQ\r"; })) << fm.Received().size();
    fm.SendUnsolicited("AT+CSQ\r\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !files->TransferRunning() && files->m_pProgDlg == nullptr; }));
    const std::string all = "AT+COPS=?\rAT+CSQ\r" + bytes;
    ASSERT_TRUE(PumpUntil([&] { return fm.Received().size() >= all.size(); })) << fm.Received().size();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fm.Received() == all) << fm.Received().size() << " bytes, not " << all.size();
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    EXPECT_TRUE(dlg.m_btnDisconnect->isEnabled());
}

// A transfer that waits for its turn can be cancelled at once (nothing of
// it reaches the module), and Disconnect and the terminal's Stop stay
// enabled meanwhile: a Disconnect ends it at once too.
TEST_F(ScriptOperations, ATransferThatWaitsForItsTurnCanBeCancelledAndDisconnected) {
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~60s~AT+CSQ");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?"); }));
    nextFile = dir.Write("data.bin", Pattern(4096));
    t->m_actTransfer->trigger();
    ASSERT_TRUE(files->TransferRunning());
    ASSERT_NE(files->m_pProgDlg, nullptr);
    EXPECT_TRUE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_TRUE(t->m_actStop->isEnabled());
    files->m_pProgDlg->m_btnCancel->click();
    ASSERT_TRUE(PumpUntil([&] { return !files->TransferRunning(); }));
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("cancelled"), std::string::npos) << rec.Texts()[0];
    EXPECT_EQ(Status(), "Waiting for the module's reply to AT+COPS=?");
    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CSQ"); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Received(), "AT+COPS=?\rAT+CSQ\r");

    // Queued again behind a scan: Disconnect ends both at once.
    fm.ClearLog();
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~60s~AT+CSQ");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?"); }));
    t->m_actTransfer->trigger();
    ASSERT_TRUE(files->TransferRunning());
    ASSERT_TRUE(dlg.m_btnDisconnect->isEnabled());
    dlg.m_btnDisconnect->click();
    ASSERT_TRUE(PumpUntil([&] { return !files->TransferRunning() && !dlg.m_bConnected; }));
    EXPECT_EQ(fm.Received(), "AT+COPS=?\r");
}

// A line typed while an exchange waits runs before what another window asks
// later: everything goes in the order it was asked for.
TEST_F(ScriptOperations, WhatIsAskedGoesInTheOrderAsked) {
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~60s~\"ZQ##COMMENT scanned\"");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?"); }));
    Type("ATI");
    ASSERT_TRUE(PumpUntil([&] { return t->m_pExchange->HeldExecutions() == 1u; }));
    // Band Selection asks the module after the typed line.
    t->m_actBandSelection->trigger();
    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] { return fm.Commands().size() >= 4; })) << Shown();
    ASSERT_TRUE(Settle());
    const Lines c = fm.Commands();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c, (Lines{"AT+COPS=?", "ATI", "AT#BND=?", "AT#BND?"}));
    // The Band Selection opened on what it read.
    ASSERT_NE(t->m_pBandSelection, nullptr);
    t->m_pBandSelection->close();
}

// Band Selection keeps the terminal disabled while it is open: what a wait
// and a URC slot asked for still runs, in its turn (the engineer's own
// clicks are what the window stops). Without a module a follow-up says
// that it did not run.
TEST_F(ScriptOperations, FollowUpsRunWhileBandSelectionKeepsTheTerminalDisabled) {
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"AT+CSQ\"");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC \"RING\" inserted in list\r\n"); })) << Shown();
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~60s~AT+CGMR");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?"); }));
    t->m_actBandSelection->trigger(); // waits for the scan
    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] { return t->m_pBandSelection != nullptr; })) << Shown();
    ASSERT_FALSE(t->isEnabled());
    // The wait's follow-up kept the wait's place: it ran ahead of the band
    // reading asked during the wait. A URC's follow-up runs now.
    ASSERT_TRUE(Sent("AT+CGMR")) << Shown();
    fm.SendUnsolicited("\r\nRING\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+CSQ"); })) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), (Lines{"AT+COPS=?", "AT+CGMR", "AT#BND=?", "AT#BND?", "AT+CSQ"}));
    t->m_pBandSelection->close();
    ASSERT_TRUE(PumpUntil([&] { return t->isEnabled(); }));

    // Without a module the button is off: the follow-up is named, not run.
    fm.ClearLog();
    t->m_btnSendExecute->setEnabled(false);
    t->RunFollowUpLine("AT+CSQ");
    ASSERT_TRUE(PumpUntil([&] { return Shows(CCustomDlg::FollowUpNotRunLine("AT+CSQ")); })) << Shown();
    t->m_btnSendExecute->setEnabled(true);
    EXPECT_TRUE(fm.Commands().empty());
}

// --- a URC while an exchange waits ------------------------------------------------

class UrcOperations : public Operations {
protected:
    void Prepare(FakeModule& module) override {
        ASSERT_TRUE(module.UseProfile("cellular"));
        module.SetReply("AT+COPS=?", "\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n");
    }
};

TEST_F(UrcOperations, ARingDuringAWaitForOkHitsTheArmedSlotAndItsFollowUpRuns) {
    Type("ZQ##WAIT_FOR_URC \"RING\"~0~\"ZQ##COMMENT got ring\"");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC \"RING\" inserted in list\r\n"); })) << Shown();
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~60s~\"ZQ##COMMENT scanned\"");
    ASSERT_TRUE(PumpUntil([&] { return Sent("AT+COPS=?"); }));
    // The exchange reads the RING (the receive thread is kept away), and
    // the slot is hit all the same: shown after the RING, its follow-up
    // after the wait's own outcome.
    fm.SendUnsolicited("\r\nRING\r\n");
    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Shows("got ring\r\n") && Shows("scanned\r\n"); })) << Shown();
    const std::string shown = Shown();
    const std::size_t ring = shown.find("\r\nRING\r\n");
    const std::size_t detected = shown.find("URC #1 detected");
    ASSERT_NE(ring, std::string::npos) << shown;
    ASSERT_NE(detected, std::string::npos) << shown;
    EXPECT_LT(ring, detected);
    EXPECT_LT(detected, shown.find("got ring\r\n"));
    EXPECT_TRUE(t->m_urcSlots.Slot(0).m_strUrc.empty());
}

} // namespace

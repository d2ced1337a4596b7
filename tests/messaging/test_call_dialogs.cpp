// The call dialog, the SIM phonebook and its entry dialog as the engineer
// uses them, offscreen: opened by the main window's buttons, connected by the
// main window to the fake module on a pty, with the real receive thread.
#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "messaging/AddPbEntryDlg.h"
#include "messaging/CallDlg.h"
#include "messaging/MyListCtrl.h"
#include "messaging/PhonebookDlg.h"
#include "messaging/core/Calls.h"
#include "messaging/core/PhoneNumber.h"
#include "messaging/core/Phonebook.h"
#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ExchangeDirectives.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ReceiveLoop.h"
#include "tests/fakemodule/CallBook.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "tools/NetworkAnalyzer.h"
#include "tools/NetworkAnalyzerHost.h"
#include "urc/core/SelfMark.h"
#include "widgets/FitLine.h"
#include "widgets/TransparentControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The commands of `all` from the first `first` on.
Lines From(const Lines& all, const std::string& first) {
    auto it = std::find(all.begin(), all.end(), first);
    return Lines(it, all.end());
}

bool Contains(const Lines& all, const std::string& line) {
    return std::find(all.begin(), all.end(), line) != all.end();
}

// --- without a connection ------------------------------------------------------------

class CallDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.m_strComPort.clear();
    }
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
};

TEST_F(CallDialogs, EachButtonOpensItsDialogWithNothingThatTalksToTheModule) {
    dlg.m_btnCallList->click();
    Pump();
    CCallDlg* calls = dlg.m_pCallDlg;
    ASSERT_NE(calls, nullptr);
    EXPECT_TRUE(calls->isVisible());
    EXPECT_EQ(calls->windowTitle(), "Calls");
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_CALLS], calls);
    EXPECT_EQ(calls->m_stcListLabel->text(), "List of last dialled numbers:");
    EXPECT_FALSE(calls->m_btnGetList->isEnabled());
    EXPECT_FALSE(calls->m_btnDoCall->isEnabled());
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
    EXPECT_FALSE(calls->m_btnHide->isVisible());
    EXPECT_EQ(calls->m_strReport, "Not connected"); // why the buttons are grey

    dlg.m_btnPhonebook->click();
    Pump();
    CPhonebookDlg* book = dlg.m_pPhonebookDlg;
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(calls->isVisible()); // the other child closed
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_CALLS], nullptr);
    EXPECT_EQ(book->windowTitle(), "SIM Phonebook");
    for (QPushButton* b : {book->m_btnGetList, book->m_btnDoCall, book->m_btnDisconnect, book->m_btnAdd,
                           book->m_btnModify, book->m_btnDelete}) {
        SCOPED_TRACE(Latin1(b->text()));
        EXPECT_FALSE(b->isEnabled());
    }
    // Closed three ways; each only hides it, and the next press shows the same one.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        if (way == 0) book->close();
        if (way == 1) book->reject(); // Escape
        if (way == 2) book->m_btnHide->click();
        Pump();
        EXPECT_FALSE(book->isVisible());
        EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_PHONEBOOK], nullptr);
        dlg.m_btnPhonebook->click();
        EXPECT_EQ(dlg.m_pPhonebookDlg, book);
        EXPECT_TRUE(book->isVisible());
    }
    // The number rule holds before anything could be sent.
    book->m_editNumber->setText("12a");
    book->OnDoCall();
    book->m_editNumber->clear();
    book->OnDoCall();
    EXPECT_EQ(rec.Texts(), (Lines{"The telephone number must not have letters", "No number to call"}));
    for (const msg::Request& r : rec.Requests())
        EXPECT_EQ(r.owner,
                  static_cast<const void*>(static_cast<const QWidget*>(book))); // over the window that asked
    // It docks like the other children.
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_PHONEBOOK], book);
}

TEST_F(CallDialogs, NoCaptionIsCutWhateverTheFont) {
    dlg.m_btnPhonebook->click();
    Pump();
    CPhonebookDlg* book = dlg.m_pPhonebookDlg;
    ASSERT_NE(book, nullptr);
    for (QPushButton* b : book->findChildren<QPushButton*>()) {
        if (!b->isVisible()) continue;
        SCOPED_TRACE(Latin1(b->text()));
        EXPECT_GE(b->width(), b->sizeHint().width());
    }
    for (QLabel* l : book->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        SCOPED_TRACE(Latin1(l->text()));
        EXPECT_GE(l->width(), l->minimumSizeHint().width());
        EXPECT_GE(l->height(), l->minimumSizeHint().height());
    }
    EXPECT_GE(book->width(), CCallDialogBase::kWidth);
    EXPECT_GE(book->height(), CCallDialogBase::kHeight);
}

// --- connected to the fake module ------------------------------------------------------

class CallsConnected : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile("cellular"));
        state = callbook::AddCallBook(fm);
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        UseFakePort(dlg, fm);
        Connect();
        dlg.m_btnCallList->click();
        calls = dlg.m_pCallDlg;
        ASSERT_NE(calls, nullptr);
        Shorten(calls);
        fm.ClearLog();
    }
    void TearDown() override {
        if (dlg.m_bConnected) dlg.m_btnDisconnect->click();
        dlg.Connection().Controller().WaitDisconnectDone();
    }
    void Connect() { ASSERT_TRUE(ConnectByButton(dlg, rec)); }
    static void Shorten(CCallDialogBase* d) {
        d->m_timing.cycleMs = 20;
        d->m_timing.dialMs = 10000; // answered at once: a busy machine must not time it out
        d->m_timing.hangUpMs = 3000;
    }
    template <class P> bool PumpUntil(P pred) { return PumpTerminalUntil(t, pred, std::chrono::seconds(20)); }
    bool Settle(CCallDialogBase* d) {
        return PumpUntil([&] { return !d->m_bBusy; });
    }
    bool ReportIs(CCallDialogBase* d, const std::string& text) {
        return PumpUntil([&] { return d->m_strReport == text; });
    }
    std::string Shown() { return t->m_editText->Bytes(); }
    // Dials `number` and waits until the module has answered.
    void Dial(CCallDialogBase* d, const std::string& number) {
        d->m_editNumber->setText(QString::fromLatin1(number.c_str()));
        d->m_btnDoCall->click();
        ASSERT_TRUE(ReportIs(d, "OK")) << d->m_strReport;
        ASSERT_TRUE(d->m_bCallRunning);
    }
    // Dials `number` with a watch of three short looks and waits until the
    // watch has ended: the module answered the dial (the "OK" in between may
    // last less than a look at the report) and still holds the call.
    void DialUntilTheWatchEnds(CCallDialogBase* d, const std::string& number) {
        std::size_t dialled = 0;
        callbook::Change(*state, [&](callbook::State& st) { dialled = st.dialled.size(); });
        const int cycles = d->m_timing.cycles;
        d->m_timing.cycles = 3;
        d->m_editNumber->setText(QString::fromLatin1(number.c_str()));
        d->m_btnDoCall->click();
        ASSERT_TRUE(ReportIs(d, "Watch ended")) << d->m_strReport;
        d->m_timing.cycles = cycles;
        bool up = false;
        callbook::Change(*state, [&](callbook::State& st) {
            up = st.callUp;
            dialled = st.dialled.size() - dialled;
        });
        ASSERT_EQ(dialled, 1u);
        ASSERT_TRUE(up);
    }
    // Types `line` into the terminal and sends it.
    void Type(const std::string& line) {
        t->SetInputLineBytes(line);
        t->m_btnSendExecute->click();
    }
    bool Shows(const std::string& text) { return Shown().find(text) != std::string::npos; }
    std::string Log() { return TempHome::Read(t->m_strLogFile); }
    // Nothing queued or running for the module, nothing held.
    bool Idle() {
        return PumpUntil([&] { return !dlg.Exchange().Waiting() && t->m_pExchange->HeldExecutions() == 0; });
    }
    // The result form switched by a line typed in the terminal ("ATV0": the
    // digits; "ATV1": the words), as an engineer switches it.
    void TypeResultForm(bool numeric) {
        Type(numeric ? "ATV0" : "ATV1");
        ASSERT_TRUE(PumpUntil([&] { return fm.Numeric() == numeric; }));
        ASSERT_TRUE(Idle());
    }
    std::vector<std::string> Column(CMyListCtrl* list, int c) {
        std::vector<std::string> out;
        for (int r = 0; r < list->rowCount(); ++r)
            out.push_back(list->Text(r, c));
        return out;
    }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    std::shared_ptr<callbook::State> state;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
    CCallDlg* calls = nullptr;
};

// ATV0 typed in the terminal: the window's operations take the module's
// digits at once (they used to time out on "AT+CPIN?" until a reconnect),
// and each "0" stands on a line of its own in the view; ATV1 typed brings
// the words back.
TEST_F(CallsConnected, ResultCodesSwitchedInTheTerminalAreTakenByTheWindows) {
    for (const bool numeric : {true, false}) {
        SCOPED_TRACE(numeric ? "ATV0" : "ATV1");
        t->m_editText->ClearAll();
        t->SetInputLineBytes(numeric ? "ATV0" : "ATV1");
        t->m_btnSendExecute->click();
        ASSERT_TRUE(PumpUntil([&] {
            return fm.Numeric() == numeric &&
                   Shown().find(numeric ? "ATV0\n0" : "ATV1\nOK\n") != std::string::npos;
        })) << Shown();
        calls->m_list->setRowCount(0);
        calls->m_btnGetList->click();
        ASSERT_TRUE(Settle(calls));
        EXPECT_EQ(rec.Count(), 0u) << (rec.Count() ? rec.Texts().front() : "");
        EXPECT_EQ(Column(calls->m_list, 1), (Lines{"+4930123456", "5551234", "123", "*100#", "5557777"}));
        if (numeric) {
            // The next line typed comes on a line of its own after the "0".
            t->SetInputLineBytes("AT+CGSN");
            t->m_btnSendExecute->click();
            // (The connect's own "AT+CGSN" may still be on its way to the view.)
            ASSERT_TRUE(PumpUntil([&] { return Shown().find("ATV0\n0\nAT+CGSN\n") != std::string::npos; }))
                << Shown();
            EXPECT_EQ(Shown().find("0AT"), std::string::npos) << Shown();
        }
    }
}

TEST_F(CallsConnected, GetListReadsTheLastDialledNumbersAndADoubleClickTakesTheNumber) {
    EXPECT_TRUE(calls->m_btnGetList->isEnabled());
    EXPECT_TRUE(calls->m_btnDoCall->isEnabled());
    calls->m_btnGetList->click();
    EXPECT_TRUE(calls->m_bBusy); // the click came back at once
    ASSERT_TRUE(Settle(calls));
    EXPECT_EQ(From(fm.Commands(), "AT+CPBS=\"LD\""), (Lines{"AT+CPBS=\"LD\"", "AT+CPBR=?", "AT+CPBR=1,10"}));
    // "BOOKING" and "OK" are names, not the end of the list; a number with
    // "*" and "#" and a name with quotes and a comma are listed too.
    EXPECT_EQ(Column(calls->m_list, 0), (Lines{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Column(calls->m_list, 1), (Lines{"+4930123456", "5551234", "123", "*100#", "5557777"}));
    EXPECT_EQ(Column(calls->m_list, 2), (Lines{"BOOKING", "OK", "", "Balance", "A, \"B\""}));
    EXPECT_EQ(rec.Count(), 0u);
    emit calls->m_list->cellDoubleClicked(1, 2);
    EXPECT_EQ(Latin1(calls->m_editNumber->text()), "5551234");
}

TEST_F(CallsConnected, WhatComesDuringACallIsShownAsItComes) {
    calls->m_editNumber->setText("123");
    calls->m_btnDoCall->click();
    ASSERT_TRUE(ReportIs(calls, "OK"));
    EXPECT_NE(fm.Received().find("ATD123;\r"), std::string::npos);
    const Lines sent = From(fm.Commands(), "AT+CPIN?");
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 3), (Lines{"AT+CPIN?", "AT#DIALMODE=0", "ATD123;"}));
    EXPECT_TRUE(calls->m_btnDisconnect->isEnabled());
    EXPECT_TRUE(calls->m_btnDoCall->isEnabled()); // another number may be dialled into the call

    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CREG: 5\r\n"));
    // Shown during the call, not kept until its end.
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CREG: 5") != std::string::npos; })) << Shown();
    EXPECT_TRUE(calls->m_bCallRunning);

    callbook::RemoteHangUp(fm, *state);
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER"));
    EXPECT_FALSE(calls->m_bCallRunning);
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
    EXPECT_TRUE(calls->m_btnDoCall->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("NO CARRIER") != std::string::npos; }));
    const std::string shown = Shown();
    const std::size_t dial = shown.find("ATD123;"), urc = shown.find("+CREG: 5"),
                      end = shown.find("NO CARRIER");
    ASSERT_NE(dial, std::string::npos) << shown;
    ASSERT_NE(urc, std::string::npos);
    EXPECT_LT(dial, urc);
    EXPECT_LT(urc, end);
    // The receive thread reads again.
    fm.SendUnsolicited("\r\n+CREG: 1\r\n");
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("+CREG: 1") != std::string::npos; }));
    EXPECT_EQ(rec.Count(), 0u);
}

// A script's WAIT that runs during a call holds the channel when the module
// says the call ended: the Calls dialog hears of it all the same (its report
// says so and Disconnect goes grey at once), and the WAIT takes its own OK.
TEST_F(CallsConnected, AWaitDuringACallLeavesTheCallsEndToTheCallsDialog) {
    Dial(calls, "123");
    EXPECT_TRUE(calls->m_btnDisconnect->isEnabled());
    fm.SetSlowReply("AT+CSQ", 600, "\r\nNO CARRIER\r\n");
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    callbook::Change(*state, [](callbook::State& s) { s.callUp = false; });
    t->SetInputLineBytes("ZQ##WAIT_FOR_OK AT+CSQ~5s~\"ZQ##COMMENT wait ok\"~\"ZQ##COMMENT wait timeout\"");
    t->m_btnSendExecute->click();
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER")) << calls->m_strReport;
    EXPECT_FALSE(calls->m_bCallRunning);
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
    // The comments' texts may stand in the WAIT's echoed line too: the OK
    // branch's comment is shown once more than the time-out's.
    auto count = [&](const std::string& text) {
        const std::string shown = Shown();
        int n = 0;
        for (std::size_t p = shown.find(text); p != std::string::npos; p = shown.find(text, p + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return count("wait ok") > count("wait timeout"); })) << Shown();
    EXPECT_NE(Shown().find("+CSQ: 20,99"), std::string::npos) << Shown();
    EXPECT_EQ(rec.Count(), 0u);
}

// A slot armed for a new message's URC fires during a call: the call's
// watch feeds what it reads to the slots, as the receive thread would, and
// the URC is shown as it comes.
TEST_F(CallsConnected, AnArmedSlotFiresDuringACall) {
    t->SetInputLineBytes("ZQ##WAIT_FOR_URC \"+CMTI\"~0~\"ZQ##COMMENT new message\"");
    t->m_btnSendExecute->click();
    ASSERT_TRUE(PumpUntil([&] {
        return Shown().find("URC \"+CMTI\" inserted in list") != std::string::npos;
    })) << Shown();
    Dial(calls, "123");
    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CMTI: \"SM\",4\r\n"));
    // The follow-up's comment after the detection (its text is in the
    // arming line too).
    auto followed = [&] {
        const std::string shown = Shown();
        const std::size_t detected = shown.find("URC #1 detected");
        return detected != std::string::npos && shown.find("new message", detected) != std::string::npos;
    };
    ASSERT_TRUE(PumpUntil(followed)) << Shown();
    EXPECT_TRUE(calls->m_bCallRunning);
    const std::string shown = Shown();
    const std::size_t urc = shown.find("+CMTI: \"SM\",4"), detected = shown.find("URC #1 detected");
    ASSERT_NE(urc, std::string::npos) << shown;
    EXPECT_LT(urc, detected);
    callbook::RemoteHangUp(fm, *state);
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER"));
}

// A lost port greys the window and the report field says which port and
// why, during a call too; the next connect takes the text away again.
TEST_F(CallsConnected, ALostPortSaysWhyAndTheNextConnectClearsIt) {
    for (bool inCall : {false, true}) {
        SCOPED_TRACE(inCall ? "during a call" : "idle");
        if (inCall) Dial(calls, "123");
        const std::string lost = "Port " + fm.PtyPath() + " lost: hang-up";
        fm.CloseMaster(); // unplugged
        ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 0 && !calls->m_bCallRunning; }));
        ASSERT_TRUE(ReportIs(calls, lost)) << calls->m_strReport;
        EXPECT_FALSE(calls->m_btnGetList->isEnabled());
        EXPECT_FALSE(calls->m_btnDoCall->isEnabled());
        EXPECT_TRUE(calls->isVisible());
        EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
        // Shown again later, it still says why.
        calls->close();
        dlg.m_btnCallList->click();
        EXPECT_EQ(calls->m_strReport, lost);

        ASSERT_TRUE(fm.Restart()); // plugged in again (a new pty)
        UseFakePort(dlg, fm);
        Connect();
        EXPECT_EQ(calls->m_strReport, "");
        EXPECT_TRUE(calls->m_btnGetList->isEnabled());
        EXPECT_TRUE(calls->m_btnDoCall->isEnabled());
    }
}

// A module that floods unsolicited lines during a call: the receive thread
// shows every line as it reads it, and hands the call's end to the call when
// it reads it, whatever came before.
TEST_F(CallsConnected, AFloodOfLinesDuringACallDoesNotPutOffItsEnd) {
    Dial(calls, "123");
    constexpr int kLines = 3000;
    std::string flood;
    for (int i = 0; i < kLines; ++i)
        flood += "\r\n+CREG: 5,\"00A1\",\"" + std::string(70, 'F') + std::to_string(100000 + i) + "\"\r\n";
    flood += "\r\nNO CARRIER\r\n";
    callbook::Change(*state, [](callbook::State& s) { s.callUp = false; });
    ASSERT_TRUE(fm.WriteRaw(flood.data(), flood.size()));
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER"));
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("NO CARRIER") != std::string::npos; }));
    // Every line kept, in order, ahead of the end (the Text view breaks very
    // long blocks into pieces of its own: line ends are left out here).
    std::string shown;
    for (char ch : Shown())
        if (ch != '\n' && ch != '\r') shown.push_back(ch);
    int lines = 0;
    for (size_t at = shown.find("+CREG: 5,"); at != std::string::npos; at = shown.find("+CREG: 5,", at + 1))
        ++lines;
    EXPECT_EQ(lines, kLines);
    size_t last = 0;
    for (int i = 0; i < kLines; ++i) {
        const size_t at = shown.find(std::to_string(100000 + i) + "\"", last);
        ASSERT_NE(at, std::string::npos) << "line " << i;
        last = at;
    }
    EXPECT_LT(last, shown.find("NO CARRIER"));
}

TEST_F(CallsConnected, GetListDuringACallHangsUpFirstThenReadsTheList) {
    Dial(calls, "123");
    calls->m_btnGetList->click();
    ASSERT_TRUE(
        PumpUntil([&] { return !calls->m_bCallRunning && !calls->m_bBusy && calls->m_list->rowCount(); }));
    const Lines after = From(fm.Commands(), "ATH");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(From(after, "AT+CPBS=\"LD\""), (Lines{"AT+CPBS=\"LD\"", "AT+CPBR=?", "AT+CPBR=1,10"}));
    EXPECT_EQ(calls->m_list->Text(0, 1), "123"); // the newest dialled number first
    EXPECT_NE(Shown().find(InTextView(call::TerminalText(call::kNewOperation))), std::string::npos) << Shown();
}

TEST_F(CallsConnected, TheDialogsDisconnectHangsUpAndASilentModuleEndsTheWatch) {
    Dial(calls, "+4917");
    calls->m_btnDisconnect->click();
    ASSERT_TRUE(ReportIs(calls, "Disconnected"));
    EXPECT_EQ(fm.Commands().back(), "ATH");

    // A module that says nothing more after the dial's OK: the watch ends
    // after its cycles, reports it and gives the receive thread back.
    DialUntilTheWatchEnds(calls, "123");
    EXPECT_FALSE(calls->m_bCallRunning);
    EXPECT_TRUE(calls->m_btnDoCall->isEnabled());
}

// The watch ends after its minutes while the call is still up on the
// module: the terminal says so, and Disconnect stays there to hang it up.
TEST_F(CallsConnected, AfterTheWatchEndsDisconnectStillHangsTheCallUp) {
    DialUntilTheWatchEnds(calls, "123");
    EXPECT_FALSE(calls->m_bCallRunning);
    bool up = false;
    EXPECT_TRUE(calls->m_btnDisconnect->isEnabled());
    EXPECT_TRUE(PumpUntil([&] {
        return Shown().find("The call is no longer watched; the module may still hold it") !=
               std::string::npos;
    })) << Shown();

    // A hang-up the module does not answer: still offered.
    fm.ClearLog();
    fm.SetReply("ATH", "\r\nERROR\r\n");
    calls->m_btnDisconnect->click();
    ASSERT_TRUE(Settle(calls));
    EXPECT_EQ(fm.Commands(), Lines{"ATH"});
    EXPECT_EQ(calls->m_strReport, "Error Disconn.");
    EXPECT_TRUE(calls->m_btnDisconnect->isEnabled());

    fm.RemoveReply("ATH");
    callbook::AddCallBook(fm, state); // ATH answered again
    fm.ClearLog();
    calls->m_btnDisconnect->click();
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
    ASSERT_TRUE(Settle(calls));
    EXPECT_EQ(fm.Commands(), Lines{"ATH"});
    EXPECT_EQ(calls->m_strReport, "Disconnected");
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
    callbook::Change(*state, [&](callbook::State& st) { up = st.callUp; });
    EXPECT_FALSE(up);
    EXPECT_EQ(rec.Count(), 0u);

    // A call that ended on the network side leaves nothing to hang up.
    Dial(calls, "123");
    callbook::RemoteHangUp(fm, *state);
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER"));
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
    // Nor does a disconnected module.
    DialUntilTheWatchEnds(calls, "123");
    EXPECT_TRUE(calls->m_btnDisconnect->isEnabled());
    dlg.m_btnDisconnect->click();
    dlg.Connection().Controller().WaitDisconnectDone();
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
}

TEST_F(CallsConnected, DisconnectDuringACallHangsUpAndJoinsBeforeTheChannelGoes) {
    Dial(calls, "123");
    dlg.m_btnDisconnect->click();
    // The window switched at once; the call ends on the closing thread.
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_FALSE(calls->m_btnDoCall->isEnabled());
    EXPECT_FALSE(calls->m_btnGetList->isEnabled());
    dlg.Connection().Controller().WaitDisconnectDone();
    EXPECT_FALSE(calls->m_worker->Active());
    EXPECT_TRUE(Contains(fm.Commands(), "ATH"));
    ASSERT_TRUE(ReportIs(calls, "Disconnected"));
    EXPECT_FALSE(calls->m_bCallRunning);
    EXPECT_FALSE(calls->m_btnDoCall->isEnabled()); // still not connected
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    // The next connection works as before.
    Connect();
    EXPECT_TRUE(calls->m_btnDoCall->isEnabled());
}

TEST_F(CallsConnected, OpeningAnotherChildHangsUpTheCallFirst) {
    Dial(calls, "123");
    dlg.m_btnPhonebook->click();
    EXPECT_FALSE(calls->isVisible());
    ASSERT_NE(dlg.m_pPhonebookDlg, nullptr);
    EXPECT_TRUE(dlg.m_pPhonebookDlg->isVisible());
    EXPECT_EQ(fm.Commands().back(), "ATH");
    ASSERT_TRUE(ReportIs(calls, "Disconnected"));
}

// A call while the Network Analyzer works (the analyzer greys the windows
// that opened it, so the call was dialled first): the call's looks and the
// window's refresh take turns on the port, the call's end reaches the
// dialog, and once both have ended the terminal still shows and logs what
// the module sends, and nothing holds the port.
TEST_F(CallsConnected, ACallWhileTheNetworkAnalyzerWorksLeavesTheTerminalReading) {
    t->SetLogging(true);
    Dial(calls, "123");
    fm.SetReplyDelay(50); // the window's refresh lasts while the call's looks go on
    CNetworkAnalyzerHost* host = CNetworkAnalyzerHost::Of(&dlg);
    ASSERT_NE(host, nullptr);
    t->m_actNetworkAnalyzer->trigger();
    CKestrixNetworkAnalyzer* w = host->Window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return w->Engine().Busy(); }));
    ASSERT_TRUE(PumpUntil([&] { return !w->Engine().Busy(); }));
    fm.SetReplyDelay(0);
    callbook::RemoteHangUp(fm, *state);
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER"));
    ASSERT_TRUE(Settle(calls));
    w->close();
    ASSERT_TRUE(PumpUntil([&] { return host->Window() == nullptr; }));
    ASSERT_TRUE(Idle());
    const Lines commands = fm.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+CREG?"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ATD123;"), commands.end());
    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CREG: 1,\"00C3\",\"0010A5\",7\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return Shows("+CREG: 1,\"00C3\",\"0010A5\",7"); })) << Shown();
    ASSERT_TRUE(PumpUntil([&] { return Log().find("<<<:  +CREG: 1,\"00C3\",\"0010A5\",7\r\n") != std::string::npos; }))
        << Log();
    // The terminal's own lines go to the module at once.
    Type("AT+CSQ");
    ASSERT_TRUE(PumpUntil([&] { return fm.WaitForCommand("AT+CSQ", 0); }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

// --- what is written and read during a call ----------------------------------------

// A line written while a call is watched gets its own final result, and its
// turn ends with it: a typed AT+CLCC (its answer and OK shown), and the
// follow-up a URC slot runs. What comes after them goes at once.
TEST_F(CallsConnected, LinesWrittenDuringACallGetTheirFinalResults) {
    Type("ZQ##WAIT_FOR_URC \"+CIEV\"~0~\"AT+CSQ\"");
    ASSERT_TRUE(PumpUntil([&] { return Shows("URC \"+CIEV\" inserted in list"); })) << Shown();
    Dial(calls, "123");
    ASSERT_TRUE(Idle());
    t->m_editText->ClearAll();
    fm.ClearLog();
    Type("AT+CLCC");
    ASSERT_TRUE(PumpUntil([&] { return Shows("+CLCC: 1,0,0,0,0,\"123\",129\n\nOK\n"); })) << Shown();
    ASSERT_TRUE(Idle()) << Shown();
    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CIEV: \"call\",1\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return Shows("+CSQ: 18,99\n\nOK\n"); })) << Shown();
    ASSERT_TRUE(Idle()) << Shown();
    Type("AT+CGSN");
    ASSERT_TRUE(PumpUntil([&] { return Shows("351234567890123\n\nOK\n"); })) << Shown();
    ASSERT_TRUE(Idle()) << Shown();
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CLCC", "AT+CSQ", "AT+CGSN"}));
    EXPECT_FALSE(Shows("No final result code")) << Shown();
    EXPECT_TRUE(calls->m_bCallRunning);
    callbook::RemoteHangUp(fm, *state);
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER"));
}

// "ATH" or "AT+CHUP" typed in the terminal during a call is answered OK:
// the Calls dialog shows the call ended (its hang-up no longer offered),
// and the terminal names the command that ended it. Nothing else is written.
TEST_F(CallsConnected, AHangUpTypedInTheTerminalEndsTheCallInTheDialog) {
    for (const std::string command : {"ATH", "AT+CHUP"}) {
        SCOPED_TRACE(command);
        Dial(calls, "123");
        ASSERT_TRUE(Idle());
        EXPECT_TRUE(calls->m_btnDisconnect->isEnabled());
        fm.ClearLog();
        Type(command);
        ASSERT_TRUE(ReportIs(calls, "Disconnected")) << calls->m_strReport;
        EXPECT_FALSE(calls->m_bCallRunning);
        EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
        EXPECT_TRUE(calls->m_btnDoCall->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return Shows("Call ended: " + command + " answered OK"); })) << Shown();
        ASSERT_TRUE(Idle());
        EXPECT_EQ(fm.Commands(), Lines{command});
        EXPECT_EQ(rec.Count(), 0u);
    }
}

// The call's end in the form the module uses (the words, or the digit "3"
// after ATV0 typed in the terminal) reaches the Calls dialog when it is
// read: while nothing else runs, during a WAIT, and during a typed operator
// scan that has not ended yet. The module's word is shown where it came,
// ahead of the OK that ends the WAIT or the scan, in the view and the log.
TEST_F(CallsConnected, TheCallsEndReachesTheDialogWhenItIsReadInEitherForm) {
    t->SetLogging(true);
    fm.SetHandler("AT+COPS=?", [](FakeModule&, const std::string&) { return std::string(); });
    const char* during[] = {"", "ZQ##WAIT_FOR_OK AT+COPS=?~60s~\"ZQ##COMMENT scan answered\"", "AT+COPS=?"};
    for (const bool numeric : {true, false}) {
        TypeResultForm(numeric);
        const std::string ok = numeric ? "0\r" : "\r\nOK\r\n";
        for (const char* line : during) {
            SCOPED_TRACE(std::string(numeric ? "numeric, " : "verbose, ") +
                         (*line ? line : "nothing else runs"));
            Dial(calls, "123");
            ASSERT_TRUE(Idle());
            t->m_editText->ClearAll();
            fm.ClearLog();
            if (*line) {
                Type(line);
                ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() == 1 && dlg.Exchange().Waiting(); }));
            }
            callbook::RemoteHangUp(fm, *state);
            ASSERT_TRUE(ReportIs(calls, "NO CARRIER")) << calls->m_strReport;
            EXPECT_FALSE(calls->m_bCallRunning);
            EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
            EXPECT_EQ(dlg.Exchange().Waiting(), *line != '\0'); // the WAIT or the scan still waits
            if (!*line) continue;
            ASSERT_TRUE(fm.SendUnsolicited(ok));
            ASSERT_TRUE(Idle()) << Shown();
            // A line typed after it: its record follows what was received.
            Type("AT");
            ASSERT_TRUE(Idle()) << Shown();
            const std::string shown = Shown();
            const std::size_t word = shown.find(numeric ? "\n3\n" : "\nNO CARRIER\n");
            ASSERT_NE(word, std::string::npos) << shown;
            EXPECT_NE(shown.find(numeric ? "\n0\n" : "\nOK\n", word), std::string::npos) << shown;
            EXPECT_FALSE(Shows("No final result code")) << shown;
            EXPECT_FALSE(Shows("Timer Expired")) << shown;
            const std::string log = Log();
            const std::size_t logged = log.rfind(numeric ? "<<<:  3\r" : "<<<:  NO CARRIER\r\n");
            ASSERT_NE(logged, std::string::npos) << log;
            EXPECT_NE(log.find(numeric ? "<<<:  0\r" : "<<<:  OK\r\n", logged), std::string::npos) << log;
        }
    }
}

// A module line cut between two reads during a call (the ATH of the hang-up
// written between them) is shown and logged whole.
TEST_F(CallsConnected, ALineCutDuringACallIsShownWhole) {
    t->SetLogging(true);
    Dial(calls, "123");
    ASSERT_TRUE(Idle());
    // The rest of the line comes before the hang-up's echo and OK, as a module
    // ends what it was sending before it takes the next command.
    fm.SetHandler(
        "ATH",
        [this](FakeModule& m, const std::string&) {
            callbook::Change(*state, [](callbook::State& st) { st.callUp = false; });
            m.SetEcho(true);
            return std::string("M\",3\r\nATH\r\r\nOK\r\n");
        },
        true);
    ASSERT_TRUE(fm.SendUnsolicited("\r\n+CIEV: \"RSSI"));
    // The reader shows the line as far as it came once the module pauses.
    ASSERT_TRUE(PumpUntil([&] { return Shows("+CIEV: \"RSSI"); })) << Shown();
    fm.SetEcho(false); // its handler writes the echo after the line's rest
    calls->m_btnDisconnect->click();
    ASSERT_TRUE(ReportIs(calls, "Disconnected")) << calls->m_strReport;
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(Shows("\n+CIEV: \"RSSIM\",3\n")) << Shown();
    ASSERT_TRUE(PumpUntil([&] { return Log().find("<<<:  +CIEV: \"RSSIM\",3\r\n") != std::string::npos; }))
        << Log();
}

// With the dialogs' AT commands shown, a dial and its hang-up are shown as
// the module sent them: the echo of the one ATD the module got and its one
// result, in either form, and logged as the module sent them (its "0" as
// "0"). The tool's own lines about the call carry the tool's mark.
TEST_F(CallsConnected, WithTheDialogsCommandsShownTheDialIsShownOnceAsTheModuleSentIt) {
    dlg.m_bShowDialogsAT = 1;
    t->SetLogging(true);
    for (const bool numeric : {false, true}) {
        SCOPED_TRACE(numeric ? "numeric" : "verbose");
        TypeResultForm(numeric);
        t->m_editText->ClearAll();
        const std::size_t logFrom = Log().size();
        Dial(calls, "123");
        ASSERT_TRUE(Idle());
        calls->m_btnDisconnect->click();
        ASSERT_TRUE(ReportIs(calls, "Disconnected")) << calls->m_strReport;
        ASSERT_TRUE(Idle());
        const std::string shown = Shown();
        std::size_t unmarked = 0;
        for (std::size_t p = shown.find("ATD123;"); p != std::string::npos;
             p = shown.find("ATD123;", p + 1)) {
            const std::size_t lineStart =
                shown.rfind('\n', p) == std::string::npos ? 0 : shown.rfind('\n', p) + 1;
            if (shown.compare(lineStart, std::string(script::kSelfMark).size(), script::kSelfMark) != 0)
                ++unmarked;
        }
        EXPECT_EQ(unmarked, 1u) << shown;
        const std::string result = numeric ? "\n0\n" : "\nOK\n";
        const std::size_t dial = shown.find("ATD123;\n");
        ASSERT_NE(dial, std::string::npos) << shown;
        const std::size_t hangUp = shown.find("ATH\n", dial);
        ASSERT_NE(hangUp, std::string::npos) << shown;
        // One result after the dial's echo, one after the hang-up's.
        const std::string afterDial = shown.substr(dial, hangUp - dial);
        EXPECT_EQ(afterDial.find(result.substr(1)), afterDial.rfind(result.substr(1))) << afterDial;
        EXPECT_NE(afterDial.find(result.substr(1)), std::string::npos) << afterDial;
        ASSERT_TRUE(PumpUntil([&] { return Log().find("<<<:  ATH", logFrom) != std::string::npos; }))
            << Log();
        const std::string log = Log().substr(logFrom);
        const std::string word = numeric ? "<<<:  0\r" : "<<<:  OK\r\n";
        const std::size_t atd = log.find("<<<:  ATD123;");
        ASSERT_NE(atd, std::string::npos) << log;
        EXPECT_NE(log.find(word, atd), std::string::npos) << log;
        if (numeric) {
            EXPECT_EQ(log.find("<<<:  OK\r\n"), std::string::npos) << log;
        }
    }
    TypeResultForm(false);
}

// During a call, as without one, each line the module sends is shown and
// logged once, without an empty line put before it.
TEST_F(CallsConnected, DuringACallNoEmptyLineComesBeforeEachModuleLine) {
    t->SetLogging(true);
    constexpr int kLines = 50;
    std::string burst;
    for (int i = 0; i < kLines; ++i)
        burst += "+CREG: 5,\"00A1\",\"" + std::to_string(1000 + i) + "\"\r\n";
    auto records = [&](std::size_t from, int& lines, int& empty) {
        const std::string log = Log().substr(from);
        lines = empty = 0;
        for (std::size_t p = log.find("<<<:  "); p != std::string::npos; p = log.find("<<<:  ", p + 1)) {
            if (log.compare(p + 6, 9, "+CREG: 5,") == 0) ++lines;
            if (log.compare(p + 6, 2, "\r\n") == 0) ++empty;
        }
    };
    for (const bool inCall : {false, true}) {
        SCOPED_TRACE(inCall ? "during a call" : "without a call");
        if (inCall) Dial(calls, "123");
        ASSERT_TRUE(Idle());
        t->m_editText->ClearAll();
        const std::size_t from = Log().size();
        ASSERT_TRUE(fm.WriteRaw(burst.data(), burst.size()));
        int lines = 0, empty = 0;
        // The log is written as the bytes are read, the view when the GUI
        // thread takes them: each is awaited.
        ASSERT_TRUE(PumpUntil([&] {
            records(from, lines, empty);
            return lines == kLines;
        })) << Log().substr(from);
        EXPECT_EQ(empty, 0) << Log().substr(from);
        ASSERT_TRUE(PumpUntil([&] { return Shown().find("\"1049\"\n") != std::string::npos; })) << Shown();
        EXPECT_EQ(Shown().find("\n\n"), std::string::npos) << Shown();
    }
    callbook::RemoteHangUp(fm, *state);
    ASSERT_TRUE(ReportIs(calls, "NO CARRIER"));
}

// Hang up pressed while a long operation has the module (a typed operator
// scan) goes first once the scan has its answer, ahead of a line typed
// before the press; its time-out counts from its write, so a scan that
// lasts longer than the hang-up's time-out does not make it fail. A
// Disconnect ends a hang-up that waits for the scan at once.
TEST_F(CallsConnected, HangUpDuringALongOperationGoesFirstAfterIt) {
    fm.SetHandler("AT+COPS=?", [](FakeModule&, const std::string&) { return std::string(); });
    Dial(calls, "123");
    ASSERT_TRUE(Idle());
    fm.ClearLog();
    Type("AT+COPS=?");
    ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() == 1 && dlg.Exchange().Waiting(); }));
    Type("ATI"); // waits for the scan
    ASSERT_TRUE(PumpUntil([&] { return t->m_pExchange->HeldExecutions() == 1u; }));
    calls->m_btnDisconnect->click();
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());
    // Longer than the hang-up's time-out: a wait counted from the press
    // would have run out.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(calls->m_timing.hangUpMs + 1000);
    PumpTerminalUntil(
        t, [&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(60));
    EXPECT_EQ(fm.Commands(), Lines{"AT+COPS=?"});
    EXPECT_TRUE(calls->m_bCallRunning);
    ASSERT_TRUE(fm.SendUnsolicited("\r\nOK\r\n"));
    ASSERT_TRUE(ReportIs(calls, "Disconnected")) << calls->m_strReport;
    ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() == 3; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(fm.Commands(), (Lines{"AT+COPS=?", "ATH", "ATI"}));
    EXPECT_FALSE(calls->m_btnDisconnect->isEnabled());

    // Pressed again behind a scan that never ends: Disconnect ends both.
    Dial(calls, "123");
    ASSERT_TRUE(Idle());
    fm.ClearLog();
    Type("AT+COPS=?");
    ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() == 1 && dlg.Exchange().Waiting(); }));
    calls->m_btnDisconnect->click();
    dlg.m_btnDisconnect->click();
    dlg.Connection().Controller().WaitDisconnectDone();
    ASSERT_TRUE(PumpUntil([&] { return !calls->m_bCallRunning && dlg.m_bConnected.load() == 0; }));
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

// --- the phonebook -------------------------------------------------------------------

class PhonebookConnected : public CallsConnected {
protected:
    void SetUp() override {
        CallsConnected::SetUp();
        dlg.m_btnPhonebook->click();
        book = dlg.m_pPhonebookDlg;
        ASSERT_NE(book, nullptr);
        Shorten(book);
    }
    void GetList() {
        book->m_btnGetList->click();
        ASSERT_TRUE(Settle(book));
    }
    int RowOf(const std::string& index) {
        for (int r = 0; r < book->m_list->rowCount(); ++r)
            if (book->m_list->Text(r, 0) == index) return r;
        return -1;
    }
    // The entry dialog answered with `name` and `number`; it tells what it
    // saw when it opened.
    void AnswerEntry(const std::string& name, const std::string& number) {
        book->m_fnRunEntryDialog = [this, name, number](CAddPbEntryDlg& d) {
            entryTitle = Latin1(d.windowTitle());
            entryName = Latin1(d.m_editName->text());
            entryNumber = Latin1(d.m_editNumber->text());
            d.m_editName->setText(QString::fromLatin1(name.c_str()));
            d.m_editNumber->setText(QString::fromLatin1(number.c_str()));
            d.m_btnOk->click();
            return d.result();
        };
    }

    CPhonebookDlg* book = nullptr;
    std::string entryTitle, entryName, entryNumber;
};

TEST_F(PhonebookConnected, AddModifyAndDeleteEachWriteAndReadAgain) {
    EXPECT_FALSE(book->m_btnAdd->isEnabled());
    GetList();
    EXPECT_EQ(From(fm.Commands(), "AT+CPBS?"), (Lines{"AT+CPBS?", "AT+CPMS?", "AT+CSCS?", "AT+CSCS=\"8859-1\"",
                                                      "AT+CPBS=\"SM\"", "AT+CPBR=?", "AT+CPBR=1,250"}));
    EXPECT_EQ(Column(book->m_list, 2), (Lines{"Alice", "OK", "ERROR", "BOOKING", "Dr. \"Who\", Jr", "Balance",
                                              "Voicemail", "Zo\xEB"}));
    EXPECT_TRUE(book->m_btnAdd->isEnabled());
    EXPECT_FALSE(book->m_btnModify->isEnabled());
    EXPECT_FALSE(book->m_btnDelete->isEnabled());

    // Add: the module takes the first free place, the list is read again.
    AnswerEntry("Bob", "+4917");
    fm.ClearLog();
    book->m_btnAdd->click();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(entryTitle, "Add Entry");
    EXPECT_EQ(entryName, "");
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CSCS=\"8859-1\"", "AT+CPBS=\"SM\"", "AT+CPBW=,\"+4917\",145,\"Bob\"",
                                    "AT+CPBR=?", "AT+CPBR=1,250"}));
    EXPECT_EQ(book->m_strReport, "entry added");
    ASSERT_NE(RowOf("5"), -1);
    EXPECT_EQ(book->m_list->Text(RowOf("5"), 2), "Bob");

    // Modify the chosen row: its name, and the number as it stands in the field.
    emit book->m_list->cellDoubleClicked(RowOf("5"), 0);
    EXPECT_TRUE(book->m_btnModify->isEnabled());
    EXPECT_TRUE(book->m_btnDelete->isEnabled());
    EXPECT_EQ(Latin1(book->m_editNumber->text()), "+4917");
    AnswerEntry("Robert", "+4917");
    fm.ClearLog();
    book->m_btnModify->click();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(entryTitle, "Modify Entry");
    EXPECT_EQ(entryName, "Bob");
    EXPECT_EQ(entryNumber, "+4917");
    EXPECT_EQ(fm.Commands()[2], "AT+CPBW=5,\"+4917\",145,\"Robert\"");
    EXPECT_EQ(book->m_strReport, "entry modified");
    EXPECT_EQ(book->m_list->Text(RowOf("5"), 2), "Robert");
    EXPECT_FALSE(book->m_btnModify->isEnabled()); // the reading forgot the choice

    // Delete asks first; No sends nothing, Yes clears the place.
    emit book->m_list->cellDoubleClicked(RowOf("3"), 1);
    fm.ClearLog();
    rec.Clear();
    rec.QueueAnswer(msg::IDNO);
    book->m_btnDelete->click();
    Pump();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Are you Sure to delete\r\nthe entry #3: 5555678");
    EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(book)));
    EXPECT_TRUE(fm.Commands().empty());
    rec.QueueAnswer(msg::IDYES);
    book->m_btnDelete->click();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(fm.Commands()[2], "AT+CPBW=3");
    EXPECT_EQ(RowOf("3"), -1);
    EXPECT_EQ(rec.Count(), 2u);
}

// A number typed with blanks and hyphens is written as the list shows it
// again: its separators dropped, as the SMS pages do.
TEST_F(PhonebookConnected, ANumberWithSeparatorsIsWrittenWithoutThemAndListed) {
    GetList();
    AnswerEntry("Sep", "+49 170-123 45");
    fm.ClearLog();
    book->m_btnAdd->click();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CSCS=\"8859-1\"", "AT+CPBS=\"SM\"", "AT+CPBW=,\"+4917012345\",145,\"Sep\"",
                                    "AT+CPBR=?", "AT+CPBR=1,250"}));
    EXPECT_EQ(book->m_strReport, "entry added");
    const int row = RowOf("5");
    ASSERT_NE(row, -1);
    EXPECT_EQ(book->m_list->Text(row, 1), "+4917012345");
    EXPECT_EQ(book->m_list->Text(row, 2), "Sep");
    Lines stored;
    callbook::Change(*state, [&](callbook::State& st) { stored.push_back(st.storages["SM"][5].number); });
    EXPECT_EQ(stored, Lines{"+4917012345"});
}

TEST_F(PhonebookConnected, AnEntryThatWouldBreakTheCommandIsRefusedInTheEntryDialog) {
    GetList();
    struct Case {
        const char* name;
        const char* number;
        std::string box;
    } cases[] = {
        {"Bob \"B\"", "123", pbook::kNameQuoteText},
        {"Bob\rAT", "123", pbook::kNameControlText},
        {"Bob", "12a", pbook::CheckNumber("12a")},
        {"Bob", "1+2", pbook::CheckNumber("1+2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerEntry(c.name, c.number);
        rec.Clear();
        fm.ClearLog();
        book->m_btnAdd->click();
        Pump();
        EXPECT_EQ(rec.Texts(), (Lines{c.box}));
        EXPECT_TRUE(fm.Commands().empty());
        EXPECT_FALSE(book->m_bBusy);
    }
}

// The entry dialog never cuts a value, and the tool has no lengths of its
// own: a 23-digit number and an 18-character name the SIM holds are shown
// whole and written back unchanged whether the module gives its lengths in
// its "AT+CPBR=?" answer, only in its "AT+CPBW=?" answer, or nowhere.
TEST_F(PhonebookConnected, ModifyNeverCutsThePresetsAndNeverRefusesWhatTheSimHolds) {
    const std::string number = "+49301234567890123456789"; // 23 digits
    const std::string name = "Bartholomew Smythe";         // 18 characters
    struct Case {
        const char* what;
        bool lengthsGiven, writeLengthsGiven;
        bool asksTheWrite; // "AT+CPBW=?" is asked
    } cases[] = {
        {"the reading's answer gives 40 digits and 18 characters", true, true, false},
        {"only the write's answer gives them", false, true, true},
        {"neither gives them: the tool sets none", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callbook::Change(*state, [&](callbook::State& st) {
            st.textLimit = 18;
            st.lengthsGiven = c.lengthsGiven;
            st.writeLengthsGiven = c.writeLengthsGiven;
            st.storages["SM"][9] = {number, 145, name};
        });
        fm.ClearLog();
        GetList();
        EXPECT_EQ(Contains(fm.Commands(), "AT+CPBW=?"), c.asksTheWrite);
        ASSERT_NE(RowOf("9"), -1);
        emit book->m_list->cellDoubleClicked(RowOf("9"), 0);
        bool accepted = false;
        book->m_fnRunEntryDialog = [&](CAddPbEntryDlg& d) {
            entryName = Latin1(d.m_editName->text());
            entryNumber = Latin1(d.m_editNumber->text());
            d.m_btnOk->click(); // unchanged
            accepted = d.result() == QDialog::Accepted;
            return d.result();
        };
        rec.Clear();
        fm.ClearLog();
        book->m_btnModify->click();
        ASSERT_TRUE(Settle(book));
        EXPECT_EQ(entryName, name);
        EXPECT_EQ(entryNumber, number);
        EXPECT_TRUE(rec.Texts().empty()) << rec.Texts().front();
        EXPECT_TRUE(accepted);
        EXPECT_EQ(fm.Commands()[2], "AT+CPBW=9,\"" + number + "\",145,\"" + name + "\"");
        EXPECT_EQ(book->m_strReport, "entry modified");
        std::vector<std::string> stored;
        callbook::Change(*state, [&](callbook::State& st) {
            stored = {st.storages["SM"][9].number, st.storages["SM"][9].name};
        });
        EXPECT_EQ(stored, (std::vector<std::string>{number, name}));
    }
}

// The entries whose numbers hold the pauses and the wait of 27.007 are
// listed: a double click takes one, Modify changes its name (the number
// stays as the SIM holds it, or takes other pauses), Delete removes it.
TEST_F(PhonebookConnected, EntriesWithPausesAndWaitsCanBeSeenChangedAndDeleted) {
    GetList();
    ASSERT_NE(RowOf("10"), -1);
    ASSERT_NE(RowOf("11"), -1);
    EXPECT_EQ(book->m_list->Text(RowOf("10"), 1), "0301234,,12#");
    EXPECT_EQ(book->m_list->Text(RowOf("11"), 1), "0301234p5w6");
    EXPECT_EQ(book->m_list->Text(RowOf("11"), 2), "Zo\xEB");

    emit book->m_list->cellDoubleClicked(RowOf("11"), 0);
    EXPECT_EQ(Latin1(book->m_editNumber->text()), "0301234p5w6");
    AnswerEntry("Zo\xEB Smith", "0301234p5w7");
    fm.ClearLog();
    book->m_btnModify->click();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts().front();
    EXPECT_EQ(entryName, "Zo\xEB");
    EXPECT_EQ(fm.Commands()[2], "AT+CPBW=11,\"0301234p5w7\",129,\"Zo\xEB Smith\"");
    EXPECT_EQ(book->m_list->Text(RowOf("11"), 1), "0301234p5w7");
    EXPECT_EQ(book->m_list->Text(RowOf("11"), 2), "Zo\xEB Smith");

    emit book->m_list->cellDoubleClicked(RowOf("10"), 0);
    rec.QueueAnswer(msg::IDYES);
    fm.ClearLog();
    book->m_btnDelete->click();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(rec.Texts().back(), "Are you Sure to delete\r\nthe entry #10: 0301234,,12#");
    EXPECT_EQ(fm.Commands()[2], "AT+CPBW=10");
    EXPECT_EQ(RowOf("10"), -1);
}

// Names go in the character set "8859-1": "Zo\xEB" reaches the SIM as it
// was typed, whatever set the module was in ("IRA" at first, given back at
// Disconnect). A module that takes only "IRA" gets no name beyond it: the
// entry dialog names the character, and nothing is written.
TEST_F(PhonebookConnected, NamesAreWrittenInACharacterSetTheToolSet) {
    ASSERT_EQ(fm.Charset(), "IRA");
    GetList();
    EXPECT_EQ(fm.Charset(), "8859-1");
    AnswerEntry("Zo\xEB", "5550101");
    book->m_btnAdd->click();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(rec.Count(), 0u);
    std::string stored;
    callbook::Change(*state, [&](callbook::State& st) { stored = st.storages["SM"][5].name; });
    EXPECT_EQ(stored, "Zo\xEB");
    // A character beyond Latin-1 is named, not dropped.
    book->m_fnRunEntryDialog = [&](CAddPbEntryDlg& d) {
        d.m_editName->setText(QString::fromUtf8("\u03A9mega"));
        d.m_editNumber->setText("1");
        d.m_btnOk->click();
        return d.result();
    };
    fm.ClearLog();
    book->m_btnAdd->click();
    Pump();
    EXPECT_EQ(rec.Texts(), (Lines{"The name holds U+03A9, which the character set \"8859-1\" names are written "
                                  "in cannot carry."}));
    EXPECT_TRUE(fm.Commands().empty());

    fm.SetCharsets({"GSM", "IRA", "UCS2"});
    rec.Clear();
    GetList();
    EXPECT_EQ(fm.Charset(), "IRA");
    AnswerEntry("J\xF6rg", "5550102");
    fm.ClearLog();
    book->m_btnAdd->click();
    Pump();
    EXPECT_EQ(rec.Texts(), (Lines{"The module takes names in the character set \"IRA\" only (it refused "
                                  "\"8859-1\"), which cannot carry \"\xF6\" (U+00F6)."}));
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_EQ(rec.Requests()[0].caption, "SIM Phonebook");

    fm.ClearLog();
    dlg.m_btnDisconnect->click();
    dlg.Connection().Controller().WaitDisconnectDone();
    EXPECT_TRUE(Contains(fm.Commands(), "AT+CSCS=\"IRA\""));
}

// A name or number pasted into Add Entry is taken whole, and one longer than
// the storage takes is refused with its limit named: nothing is cut and
// written.
TEST_F(PhonebookConnected, APastedEntryOverTheLimitIsRefusedNotCut) {
    callbook::Change(*state, [](callbook::State& st) { st.numberLimit = 20; }); // "+CPBR: (1-250),20,14"
    GetList();
    struct Case {
        const char* name;
        const char* number;
        const char* box; // nullptr: added
    } cases[] = {
        {"Christopher Robin", "5551234", "The name must not be longer than 14 characters"},
        {"Chris", "+493012345678901234567", "The telephone number must not have more than 20 digits"},
        {"Christopher Ro", "+49301234567890123456", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pastedName, pastedNumber;
        book->m_fnRunEntryDialog = [&](CAddPbEntryDlg& d) {
            d.m_editName->insert(QString::fromLatin1(c.name)); // as a paste puts it in
            d.m_editNumber->insert(QString::fromLatin1(c.number));
            pastedName = Latin1(d.m_editName->text());
            pastedNumber = Latin1(d.m_editNumber->text());
            d.m_btnOk->click();
            return d.result();
        };
        rec.Clear();
        fm.ClearLog();
        book->m_btnAdd->click();
        ASSERT_TRUE(Settle(book));
        EXPECT_EQ(pastedName, c.name);
        EXPECT_EQ(pastedNumber, c.number);
        if (c.box != nullptr) {
            EXPECT_EQ(rec.Texts(), std::vector<std::string>{c.box});
            EXPECT_TRUE(fm.Commands().empty());
            EXPECT_EQ(book->m_strReport, "");
        } else {
            EXPECT_EQ(rec.Count(), 0u);
            EXPECT_EQ(fm.Commands()[2], std::string("AT+CPBW=,\"") + c.number + "\",145,\"" + c.name + "\"");
            EXPECT_EQ(book->m_strReport, "entry added");
        }
    }
}

TEST_F(PhonebookConnected, TheStoragesInUseBeforeAnyDialogChangedThemComeBackAtDisconnect) {
    // The call list changes the storage first: the record is made before it.
    calls->m_btnGetList->click();
    ASSERT_TRUE(Settle(calls));
    EXPECT_EQ(From(fm.Commands(), "AT+CPBS?"), (Lines{"AT+CPBS?", "AT+CPMS?", "AT+CSCS?", "AT+CSCS=\"8859-1\"",
                                                      "AT+CPBS=\"LD\"", "AT+CPBR=?", "AT+CPBR=1,10"}));
    EXPECT_EQ(dlg.m_saved.pbStorage, "\"ME\"");
    EXPECT_EQ(dlg.m_saved.msgStorage, "\"ME\"");
    // The phonebook asks nothing more: "LD" is not what was in use.
    fm.ClearLog();
    GetList();
    EXPECT_FALSE(Contains(fm.Commands(), "AT+CPBS?"));
    EXPECT_EQ(dlg.m_saved.pbStorage, "\"ME\"");

    fm.ClearLog();
    dlg.m_btnDisconnect->click();
    dlg.Connection().Controller().WaitDisconnectDone();
    // The storages and the character set in use before; nothing else was changed.
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CPBS=\"ME\"", "AT+CPMS=\"ME\"", "AT+CSCS=\"IRA\""}));
    // The dialogs went back to their disconnected state, the lists emptied.
    EXPECT_EQ(book->m_list->rowCount(), 0);
    EXPECT_EQ(calls->m_list->rowCount(), 0);
    for (QPushButton* b :
         {book->m_btnGetList, book->m_btnDoCall, book->m_btnAdd, book->m_btnModify, book->m_btnDelete}) {
        SCOPED_TRACE(Latin1(b->text()));
        EXPECT_FALSE(b->isEnabled());
    }
    // The next connection records afresh.
    Connect();
    fm.ClearLog();
    GetList();
    EXPECT_TRUE(Contains(fm.Commands(), "AT+CPBS?"));
}

// A lost port takes no give-back: the loss says what stays changed on the
// module, and the next connect that identifies the same module (its IMEI)
// gives it back after the identification and says so. A connect that does
// not identify the module gives nothing back and says why.
TEST_F(PhonebookConnected, SettingsLeftChangedByALostPortAreGivenBackAtTheNextConnectToTheModule) {
    calls->m_btnGetList->click();
    ASSERT_TRUE(Settle(calls));
    ASSERT_EQ(dlg.m_saved.pbStorage, "\"ME\"");
    ASSERT_EQ(dlg.m_saved.charset, "\"IRA\"");
    const std::string imei = Latin1(dlg.m_stcImei->text());
    ASSERT_FALSE(imei.empty());

    fm.CloseMaster(); // unplugged
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected == 0; }));
    const std::string left = "Left changed on the module (IMEI " + imei +
                             ") by this tool: the phonebook storage (AT+CPBS, it was \"ME\"), the message storage "
                             "(AT+CPMS, it was \"ME\"), the character set (AT+CSCS, it was \"IRA\"). They are given "
                             "back at the next connect to this module.";
    ASSERT_TRUE(PumpUntil([&] { return Shown().find(left) != std::string::npos; })) << Shown();
    EXPECT_TRUE(dlg.m_saved.Empty());
    EXPECT_EQ(rec.Count(), 0u);

    const struct {
        const char* what;
        int initialCommands;
        const char* said; // after the connect, in the terminal
        bool givenBack;
    } steps[] = {
        {"a connect without the initial commands does not know the module", 0,
         "Not given back: AT+CPBS=\"ME\"; AT+CPMS=\"ME\"; AT+CSCS=\"IRA\" (IMEI $IMEI). This connect did not read "
         "the module's IMEI, so it cannot tell whether this is the module whose port was lost; they are given "
         "back at a connect that identifies it.",
         false},
        {"a connect that identifies it gives them back", 1,
         "Given back to the module (IMEI $IMEI), as it had them before its port $PORT was lost: AT+CPBS=\"ME\"; "
         "AT+CPMS=\"ME\"; AT+CSCS=\"IRA\".",
         true},
        {"and only once", 1, nullptr, false},
    };
    const std::string lostPort = dlg.m_strComPort;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (dlg.m_bConnected) {
            dlg.m_btnDisconnect->click();
            dlg.Connection().Controller().WaitDisconnectDone();
        }
        ASSERT_TRUE(fm.Restart());
        UseFakePort(dlg, fm);
        dlg.m_bSendInitialATCommands = step.initialCommands;
        const size_t from = Shown().size();
        fm.ClearLog();
        Connect();
        const std::vector<std::string> sent = fm.Commands();
        const auto at = [&](const std::string& c) { return std::find(sent.begin(), sent.end(), c) - sent.begin(); };
        EXPECT_EQ(at("AT+CPBS=\"ME\"") < static_cast<long>(sent.size()), step.givenBack);
        if (step.givenBack) {
            EXPECT_LT(at("AT+CGSN"), at("AT+CPBS=\"ME\""));
            EXPECT_LT(at("AT+CPBS=\"ME\""), at("AT+CPMS=\"ME\""));
            EXPECT_LT(at("AT+CPMS=\"ME\""), at("AT+CSCS=\"IRA\""));
        }
        const std::string shown = Shown().substr(from);
        if (step.said != nullptr) {
            std::string said = step.said;
            said.replace(said.find("$IMEI"), 5, imei);
            if (const size_t p = said.find("$PORT"); p != std::string::npos) said.replace(p, 5, lostPort);
            EXPECT_NE(shown.find(said), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown.find("given back"), std::string::npos) << shown;
        }
        EXPECT_EQ(rec.Count(), 0u);
    }
}

// A reading asked for while the terminal's WAIT holds the module says in
// the report field that it waits for its turn and what runs first; once the
// WAIT has its answer the reading runs. A reading whose window was closed
// while it waited does not run.
TEST_F(PhonebookConnected, AReadingBehindAWaitSaysSoAndDoesNotRunOnceItsWindowIsClosed) {
    // The module answers the WAIT's command only when the test says so.
    fm.SetHandler("AT+CSQ", [](FakeModule&, const std::string&) { return std::string(); });
    auto startWait = [&] {
        t->SetInputLineBytes("ZQ##WAIT_FOR_OK AT+CSQ~60s~\"ZQ##COMMENT a\"~\"ZQ##COMMENT b\"");
        t->m_btnSendExecute->click();
        ASSERT_TRUE(PumpUntil([&] { return Contains(fm.Commands(), "AT+CSQ"); })) << Shown();
    };
    auto endWait = [&] {
        fm.SendUnsolicited("\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Exchange().Waiting(); }));
    };
    const std::string waits = "Get list waits for its turn, after the terminal's AT+CSQ";

    fm.ClearLog();
    const int listHeight = book->m_list->height();
    const int reportHeight = book->m_stcReport->height();
    startWait();
    book->m_btnGetList->click();
    ASSERT_TRUE(PumpUntil([&] { return book->m_strReport == waits; })) << book->m_strReport;
    EXPECT_TRUE(book->m_bBusy);
    // One line, whatever it says: the list keeps its room.
    Pump();
    EXPECT_EQ(book->m_list->height(), listHeight);
    EXPECT_EQ(book->m_stcReport->height(), reportHeight);
    EXPECT_EQ(Latin1(book->m_stcReport->toolTip()), waits);
    EXPECT_FALSE(Contains(fm.Commands(), "AT+CPIN?"));
    endWait();
    ASSERT_TRUE(Settle(book));
    EXPECT_EQ(book->m_strReport, ""); // the note goes once the reading runs
    EXPECT_TRUE(Contains(fm.Commands(), "AT+CPBR=1,250"));
    EXPECT_GT(book->m_list->rowCount(), 0);

    // Closed while its reading waits: the reading never reaches the module.
    fm.ClearLog();
    startWait();
    book->m_btnGetList->click();
    ASSERT_TRUE(PumpUntil([&] { return book->m_strReport == waits; })) << book->m_strReport;
    book->close();
    ASSERT_TRUE(Settle(book));
    endWait();
    Pump();
    EXPECT_FALSE(Contains(fm.Commands(), "AT+CPIN?"));
    EXPECT_FALSE(Contains(fm.Commands(), "AT+CPBR=?"));
    EXPECT_EQ(rec.Count(), 0u);
}

// The SIM state's boxes quote what the module answered and say what to do,
// titled with the window that asked; no answer says how long was waited, on
// which port.
TEST_F(PhonebookConnected, TheSimStateBoxesSayWhatTheModuleAnsweredAndWhatToDo) {
    fm.SetReply("AT+CPIN?", "\r\n+CPIN: NOT READY\r\n\r\nOK\r\n");
    GetList();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "The module answered the SIM state query (AT+CPIN?) with \"+CPIN: NOT READY\", which "
                              "is no state in which the SIM can be used.\nWait until the SIM is ready, or enter the "
                              "code it waits for in the terminal, then try again.");
    EXPECT_EQ(rec.Requests()[0].caption, "SIM Phonebook");
    EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(book)));

    fm.SetHandler("AT+CPIN?", [](FakeModule&, const std::string&) { return std::string(); });
    rec.Clear();
    GetList();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "The module on " + fm.PortPath() +
                                  " did not answer the SIM state query (AT+CPIN?) within 2 seconds.\nCheck in the "
                                  "terminal that the module answers (type AT and Send/Execute), then try again.");
    EXPECT_EQ(rec.Requests()[0].caption, "SIM Phonebook");
}

TEST_F(PhonebookConnected, ACallFromThePhonebookIsTheSameCall) {
    GetList();
    emit book->m_list->cellDoubleClicked(RowOf("1"), 0);
    Dial(book, Latin1(book->m_editNumber->text()));
    EXPECT_TRUE(Contains(fm.Commands(), "ATD+4917012345;"));
    callbook::RemoteHangUp(fm, *state);
    ASSERT_TRUE(ReportIs(book, "NO CARRIER"));
}

} // namespace

// A SIM that waits for a code: the phonebook's box quotes what the module
// answered and says where the code is given; nothing else is sent.
TEST_F(PhonebookConnected, ASimThatWaitsForACodeIsQuotedWithWhatToDo) {
    const struct {
        const char* answer;
        std::vector<std::string> said;
    } cases[] = {
        {"+CPIN: SIM PIN",
         {"ME is waiting SIM PIN to be given", "with \"+CPIN: SIM PIN\"", "AT+CPIN=\"<PIN>\"", "Settings dialog",
          "Auto Enter PIN"}},
        {"+CPIN: SIM PUK", {"with \"+CPIN: SIM PUK\"", "PUK and a new PIN", "AT+CPIN=\"<PUK>\",\"<new PIN>\""}},
        {"+CPIN: PH-NET PIN", {"with \"+CPIN: PH-NET PIN\"", "Enter that password in the terminal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        fm.SetReply("AT+CPIN?", std::string("\r\n") + c.answer + "\r\n\r\nOK\r\n");
        rec.Clear();
        fm.ClearLog();
        book->m_btnGetList->click();
        ASSERT_TRUE(Settle(book));
        ASSERT_TRUE(PumpUntil([&] { return rec.Count() == 1u; }));
        for (const std::string& s : c.said)
            EXPECT_NE(rec.Texts()[0].find(s), std::string::npos) << s << "\n" << rec.Texts()[0];
        EXPECT_EQ(fm.Commands(), (Lines{"AT+CPIN?"}));
    }
}

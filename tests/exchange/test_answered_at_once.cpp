// A command the module answers ends its turn when its final result is read,
// whatever came before it: the echo off, an earlier command never answered
// or answered late, the echo not known (a connect without AT commands, a
// reconnect, ATZ, AT&F, a restart into a stored profile without echo), residue
// left on the line, a line of an answer that begins with ">", URCs between
// a prompt and the echo of the text. End to end: the terminal and the
// messaging window connected to the fake module on its pty. Every typed
// line's own time-out is the terminal's 180 s, so a line that reached the
// module after the one before it shows that the one before ended on its
// answer; the waits here are only upper bounds for a loaded machine.
#include "tests/exchange/ExchangeFixture.h"

#include "messaging/MyListCtrl.h"
#include "messaging/SmsInboxPage.h"
#include "messaging/SmsSheet.h"
#include "messaging/SmsTextPage.h"
#include "commands/CTreeCtrlX.h"
#include "terminal/ModuleExchange.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Far below a typed line's 180 s, far above what a loaded machine needs.
constexpr std::chrono::seconds kWell{60};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Control bytes written out, so that a failure shows what the module got.
std::string Esc(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20)
            out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
        else
            out += static_cast<char>(c);
    }
    return out;
}

// The module of these tests: the messaging tables, a stored and a factory
// profile with the echo off (ATZ, AT&F and "AT+CFUN=1,1" come back to them),
// "AT+CMUTE" never answered. The connect's ATE1 switches its echo on.
class AnsweredAtOnce : public ConnectedExchange {
protected:
    std::string Profile() const override { return "stored-echo-off"; }

    // Nothing waits for the module any more and nothing is queued.
    bool Idle() {
        return PumpUntil(
            [&] {
                return !t->m_bExchangeWaiting && t->m_pExchange->HeldExecutions() == 0 &&
                       t->m_wndStatusBar->currentMessage().isEmpty();
            },
            kWell);
    }
    bool Until(const std::function<bool()>& pred) { return PumpUntil(pred, kWell); }
    // Types `line` and waits until the module has it (the next line is
    // typed as an engineer types it: after this one went).
    void TypeSent(const std::string& line) {
        const size_t before = fm.CommandCount();
        Type(line);
        ASSERT_TRUE(Until([&] { return fm.CommandCount() > before; })) << line;
    }
    // The same, and waits until the terminal is idle.
    void TypeAnswered(const std::string& line) {
        TypeSent(line);
        ASSERT_TRUE(Idle()) << line << "\n" << Shown();
    }
    // The echo switched off by a typed ATE0 (the module and the tool agree).
    void EchoOff() {
        TypeAnswered("ATE0");
        ASSERT_FALSE(fm.Echo());
        t->m_editText->ClearAll();
        fm.ClearLog();
    }
    // An IIF on AT+CMUTE, which the module answers only when it takes the
    // next command, times out with the echo off: its late OK is owed. The
    // command's own time (1 s) has run out well before the next one goes:
    // the wait at the end only makes sure of that, it decides nothing.
    void LeaveAnIifUnanswered() {
        fm.SetLateReply("AT+CMUTE", "\r\nOK\r\n");
        EchoOff();
        Type("ZQ##IIF AT+CMUTE~1s~\"\"~0~(TRUE)~\"ZQ##COMMENT yes\"~\"ZQ##COMMENT no\"~\"ZQ##COMMENT failed\"~"
             "\"ZQ##COMMENT timed out\"");
        ASSERT_TRUE(Until([&] { return Shows("timed out\r\n"); })) << Shown();
        ASSERT_TRUE(Idle());
        std::this_thread::sleep_for(3s);
    }
    // AT+CSQ and AT+CGMI typed one after the other: each reaches the module
    // and is answered, and the terminal is idle at the end, never saying that
    // a final result did not come.
    void ExpectTwoCommandsAnswered() {
        fm.ClearLog();
        t->m_editText->ClearAll();
        TypeSent("AT+CSQ");
        Type("AT+CGMI");
        ASSERT_TRUE(Until([&] { return fm.CommandCount() == 2 && Shows("Kestrix\r\n"); }))
            << "module got: " << Esc(fm.Received()) << "\n" << Shown();
        EXPECT_EQ(fm.Commands(), (Lines{"AT+CSQ", "AT+CGMI"}));
        ASSERT_TRUE(Idle()) << Shown();
        EXPECT_LT(At("+CSQ: 18,99"), At("Kestrix")) << Shown();
        EXPECT_FALSE(Shows("No final result code")) << Shown();
    }
    // The messaging window's pages (the sheet opened by its button).
    CMfcPropSheetLS* OpenSms() {
        dlg.m_btnSms->click();
        return dlg.m_pSmsSheet;
    }
    std::string FirstBox() { return rec.Count() != 0 ? rec.Texts()[0] : std::string("(none)"); }
};

// Echo off, then a wait for OK on a command the module never answers: the
// lines typed next, and an IIF, each end on their own answer; a window asked
// afterwards reads the SIM state and its list.
TEST_F(AnsweredAtOnce, EchoOffAfterACommandNeverAnsweredEveryLineEndsOnItsOwnAnswer) {
    EchoOff();
    Type("ZQ##WAIT_FOR_OK AT+CMUTE~3s~ZQ##COMMENT answered~ZQ##COMMENT no answer");
    ASSERT_TRUE(Until([&] { return Shows("no answer\r\n"); })) << Shown();
    EXPECT_FALSE(Shows("answered\r\n")) << Shown();
    ExpectTwoCommandsAnswered();

    t->m_editText->ClearAll();
    Type("ZQ##IIF AT+CSQ~60s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"~"
         "\"ZQ##COMMENT failed\"~\"ZQ##COMMENT late\"");
    ASSERT_TRUE(Until([&] { return Shows("strong\r\n"); })) << Shown();
    EXPECT_FALSE(Shows("Timer Expired")) << Shown();
    EXPECT_FALSE(Shows("late\r\n")) << Shown();
    ASSERT_TRUE(Idle());

    CMfcPropSheetLS* sheet = OpenSms();
    ASSERT_NE(sheet, nullptr);
    CMfcPPlistSms* inbox = sheet->m_pListPage;
    inbox->m_btnGetInbox->click();
    ASSERT_TRUE(Until([&] { return !inbox->m_bBusy; }));
    EXPECT_EQ(rec.Count(), 0u) << FirstBox();
    EXPECT_EQ(inbox->m_listSms->rowCount(), 3);
}

// Where nothing tells a late answer from the next command's own (the echo
// off, a bare OK), the next command ends on it at once and the terminal
// says that it may have been the earlier command's.
TEST_F(AnsweredAtOnce, ABareOkAfterAnUnansweredCommandEndsTheNextLineAndIsNamed) {
    EchoOff();
    Type("ZQ##WAIT_FOR_OK AT+CMUTE~2s~ZQ##COMMENT answered~ZQ##COMMENT no answer");
    ASSERT_TRUE(Until([&] { return Shows("no answer\r\n"); })) << Shown();
    TypeSent("AT");
    Type("AT+CGMI");
    ASSERT_TRUE(Until([&] { return fm.CommandCount() == 3 && Shows("Kestrix\r\n"); }))
        << "module got: " << Esc(fm.Received()) << "\n" << Shown();
    ASSERT_TRUE(Idle()) << Shown();
    EXPECT_FALSE(Shows("No final result code")) << Shown();
    EXPECT_TRUE(Shows("an earlier command's answer")) << Shown(); // the note that it may have been
}

// A wait for a string that never came, whose OK was read, owes nothing: the
// lines typed next are not held.
TEST_F(AnsweredAtOnce, AWaitForAStringThatNeverCameOwesNothingOnceItsOkWasRead) {
    fm.SetReply("AT+CREG=1", "\r\nOK\r\n"); // the "+CREG: 1" never follows
    EchoOff();
    Type("ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING AT+CREG=1~+CREG: 1~4s~\"ZQ##COMMENT found\"~"
         "\"ZQ##COMMENT not found\"");
    ASSERT_TRUE(Until([&] { return Shows("not found\r\n"); })) << Shown();
    ASSERT_TRUE(Idle());
    ExpectTwoCommandsAnswered();
}

// An IIF on a command the module answers only when it takes the next one:
// its late OK comes seconds after it was owed, after the next IIF's command
// was written and ahead of that one's own answer. With the echo off nothing
// tells the two apart: the next IIF ends at once on what it took, and the
// terminal says that an earlier command's answer may have been the one.
TEST_F(AnsweredAtOnce, ALateAnswerTakenByTheNextIifIsNamed) {
    ASSERT_NO_FATAL_FAILURE(LeaveAnIifUnanswered());
    t->m_editText->ClearAll();
    Type("ZQ##IIF AT+CSQ~60s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"~"
         "\"ZQ##COMMENT failed\"~\"ZQ##COMMENT late\"");
    ASSERT_TRUE(Until([&] { return Shows("strong\r\n") || Shows("weak\r\n") || Shows("late\r\n"); }))
        << Shown();
    EXPECT_FALSE(Shows("Timer Expired")) << Shown();
    EXPECT_TRUE(Shows("strong\r\n") || Shows("an earlier command's answer")) << Shown();
    ASSERT_TRUE(Idle());
}

// The same late OK ahead of a window's SIM state query (its lines hidden):
// the window's operation ends at once, and the late OK is shown and logged
// where it came, ahead of anything the window's query drew, never swallowed
// with the window's hidden lines. The query declares its answer ("+CPIN:"),
// so the bare OK ahead of it is never taken for the state: no box says that
// the module answered without saying the SIM state, nor anything else.
TEST_F(AnsweredAtOnce, ALateAnswerDuringAWindowsQueryIsShownAndLogged) {
    ASSERT_NO_FATAL_FAILURE(LeaveAnIifUnanswered());
    fm.ClearLog();
    const size_t logged = Log().size();
    CMfcPropSheetLS* sheet = OpenSms();
    ASSERT_NE(sheet, nullptr);
    CMfcPPlistSms* inbox = sheet->m_pListPage;
    inbox->m_btnGetInbox->click();
    ASSERT_TRUE(Until([&] { return !inbox->m_bBusy; }));
    ASSERT_FALSE(fm.Commands().empty());
    EXPECT_EQ(fm.Commands().front(), "AT+CPIN?");
    ASSERT_TRUE(Until([&] { return Log().find("<<<:  OK\r\n", logged) != std::string::npos; })) << Log();
    const std::string since = Log().substr(logged);
    const size_t state = since.find("+CPIN: READY");
    EXPECT_TRUE(state == std::string::npos || since.find("<<<:  OK\r\n") < state) << since;
    ASSERT_TRUE(Idle());
    for (const std::string& box : rec.Texts())
        EXPECT_EQ(box.find("without saying the SIM state"), std::string::npos) << box;
    EXPECT_EQ(rec.Count(), 0u) << FirstBox();
}

// --- a request cancelled after its OK was read -------------------------------------

// Echo off; a window's request waits for a text after AT+CREG=1, which the
// module answers with OK alone, and is cancelled once that OK was read. It
// owes nothing: the lines typed next end on their own answers at once, and
// the bare OK of "AT" is never named as what may have been an earlier
// command's answer.
TEST_F(AnsweredAtOnce, ARequestCancelledAfterItsOkWasReadOwesNothing) {
    fm.SetReply("AT+CREG=1", "\r\nOK\r\n"); // the "+CREG: 1" never follows
    EchoOff();
    CModuleExchange& ex = dlg.Exchange();
    AtRequest request = ex.Request("AT+CREG=1\r", 60000);
    request.expect = "+CREG: 1";
    struct End {
        bool ended = false;
        AtOutcome outcome = AtOutcome::NotSent;
    };
    auto end = std::make_shared<End>();
    ASSERT_TRUE(ex.Run(request, t, [end](const AtReply& r) {
        end->ended = true;
        end->outcome = r.outcome;
    }));
    auto running = [&] {
        for (const ExchangeRunner::Entry& e : ex.Entries())
            if (e.running && e.detail == "AT+CREG=1") return e.id;
        return ExchangeRunner::Id{0};
    };
    ASSERT_TRUE(Until([&] { return fm.CommandCount() == 1 && Shows("OK\r\n") && running() != 0; })) << Shown();
    ASSERT_FALSE(end->ended);
    ex.Cancel(running());
    ASSERT_TRUE(Until([&] { return end->ended && !ex.Waiting(); })) << Shown();
    EXPECT_EQ(end->outcome, AtOutcome::Cancelled);
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CREG=1"}));

    fm.ClearLog();
    t->m_editText->ClearAll();
    TypeSent("AT");
    Type("AT+CGMI");
    ASSERT_TRUE(Until([&] { return fm.CommandCount() == 2 && Shows("Kestrix\r\n"); }))
        << "module got: " << Esc(fm.Received()) << "\n" << Shown();
    EXPECT_EQ(fm.Commands(), (Lines{"AT", "AT+CGMI"}));
    ASSERT_TRUE(Idle()) << Shown();
    EXPECT_FALSE(Shows("No final result code")) << Shown();
    EXPECT_FALSE(Shows("an earlier command's answer")) << Shown();
    EXPECT_EQ(rec.Count(), 0u) << FirstBox();
}

// --- the echo not known -------------------------------------------------------------

// A connect without the initial AT commands to a module whose echo is off.
TEST_F(AnsweredAtOnce, ConnectWithoutAtCommandsToAModuleWithoutEcho) {
    dlg.m_btnDisconnect->click();
    dlg.Connection().Controller().WaitDisconnectDone();
    fm.SetEcho(false);
    dlg.m_bSendInitialATCommands = 0;
    Connect();
    ExpectTwoCommandsAnswered();
}

// A reconnect (no AT commands) after the echo was switched off.
TEST_F(AnsweredAtOnce, ReconnectAfterTheEchoWasSwitchedOff) {
    EchoOff();
    auto speed = [&] {
        char buf[32] = {};
        return dlg.m_pChannel != nullptr && dlg.m_pChannel->GetSpeed(buf, sizeof buf) == 0 ? std::string(buf)
                                                                                           : std::string();
    };
    Type("ZQ##RECONNECT_AT 57600");
    ASSERT_TRUE(Until([&] { return dlg.m_bConnected.load() == 1 && speed() == "57600"; })) << speed();
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(fm.Commands().empty()); // nothing was asked of the module
    ExpectTwoCommandsAnswered();
}

// A typed command that brings back a profile with the echo off: ATZ the
// stored one, AT&F the factory's (this module's has the echo off too). The
// tool knows the echo was on and answered OK; after it the echo is not known,
// and the lines typed next end on their answers without echo.
struct ProfileRow {
    const char* name;
    const char* command;
};

class AnsweredAtOnceReset : public AnsweredAtOnce, public ::testing::WithParamInterface<ProfileRow> {};

TEST_P(AnsweredAtOnceReset, IntoAProfileWithoutEcho) {
    ASSERT_TRUE(fm.Echo());
    TypeAnswered(GetParam().command);
    ASSERT_FALSE(fm.Echo());
    ExpectTwoCommandsAnswered();
}

INSTANTIATE_TEST_SUITE_P(Typed, AnsweredAtOnceReset,
                         ::testing::Values(ProfileRow{"ATZ_StoredProfile", "ATZ"},
                                           ProfileRow{"ATandF_FactoryProfile", "AT&F"}),
                         [](const ::testing::TestParamInfo<ProfileRow>& info) { return info.param.name; });

// A restart: OK, then the module's start-up lines, and its stored profile
// without echo.
TEST_F(AnsweredAtOnce, RestartIntoAStoredProfileWithoutEcho) {
    ASSERT_TRUE(fm.Echo());
    Type("AT+CFUN=1,1");
    ASSERT_TRUE(Until([&] { return Shows("SMS Ready\r\n"); })) << Shown();
    ASSERT_TRUE(Idle()) << Shown();
    ASSERT_FALSE(fm.Echo());
    ExpectTwoCommandsAnswered();
}

// --- what a double click left on the line ----------------------------------------------

// A double click on the module's line "spandsp" sends it without a line end;
// the next typed "AT" reaches the module as "spandspAT", which it echoes and
// answers OK.
TEST_F(AnsweredAtOnce, ResidueOfADoubleClickedLineBeforeTheNextCommand) {
    fm.SetSkipToAt(true);
    fm.SendUnsolicited("\r\nspandsp\r\n");
    ASSERT_TRUE(Until([&] { return Shows("spandsp\r\n"); })) << Shown();
    QPlainTextEdit* view = t->m_editText;
    const QTextCursor found = view->document()->find("spandsp");
    ASSERT_FALSE(found.isNull());
    QTextCursor c = found;
    c.clearSelection();
    view->setTextCursor(c);
    view->ensureCursorVisible();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect().center());
    ASSERT_TRUE(Until([&] { return fm.Received() == "spandsp"; })) << Esc(fm.Received());
    TypeSent("AT");
    Type("AT+CGMI");
    ASSERT_TRUE(Until([&] { return fm.CommandCount() == 2 && Shows("Kestrix\r\n"); }))
        << "module got: " << Esc(fm.Received()) << "\n" << Shown();
    EXPECT_EQ(fm.Commands(), (Lines{"spandspAT", "AT+CGMI"}));
    ASSERT_TRUE(Idle()) << Shown();
    EXPECT_FALSE(Shows("No final result code")) << Shown();
}

// --- a line of an answer that begins with ">" ------------------------------------------

class QuotingModule : public AnsweredAtOnce {
protected:
    std::string Profile() const override { return "sms-quoting"; }
};

// Text mode: a message whose text quotes "> see below", read twice by a
// pasted block, then AT+CSQ: every line goes to the module as a command,
// nothing as message text, and no ESC is written.
TEST_F(QuotingModule, AnAnswerLineThatBeginsWithAPromptSignIsText) {
    TypeAnswered("AT+CMGF=1");
    fm.ClearLog();
    t->m_editText->ClearAll();
    QGuiApplication::clipboard()->setText("AT+CMGR=1\nAT+CMGR=1\nAT+CSQ\n");
    t->m_editInput->setFocus();
    QTest::keyClick(t->m_editInput, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(Until([&] { return fm.CommandCount() == 3 && Shows("+CSQ: 18,99\r\n"); }))
        << "module got: " << Esc(fm.Received()) << "\n" << Shown();
    EXPECT_EQ(fm.Commands(), (Lines{"AT+CMGR=1", "AT+CMGR=1", "AT+CSQ"}));
    ASSERT_TRUE(Idle()) << Shown();
    EXPECT_EQ(fm.Received(), "AT+CMGR=1\rAT+CMGR=1\rAT+CSQ\r"); // no ESC, no text
    EXPECT_EQ(Count(Shown(), InView("\r\n> see below\r\n")), 2u) << Shown();
    EXPECT_FALSE(Shows("No final result code")) << Shown();
}

// --- URCs between the prompt and the echo of the text -----------------------------------

class UrcAtPromptModule : public AnsweredAtOnce {
protected:
    std::string Profile() const override { return "sms-urc-at-prompt"; }
};

// The text page sends a text that holds a line "OK"; a new message's index
// and a RING come between the prompt and the text's echo. The module's
// "+CMGS: 12" and OK confirm it, and the URCs are shown.
TEST_F(UrcAtPromptModule, UrcsBetweenThePromptAndTheTextsEchoLeaveTheSendConfirmed) {
    CMfcPropSheetLS* sheet = OpenSms();
    ASSERT_NE(sheet, nullptr);
    CMfcPPtextSms* text = sheet->m_pTextPage;
    text->m_editNumber->setText("+4917");
    text->m_editText->setPlainText("Meet at five?\nOK\nBye");
    text->m_btnSend->click();
    ASSERT_TRUE(Until([&] { return !text->m_bBusy; }));
    EXPECT_EQ(text->m_strStatus, "SMS message sent");
    EXPECT_EQ(rec.Count(), 0u) << FirstBox();
    EXPECT_EQ(Count(fm.Received(), "\x1A"), 1u) << Esc(fm.Received()); // sent once
    EXPECT_TRUE(Until([&] { return Shows("+CMTI: \"SM\",3\r\n") && Shows("RING\r\n"); })) << Shown();
}

} // namespace

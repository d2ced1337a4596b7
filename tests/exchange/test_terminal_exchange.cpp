// The script exchanges end to end: lines typed into the terminal (or run
// from the tree) against the fake module on a pty, the module's reply mode
// found by the connect.
#include "tests/exchange/ExchangeFixture.h"

#include "commands/CTreeCtrlX.h"
#include "terminal/TerminalScript.h"

#include <QStatusBar>

#include <atomic>
#include <memory>
#include <vector>

namespace {

const char* kStrongIif =
    "ZQ##IIF AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"";

// --- the IIF of the brief, in both reply modes ------------------------------

class IifInMode : public ConnectedExchange, public ::testing::WithParamInterface<const char*> {
protected:
    std::string Profile() const override { return GetParam(); }
};

TEST_P(IifInMode, TypedIifShowsHeadingReplyVerdictAndRunsTheTrueLine) {
    Type(kStrongIif);
    ASSERT_TRUE(WaitShown("strong\r\n")) << Shown();
    const size_t heading = At(Marked("Calling IF-THEN-ELSE control structure\r\n"));
    const size_t reply = At("+CSQ: 18,99");
    const size_t verdict = At(Marked("IF  returns  >>> TRUE <<<\r\n"));
    const size_t comment = At("strong\r\n");
    ASSERT_NE(heading, std::string::npos) << Shown();
    EXPECT_LT(heading, reply) << Shown();
    EXPECT_LT(reply, verdict) << Shown();
    EXPECT_LT(verdict, comment) << Shown();
    EXPECT_FALSE(Shows("weak")) << Shown();
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"AT+CSQ"});
    // The directive is logged as such, the reply as received, the verdict as
    // the tool's own line.
    ASSERT_TRUE(Settle());
    const std::string log = Log();
    EXPECT_NE(log.find(">>>:  ZOVRA cmd: ZQ##IIF AT+CSQ~2s~"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<:  +CSQ: 18,99\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("---:  " + Marked("IF  returns  >>> TRUE <<<\r\n")), std::string::npos) << log;
}

TEST_P(IifInMode, WeakSignalRunsTheFalseLine) {
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 5,99\r\n\r\nOK\r\n");
    Type(kStrongIif);
    ASSERT_TRUE(WaitShown("weak\r\n")) << Shown();
    EXPECT_TRUE(Shows(Marked("IF  returns  >>> FALSE <<<\r\n"))) << Shown();
    EXPECT_FALSE(Shows("strong")) << Shown();
}

// A dial answered with a call's word ends its wait at once (the time-out is
// a minute, longer than the test waits): the failures take the error line,
// as ERROR does, and CONNECT the success line. A WAIT_FOR_OK has no error
// line: it ends without its time-out line.
TEST_P(IifInMode, ADialEndsOnTheModulesWordAtOnce) {
    struct Case {
        const char* reply; // verbose; a numeric module gives the digit
        const char* branch;
    };
    const Case cases[] = {
        {"\r\nBUSY\r\n", "failed"},        {"\r\nNO ANSWER\r\n", "failed"},  {"\r\nNO CARRIER\r\n", "failed"},
        {"\r\nNO DIALTONE\r\n", "failed"}, {"\r\nCONNECT\r\n", "connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        fm.SetReply("ATD123;", c.reply);
        t->m_editText->ClearAll();
        Type("ZQ##IIF ATD123;~60s~\"\"~0~(TRUE)~\"ZQ##COMMENT connected\"~\"ZQ##COMMENT no\"~"
             "\"ZQ##COMMENT failed\"~\"ZQ##COMMENT late\"");
        ASSERT_TRUE(WaitShown(std::string(c.branch) + "\r\n")) << Shown();
        ASSERT_TRUE(Settle());
        EXPECT_FALSE(Shows("late")) << Shown();
        EXPECT_FALSE(Shows("Timer Expired")) << Shown();
    }
    fm.SetReply("ATD123;", "\r\nBUSY\r\n");
    fm.ClearLog();
    t->m_editText->ClearAll();
    Type("ZQ##WAIT_FOR_OK ATD123;~60s~\"ZQ##COMMENT answered\"~\"ZQ##COMMENT late\"");
    ASSERT_TRUE(PumpUntil([&] { return fm.Commands() == std::vector<std::string>{"ATD123;"}; }));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return Shows(Profile() == "cellular-numeric" ? "7\r" : "BUSY\r\n"); }))
        << Shown();
    EXPECT_FALSE(Shows("Timer Expired")) << Shown();
    EXPECT_FALSE(Shows("late")) << Shown();
    EXPECT_FALSE(Shows("answered")) << Shown();
}

// Verbose with echo, numeric with echo, and a module that refuses "ATE1" and
// does not echo: the exchange uses the reply mode the connect found.
INSTANTIATE_TEST_SUITE_P(ReplyModes, IifInMode,
                         ::testing::Values("cellular", "cellular-numeric", "echo-refused"));

using TerminalExchange = ConnectedExchange;

// --- the other outcomes -------------------------------------------------------

TEST_F(TerminalExchange, SilentModuleGivesTheTimeOutLinesAndRunsTheTimeOutLine) {
    fm.SetSilent(true);
    Type("ZQ##IIF AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"~\"\"~"
         "\"ZQ##COMMENT late\"");
    ASSERT_TRUE(WaitShown("late\r\n")) << Shown();
    // What ran out, in milliseconds, with the field as written and what to do;
    // the command once (its echo).
    EXPECT_TRUE(Shows("AT+CSQ\r\n\r\nTimer Expired: no final result code within 2000 ms (Timeout 2s).\r\n"
                      "The module may still answer; a longer Timeout (\"ms\", \"s\" or \"m\") gives it more "
                      "time.\r\n"))
        << Shown();
    EXPECT_FALSE(Shows("2sms")) << Shown();
    EXPECT_FALSE(Shows("strong")) << Shown();
    EXPECT_FALSE(Shows("weak")) << Shown();
    EXPECT_EQ(Shown().find("AT+CSQ"), Shown().rfind("AT+CSQ")) << Shown();
}

TEST_F(TerminalExchange, TimeOutShowsThePartialReplyFirst) {
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 21,99\r\n"); // the final result never comes
    Type("ZQ##IIF AT+CSQ~1s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"");
    ASSERT_TRUE(WaitShown("within 1000 ms (Timeout 1s)")) << Shown();
    const size_t partial = At("+CSQ: 21,99");
    ASSERT_NE(partial, std::string::npos) << Shown();
    EXPECT_LT(partial, At("Timer Expired")) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_NE(Log().find("<<<:  +CSQ: 21,99"), std::string::npos) << Log();
    EXPECT_FALSE(Shows("strong")) << Shown();
}

// The IF's text names the line it reads: "ATI" that gives its model as a
// "+CGMM:" line keeps that line in its reply (no line of "ATI" names itself
// so by the command), and the IF reads it.
TEST_F(TerminalExchange, AnIfReadsALineUnderANameOfItsTextInTheListOfAti) {
    fm.SetReply("ATI", "\r\n+CGMM: KX-100\r\n\r\nOK\r\n");
    Type("ZQ##IIF ATI~2s~\"+CGMM: \"~1~(x1=KX-100)~\"ZQ##COMMENT model found\"~\"ZQ##COMMENT other model\"");
    ASSERT_TRUE(WaitShown("model found\r\n")) << Shown();
    EXPECT_TRUE(Shows(Marked("IF  returns  >>> TRUE <<<\r\n"))) << Shown();
}

TEST_F(TerminalExchange, ErrorRunsTheErrorLineAndNeverTheFalseLine) {
    fm.SetReply("AT+CSQ", "\r\n+CME ERROR: 10\r\n");
    Type("ZQ##IIF AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"~"
         "\"ZQ##COMMENT failed\"");
    ASSERT_TRUE(WaitShown("failed\r\n")) << Shown();
    EXPECT_TRUE(Shows("+CME ERROR: 10")) << Shown();
    EXPECT_FALSE(Shows("weak")) << Shown();
    EXPECT_FALSE(Shows("IF  returns")) << Shown();
}

// The parameter issue says which parameter and why, for the IF and for the
// waits (in their own fields' names), and nothing is sent.
TEST_F(TerminalExchange, MissingFieldGivesTheParameterIssueAndSendsNothing) {
    struct Case {
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"ZQ##IIF AT+CSQ~2s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"",
         "\r\n\r\nIF-THEN-ELSE   >>> Parameter Issue <<<\r\nThe OnFALSE field (the seventh) is missing: the "
         "line holds 6 fields.\r\nA run of \"~\" counts as one separator, so an empty field is written \"\". "
         "Nothing was sent.\r\n\r\n"},
        {"ZQ##IIF AT+CSQ~\"\"~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"",
         "IF-THEN-ELSE   >>> Parameter Issue <<<\r\nThe Timeout field (the second) is empty. Nothing was "
         "sent.\r\n"},
        {"ZQ##WAIT_FOR_OK AT+CSQ~2s",
         "WAIT-FOR-OK   >>> Parameter Issue <<<\r\nThe OnOK field (the third) is missing: the line holds 2 "
         "fields."},
        {"ZQ##WAIT_FOR_STRING AT+COPS?~5s~\"+COPS: \"~1~\"\"~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"",
         "WAIT-FOR-STRING   >>> Parameter Issue <<<\r\nThe Condition field (the fifth) is empty. Nothing was "
         "sent.\r\n"},
    };
    for (const Case& c : cases) {
        t->m_editText->ClearAll();
        fm.ClearLog();
        Type(c.line);
        ASSERT_TRUE(WaitShown(c.shown)) << c.line << "\n" << Shown();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(fm.Received(), "") << c.line;
        EXPECT_FALSE(Shows("strong\r\n")) << Shown();
    }
}

// A wait for a string of its own, on a module that answers OK at once but
// never sends the string: the terminal says that the string was not seen
// (and that the OK came), and shows the command once, as its echo. The
// module's answer is shown as it came, the stopwatch's stop after it.
TEST_F(TerminalExchange, AStringThatNeverCameIsNamedAsNotSeen) {
    fm.SetReply("AT+CREG=1", "\r\nOK\r\n"); // no "+CREG: 1" after it
    Type("ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING AT+CREG=1~+CREG: 1~2s~\"ZQ##COMMENT registered\"~"
         "\"ZQ##COMMENT never registered\"");
    ASSERT_TRUE(WaitShown("never registered\r\n")) << Shown();
    const size_t answer = At("AT+CREG=1\r\r\nOK\r\n");
    const size_t stop = At(Marked("(inner) Final Elapsed Time: "));
    const size_t expired =
        At("\r\n\r\nTimer Expired: the string \"+CREG: 1\" was not seen within 2000 ms (Timeout "
           "2s).\r\nThe module answered \"OK\", but did not send the string;");
    ASSERT_NE(answer, std::string::npos) << Shown();
    EXPECT_LT(answer, stop) << Shown();
    EXPECT_LT(stop, expired) << Shown();
    EXPECT_NE(expired, std::string::npos) << Shown();
    EXPECT_FALSE(Shows("no final result code")) << Shown();
    const std::string shown = Shown();
    size_t lines = 0;
    for (size_t at = shown.find("AT+CREG=1"); at != std::string::npos; at = shown.find("AT+CREG=1", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << shown; // "Command:AT+CREG=1" and the module's echo
    ASSERT_TRUE(Settle());
    t->SetInputLineBytes("ZQ##DEACTIVE_STOPWATCH");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(Settle());
}

// --- the rows form ------------------------------------------------------------

// A root holding `rows` as items; the first one is selected.
QTreeWidgetItem* AddRows(CTreeCtrlX* tree, const std::vector<std::string>& rows) {
    auto* root = new CommandTreeItem();
    CTreeCtrlX::SetItemText(root, "Script");
    tree->addTopLevelItem(root);
    QTreeWidgetItem* first = nullptr;
    for (const std::string& r : rows) {
        auto* item = new CommandTreeItem();
        CTreeCtrlX::SetItemText(item, r);
        root->addChild(item);
        if (first == nullptr) first = item;
    }
    root->setExpanded(true);
    return first;
}

// The rows form names the row: the one that is missing or misspelt.
TEST_F(TerminalExchange, TheRowsFormNamesTheRowThatIsMissingOrMisspelt) {
    QTreeWidgetItem* item =
        AddRows(t->m_treeCommands, {"ZQ##IF", "ATCommand:AT+CSQ", "Timout:2s", "Prefix:+CSQ: ", "HowManyValues:1",
                                    "Condition:(x1.NUM>=10)", "OnTRUE:ZQ##COMMENT strong",
                                    "OnFALSE:ZQ##COMMENT weak"});
    ASSERT_TRUE(t->m_treeCommands->SelectItem(item));
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(WaitShown("IF-THEN-ELSE   >>> Parameter Issue <<<\r\nThe second row under ZQ##IF is missing or "
                          "does not begin with \"Timeout:\" (exact case, nothing before it). Nothing was "
                          "sent.\r\n"))
        << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Received(), "");
}

TEST_F(TerminalExchange, RowsFormFromTheTreeBehavesAsTheLine) {
    QTreeWidgetItem* item =
        AddRows(t->m_treeCommands, {"ZQ##IF", "ATCommand:AT+CSQ", "Timeout:2s", "Prefix:\"+CSQ: \"",
                                    "HowManyValues:1", "Condition:(x1.NUM>=10)", "OnTRUE:ZQ##COMMENT strong",
                                    "OnFALSE:ZQ##COMMENT weak", "OnERROR:\"\"", "OnTIMEOUT:\"\""});
    ASSERT_TRUE(t->m_treeCommands->SelectItem(item));
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(WaitShown("strong\r\n")) << Shown();
    EXPECT_LT(At(Marked("Calling IF-THEN-ELSE control structure\r\n")), At("+CSQ: 18,99")) << Shown();
    EXPECT_LT(At("+CSQ: 18,99"), At(Marked("IF  returns  >>> TRUE <<<\r\n"))) << Shown();
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"AT+CSQ"});
}

// A rows block whose empty OnERROR is written "" (as the tree writes empty
// fields) runs nothing on ERROR: the two quotes never reach the module.
TEST_F(TerminalExchange, RowsWithEmptyQuotesRunNothingOnError) {
    fm.SetReply("AT+CSQ", "\r\nERROR\r\n");
    QTreeWidgetItem* item =
        AddRows(t->m_treeCommands,
                {"ZQ##IF", "ATCommand:AT+CSQ", "Timeout:2s", "Prefix:", "HowManyValues:0", "Condition:(TRUE)",
                 "OnTRUE:ZQ##COMMENT ok", "OnFALSE:ZQ##COMMENT no", "OnERROR:\"\"", "OnTIMEOUT:\"\""});
    ASSERT_TRUE(t->m_treeCommands->SelectItem(item));
    t->ExecuteSelectedItem(false);
    ASSERT_TRUE(WaitShown("ERROR")) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Received(), "AT+CSQ\r");
}

// --- waits ----------------------------------------------------------------------

TEST_F(TerminalExchange, WaitForOkRunsItsLineOnOk) {
    Type("ZQ##WAIT_FOR_OK AT~3s~AT+CGMR");
    ASSERT_TRUE(PumpUntil([&] { return fm.Commands().size() >= 2 && Shows("01.02.003"); })) << Shown();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT", "AT+CGMR"}));
    EXPECT_TRUE(Shows(Marked("Calling WAIT-FOR-OK Result Code\r\n"))) << Shown();
    EXPECT_FALSE(Shows("Calling IF-THEN-ELSE")) << Shown(); // the rewritten line is the wait's own
    EXPECT_FALSE(Shows("IF  returns")) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_NE(Log().find(">>>:  ZOVRA cmd: ZQ##IIF \"AT\"~3s~\"\"~0~\"(TRUE)\"~\"AT+CGMR\"~\"at\"~\"\"~\"\""),
              std::string::npos)
        << Log();
}

TEST_F(TerminalExchange, WaitForStringFindsTheOperatorOrNot) {
    fm.SetReply("AT+COPS?", "\r\n+COPS: 0,0,\"TEST NET\",7\r\n\r\nOK\r\n");
    struct Case {
        const char* condition;
        const char* verdict;
        const char* followUp;
    };
    const Case cases[] = {
        {"(x1[TEST NET)", "String Found\r\n", "yes\r\n"},
        {"(x1[OTHER NET)", "String NOT Found\r\n", "no\r\n"},
        // Whole-value mode: a number test is not evaluated.
        {"(x1.NUM>=0)", "String NOT Found\r\n", "no\r\n"},
    };
    for (const Case& c : cases) {
        t->m_editText->ClearAll();
        Type(std::string("ZQ##WAIT_FOR_STRING AT+COPS?~5s~\"+COPS: \"~1~") + c.condition +
             "~\"ZQ##COMMENT yes\"~\"ZQ##COMMENT no\"");
        ASSERT_TRUE(WaitShown(c.followUp)) << c.condition << "\n" << Shown();
        EXPECT_TRUE(Shows(Marked(c.verdict))) << c.condition << "\n" << Shown();
        EXPECT_FALSE(Shows("Calling IF-THEN-ELSE")) << Shown();
        ASSERT_TRUE(Settle());
    }
}

// The short form waits for the string itself, after the echo: the echo of
// "AT+CPIN?" holds "+CPIN" and must not end the wait; the reply does. The
// reply is shown as it comes, between the stopwatch's start and its stop.
TEST_F(TerminalExchange, StopwatchWaitForStringIsTimedAndSkipsTheEcho) {
    fm.SetReplyParts("AT+CPIN?", {"\r\n", "+CPIN: READY\r\n\r\nOK\r\n"}, 200);
    Type("ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING AT+CPIN?~+CPIN~5s~\"ZQ##COMMENT got it\"~"
         "\"ZQ##COMMENT none\"");
    ASSERT_TRUE(WaitShown("got it\r\n")) << Shown();
    EXPECT_TRUE(Shows("Command:AT+CPIN?\r\nString:+CPIN\r\n")) << Shown();
    const size_t start = At(Marked("(inner) Stopwatch Activated at: "));
    const size_t stop = At(Marked("(inner) Stopwatch Deactivated at: "));
    const size_t elapsed = At(Marked("(inner) Final Elapsed Time: "));
    ASSERT_NE(start, std::string::npos) << Shown();
    EXPECT_LT(start, stop);
    EXPECT_LT(stop, elapsed);
    const size_t reply = At("\r\n+CPIN");
    EXPECT_LT(start, reply) << Shown();
    EXPECT_LT(reply, stop) << Shown();
    EXPECT_FALSE(Shows("String Found")) << Shown(); // no test: no verdict line
    ASSERT_TRUE(Settle());
    t->SetInputLineBytes("ZQ##DEACTIVE_STOPWATCH");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(t->m_pExchange->m_stopwatch.Active());
}

TEST_F(TerminalExchange, StopwatchWaitForOkTimesEveryExchangeUntilDeactivated) {
    // Each look at the clock is one second later (10:00:01, 10:00:02, ...):
    // the timer's activation, the exchange's start, its stop.
    auto looks = std::make_shared<std::atomic<int>>(0);
    t->m_pExchange->m_stopwatch = script::Stopwatch([looks] {
        const long long n = ++*looks;
        return script::ClockReading{n * 1000, 20000LL * 86400000 + 36000000 + n * 1000};
    });
    Type("ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK AT~3s~\"ZQ##COMMENT first\"");
    ASSERT_TRUE(WaitShown("first\r\n")) << Shown();
    EXPECT_TRUE(Shows(Marked("(inner) Stopwatch Activated at: 10:00:02.000\r\n"))) << Shown();
    EXPECT_TRUE(Shows(Marked("(inner) Stopwatch Deactivated at: 10:00:03.000\r\n"))) << Shown();
    EXPECT_TRUE(Shows(Marked("(inner) Final Elapsed Time: 00:00:01.000\r\n"))) << Shown();
    EXPECT_LT(At("(inner) Final Elapsed Time"), At("first")) << Shown();
    EXPECT_FALSE(Shows(Marked("Stopwatch Activated at: "))) << Shown(); // no start line of its own

    // A plain IIF afterwards is timed too.
    t->m_editText->ClearAll();
    Type(kStrongIif);
    ASSERT_TRUE(WaitShown("strong\r\n")) << Shown();
    EXPECT_TRUE(Shows(Marked("(inner) Stopwatch Activated at: "))) << Shown();

    // Deactivated: silently, and the next IIF is not timed.
    ASSERT_TRUE(Settle());
    t->m_editText->ClearAll();
    t->SetInputLineBytes("ZQ##DEACTIVE_STOPWATCH");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(Settle());
    Type(kStrongIif);
    ASSERT_TRUE(WaitShown("strong\r\n")) << Shown();
    EXPECT_FALSE(Shows("(inner)")) << Shown();
    EXPECT_FALSE(Shows("Final Elapsed Time")) << Shown();
}

// A stopwatch-and-wait run while no module is connected (a recovery
// sequence runs lines then) leaves nothing behind: a later wait reads its
// own line.
TEST_F(TerminalExchange, StopwatchWaitWhileDisconnectedDoesNotSpoilALaterWait) {
    dlg.m_btnDisconnect->click();
    const secret::Text line("ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK AT~3s~\"ZQ##COMMENT never\"");
    t->m_pScript->Execute(SendOrigin::Sequencer, &line);
    ASSERT_TRUE(PumpUntil([&] { return t->m_pExchange->m_stopwatch.Active(); }));
    // Its deferred step has run (queued calls run in order) while still disconnected.
    bool stepped = false;
    QMetaObject::invokeMethod(
        t, [&stepped] { stepped = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return stepped; }));
    Connect();
    fm.ClearLog();
    Type("ZQ##WAIT_FOR_OK AT~3s~AT+CGMR");
    ASSERT_TRUE(PumpUntil([&] { return fm.Commands().size() >= 2 && Shows("01.02.003"); })) << Shown();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT", "AT+CGMR"}));
    EXPECT_FALSE(Shows("Parameter Issue")) << Shown();
    EXPECT_FALSE(Shows("never")) << Shown();
}

// The settings of a rewritten line go with that line only: when its click
// runs nothing, a later IIF typed by the engineer is an ordinary one.
TEST_F(TerminalExchange, SettingsOfALineThatNeverRanDoNotLeak) {
    script::IfRunFlags flags;
    flags.internalCall = true;
    flags.wholeValue = true;
    flags.customExpect = true;
    flags.expect = "NEVER";
    t->m_btnSendExecute->setEnabled(false);
    t->RunLineQueued("ZQ##IIF \"AT\"~1s~\"\"~0~\"(TRUE)\"~\"ZQ##COMMENT x\"~\"at\"~\"\"~\"\"", flags);
    ASSERT_TRUE(PumpUntil([&] { return t->InputLineBytes().find("ZQ##IIF") == 0; }));
    ASSERT_TRUE(Settle());
    t->m_btnSendExecute->setEnabled(true);
    Type(kStrongIif);
    ASSERT_TRUE(WaitShown("strong\r\n")) << Shown();
    EXPECT_TRUE(Shows(Marked("Calling IF-THEN-ELSE control structure\r\n"))) << Shown();
    EXPECT_TRUE(Shows(Marked("IF  returns  >>> TRUE <<<\r\n"))) << Shown();
    EXPECT_FALSE(Shows("String Found")) << Shown();
}

// --- the window while an exchange waits -----------------------------------------

TEST_F(TerminalExchange, WindowAnswersWhileWaitingAndTypedLinesWaitTheirTurn) {
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 18,99\r\n"); // the OK comes when the test sends it
    Type("ZQ##IIF AT+CSQ~60s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"");
    ASSERT_TRUE(PumpUntil([&] { return t->m_bExchangeWaiting && fm.Commands().size() == 1; }));
    // The GUI thread serves events meanwhile: a queued call runs.
    bool served = false;
    QMetaObject::invokeMethod(
        t, [&served] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    EXPECT_TRUE(t->m_bExchangeWaiting);
    EXPECT_EQ(t->m_wndStatusBar->currentMessage().toStdString(), "Waiting for the module's reply to AT+CSQ");
    // A line typed now waits for the exchange: nothing reaches the module.
    Type("ATI");
    ASSERT_TRUE(PumpUntil([&] { return t->m_pExchange->HeldExecutions() == 1u; }));
    EXPECT_EQ(fm.Commands(), std::vector<std::string>{"AT+CSQ"});

    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] { return fm.Commands().size() == 2 && Shows("strong\r\n"); })) << Shown();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CSQ", "ATI"}));
    EXPECT_LT(At("strong\r\n"), Shown().size());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(t->InputLineBytes(), ""); // sent as typed
    EXPECT_TRUE(t->m_wndStatusBar->currentMessage().isEmpty());
}

// A WAIT's follow-up keeps the place of the line whose exchange set it off:
// a line typed while the WAIT waits for the module runs after the
// follow-up, whichever outcome chose it (the answer, the time-out).
TEST_F(TerminalExchange, AWaitsFollowUpRunsBeforeLinesTypedDuringTheWait) {
    struct Case {
        const char* name;
        const char* wait;
        bool answered; // the test sends the OK once the typed line waits
    };
    const Case cases[] = {
        {"answered", "ZQ##WAIT_FOR_OK AT+CSQ~60s~AT+CGMR~AT+CGSN", true},
        {"timed out", "ZQ##WAIT_FOR_OK AT+CMUTE~2s~AT+CGSN~AT+CGMR", false},
    };
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 18,99\r\n"); // the OK comes when the test sends it
    fm.SetHandler("AT+CMUTE", [](FakeModule&, const std::string&) { return std::string(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Settle());
        fm.ClearLog();
        Type(c.wait);
        ASSERT_TRUE(PumpUntil([&] { return t->m_bExchangeWaiting && fm.Commands().size() == 1; }));
        Type("ATI");
        ASSERT_TRUE(PumpUntil([&] { return t->m_pExchange->HeldExecutions() == 1u; }));
        if (c.answered) fm.SendUnsolicited("\r\nOK\r\n");
        ASSERT_TRUE(PumpUntil([&] { return fm.Commands().size() == 3; })) << Shown();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(fm.Commands()[1], "AT+CGMR");
        EXPECT_EQ(fm.Commands()[2], "ATI");
    }
}

TEST_F(TerminalExchange, DisconnectEndsAWaitingExchangeAtOnce) {
    fm.SetSilent(true);
    Type("ZQ##IIF AT+CSQ~600s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~\"ZQ##COMMENT weak\"~\"\"~"
         "\"ZQ##COMMENT late\"");
    ASSERT_TRUE(PumpUntil([&] { return t->m_bExchangeWaiting && fm.Commands().size() == 1; }));
    const auto before = std::chrono::steady_clock::now();
    dlg.m_btnDisconnect->click();
    // A Disconnect that waited for the exchange would take its ten minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::minutes(1));
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shows("late")) << Shown(); // cancelled: no follow-up
}

} // namespace

namespace {

// The terminal's Start and Stop tool buttons press the main dialog's; when
// that one is disabled, a box says so and the tool button follows it.
TEST_F(TerminalExchange, StartAndStopToolButtonsFollowTheMainButtons) {
    t->m_actStart->setEnabled(true); // out of step with the main dialog's Connect
    t->OnStart();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() == 1; }));
    EXPECT_EQ(rec.Texts()[0], "Start button not enabled");
    EXPECT_FALSE(t->m_actStart->isEnabled());
    EXPECT_EQ(dlg.m_bConnected.load(), 1);

    dlg.m_btnDisconnect->click();
    t->m_actStop->setEnabled(true);
    t->OnStop();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() == 2; }));
    EXPECT_EQ(rec.Texts()[1], "Stop button not enabled");
    EXPECT_FALSE(t->m_actStop->isEnabled());
}

} // namespace

// What the terminal reads, end to end: lines typed into the terminal and the
// script's waits against the fake module on a pty, the module's reply mode
// found by the connect. Each line the module sends goes to one place (the
// command that runs, or the unsolicited path), and the Text view, the Hex
// view and the log show every byte in the order it was read.
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/HexViewBytes.h"

#include <QStatusBar>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Each of `parts` found in `s` after the one before it.
::testing::AssertionResult InOrder(const std::string& s, const Lines& parts) {
    std::size_t at = 0;
    for (const std::string& p : parts) {
        const std::size_t found = s.find(p, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << p << "\" not found in order in:\n" << s;
        at = found + p.size();
    }
    return ::testing::AssertionSuccess();
}

const char* kStrongIifLine = "ZQ##IIF AT+CSQ~10s~\"+CSQ: \"~1~(x1.NUM>=10)~\"ZQ##COMMENT strong\"~"
                             "\"ZQ##COMMENT weak\"~\"\"~\"ZQ##COMMENT late\"";

int Occurrences(const std::string& s, const std::string& part) {
    int n = 0;
    for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1))
        ++n;
    return n;
}

class TypedCommands : public ConnectedExchange {
protected:
    std::string Status() { return Latin1(t->m_wndStatusBar->currentMessage()); }
};

// --- a typed dial, answer or return to data mode -----------------------------------

// A typed ATD, ATA or ATO that the module answers with a call's word ends its
// turn on that word at once (the turn lasts three minutes without a final
// result): the next line typed reaches the module and is answered, nothing
// says that no final result came, and the status bar is free again.
class TypedCallCommands : public TypedCommands, public ::testing::WithParamInterface<const char*> {
protected:
    std::string Profile() const override { return GetParam(); }
};

TEST_P(TypedCallCommands, EndTheirTurnOnTheModulesWordAtOnce) {
    const bool numeric = Profile() == "cellular-numeric";
    struct Case {
        const char* command;
        const char* verbose; // the module's answer in words
        const char* digits;  // in digits
    };
    const Case cases[] = {
        {"ATD5550100;", "\r\nBUSY\r\n", "7\r"},
        {"ATD5550101;", "\r\nNO ANSWER\r\n", "8\r"},
        {"ATD*99#", "\r\nCONNECT 150000000\r\n", "1\r"},
        {"ATA", "\r\nNO CARRIER\r\n", "3\r"},
        {"ATO", "\r\nNO CARRIER\r\n", "3\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Written as the module words it: the fake module's own translation
        // knows no rate after CONNECT.
        const std::string answer = numeric ? c.digits : c.verbose;
        fm.SetHandler(c.command, [answer](FakeModule&, const std::string&) { return answer; });
        fm.ClearLog();
        t->m_editText->ClearAll();
        Type(c.command);
        ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() == 1; }));
        Type("AT+CSQ");
        ASSERT_TRUE(PumpUntil([&] {
            return fm.Commands() == Lines{c.command, "AT+CSQ"} &&
                   Shows(numeric ? "+CSQ: 18,99\r\n0" : "OK\r\n") && At("+CSQ: 18,99") != std::string::npos;
        })) << Shown();
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Shows(answer)) << Shown();
        EXPECT_FALSE(Shows("No final result code")) << Shown();
        EXPECT_TRUE(Status().empty()) << Status();
    }
}

INSTANTIATE_TEST_SUITE_P(ReplyModes, TypedCallCommands, ::testing::Values("cellular", "cellular-numeric"));

// --- what comes before the echo, and a module that stopped echoing ---------------

// A final line read before a typed command's echo (the late answer of a
// command that was cut) is no answer to it: the operator scan keeps its turn
// until its own OK, and what is typed meanwhile waits.
TEST_F(TypedCommands, AFinalLineBeforeTheEchoDoesNotEndTheTurn) {
    // A stale OK, then the echo (written here, after it), the list; the
    // scan's own OK when the test sends it.
    fm.SetEcho(false);
    fm.SetHandler("AT+COPS=?", [](FakeModule& m, const std::string&) {
        m.SetEcho(true);
        return std::string("\r\nOK\r\nAT+COPS=?\r\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n");
    });
    Type("AT+COPS=?");
    ASSERT_TRUE(WaitShown("+COPS: (2,")) << Shown();
    Type("ATI");
    // Served while the scan waits: nothing more reaches the module.
    bool served = false;
    QMetaObject::invokeMethod(
        t, [&served] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served && t->m_pExchange->HeldExecutions() == 1u; }));
    EXPECT_EQ(fm.Commands(), Lines{"AT+COPS=?"});
    EXPECT_NE(Status().find("Terminal: AT+COPS=?"), std::string::npos) << Status();
    // The stale OK is shown where it came: before the echo.
    EXPECT_TRUE(InOrder(Shown(), {"OK\n", "AT+COPS=?\n", "+COPS: (2,"}));

    fm.SendUnsolicited("\r\nOK\r\n");
    ASSERT_TRUE(PumpUntil([&] {
        return fm.Commands() == Lines{"AT+COPS=?", "ATI"} && Shows("Kestrix KX-100");
    })) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shows("No final result code")) << Shown();
}

// ATE0 typed by hand: the module's echo is off from its OK on, and the next
// wait takes its OK at once (its time-out of ten minutes would show as a
// hang); ATE1 typed switches the echo back on for the waits.
TEST_F(TypedCommands, AfterATE0TypedTheNextWaitTakesItsAnswerAtOnce) {
    for (const char* echo : {"ATE0", "ATE1"}) {
        SCOPED_TRACE(echo);
        t->m_editText->ClearAll();
        Type(echo);
        ASSERT_TRUE(PumpUntil([&] { return fm.Echo() == (std::string(echo) == "ATE1") && Shows("OK\n"); }))
            << Shown();
        ASSERT_TRUE(Settle());
        Type("ZQ##WAIT_FOR_OK AT+CSQ~600s~\"ZQ##COMMENT answered\"~\"ZQ##COMMENT never\"");
        ASSERT_TRUE(WaitShown("answered\r\n")) << Shown();
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Shows("+CSQ: 18,99")) << Shown();
        EXPECT_FALSE(Shows("Timer Expired")) << Shown();
    }
}

// With the echo off, a command the module never answers owes its answer;
// the next typed command, answered at once with a bare OK, ends its turn on
// that OK at once (nothing tells it from the owed one) and the terminal says
// the OK may have been the earlier command's. A command answered under its
// own name after it is answered plainly.
TEST_F(TypedCommands, AnOkNothingTellsFromAnOwedAnswerEndsTheTurnAndIsNamed) {
    fm.SetHandler("AT+CMUTE=1", [](FakeModule&, const std::string&) { return std::string(); });
    Type("ATE0");
    ASSERT_TRUE(PumpUntil([&] { return !fm.Echo() && Shows("OK\n"); })) << Shown();
    ASSERT_TRUE(Settle());
    Type("ZQ##WAIT_FOR_OK AT+CMUTE=1~1s~\"ZQ##COMMENT answered\"~\"ZQ##COMMENT no answer\"");
    ASSERT_TRUE(WaitShown("no answer\r\n")) << Shown();
    ASSERT_TRUE(Settle());
    Type("AT");
    ASSERT_TRUE(WaitShown("may have been an earlier command's answer")) << Shown();
    EXPECT_TRUE(Shows("The OK taken for AT may have been")) << Shown();
    Type("AT+CSQ");
    ASSERT_TRUE(PumpUntil([&] {
        return Occurrences(Shown(), "+CSQ: 18,99") == 1 && Occurrences(Shown(), "OK\n") >= 3;
    })) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Occurrences(Shown(), "may have been an earlier command's answer"), 1) << Shown();
    EXPECT_FALSE(Shows("No final result code")) << Shown();
    EXPECT_TRUE(Status().empty()) << Status();
}

// --- the order of what is shown and logged ----------------------------------------

// What the module sends around a command's reply (a URC after its echo, one
// after its OK in the same read) is shown and logged where it came, in the
// Text view, the Hex view and the log alike: for a typed line and for a WAIT.
TEST_F(TypedCommands, TheViewsAndTheLogKeepTheOrderOfTheWire) {
    t->m_nHexView = 1;
    const std::string reply = "\r\n+CREG: 5\r\n\r\n+CSQ: 18,99\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",3\r\n";
    fm.SetReply("AT+CSQ", reply);
    struct Case {
        const char* line;
        const char* done; // shown once it ran
    };
    const Case cases[] = {
        {"AT+CSQ", "+CMTI: \"SM\",3\r\n"},
        {"ZQ##WAIT_FOR_OK AT+CSQ~5s~\"ZQ##COMMENT waited\"", "waited\r\n"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.line);
        t->m_editText->ClearAll();
        t->m_editHex->ClearAll();
        Type(c.line);
        ASSERT_TRUE(WaitShown(c.done)) << Shown();
        ASSERT_TRUE(PumpUntil([&] { return Shows("+CMTI: \"SM\",3\r\n"); })) << Shown();
        ASSERT_TRUE(Settle());
        const std::string wire = "AT+CSQ\r" + reply;
        EXPECT_TRUE(
            InOrder(Shown(), {"AT+CSQ\n", "+CREG: 5\n", "+CSQ: 18,99\n", "OK\n", "+CMTI: \"SM\",3\n"}));
        EXPECT_NE(HexViewBytes(t->m_editHex->Bytes()).find(wire), std::string::npos) << t->m_editHex->Bytes();
        // The log of this case: from its own line on.
        ASSERT_TRUE(PumpUntil([&] {
            return Occurrences(Log(), "<<<:  +CMTI: \"SM\",3\r\n") == static_cast<int>(i + 1);
        })) << Log();
        const std::string log = Log();
        const std::size_t from = log.find(i == 0 ? ">>>:  AT+CSQ" : ">>>:  ZOVRA cmd: ZQ##");
        ASSERT_NE(from, std::string::npos) << log;
        EXPECT_TRUE(
            InOrder(log.substr(from), {"<<<:  AT+CSQ\r", "<<<:  +CREG: 5\r\n", "<<<:  +CSQ: 18,99\r\n",
                                       "<<<:  OK\r\n", "<<<:  +CMTI: \"SM\",3\r\n"}));
    }
}

// --- answer names ----------------------------------------------------------------------

// The answer lines of every command of a line are its answer, whatever the
// case the command was typed in: a wait for a string in the whole answer of
// a compound query finds it in the second answer, an IF on a query typed in
// lower case takes the branch its answer says, and the answers are shown
// after the echo.
TEST_F(TypedCommands, CompoundAndLowerCaseQueriesKeepTheirAnswers) {
    fm.SetReply("AT+CREG?;+CGREG?", "\r\n+CREG: 0,1\r\n\r\n+CGREG: 0,5\r\n\r\nOK\r\n");
    fm.SetReply("AT+CREG?", "\r\n+CREG: 0,5\r\n\r\nOK\r\n");
    struct Case {
        const char* command;
        const char* directive; // the rest of the line after the command
        Lines shown;           // after the echo, in order
    };
    const std::string both = "~5s~\"+CREG: \"~1~(x1[+CGREG: 0,5)~\"ZQ##COMMENT found\"~\"ZQ##COMMENT other\"";
    const std::string roaming = "~5s~\"+CREG: \"~2~(x2=5)~\"ZQ##COMMENT found\"~\"ZQ##COMMENT other\"";
    const Case cases[] = {
        {"ZQ##WAIT_FOR_STRING AT+CREG?;+CGREG?", both.c_str(), {"+CREG: 0,1\n", "+CGREG: 0,5\n", "OK\n"}},
        {"ZQ##WAIT_FOR_STRING at+creg?;+cgreg?", both.c_str(), {"+CREG: 0,1\n", "+CGREG: 0,5\n", "OK\n"}},
        {"ZQ##IIF at+creg?", roaming.c_str(), {"+CREG: 0,5\n", "OK\n"}},
        {"ZQ##IIF At+CREG?", roaming.c_str(), {"+CREG: 0,5\n", "OK\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        t->m_editText->ClearAll();
        Type(std::string(c.command) + c.directive);
        ASSERT_TRUE(PumpUntil([&] { return Shows("found\r\n") || Shows("other\r\n"); })) << Shown();
        EXPECT_TRUE(Shows("found\r\n")) << Shown();
        Lines order{std::string(c.command).substr(std::string(c.command).find(' ') + 1) + "\n"};
        order.insert(order.end(), c.shown.begin(), c.shown.end());
        EXPECT_TRUE(InOrder(Shown(), order));
        ASSERT_TRUE(Settle());
    }
    // Typed as a plain line: the answers after the echo.
    t->m_editText->ClearAll();
    Type("AT+CREG?;+CGREG?");
    ASSERT_TRUE(WaitShown("OK\r\n")) << Shown();
    EXPECT_TRUE(InOrder(Shown(), {"AT+CREG?;+CGREG?\n", "+CREG: 0,1\n", "+CGREG: 0,5\n", "OK\n"}));
}

// A registration report that comes while the module still works on the
// query of the same name is in its unsolicited form ("+CREG: 5" against the
// answer's "+CREG: 0,1"): it is shown, and the IF takes its branch from the
// module's answer.
TEST_F(TypedCommands, ARegistrationReportDuringItsQueryIsNotTheAnswer) {
    struct Case {
        const char* query;
        const char* report;
        const char* answer; // its second field is 1
    };
    const Case cases[] = {
        {"AT+CREG?", "+CREG: 5", "+CREG: 0,1"},
        {"AT+CGREG?", "+CGREG: 2", "+CGREG: 2,1,\"00A1\",\"0000B2C3\",7"},
        {"AT+CEREG?", "+CEREG: 1,\"1A2B\",\"01A2B3C4\",7", "+CEREG: 0,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        fm.SetSlowReply(c.query, 600, std::string("\r\n") + c.report + "\r\n");
        fm.SetReply(c.query, std::string("\r\n") + c.answer + "\r\n\r\nOK\r\n");
        t->m_editText->ClearAll();
        const std::string prefix = std::string(c.answer).substr(0, std::string(c.answer).find(' ') + 1);
        Type(std::string("ZQ##IIF ") + c.query + "~5s~\"" + prefix +
             "\"~2~(x2=1)~\"ZQ##COMMENT registered\"~\"ZQ##COMMENT unregistered\"");
        ASSERT_TRUE(PumpUntil([&] { return Shows("registered\r\n"); })) << Shown();
        EXPECT_TRUE(Shows(Marked("IF  returns  >>> TRUE <<<\r\n"))) << Shown();
        EXPECT_FALSE(Shows("unregistered\r\n")) << Shown();
        EXPECT_TRUE(InOrder(Shown(), {std::string(c.query) + "\n", std::string(c.report) + "\n",
                                      std::string(c.answer) + "\n", "OK\n"}));
        ASSERT_TRUE(Settle());
        fm.SetSlowReply(c.query, 0);
    }
}

// --- an answer owed with the echo off -----------------------------------------------

// With the module's echo off, a WAIT that ran out of time owes its answer:
// when the module sends it late, ahead of the next IF's own answer, the late
// OK ends nothing and the IF takes its branch from its own answer.
TEST_F(TypedCommands, ALateAnswerWithEchoOffNeverEndsTheNextIf) {
    Type("ATE0");
    ASSERT_TRUE(PumpUntil([&] { return !fm.Echo() && Shows("OK\n"); })) << Shown();
    ASSERT_TRUE(Settle());
    // The scan's answer comes only after the next command, as a module busy
    // with the scan gives it.
    const std::string scan = "\r\n+COPS: (2,\"Test Network\",\"TEST\",\"00101\",7)\r\n\r\nOK\r\n";
    fm.SetHandler("AT+COPS=?", [](FakeModule&, const std::string&) { return std::string(); });
    auto late = std::make_shared<std::string>(scan);
    fm.SetHandler("AT+CSQ", [late](FakeModule&, const std::string&) {
        return std::exchange(*late, std::string()) + "\r\n+CSQ: 18,99\r\n\r\nOK\r\n";
    });
    Type("ZQ##WAIT_FOR_OK AT+COPS=?~2s~\"ZQ##COMMENT scanned\"~\"ZQ##COMMENT scan ran out\"");
    ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() >= 1 && fm.Commands().back() == "AT+COPS=?"; }));
    // Typed while the WAIT waits: it goes as soon as the WAIT has ended.
    Type(std::string(kStrongIifLine));
    ASSERT_TRUE(PumpUntil([&] { return Shows("strong\r\n") || Shows("weak\r\n") || Shows("late\r\n"); }))
        << Shown();
    EXPECT_TRUE(Shows("scan ran out\r\n")) << Shown();
    EXPECT_TRUE(Shows("strong\r\n")) << Shown();
    EXPECT_FALSE(Shows("weak\r\n")) << Shown();
    EXPECT_TRUE(
        InOrder(Shown(), {"Timer Expired", "+COPS: (2,", "OK\n", "+CSQ: 18,99\n", "OK\n", "strong\n"}));
    ASSERT_TRUE(Settle());
    Type("ATE1");
    ASSERT_TRUE(PumpUntil([&] { return fm.Echo(); }));
    ASSERT_TRUE(Settle());
}

} // namespace

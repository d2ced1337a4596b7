// The sequencer and looper in the terminal, connected to the fake module:
// the order of what the module receives, the tree's moving selection, every
// way a run ends, a rebuild under a run, and the run directives.
#include "tests/sequencer/SequencerFixture.h"

#include "messaging/CallDlg.h"
#include "platform/TimerQueue.h"
#include "terminal/ExchangeDirectives.h"
#include "terminal/ModuleExchange.h"
#include "tests/fakemodule/CallBook.h"
#include "widgets/TransparentControls.h"

#include <QPushButton>
#include <QTest>

#include <thread>

namespace {

const char* const kFile = "<B>My Commands\r\n\t;<b>AT+CSQ [500ms]\r\n"
                          "<B>Second [300ms]\r\n\t;<b>AT+CREG?\r\n"
                          "<B>My Seq\r\n\t;AT+CGMR\r\n\t;ATI\r\n"
                          "<B>LoopRoot\r\n\t;AT\r\n\t;ZQ##ENDLOOP LoopRoot,AfterRoot\r\n"
                          "<B>AfterRoot\r\n\t;ATE1\r\n";

using SequencerRun = SequencerFixture;

std::vector<std::string> First(std::vector<std::string> v, size_t n) {
    if (v.size() > n) v.resize(n);
    return v;
}

TEST_F(SequencerRun, LoopOverTwoRootsSendsInOrderWithTheSelectionMoving) {
    Open(kFile);
    ASSERT_TRUE(SelectRoot("My Commands"));
    selected.clear();
    t->StartLooping(2);
    EXPECT_TRUE(t->SeqTimerSet());
    EXPECT_EQ(tree->m_bSequencing, 1);
    EXPECT_EQ(tree->m_bLooping, 1);
    EXPECT_TRUE(t->m_btnStopLoop->isEnabled());
    ASSERT_TRUE(WaitCommands(5));
    EXPECT_EQ(First(fm.Commands(), 5),
              (std::vector<std::string>{"AT+CSQ", "AT+CREG?", "AT+CSQ", "AT+CREG?", "AT+CSQ"}));
    EXPECT_EQ(First(selected, 4),
              (std::vector<std::string>{"AT+CSQ [500ms]", "AT+CREG?", "AT+CSQ [500ms]", "AT+CREG?"}));
    // The replies reach the Text view through the receive thread meanwhile.
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("+CREG: 0,1") != std::string::npos; }));

    // "stop current looping"
    t->StopLooping();
    EXPECT_TRUE(NothingRuns());
    const size_t sent = fm.CommandCount();
    Idle(ms(1500)); // longer than every pause of the run
    EXPECT_EQ(fm.CommandCount(), sent);
    EXPECT_FALSE(t->m_btnStopLoop->isEnabled());
}

// While another exchange keeps the module busy, a running loop does not pile
// its items up behind it: each tick waits for the line the one before queued,
// and once the module is free the loop goes on in its order.
TEST_F(SequencerRun, ATickWaitsForTheLineTheTickBeforeQueued) {
    Open(kFile);
    fm.SetSlowReply("AT+CGMR", 3000);
    CModuleExchange& ex = dlg.Exchange();
    bool ended = false;
    std::size_t waitingAtEnd = 0;
    ASSERT_TRUE(ex.Run(ex.Request("AT+CGMR\r", 10000), t, [&](const AtReply&) {
        ended = true;
        waitingAtEnd = t->QueuedLines() + t->m_pExchange->HeldExecutions();
    }));
    ASSERT_TRUE(SelectRoot("My Commands"));
    t->StartLooping(2);
    ASSERT_TRUE(PumpUntil([&] { return ended; }));
    EXPECT_LE(waitingAtEnd, 1u);
    ASSERT_TRUE(WaitCommands(4));
    EXPECT_EQ(First(fm.Commands(), 4), (std::vector<std::string>{"AT+CGMR", "AT+CSQ", "AT+CREG?", "AT+CSQ"}));
    t->StopLooping();
}

// A loop during a call: each item keeps its turn until its own final result
// (the call's watch reads nothing), so the loop goes on in its order, each
// reply is shown, and the call is still watched.
TEST_F(SequencerRun, ALoopDuringACallGoesOnItemByItem) {
    Open(kFile);
    auto calls = callbook::AddCallBook(fm);
    dlg.m_btnCallList->click();
    CCallDlg* call = dlg.m_pCallDlg;
    ASSERT_NE(call, nullptr);
    call->m_timing.dialMs = 10000;
    call->m_timing.cycleMs = 20;
    call->m_timing.cycles = 1000000; // longer than the test
    call->m_editNumber->setText("123");
    call->m_btnDoCall->click();
    ASSERT_TRUE(PumpUntil([&] { return call->m_strReport == "OK" && call->m_bCallRunning; }))
        << call->m_strReport;
    fm.ClearLog();
    t->m_editText->clear();
    ASSERT_TRUE(SelectRoot("My Commands"));
    t->StartLooping(2);
    ASSERT_TRUE(WaitCommands(6)) << Shown();
    EXPECT_EQ(First(fm.Commands(), 6),
              (std::vector<std::string>{"AT+CSQ", "AT+CREG?", "AT+CSQ", "AT+CREG?", "AT+CSQ", "AT+CREG?"}));
    ASSERT_TRUE(PumpUntil([&] {
        const std::string shown = Shown();
        std::size_t answers = 0;
        for (std::size_t p = shown.find("+CREG: 0,1\n\nOK\n"); p != std::string::npos;
             p = shown.find("+CREG: 0,1\n\nOK\n", p + 1))
            ++answers;
        return answers >= 3;
    })) << Shown();
    EXPECT_TRUE(t->SeqTimerSet());
    EXPECT_EQ(Shown().find("No final result code"), std::string::npos) << Shown();
    EXPECT_TRUE(call->m_bCallRunning);
    t->StopLooping();
    call->m_btnDisconnect->click();
    ASSERT_TRUE(PumpUntil([&] { return call->m_strReport == "Disconnected"; })) << call->m_strReport;
    EXPECT_EQ(rec.Count(), 0u);
}

// Stop Loop while the module never answers the loop's item: the item gives
// its turn back at once (it would hold it for its 180 s), the terminal says
// its reply is no longer waited for, and a line typed next goes out at once.
TEST_F(SequencerRun, StopLoopGivesTheUnansweredItemsTurnBack) {
    Open("<B>Silent\r\n\t;<b>AT+CMUTE\r\n\t;<b>AT+CSQ\r\n");
    fm.SetHandler("AT+CMUTE", [](FakeModule&, const std::string&) { return std::string(); });
    ASSERT_TRUE(SelectRoot("Silent"));
    t->StartLooping(1);
    ASSERT_TRUE(PumpUntil([&] { return fm.CommandCount() == 1 && dlg.Exchange().Waiting(); }));
    QTest::mouseClick(t->m_btnStopLoop, Qt::LeftButton);
    EXPECT_TRUE(NothingRuns());
    // The turn comes back first; the terminal's line follows from the
    // exchange's thread a turn of the event loop later.
    ASSERT_TRUE(PumpUntil([&] { return !dlg.Exchange().Waiting(); })) << Shown();
    EXPECT_TRUE(PumpUntil([&] {
        return Shown().find("Stop Loop: no longer waiting for the reply to AT+CMUTE") != std::string::npos;
    })) << Shown();
    t->SetInputLineBytes("AT+CSQ");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("+CSQ: 17,99") != std::string::npos; })) << Shown();
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CMUTE", "AT+CSQ"}));
    EXPECT_EQ(Shown().find("No final result code"), std::string::npos) << Shown();
}

// Each way a running loop is stopped from outside; nothing is sent after it.
enum class Stop { StopLoopButton, UrcHit, Disconnect, FromAnotherThread, IfDirective };

class SequencerStops : public SequencerFixture, public ::testing::WithParamInterface<Stop> {};

TEST_P(SequencerStops, EndTheLoopWithNothingMoreSent) {
    Open(kFile);
    // A slot waits for RING; its hit runs a comment.
    t->SetInputLineBytes("ZQ##WAIT_FOR_URC \"RING\"~60s~\"ZQ##COMMENT got the ring\"~\"\"");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("inserted in list") != std::string::npos; })) << Shown();
    ASSERT_TRUE(SelectRoot("My Commands"));
    t->StartLooping(2);
    ASSERT_TRUE(WaitCommands(2));

    switch (GetParam()) {
    case Stop::StopLoopButton:
        ASSERT_TRUE(t->m_btnStopLoop->isEnabled());
        t->SetInputLineBytes("typed meanwhile");
        QTest::mouseClick(t->m_btnStopLoop, Qt::LeftButton);
        EXPECT_FALSE(t->m_btnStopLoop->isEnabled());
        EXPECT_EQ(g_nIterationsLeft, 1);
        EXPECT_EQ(t->InputLineBytes(), "");
        break;
    case Stop::UrcHit:
        fm.SendUnsolicited("\r\nRING\r\n");
        // The follow-up's own line (the arming's echo holds the text too).
        ASSERT_TRUE(PumpUntil([&] { return Shown().find("\ngot the ring\n") != std::string::npos; }))
            << Shown();
        break;
    case Stop::Disconnect:
        dlg.OnDisconnect();
        break;
    case Stop::FromAnotherThread:
        std::thread([&] {
            t->StopLooping();
            t->StopSequencing();
        }).join();
        break;
    case Stop::IfDirective:
        // The exchange stops the loop as a whole: no "looping" mark is left
        // behind without a run.
        t->SetInputLineBytes("ZQ##IIF AT~1s~\"\"~0~(TRUE)~\"\"~\"\"");
        QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
        // The line waits for the final result of the item the loop wrote
        // last; then it stops the loop and runs its own exchange.
        ASSERT_TRUE(PumpUntil([&] { return NothingRuns() && !dlg.Exchange().Waiting(); })) << Shown();
        break;
    }
    EXPECT_TRUE(NothingRuns());
    const size_t sent = fm.CommandCount();
    Idle(ms(1500));
    EXPECT_EQ(fm.CommandCount(), sent);
    // A new loop can start at once.
    if (GetParam() != Stop::Disconnect) {
        ASSERT_TRUE(SelectRoot("My Commands"));
        t->StartLooping(1);
        EXPECT_TRUE(t->SeqTimerSet());
        EXPECT_TRUE(WaitCommands(sent + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Each, SequencerStops,
                         ::testing::Values(Stop::StopLoopButton, Stop::UrcHit, Stop::Disconnect,
                                           Stop::FromAnotherThread, Stop::IfDirective));

TEST_F(SequencerRun, GrowFontDuringARunStopsItBeforeTheTreeIsRebuilt) {
    Open(kFile);
    ASSERT_TRUE(SelectRoot("My Commands"));
    t->StartLooping(2);
    ASSERT_TRUE(WaitCommands(1));
    const uint64_t generation = tree->Generation();
    t->OnGrowFont();
    EXPECT_GT(tree->Generation(), generation);
    EXPECT_TRUE(NothingRuns());
    const size_t sent = fm.CommandCount();
    Idle(ms(1500)); // a tick on a freed item would show here (AddressSanitizer)
    EXPECT_EQ(fm.CommandCount(), sent);
    // The rebuilt tree runs as before.
    ASSERT_TRUE(SelectRoot("My Seq"));
    t->StartSequencing(1);
    ASSERT_TRUE(WaitCommands(sent + 2));
    const std::vector<std::string> all = fm.Commands();
    EXPECT_EQ(First(std::vector<std::string>(all.begin() + static_cast<long>(sent), all.end()), 2),
              (std::vector<std::string>{"AT+CGMR", "ATI"}));
}

TEST_F(SequencerRun, RunSeqSelectsTheNamedRootAndRunsIt) {
    Open(kFile);
    t->SetInputLineBytes("ZQ##RUN_SEQ my seq"); // names are exact
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    EXPECT_TRUE(NothingRuns());

    selected.clear();
    t->SetInputLineBytes("ZQ##RUN_SEQ \"My Seq\"");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    EXPECT_EQ(CTreeCtrlX::GetItemText(tree->GetSelectedItem()), "My Seq");
    EXPECT_EQ(tree->m_bLooping, 0);
    ASSERT_TRUE(WaitCommands(2));
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+CGMR", "ATI"}));
    EXPECT_EQ(First(selected, 3), (std::vector<std::string>{"My Seq", "AT+CGMR", "ATI"}));
    EXPECT_TRUE(PumpUntil([&] { return NothingRuns(); })); // a sequence ends after its last item
    EXPECT_NE(Shown().find("Run Sequence  \"My Seq\""), std::string::npos) << Shown();
}

TEST_F(SequencerRun, EndLoopRunsTheLoopRootAgainThenTheRootAfterIt) {
    Open(kFile);
    t->SetInputLineBytes("ZQ##DO_ITER 2,LoopRoot");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    EXPECT_TRUE(t->m_btnStopLoop->isEnabled());
    ASSERT_TRUE(WaitCommands(3));
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT", "AT", "ATE1"}));
    EXPECT_TRUE(PumpUntil([&] { return NothingRuns(); }));
    const std::string shown = Shown();
    EXPECT_LT(shown.find("Run Sequence  \"LoopRoot\""), shown.find("Run Sequence  \"AfterRoot\"")) << shown;
}

// A loop that ended looks ended: its stopwatch has stopped (and told the
// loop's time), Stop Loop is off once the root after it has run, and a later
// click on Stop Loop (had it been on) finds no stopwatch running. The same
// without a root to run after the loop.
TEST_F(SequencerRun, ALoopThatEndedLooksEnded) {
    Open(std::string(kFile) + "<B>Body\r\n\t;AT+CSQ\r\n\t;ZQ##ITERATE Body\r\n");
    for (const char* line : {"ZQ##DO_ITER 3,LoopRoot", "ZQ##DO_ITER 3,Body"}) {
        SCOPED_TRACE(line);
        t->m_editText->clear();
        const size_t before = fm.CommandCount();
        t->SetInputLineBytes(line);
        QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
        EXPECT_TRUE(t->m_btnStopLoop->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return Shown().find("Final Elapsed Time: ") != std::string::npos; }))
            << Shown();
        ASSERT_TRUE(PumpUntil([&] { return NothingRuns() && !t->m_btnStopLoop->isEnabled(); })) << Shown();
        EXPECT_FALSE(t->m_pExchange->m_stopwatch.Active());
        EXPECT_EQ(fm.CommandCount() - before, std::string(line).find("LoopRoot") != std::string::npos ? 4u : 3u);
        const std::string shown = Shown();
        EXPECT_NE(shown.find("iteration: 3/3"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("NO Active Stopwatch"), std::string::npos) << shown;
        Idle(ms(300));
        EXPECT_FALSE(t->m_btnStopLoop->isEnabled());
    }
}

TEST_F(SequencerRun, ARunThatGetsNoTimerDoesNotStartAndSaysSo) {
    Open(kFile);
    t->m_hTimerQueue = std::make_unique<plat::TimerQueue>(0);
    ASSERT_TRUE(SelectRoot("My Commands"));
    t->StartLooping(2);
    EXPECT_TRUE(NothingRuns());
    EXPECT_FALSE(t->m_btnStopLoop->isEnabled());
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("no timer could be created") != std::string::npos; }));
    // Nothing is refused as if a run went on.
    EXPECT_FALSE(t->IsSequencing());
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(fm.CommandCount(), 0u);
}

TEST_F(SequencerRun, NothingStartsWithoutASendableItem) {
    Open("<B>Notes\r\n\t;# only a note\r\n\t;<d>AT\r\n<B>Empty\r\n");
    for (const char* root : {"Notes", "Empty"}) {
        ASSERT_TRUE(SelectRoot(root));
        tree->m_bLooping = 1;
        t->StartSequencing(1);
        EXPECT_TRUE(NothingRuns()) << root;
    }
    EXPECT_EQ(rec.Count(), 0u);
    Idle(ms(300));
    EXPECT_EQ(fm.CommandCount(), 0u);
}

} // namespace

namespace {

TEST_F(SequencerRun, ARunDirectiveSentByTheSequencerStartsTheNamedRoot) {
    Open("<B>Poll A\r\n\t;<b>AT+CSQ [500ms]\r\n\t;ZQ##RUN_SEQ Poll B\r\n"
         "<B>Poll B\r\n\t;<b>AT+CREG? [300ms]\r\n\t;# passed over\r\n\t;ZQ##RUN_SEQ Poll A\r\n");
    t->SetInputLineBytes("ZQ##RUN_SEQ Poll A");
    QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
    ASSERT_TRUE(WaitCommands(4)) << Shown();
    EXPECT_EQ(First(fm.Commands(), 4),
              (std::vector<std::string>{"AT+CSQ", "AT+CREG?", "AT+CSQ", "AT+CREG?"}));
    EXPECT_TRUE(t->SeqTimerSet());
    EXPECT_NE(Shown().find("Run Sequence  \"Poll B\""), std::string::npos);
}

} // namespace

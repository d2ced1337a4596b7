// The consumption dialog against the fake module: the probe and what it
// enables, the refresh and the matrix, the mode write, rule and action saves
// as checked steps, inputs refused before anything is written, and a
// Disconnect under it.
#include "tests/tools/ToolsFixture.h"
#include "tools/StrataActions.h"
#include "tools/StrataDlg.h"
#include "tools/StrataGeneralDlg.h"
#include "tools/StrataRules.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

namespace {

using Commands = std::vector<std::string>;

const Commands kRefresh = {"AT#ENACONSUME?", "AT#CONSUMECFG?", "AT#EVMONI?", "AT#IPCONSUMECFG?"};

class ConsumeDialog : public ToolsOnFake {
protected:
    std::string Profile() const override { return "consume"; }

    // The Consume button, then the probe and the read.
    CStrataDlg* Open() {
        dlg.m_btnConsume->click();
        CStrataDlg* s = dlg.m_pStrataDlg;
        if (s == nullptr || !Settle()) return nullptr;
        return s;
    }
    std::string Status(CStrataDlg* s) {
        return s->m_stcStatus->isVisible() ? s->m_stcStatus->text().toStdString() : std::string();
    }
    Qt::CheckState Cell(CStrataDlg* s, int rule, int action) {
        return s->m_pageGeneral->m_chkMatrix[rule - 1][action - 1]->checkState();
    }
    // Presses the tab strip (a press re-reads everything).
    void PressTab(QTabBar* bar, int index) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
};

TEST_F(ConsumeDialog, AFullModuleTicksTheCellsOfItsRules) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Status(s), "");
    EXPECT_TRUE(s->m_tabPages->isEnabled());
    // The probe, then the read in its order.
    EXPECT_EQ(fm.Commands(), (Commands{"AT#ENACONSUME?", "AT#IPCONSUMECFG?", "AT#ENACONSUME?",
                                       "AT#CONSUMECFG?", "AT#EVMONI?", "AT#IPCONSUMECFG?"}));
    struct {
        int rule, action;
        Qt::CheckState state;
    } marked[] = {{1, 1, Qt::Checked}, {3, 2, Qt::Checked}, {4, 3, Qt::Checked},
                  {7, 4, Qt::Checked}, {8, 5, Qt::Checked}, {9, 4, Qt::PartiallyChecked}};
    int ticked = 0;
    for (int r = 1; r <= 10; ++r)
        for (int a = 1; a <= 5; ++a)
            ticked += Cell(s, r, a) != Qt::Unchecked;
    EXPECT_EQ(ticked, 6);
    for (const auto& m : marked)
        EXPECT_EQ(Cell(s, m.rule, m.action), m.state) << m.rule << "," << m.action;
    CStrataGeneralDlg* g = s->m_pageGeneral;
    EXPECT_TRUE(g->m_radEnable->isChecked());
    EXPECT_TRUE(g->m_radStorePeriodically->isChecked());
    EXPECT_EQ(g->m_editPeriod->text(), "12");
    EXPECT_FALSE(g->m_btnOk->isEnabled());
    // The replies of the reads are shown.
    EXPECT_TRUE(Shows("#CONSUMECFG: 3,8,1,60,1000,2")) << Shown();
}

TEST_F(ConsumeDialog, EnableConsumeAndOkWritesTheMode) {
    fm.SetReply("AT#ENACONSUME?", "\r\n#ENACONSUME: 0,0,0\r\n\r\nOK\r\n");
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataGeneralDlg* g = s->m_pageGeneral;
    EXPECT_TRUE(g->m_radDisable->isChecked());
    fm.ClearLog();
    g->m_radEnable->click();
    ASSERT_TRUE(g->m_btnOk->isEnabled());
    g->m_btnOk->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), Commands{"AT#ENACONSUME=2"});
    EXPECT_FALSE(g->m_btnOk->isEnabled());
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(ConsumeDialog, AModeWriteAnsweredErrorIsReported) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    fm.SetReply("AT#ENACONSUME=0", "\r\nERROR\r\n");
    s->m_pageGeneral->m_radDisable->click();
    s->m_pageGeneral->m_btnOk->click();
    ASSERT_TRUE(WaitBox("ENACONSUME command error \nAT#ENACONSUME=0 answered ERROR"));
    EXPECT_TRUE(s->m_pageGeneral->m_btnOk->isEnabled()); // the change is still there to send
}

TEST_F(ConsumeDialog, Rule3ShowsTheModulesValuesAndSaveSendsThemBack) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataTabRuleDlg* page = s->m_pageRules;
    s->m_tabPages->setCurrentIndex(1);
    PressTab(page->m_tabRules, 2);
    CStrataSingleRule* f = page->m_dlgRule;
    EXPECT_EQ(page->m_nCurrent, 2);
    EXPECT_EQ(f->m_editDuration->text(), "60");
    EXPECT_EQ(f->m_editTrigger->text(), "1000");
    EXPECT_TRUE(f->m_radIp->isChecked());
    EXPECT_TRUE(f->m_radReceived->isChecked());
    EXPECT_FALSE(f->m_chkHeader->isChecked());
    EXPECT_TRUE(f->m_radEnabled->isChecked());
    EXPECT_EQ(f->m_cmbAction->currentIndex(), 1);
    fm.ClearLog();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), Commands{"AT#CONSUMECFG=3,8,1,60,1000,2"});
    EXPECT_EQ(rec.Count(), 0u);

    // An edit goes to the module and into the page's copy.
    f->m_editTrigger->setText("2000");
    f->m_btnSave->click();
    ASSERT_TRUE(WaitCommand("AT#CONSUMECFG=3,8,1,60,2000,2"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(page->m_rules[2].trigger, "2000");
}

// A quota above 2^31 (5 GiB) is shown and written back whole; one the page
// cannot read is shown as it came and not saved.
TEST_F(ConsumeDialog, Rule7sFiveGibQuotaGoesBackWhole) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataTabRuleDlg* page = s->m_pageRules;
    s->m_tabPages->setCurrentIndex(1);
    PressTab(page->m_tabRules, 6);
    CStrataSingleRule* f = page->m_dlgRule;
    EXPECT_EQ(page->m_nCurrent, 6);
    EXPECT_EQ(f->m_editDuration->text(), "3600");
    EXPECT_EQ(f->m_editTrigger->text(), "5368709120");
    EXPECT_TRUE(f->m_radEnabled->isChecked());
    f->m_radNotEnabled->click();
    fm.ClearLog();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), Commands{"AT#CONSUMECFG=7,8,0,3600,5368709120,4"});
    EXPECT_EQ(page->m_rules[6].trigger, "5368709120");
    EXPECT_EQ(rec.Count(), 0u);
    // Read again: the module kept the whole value.
    PressTab(s->m_tabPages->tabBar(), 1);
    ASSERT_TRUE(Settle());
    PressTab(page->m_tabRules, 6);
    EXPECT_EQ(f->m_editTrigger->text(), "5368709120");
    EXPECT_TRUE(f->m_radNotEnabled->isChecked());

    // Beyond 64 bits: shown as the module gave it, and Save writes nothing.
    fm.SetReply(
        "AT#CONSUMECFG?",
        "\r\n#CONSUMECFG: 1,1,1,0,10,1\r\n#CONSUMECFG: 2,2,0,0,0,0\r\n#CONSUMECFG: 3,8,1,60,1000,2\r\n"
        "#CONSUMECFG: 4,4,1,0,5,3\r\n#CONSUMECFG: 5,5,0,0,0,0\r\n#CONSUMECFG: 6,6,0,0,0,0\r\n"
        "#CONSUMECFG: 7,8,1,3600,99999999999999999999,4\r\n#CONSUMECFG: 8,9,1,0,7,5\r\n"
        "#CONSUMECFG: 9,11,0,30,40,4\r\n#CONSUMECFG: 10,12,0,0,0,0\r\n\r\nOK\r\n");
    PressTab(s->m_tabPages->tabBar(), 1);
    ASSERT_TRUE(Settle());
    PressTab(page->m_tabRules, 6);
    EXPECT_EQ(f->m_editTrigger->text(), "99999999999999999999");
    f->m_radNotEnabled->click();
    fm.ClearLog();
    f->m_btnSave->click();
    Pump();
    EXPECT_TRUE(fm.Commands().empty());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0],
              "The Threshold Value Trigger \"99999999999999999999\" is no whole number from 0 to "
              "18446744073709551615: nothing was saved");
}

// A rule whose type, enabled value and action no choice of the form stands
// for: shown as the module reported them, written back unchanged by a Save,
// and replaced only by what the user chooses.
TEST_F(ConsumeDialog, ARuleTheFormCannotShowIsShownAsReadAndWrittenBackUnchanged) {
    fm.SetReply(
        "AT#CONSUMECFG?",
        "\r\n#CONSUMECFG: 1,1,1,0,10,1\r\n#CONSUMECFG: 2,2,0,0,0,0\r\n#CONSUMECFG: 3,13,2,60,1000,7\r\n"
        "#CONSUMECFG: 4,4,1,0,5,3\r\n#CONSUMECFG: 5,5,0,0,0,0\r\n#CONSUMECFG: 6,6,0,0,0,0\r\n"
        "#CONSUMECFG: 7,8,1,3600,5368709120,4\r\n#CONSUMECFG: 8,9,1,0,7,5\r\n"
        "#CONSUMECFG: 9,11,0,30,40,4\r\n#CONSUMECFG: 10,12,0,0,0,0\r\n\r\nOK\r\n");
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataTabRuleDlg* page = s->m_pageRules;
    s->m_tabPages->setCurrentIndex(1);
    PressTab(page->m_tabRules, 2);
    CStrataSingleRule* f = page->m_dlgRule;
    ASSERT_EQ(page->m_nCurrent, 2);
    // As read: no service, item or state of the form's own is chosen.
    EXPECT_TRUE(f->m_radKeptType->isVisibleTo(f));
    EXPECT_TRUE(f->m_radKeptType->isChecked());
    EXPECT_EQ(f->m_radKeptType->text(), "type 13");
    const std::vector<QAbstractButton*> choices = {f->m_radSms,     f->m_radCall,     f->m_radIp,
                                                   f->m_radSent,    f->m_radReceived, f->m_radTotal,
                                                   f->m_radEnabled, f->m_radNotEnabled};
    for (QAbstractButton* b : choices)
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_FALSE(f->m_radSent->isEnabled());
    EXPECT_TRUE(f->m_radKeptEnabled->isVisibleTo(f));
    EXPECT_TRUE(f->m_radKeptEnabled->isChecked());
    EXPECT_EQ(f->m_radKeptEnabled->text(), "enabled 2");
    EXPECT_EQ(f->m_cmbAction->currentText(), "ACTION 7");
    fm.ClearLog();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), Commands{"AT#CONSUMECFG=3,13,2,60,1000,7"});
    EXPECT_EQ(rec.Count(), 0u);

    // A service chosen in the type's place starts with an item; the state
    // and the action stay as the module reported them.
    f->m_radSms->click();
    EXPECT_TRUE(f->m_radTotal->isChecked());
    EXPECT_TRUE(f->m_radSent->isEnabled());
    fm.ClearLog();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), Commands{"AT#CONSUMECFG=3,3,2,60,1000,7"});
    EXPECT_EQ(page->m_rules[2].type, 3);

    // Another rule shows nothing of this one's values.
    PressTab(page->m_tabRules, 0);
    ASSERT_EQ(page->m_nCurrent, 0);
    EXPECT_FALSE(f->m_radKeptType->isVisibleTo(f));
    EXPECT_FALSE(f->m_radKeptEnabled->isVisibleTo(f));
    EXPECT_EQ(f->m_cmbAction->count(), 5);
    EXPECT_TRUE(f->m_radSms->isChecked());
    EXPECT_TRUE(f->m_radSent->isChecked());
    EXPECT_TRUE(f->m_radEnabled->isChecked());
    EXPECT_EQ(f->m_cmbAction->currentText(), "ACTION 1");
}

TEST_F(ConsumeDialog, SavingAnSmsAlertSendsTheMonitorThenItsEnabling) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataTabAction* page = s->m_pageActions;
    s->m_tabPages->setCurrentIndex(2);
    PressTab(page->m_tabActions, 1);
    CStrataSingleAction* f = page->m_dlgAction;
    EXPECT_TRUE(f->m_radSms->isChecked());
    EXPECT_EQ(f->m_editTel->text(), "+15550100");
    EXPECT_EQ(f->m_editText->toPlainText(), "Limit reached");
    fm.ClearLog();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(),
              (Commands{"AT#EVMONI=\"CONSUME2\",1,0,\"AT+CMGF=1;#CMGS=+15550100,\\22Limit reached\\22\"",
                        "AT#ENAEVMONI=1"}));
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(ConsumeDialog, AnAlertTextWithAQuoteIsRefusedBeforeAnythingIsWritten) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataTabAction* page = s->m_pageActions;
    s->m_tabPages->setCurrentIndex(2);
    PressTab(page->m_tabActions, 1);
    fm.ClearLog();
    page->m_dlgAction->m_editText->setPlainText("Limit\",1,0,\"AT+CFUN=0");
    page->m_dlgAction->m_btnSave->click();
    ASSERT_TRUE(Settle());
    // One box, the refusal: no "Error EVMONI" after it, as nothing was sent.
    EXPECT_EQ(rec.Texts(), (std::vector<std::string>{consume::kAlertTextRefused}));
    // Over the action's form that refused it.
    EXPECT_EQ(rec.Requests()[0].owner,
              static_cast<const void*>(static_cast<const QWidget*>(page->m_dlgAction)));
    EXPECT_TRUE(fm.Commands().empty());
}

TEST_F(ConsumeDialog, ATcpAlertWithoutTextWritesNoDestination) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataTabAction* page = s->m_pageActions;
    s->m_tabPages->setCurrentIndex(2);
    PressTab(page->m_tabActions, 2); // action 3: a TCP alert
    CStrataSingleAction* f = page->m_dlgAction;
    EXPECT_TRUE(f->m_radTcp->isChecked());
    EXPECT_EQ(f->m_editIp->text(), "192.0.2.10");
    fm.ClearLog();
    f->m_editText->clear();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(rec.Texts(), (std::vector<std::string>{"No text for the TCP"}));
    EXPECT_TRUE(fm.Commands().empty());
}

// Each step waits for its own answer: an ERROR ends the save at that step,
// and the step is named.
TEST_F(ConsumeDialog, AStepAnsweredErrorIsReportedAsFailed) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataSingleAction* f = s->m_pageActions->m_dlgAction; // action 1: block IP data
    struct Case {
        const char* failing;
        Commands sent;
    } cases[] = {
        {"AT#ENAEVMONI=1", {"AT#EVMONI=\"CONSUME1\",1,0,\"AT#BLOCKCONSUME=7,1\"", "AT#ENAEVMONI=1"}},
        {"AT#EVMONI=\"CONSUME1\",1,0,\"AT#BLOCKCONSUME=7,1\"",
         {"AT#EVMONI=\"CONSUME1\",1,0,\"AT#BLOCKCONSUME=7,1\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ASSERT_TRUE(fm.UseProfile("consume"));
        fm.SetReply(c.failing, "\r\nERROR\r\n");
        rec.Clear();
        fm.ClearLog();
        f->m_btnSave->click();
        ASSERT_TRUE(WaitBox(std::string("Error EVMONI: action 1 was not saved\n") + c.failing + " answered ERROR"));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(fm.Commands(), c.sent);
        EXPECT_TRUE(f->m_btnSave->isEnabled());
    }
}

TEST_F(ConsumeDialog, PressingATabReadsEverythingAgain) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    s->m_pageRules->ShowRule(3);
    fm.ClearLog();
    PressTab(s->m_tabPages->tabBar(), 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), kRefresh);
    EXPECT_EQ(s->m_pageRules->m_nCurrent, 0);
    EXPECT_EQ(s->m_pageRules->m_tabRules->currentIndex(), 0);
    EXPECT_TRUE(s->m_tabPages->tabBar()->isEnabled());
}

// A read that fails after the probe found the commands: one box over the
// dialog (whichever page is shown) says which settings, why, and what the
// module answered; what was not read is not shown and cannot be changed;
// "Get status" reads again.
TEST_F(ConsumeDialog, AReadThatFailsSaysWhyOverTheDialogAndNothingUnreadCanBeChanged) {
    const std::string again = "\"Get status\" reads them again.";
    struct Case {
        const char* command;
        std::string reply;
        std::string text;
        bool modeRead, rulesRead;
    } cases[] = {
        {"AT#ENACONSUME?", "\r\n#ENACONSUME: 2\r\n\r\nOK\r\n",
         "The consumption mode could not be read: the answer to AT#ENACONSUME? does not read as "
         "\"#ENACONSUME: <mode>,<storing>,<period>\".\nThe module answered AT#ENACONSUME? with:\n"
         "    #ENACONSUME: 2\nNothing else was read: the pages stay disabled until the settings have been "
         "read. " + again,
         false, false},
        {"AT#ENACONSUME?", "\r\n+CME ERROR: 3\r\n",
         "The consumption mode could not be read: AT#ENACONSUME? answered +CME ERROR: 3.\nNothing else was "
         "read: the pages stay disabled until the settings have been read. " + again,
         false, false},
        {"AT#CONSUMECFG?", "\r\n#CONSUMECFG: 1,1,1,0,10,1\r\n\r\nOK\r\n",
         "The consumption rules could not be read: the answer to AT#CONSUMECFG? does not read as ten rules "
         "\"#CONSUMECFG: <id 1 to 10>,...\" of six fields.\nThe module answered AT#CONSUMECFG? with:\n"
         "    #CONSUMECFG: 1,1,1,0,10,1\nThe Rules and Actions pages stay disabled until they have been read. " +
             again,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(fm.UseProfile("consume"));
        // The probe's "AT#ENACONSUME?" is answered OK; the read's as the case says.
        auto asked = std::make_shared<int>(0);
        const std::string command = c.command, reply = c.reply;
        fm.SetHandler(command, [asked, command, reply](FakeModule& m, const std::string&) {
            if (command == "AT#ENACONSUME?" && ++*asked == 1) return m.Ok();
            return m.InMode(reply);
        });
        rec.Clear();
        CStrataDlg* s = Open();
        ASSERT_NE(s, nullptr);
        s->m_tabPages->setCurrentIndex(2); // another page shown: still over the dialog
        ASSERT_TRUE(WaitBox(c.text)) << (rec.Count() ? rec.Texts()[0] : std::string());
        EXPECT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(s)));
        EXPECT_TRUE(s->m_tabPages->isEnabled());
        CStrataGeneralDlg* g = s->m_pageGeneral;
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 g->m_radDisable, g->m_radDisableExceptLife, g->m_radEnable, g->m_radStoreShutdown,
                 g->m_radStorePeriodically}) {
            EXPECT_EQ(b->isEnabled(), c.modeRead) << b->objectName().toStdString();
            if (!c.modeRead) {
                EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
            }
        }
        EXPECT_EQ(s->m_pageRules->m_dlgRule->isEnabled(), c.rulesRead);
        EXPECT_FALSE(s->m_pageActions->m_dlgAction->isEnabled());
        EXPECT_TRUE(g->m_btnGetStatus->isEnabled());
        for (int r = 1; r <= 10 && !c.rulesRead; ++r)
            for (int a = 1; a <= 5; ++a)
                EXPECT_EQ(Cell(s, r, a), Qt::Unchecked);

        // The module answers again: everything is read and can be changed.
        ASSERT_TRUE(fm.UseProfile("consume"));
        g->m_btnGetStatus->click();
        ASSERT_TRUE(PumpUntil([&] { return g->m_btnGetStatus->isEnabled(); }));
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(g->m_radEnable->isEnabled());
        EXPECT_TRUE(g->m_radEnable->isChecked());
        EXPECT_TRUE(s->m_pageRules->m_dlgRule->isEnabled());
        EXPECT_TRUE(s->m_pageActions->m_dlgAction->isEnabled());
        EXPECT_EQ(Cell(s, 3, 2), Qt::Checked);
        EXPECT_EQ(rec.Count(), 1u);
    }
}

// A module answering with numeric result codes reads the same.
class ConsumeNumeric : public ConsumeDialog {
protected:
    void BeforeConnect() override { fm.SetNumeric(true); }
};

TEST_F(ConsumeNumeric, ReadsAndSaves) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->m_tabPages->isEnabled());
    EXPECT_EQ(Cell(s, 9, 4), Qt::PartiallyChecked);
    EXPECT_EQ(s->m_pageGeneral->m_editPeriod->text(), "12");
    fm.ClearLog();
    s->m_pageRules->m_dlgRule->m_btnSave->click(); // rule 1 as read
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), Commands{"AT#CONSUMECFG=1,1,1,0,10,1"});
    EXPECT_EQ(rec.Count(), 0u);
}

class ConsumeNotPresent : public ConsumeDialog {
protected:
    std::string Profile() const override { return "cellular"; }
};

TEST_F(ConsumeNotPresent, AModuleAnsweringErrorShowsNotPresent) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Status(s), CStrataDlg::kNotPresentText);
    EXPECT_FALSE(s->m_tabPages->isEnabled());
    EXPECT_EQ(fm.Commands(), Commands{"AT#ENACONSUME?"});
    EXPECT_EQ(rec.Count(), 0u);
}

class ConsumeWithoutTcp : public ConsumeDialog {
protected:
    std::string Profile() const override { return "consume-noip"; }
};

TEST_F(ConsumeWithoutTcp, TcpAlertControlsAreDisabled) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->m_tabPages->isEnabled());
    CStrataSingleAction* f = s->m_pageActions->m_dlgAction;
    EXPECT_FALSE(f->m_radTcp->isEnabled());
    EXPECT_FALSE(f->m_editIp->isEnabled());
    EXPECT_FALSE(f->m_editPort->isEnabled());
    EXPECT_TRUE(f->m_radSms->isEnabled());
    EXPECT_EQ(fm.Commands().back(), "AT#EVMONI?");
}

// A stored TCP alert on a module without TCP alerts (no destination to
// show) can still be switched off: the disabled action is saved without the
// destination it does not use.
TEST_F(ConsumeWithoutTcp, AStoredTcpAlertCanBeSavedDisabled) {
    fm.SetReply("AT#EVMONI?",
                "\r\n#EVMONI: \"CONSUME1\",1,0,\"AT#BLOCKCONSUME=7,1\"\r\n"
                "#EVMONI: \"CONSUME2\",0,0,\"\"\r\n"
                "#EVMONI: \"CONSUME3\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\"\"\r\n"
                "#EVMONI: \"CONSUME4\",0,0,\"\"\r\n#EVMONI: \"CONSUME5\",0,0,\"\"\r\n\r\nOK\r\n");
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataTabAction* page = s->m_pageActions;
    s->m_tabPages->setCurrentIndex(2);
    PressTab(page->m_tabActions, 2); // action 3: the TCP alert, enabled
    ASSERT_TRUE(Settle());
    CStrataSingleAction* f = page->m_dlgAction;
    ASSERT_TRUE(f->m_radTcp->isChecked());
    ASSERT_TRUE(f->m_radEnabled->isChecked());
    EXPECT_TRUE(f->m_editIp->text().isEmpty()); // the module has no destination to give
    fm.ClearLog();
    f->m_radNotEnabled->click();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    EXPECT_EQ(fm.Commands(), (Commands{"AT#EVMONI=\"CONSUME3\",0,0,\"AT#SGACT=1,1;#SSENDLINE=\\22quota\\22\"",
                                       "AT#ENAEVMONI=1"}));
}

// While the probe waits for a slow module the dialog says it is checking,
// not that the commands are missing; the answer decides.
TEST_F(ConsumeDialog, ItSaysCheckingWhileTheProbeRuns) {
    fm.SetReplyDelay(300);
    dlg.m_btnConsume->click();
    CStrataDlg* s = dlg.m_pStrataDlg;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Status(s), CStrataDlg::kCheckingText);
    EXPECT_FALSE(s->m_tabPages->isEnabled());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Status(s), "");
    EXPECT_TRUE(s->m_tabPages->isEnabled());
}

class ConsumeNotConnected : public ConsumeDialog {
protected:
    bool ConnectAtStart() const override { return false; }
};

TEST_F(ConsumeNotConnected, SaysModuleNotConnected) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Status(s), CStrataDlg::kNotConnectedText);
    EXPECT_FALSE(s->m_tabPages->isEnabled());
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_EQ(rec.Count(), 0u);
}

// The dialog follows the connection while it is shown: a lost port greys it
// and says which port and why; a new connect probes and reads at once (no
// "module not connected" left over from before).
TEST_F(ConsumeDialog, ItFollowsALostPortAndTheNextConnect) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->m_tabPages->isEnabled());
    const std::string port = fm.PtyPath();
    fm.CloseMaster(); // unplugged
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 0; }));
    EXPECT_EQ(Status(s), std::string(CStrataDlg::kNotConnectedText) + "\nPort " + port + " lost: hang-up");
    EXPECT_FALSE(s->m_tabPages->isEnabled());
    EXPECT_TRUE(s->isVisible());

    ASSERT_TRUE(fm.Restart()); // plugged in again (a new pty)
    UseFakePort(dlg, fm);
    fm.ClearLog();
    Connect();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Status(s), "");
    EXPECT_TRUE(s->m_tabPages->isEnabled());
    EXPECT_EQ(fm.Commands().back(), "AT#IPCONSUMECFG?"); // probed and read again
    EXPECT_EQ(rec.Count(), 0u);
}

// The dialog keeps no channel: after a Disconnect (during a read, too) its
// buttons find no module and nothing is touched.
TEST_F(ConsumeDialog, DisconnectThenGetStatus) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    fm.SetReplyDelay(500);
    s->m_pageGeneral->m_btnGetStatus->click();
    dlg.m_btnDisconnect->click();
    EXPECT_EQ(Status(s), CStrataDlg::kNotConnectedText);
    EXPECT_FALSE(s->m_tabPages->isEnabled());
    // The module answers the command it got before the disconnect; that late
    // reply is not what this test is about.
    ASSERT_TRUE(fm.WaitIdle(10000));
    fm.SetReplyDelay(0);
    fm.ClearLog();
    s->m_pageGeneral->OnGetStatus();
    s->m_pageGeneral->OnOkButton();
    s->m_pageRules->m_dlgRule->OnSave();
    s->m_pageActions->m_dlgAction->OnSave();
    ASSERT_TRUE(PumpUntil([&] { return !s->Busy(); }));
    EXPECT_TRUE(fm.Commands().empty());
    // Shown again after a new connect: probed and read again.
    Connect();
    dlg.m_btnConsume->click();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(s->m_tabPages->isEnabled());
}

// Actions that hold more than the action form makes, on "consume-odd".
class ConsumeOdd : public ConsumeDialog {
protected:
    std::string Profile() const override { return "consume-odd"; }

    // The Actions page with action `index` (0..4) shown.
    CStrataSingleAction* ShowAction(CStrataDlg* s, int index) {
        s->m_tabPages->setCurrentIndex(2);
        PressTab(s->m_pageActions->m_tabActions, index);
        EXPECT_EQ(s->m_pageActions->m_nCurrent, index);
        return s->m_pageActions->m_dlgAction;
    }
    static std::string Stored(CStrataSingleAction* f) { return f->m_editStored->text().toStdString(); }
};

// Each action is shown as the module reported it, the command it stores
// included, and an unchanged Save writes it back byte for byte: the field
// after the enabled flag, a GPIO command before the block, the closing
// deactivation after the TCP alert, a command the form has no choice for.
// The TCP destination the module holds is not written again. Read back,
// the module reports every action as before.
TEST_F(ConsumeOdd, AnUnchangedSaveWritesEachActionBackAsRead) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    struct Case {
        int index;
        std::string stored;
        const char* choice; // the kind radio chosen
        std::string command;
    } cases[] = {
        {0, "AT#BLOCKCONSUME=2,0", "radUnblock", "AT#EVMONI=\"CONSUME1\",1,1,\"AT#BLOCKCONSUME=2,0\""},
        {1, "AT#GPIO=1,1,1;#BLOCKCONSUME=2,0", "radUnblock",
         "AT#EVMONI=\"CONSUME2\",1,0,\"AT#GPIO=1,1,1;#BLOCKCONSUME=2,0\""},
        {2, "AT#SGACT=1,1;#SSENDLINE=\"quota\";#SGACT=1,0", "radAlertTcp",
         "AT#EVMONI=\"CONSUME3\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\\22quota\\22;#SGACT=1,0\""},
        {3, "AT#SHDN", "radOtherCommand", "AT#EVMONI=\"CONSUME4\",1,0,\"AT#SHDN\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CStrataSingleAction* f = ShowAction(s, c.index);
        EXPECT_EQ(Stored(f), c.stored);
        QAbstractButton* chosen = f->findChild<QAbstractButton*>(c.choice);
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_TRUE(chosen->isVisible());
        EXPECT_TRUE(f->m_radEnabled->isChecked());
        fm.ClearLog();
        f->m_btnSave->click();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(fm.Commands(), (Commands{c.command, "AT#ENAEVMONI=1"}));
        EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
    }
    // Read again: the module holds each as it was.
    fm.ClearLog();
    PressTab(s->m_tabPages->tabBar(), 2);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(fm.Commands(), kRefresh);
    for (const Case& c : cases)
        EXPECT_EQ(Stored(ShowAction(s, c.index)), c.stored);
    EXPECT_FALSE(ShowAction(s, 0)->m_radKept->isVisible()); // only with such a command
}

// A change puts only the changed value in its place; the stored command
// line shows what a Save will store before it is pressed.
TEST_F(ConsumeOdd, AChangeReplacesOnlyWhatWasChanged) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataSingleAction* f = ShowAction(s, 1);
    f->m_cmbService->setCurrentIndex(6); // "IP Data"
    f->m_radBlock->click();
    EXPECT_EQ(Stored(f), "AT#GPIO=1,1,1;#BLOCKCONSUME=7,1");
    fm.ClearLog();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(),
              (Commands{"AT#EVMONI=\"CONSUME2\",1,0,\"AT#GPIO=1,1,1;#BLOCKCONSUME=7,1\"", "AT#ENAEVMONI=1"}));

    // A new TCP destination: written first, with the fields the module
    // reported before the address.
    f = ShowAction(s, 2);
    f->m_editIp->setText("198.51.100.7");
    f->m_editText->setPlainText("over quota");
    EXPECT_EQ(Stored(f), "AT#SGACT=1,1;#SSENDLINE=\"over quota\";#SGACT=1,0");
    fm.ClearLog();
    f->m_btnSave->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(),
              (Commands{"AT#IPCONSUMECFG=2,1,\"198.51.100.7\",5000",
                        "AT#EVMONI=\"CONSUME3\",1,0,\"AT#SGACT=1,1;#SSENDLINE=\\22over quota\\22;#SGACT=1,0\"",
                        "AT#ENAEVMONI=1"}));
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];

    // The other command replaced by a choice shows the new command; choosing
    // it again brings the module's back.
    f = ShowAction(s, 3);
    f->m_radSms->click();
    f->m_editTel->setText("+15550100");
    f->m_editText->setPlainText("Limit");
    EXPECT_EQ(Stored(f), "AT+CMGF=1;#CMGS=+15550100,\"Limit\"");
    f->m_radKept->click();
    EXPECT_EQ(Stored(f), "AT#SHDN");
}

// An action that holds no command: its Save says so, names the action and
// writes nothing.
TEST_F(ConsumeOdd, AnEmptyActionSaysWhatIsMissing) {
    CStrataDlg* s = Open();
    ASSERT_NE(s, nullptr);
    CStrataSingleAction* f = ShowAction(s, 4);
    EXPECT_EQ(Stored(f), "");
    EXPECT_EQ(f->m_editStored->placeholderText().toStdString(),
              "cannot be saved as it stands: Action 5 holds no command: choose Block Service, Unblock Service, Alert "
              "via SMS or Alert via TCP.");
    fm.ClearLog();
    f->m_btnSave->click();
    Pump();
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_EQ(rec.Texts(), (std::vector<std::string>{"Action 5 holds no command: choose Block Service, Unblock "
                                                     "Service, Alert via SMS or Alert via TCP."}));
    EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(f)));
}

} // namespace

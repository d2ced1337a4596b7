// The main dialog connected to the fake module through its own Connect, with
// custom file 0 written beforehand, so the sequencer, the receive thread and
// Send/Execute all run as in the program.
#pragma once

#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "commands/CTreeCtrlX.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"

#include <QItemSelectionModel>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

class SequencerFixture : public ::testing::Test {
protected:
    using ms = std::chrono::milliseconds;

    // Writes custom file 0, starts the fake and the dialog; connects unless
    // told not to.
    void Open(const std::string& customFile0, bool connect = true) {
        ResetScriptGlobals();
        TempHome::Write(home.DataDir() + "ATCommands_Custom0.txt", customFile0);
        ASSERT_TRUE(fm.UseProfile("cellular"));
        fm.SetReply("AT+CSQ", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
        fm.SetReply("AT+CREG?", "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        ASSERT_NE(t, nullptr);
        tree = t->m_treeCommands;
        dlg.m_strComPort = fm.PortPath();
        dlg.m_strComSpeed = "115200";
        dlg.m_nTimerSeq = 1;
        QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged,
                         [this](const QModelIndex& now) {
                             selected.push_back(CTreeCtrlX::GetItemText(tree->itemFromIndex(now)));
                         });
        if (!connect) return;
        dlg.OnConnect();
        dlg.Connection().Controller().WaitConnectDone(); // the connect runs on a worker
        ASSERT_EQ(dlg.m_bConnected.load(), 1);
        fm.ClearLog();
    }
    void TearDown() override {
        if (t != nullptr) t->OnStopLoop();
        if (dlg.m_bConnected.load() != 0) dlg.OnDisconnect();
        ResetScriptGlobals();
    }

    template <class P> bool PumpUntil(P pred, ms limit = ms(15000)) {
        return PumpTerminalUntil(t, pred, limit);
    }
    // Lets the program run for `span` (to see that something does not happen).
    void Idle(ms span) {
        PumpTerminalUntil(
            t, [] { return false; }, span);
    }
    bool WaitCommands(size_t n) {
        return PumpUntil([&] { return fm.CommandCount() >= n; });
    }
    QTreeWidgetItem* Root(const std::string& label) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (CTreeCtrlX::GetItemText(tree->topLevelItem(i)) == label) return tree->topLevelItem(i);
        return nullptr;
    }
    bool SelectRoot(const std::string& label) { return tree->SelectItem(Root(label)); }
    std::string Shown() { return t->m_editText->Bytes(); }
    bool NothingRuns() const {
        return !t->SeqTimerSet() && tree->m_bSequencing == 0 && tree->m_bLooping == 0;
    }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
    CTreeCtrlX* tree = nullptr;
    std::vector<std::string> selected; // the tree's selection, each time it moved
};

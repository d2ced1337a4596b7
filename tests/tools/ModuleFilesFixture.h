// The main dialog connected to the fake module ("module-files" profile) on
// its pty, the terminal shown, boxes recorded, files asked for by the test
// (`nextFile`, usually one in `dir`).
#pragma once

#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ReceiveLoop.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/FileChoice.h"
#include "tests/support/PumpTerminal.h"
#include "tools/ModuleFiles.h"
#include "tools/ProgDlg.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <gtest/gtest.h>

#include <string>

// The file choice (its folder) first: made before the main window, removed
// after it.
class ModuleFilesTest : protected FileChoice, public ConnectedTerminalFixture {
protected:
    void Prepare(FakeModule& module) override { ASSERT_TRUE(module.UseProfile("module-files")); }
    void SetUp() override {
        ConnectedTerminalFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(AnswerFileQuestions(t->m_pModuleFiles));
    }
    // A running transfer keeps the Disconnect button off; the main window's
    // own disconnect ends the connection all the same.
    void TearDown() override {
        if (dlg.m_bConnected) dlg.OnDisconnect();
        ConnectedTerminalFixture::TearDown();
    }
    // Until the transfer has ended and its end has been handled.
    bool PumpUntilTransferEnded() {
        return PumpUntil([&] { return !files->TransferRunning() && files->m_pProgDlg == nullptr; });
    }
};

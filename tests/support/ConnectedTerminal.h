// The window tests' usual start: the fake module on its pseudo-terminal
// (prepared by the test first: its profile, its handlers), the main window
// connected to it through the Connect button, the terminal shown, boxes
// recorded, and the module's log cleared, so that a test sees only what it
// asked for. The end disconnects and waits until the port is closed.
#pragma once

#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QPushButton>
#include <QSize>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

class ConnectedTerminalFixture : public ::testing::Test {
protected:
    // The fake module before it starts: its profile and whatever else the
    // test's module says. "cellular" unless a fixture says otherwise.
    virtual void Prepare(FakeModule& module) { ASSERT_TRUE(module.UseProfile("cellular")); }
    // The main window and its terminal before the Connect button is pressed:
    // the settings and the size the test wants. Nothing unless a fixture
    // says otherwise.
    virtual void BeforeConnect() {}

    void SetUp() override {
        ResetScriptGlobals();
        Prepare(fm);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        UseFakePort(dlg, fm);
        BeforeConnect();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ConnectByButton(dlg, rec));
        t->show();
        fm.ClearLog();
    }
    // Disconnects and lets the closing of the port end here, so that nothing
    // of it is left running while the window goes away.
    void TearDown() override {
        if (dlg.m_bConnected) dlg.m_btnDisconnect->click();
        dlg.Connection().Controller().WaitDisconnectDone();
        ResetScriptGlobals();
    }

    // Lets the terminal's queued output through until `pred` holds; the
    // limit is only there to end a test that has already failed.
    template <class P> bool PumpUntil(P pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return PumpTerminalUntil(t, pred, limit);
    }
    // The Text view, each line break written back as CR LF, so that it
    // compares with the texts as the terminal prints them.
    std::string Shown() {
        std::string out;
        for (char c : t->m_editText->Bytes())
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }

    // The home and the recorder outlive the window; the module outlives its
    // connection.
    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

// The same, connected without the initial commands: the Text view holds only
// what the test types and what the module answers to it. The terminal is
// shown at `terminalSize` (a fixture may set another in its constructor).
class TypedTerminalFixture : public ConnectedTerminalFixture {
protected:
    void BeforeConnect() override {
        dlg.m_bSendInitialATCommands = 0;
        t->resize(terminalSize);
    }

    QSize terminalSize{960, 640};
};

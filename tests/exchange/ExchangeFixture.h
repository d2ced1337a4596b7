// A terminal connected to the fake module, as an engineer uses it: the main
// dialog connects (the connect finds the module's reply mode), the terminal
// shows and logs, and lines are typed into its input line.
#pragma once

#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ExchangeDirectives.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ScriptState.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

class ConnectedExchange : public ::testing::Test {
protected:
    // The profile the fake module starts with ("cellular" unless a test says).
    virtual std::string Profile() const { return "cellular"; }

    void SetUp() override {
        ResetScriptGlobals();
        ASSERT_TRUE(fm.UseProfile(Profile()));
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        UseFakePort(dlg, fm);
        Connect();
        t->show();
        t->SetLogging(true);
        fm.ClearLog();
    }
    void TearDown() override {
        if (dlg.m_bConnected) dlg.m_btnDisconnect->click();
        ResetScriptGlobals();
    }
    void Connect() {
        ASSERT_TRUE(ConnectByButton(dlg, rec));
    }
    template <class P> bool PumpUntil(P pred, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        return PumpTerminalUntil(t, pred, limit);
    }
    // Types `line` and presses Enter.
    void Type(const std::string& line) {
        t->SetInputLineBytes(line);
        QTest::keyClick(t->m_editInput, Qt::Key_Return);
    }
    // Texts are looked for as the Text view shows them.
    static std::string InView(const std::string& s) { return InTextView(s); }
    bool Shows(const std::string& text) { return Shown().find(InView(text)) != std::string::npos; }
    bool WaitShown(const std::string& text) {
        return PumpUntil([&] { return Shows(text); });
    }
    // Waits until no exchange waits any more and nothing is queued to run.
    bool Settle() {
        return PumpUntil([&] { return !t->m_bExchangeWaiting && t->m_pExchange->HeldExecutions() == 0; });
    }
    std::string Shown() { return t->m_editText->Bytes(); }
    std::string Log() { return TempHome::Read(t->m_strLogFile); }
    // Position of `text` in the Text view (npos when missing).
    size_t At(const std::string& text, size_t from = 0) { return Shown().find(InView(text), from); }

    static std::string Marked(const std::string& text) { return std::string(script::kSelfMark) + text; }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

// The main window and the terminal on the fake module, for the network and
// module tools: the fake starts with a profile (and whatever a test sets
// before the connect), the main dialog connects, boxes are recorded.
#pragma once

#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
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

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

class ToolsOnFake : public ::testing::Test {
protected:
    virtual std::string Profile() const { return "bands-hex"; }
    // Changes to the fake before the connect (a model name, a reply mode).
    virtual void BeforeConnect() {}
    virtual bool ConnectAtStart() const { return true; }

    void SetUp() override {
        ResetScriptGlobals();
        ASSERT_TRUE(fm.UseProfile(Profile()));
        BeforeConnect();
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        UseFakePort(dlg, fm);
        t->show();
        if (ConnectAtStart()) Connect();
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
    // No exchange queued or running, and every continuation has run.
    bool Settle() {
        return PumpUntil([&] { return !dlg.Connection().Exchange().Waiting(); });
    }
    void Type(const std::string& line) {
        t->SetInputLineBytes(line);
        QTest::keyClick(t->m_editInput, Qt::Key_Return);
    }
    static std::string InView(const std::string& s) { return InTextView(s); }
    std::string Shown() {
        t->FlushOutput();
        return t->m_editText->Bytes();
    }
    size_t At(const std::string& text, size_t from = 0) { return Shown().find(InView(text), from); }
    bool Shows(const std::string& text) { return At(text) != std::string::npos; }
    bool WaitShown(const std::string& text) {
        return PumpUntil([&] { return Shows(text); });
    }
    bool WaitCommand(const std::string& line) {
        return PumpUntil([&] {
            const auto c = fm.Commands();
            return std::find(c.begin(), c.end(), line) != c.end();
        });
    }
    bool WaitBox(const std::string& text) {
        return PumpUntil([&] {
            const auto texts = rec.Texts();
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    }

    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

// The main dialog connected to the fake module ("module-files" profile) on
// its pty, the terminal shown, boxes recorded, files asked for by the test.
#pragma once

#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/ReceiveLoop.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"
#include "tools/ModuleFiles.h"
#include "tools/ProgDlg.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

class ModuleFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile("module-files"));
        ASSERT_TRUE(fm.Start());
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        files = t->m_pModuleFiles;
        ASSERT_NE(files, nullptr);
        files->m_fnAskOpenFile = [this](const std::string&, const std::string&, const std::string&) {
            return nextFile;
        };
        UseFakePort(dlg, fm);
        ASSERT_TRUE(ConnectByButton(dlg, rec));
        t->show();
        fm.ClearLog();
    }
    void TearDown() override {
        if (dlg.m_bConnected) dlg.OnDisconnect();
    }
    template <class P>
    bool PumpUntil(P pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        return PumpTerminalUntil(t, pred, limit);
    }
    // Until the transfer has ended and its end has been handled.
    bool PumpUntilTransferEnded() {
        return PumpUntil([&] { return !files->TransferRunning() && files->m_pProgDlg == nullptr; });
    }
    std::string Shown() {
        std::string out;
        for (char c : t->m_editText->Bytes())
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }
    static std::string Pattern(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 31 + i / 253) & 0xFF);
        return s;
    }

    TempHome home;
    TempDir dir;
    msg::Recorder rec;
    FakeModule fm;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
    CModuleFiles* files = nullptr;
    std::string nextFile;
};

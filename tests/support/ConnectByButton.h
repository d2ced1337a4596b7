// The window tests that talk to the fake module connect as a user does: the
// main window pointed at the fake's pseudo-terminal, then its Connect button,
// waited for to the end of the connect.
#pragma once

#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "tests/fakemodule/FakeModule.h"
#include "widgets/TransparentControls.h"

#include <gtest/gtest.h>

// The main window's port and speed: the fake module's pseudo-terminal.
inline void UseFakePort(CKestrixHalyardDlg& dlg, const FakeModule& fm) {
    dlg.m_strComPort = fm.PtyPath();
    dlg.m_strComSpeed = "115200";
}

// Presses Connect and waits for the connect's end. A failure names the first
// box the connect showed (`rec` records them).
inline ::testing::AssertionResult ConnectByButton(CKestrixHalyardDlg& dlg, const msg::Recorder& rec) {
    dlg.m_btnConnect->click();
    dlg.Connection().Controller().WaitConnectDone();
    if (dlg.m_bConnected.load() == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not connected; first box: "
                                         << (rec.Count() != 0 ? rec.Texts()[0] : std::string("(none)"));
}

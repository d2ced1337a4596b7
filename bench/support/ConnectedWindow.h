// The main window of the GUI benchmarks, connected to the fake module as an
// engineer connects: its port and speed set to the module's pseudo-terminal,
// the Connect button pressed and the connect waited for, the terminal shown.
#pragma once

#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "terminal/CustomDlg.h"
#include "tests/fakemodule/FakeModule.h"
#include "widgets/TransparentControls.h"

#include <memory>

namespace benchgui {

// nullptr when the window could not be made or the connect failed.
inline std::unique_ptr<CKestrixHalyardDlg> ConnectedMainWindow(const FakeModule& fm) {
    auto dlg = std::make_unique<CKestrixHalyardDlg>();
    if (!dlg->OnInitDialog()) return nullptr;
    dlg->m_strComPort = fm.PtyPath();
    dlg->m_strComSpeed = "115200";
    dlg->m_btnConnect->click();
    dlg->Connection().Controller().WaitConnectDone();
    if (!dlg->m_bConnected) return nullptr;
    dlg->m_pTerminalDlg->show();
    return dlg;
}

} // namespace benchgui

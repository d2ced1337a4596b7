// The receive thread's end. The connection ends first (a call hangs up and
// the storages go back to the SIM while the thread still reads the answers),
// then the thread is told to stop and joined; it is never killed in the
// middle of a pass, which could leave a device lock held and a log record
// half written.
#include "app/KestrixHalyardDlg.h"

#include "terminal/CustomDlg.h"

void CKestrixHalyardDlg::OnDestroy() {
    if (m_pTerminalDlg != nullptr) m_pTerminalDlg->m_bCancelDtrWait = true; // ends a wait for CTS
    if (m_fnJoinReceiveThread) {
        auto join = std::move(m_fnJoinReceiveThread);
        m_fnJoinReceiveThread = nullptr;
        join();
    }
}

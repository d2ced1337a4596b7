// The receive thread's end. The thread is told to stop and joined; it is
// never killed in the middle of a pass, which could leave the exchange lock
// or a device lock held and a log record half written.
#include "app/KestrixHalyardDlg.h"

#include "terminal/CustomDlg.h"

void CKestrixHalyardDlg::OnDestroy() {
    m_bStopReceive = 1;
    if (m_pTerminalDlg != nullptr) m_pTerminalDlg->m_bCancelDtrWait = true; // ends a wait for CTS
    if (m_fnJoinReceiveThread) {
        auto join = std::move(m_fnJoinReceiveThread);
        m_fnJoinReceiveThread = nullptr;
        join();
    }
}

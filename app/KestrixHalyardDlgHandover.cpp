// Restart hand-over: files a restarting instance left in the data folder.
#include "KestrixHalyardDlg.h"

#include "CustomDlg.h"
#include "Handover.h"
#include "MessageBox.h"
#include "Paths.h"
#include "TransparentControls.h"

void CKestrixHalyardDlg::ReadHandoverFiles() {
    const std::string folder = paths::DataFolder();
    // Each marker is deleted before its click, so a failing connect does
    // not repeat at the next start.
    if (handover::TakeMarker(folder, handover::kRestart)) m_btnTerminal->click();
    if (handover::TakeMarker(folder, handover::kRestartAndConnect)) {
        m_btnConnect->click();
        m_btnTerminal->click();
    }
    struct {
        const char* name;
        bool hex;
    } contents[] = {{handover::kMainEditContent, false}, {handover::kHexEditContent, true}};
    for (const auto& c : contents) {
        bool present = false;
        std::string line, error;
        if (!handover::TakeContent(folder, c.name, present, line, error)) {
            msg::Box(paths::CannotOpenText(folder + c.name, error), "QUVA",
                     msg::MB_OK | msg::MB_ICONEXCLAMATION);
        } else if (present && m_pTerminalDlg != nullptr) {
            m_pTerminalDlg->AppendAndScroll(c.hex ? m_pTerminalDlg->m_editHex : m_pTerminalDlg->m_editText,
                                            line);
        }
    }
}

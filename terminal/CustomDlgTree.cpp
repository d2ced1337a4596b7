// The terminal's command tree and custom command files, and the URC slot
// table. The tree is filled by the command-file reader once it is in.
#include "CustomDlg.h"

void CCustomDlg::LoadCommandTree() {}

void CCustomDlg::SaveCustomFile(bool, bool, bool) {}

void CCustomDlg::ClearUrcSlots() {
    for (UrcWaitSlot& s : m_urcSlots) {
        s.m_bTimerExpired = false;
        s.m_nTimerId = 0;
        s.m_strUrc.clear();
    }
}

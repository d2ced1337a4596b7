/*
 * Hands the shared base class its slot and texts as constants, with the index column 40 wide.
 */
#include "messaging/CallDlg.h"

namespace {
const CCallDialogBase::Texts kCalls{"Calls", "List of last dialled numbers:", "Phone number to call:", 40};
} // namespace

CCallDlg::CCallDlg(AppServices* pMainDlg)
    : CCallDialogBase(pMainDlg, CHILD_SLOT_CALLS, kCalls, pbook::kLastCalls) {
    setObjectName("CCallDlg");
}

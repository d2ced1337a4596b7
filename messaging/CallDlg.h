// The call dialog "Calls": the module's list of last dialled numbers (the
// SIM storage "LD"), a number to call, Do call and its hang-up. Everything
// it does is CCallDialogBase's; this class gives it its texts and place.
#pragma once

#include "messaging/CallDialogBase.h"

class CCallDlg : public CCallDialogBase {
    Q_OBJECT

public:
    explicit CCallDlg(AppServices* pMainDlg);
};

// Send/Execute: runs the input line (plain AT lines and directives).
#include "CustomDlg.h"

void CCustomDlg::OnSendExecute() {}

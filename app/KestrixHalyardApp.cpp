#include "app/KestrixHalyardApp.h"

#include "app/EndOnSignal.h"
#include "app/KestrixHalyardDlg.h"
#include "app/core/CommandLine.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "terminal/core/Handover.h"

#include <QPointer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

bool CKestrixHalyardApp::ParseCommandLine(const std::vector<std::string>& args) {
    // A word such as "--hlep" is no port: it is never tried, nor kept.
    if (const std::string option = UnknownOption(args); !option.empty()) {
        const std::string text = UnknownOptionText(option);
        std::fprintf(stderr, "%s", text.c_str());
        msg::Box(text, "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return false;
    }
    CommandLine c = ParseCommandLineArgs(args);
    if (!c.ok) {
        std::fprintf(stderr, "%s\n", kUsageText);
        msg::Box(kUsageText, "QUVA", msg::MB_OK);
        return false;
    }
    m_strPort = c.port;
    m_strSpeed = c.speed;
    m_strAutoConnect = c.autoConnect;
    return true;
}

int CKestrixHalyardApp::InitInstance(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    // Started by a restart: the instance that asked for it must be gone
    // first, so that its port is closed and its settings are written.
    if (const long pid = TakeRestartWait(args); pid > 0 && pid != static_cast<long>(::getpid())) {
        if (!plat::WaitForProcessEnd(pid, handover::kAfterRestartWaitMs))
            std::fprintf(stderr, "QUVA: the instance that restarted (%ld) has not ended; starting anyway\n",
                         pid);
    }
    if (!ParseCommandLine(args)) return 2;
    // Made before the dialog and gone after it: a signal that comes while the
    // dialog ends (a call hanging up, the storages given back) is not lost.
    std::unique_ptr<CEndOnSignal> onSignals;
    CKestrixHalyardDlg dlg;
    dlg.m_pApp = this;
    if (m_bEndOnSignals) {
        QPointer<CKestrixHalyardDlg> target(&dlg);
        onSignals = std::make_unique<CEndOnSignal>([target](int sig) {
            // Nobody is there to answer a box any more (a logout, a
            // shutdown): their texts go to stderr, with the refusing answer.
            msg::SetPresenter({});
            if (target)
                target->EndOnSignal(sig);
            else
                std::fprintf(stderr, "QUVA: %s: ending as the close box does\n", ::strsignal(sig));
        });
    }
    dlg.OnInitDialog();
    // A signal may have ended the dialog during its start already.
    if (!dlg.Closed()) dlg.exec();
    return 0;
}

#include "KestrixHalyardApp.h"

#include "CommandLine.h"
#include "KestrixHalyardDlg.h"
#include "MessageBox.h"

#include <cstdio>

bool CKestrixHalyardApp::ParseCommandLine(const std::vector<std::string>& args) {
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

int CKestrixHalyardApp::InitInstance(const std::vector<std::string>& args) {
    if (!ParseCommandLine(args)) return 2;
    CKestrixHalyardDlg dlg;
    dlg.m_pApp = this;
    dlg.OnInitDialog();
    dlg.exec();
    return 0;
}

// Where the network analyzer lives in the program: one host per main
// window keeps the analyzer's state for the program's run (the registered
// network, the operator-name table read once, the offered modes ...) and
// the open window, and opens it for the terminal's "Network Analyzer"
// command (after the terminal's own refusals: sequencing, not connected,
// the refused module family; the host refuses the refused model series).
//
// The window talks to the module through the one exchange helper; a test
// may give it another NetIo through m_fnMakeIo.
#pragma once

#include "NetAnalyzerModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class CCustomDlg;
class CKestrixHalyardDlg;
class CKestrixNetworkAnalyzer;

class CNetworkAnalyzerHost : public QObject {
    Q_OBJECT
public:
    explicit CNetworkAnalyzerHost(CKestrixHalyardDlg* mainDlg);
    ~CNetworkAnalyzerHost() override;

    // Makes the host of `mainDlg` (once) and gives `terminal` its command.
    static CNetworkAnalyzerHost* Install(CKestrixHalyardDlg* mainDlg, CCustomDlg* terminal);
    // The host of `mainDlg`, null before Install.
    static CNetworkAnalyzerHost* Of(const CKestrixHalyardDlg* mainDlg);

    // Opens the window, disabling the terminal and the main window; does
    // nothing while one is open.
    void Open();
    CKestrixNetworkAnalyzer* Window() const; // null while none is open
    // The identity as the pages show it, from the main window.
    net::ModuleFacts Facts() const;
    // The module went away (`why`: the port's loss, or "" for a disconnect):
    // the kept state is emptied and an open window clears its pages and
    // says why (see NetworkAnalyzerEngine::ModuleGone).
    void ModuleGone(const std::string& why);

    net::AnalyzerState m_state;
    std::function<std::unique_ptr<net::NetIo>()> m_fnMakeIo;

private:
    CKestrixHalyardDlg* m_pMainDlg;
    QPointer<CKestrixNetworkAnalyzer> m_pNetworkAnalyzer;
};

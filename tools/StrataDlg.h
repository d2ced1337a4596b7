// "IoT Connectivity - Consume": the module's data-consumption settings on
// three pages ("General", "Rules", "Actions").
//
// The main window's Consume button makes it once and shows it again later;
// each showing (Prepare) probes whether the module has the consumption
// commands and reads everything. A press on the tab strip reads everything
// again and shows rule 1 and action 1. Only a module that answered the
// probe enables the pages; while the probe runs it says it is checking;
// without a connection it says "module not connected" (and why, after a lost
// port). It keeps no channel: every exchange goes through the main
// window's exchange helper, which talks to the connection of the moment
// (none after a Disconnect, which also tells this dialog).
#pragma once

#include "tools/StrataSheet.h"
#include "tools/core/Consume.h"
#include "tools/core/ConsumeRead.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppServices;
class CStrataGeneralDlg;
class CStrataTabAction;
class CStrataTabRuleDlg;
class QLabel;
class QTabWidget;
struct StepsResult;

class CStrataDlg : public QDialog, public CStrataSheet {
    Q_OBJECT
public:
    explicit CStrataDlg(AppServices* pMainDlg);

    bool OnInitDialog();
    // Each showing: the connection of the moment is probed and read.
    void Prepare();
    // The main window's connection changed: a connect is probed and read at
    // once while the dialog is shown; a disconnect asks nothing more,
    // disables the pages and says why.
    void SwitchConnected(bool connected);

    // The General page's reads hand their records over.
    void CopyRulesToPage(const ConsumeRule* rules) override;
    void CopyActionsToPage(const ConsumeAction* actions) override;
    void RulesUnread() override;
    void ActionsUnread() override;
    void EnableTcpActions() override;

    QWidget* SheetWindow() const override { return const_cast<CStrataDlg*>(this); }
    int Supported() const override { return m_nSupported; }
    bool IpSupported() const override { return m_bIpSupported; }
    bool ModuleConnected() const override;
    // RunCheckedSteps on the main window's exchange, with this dialog busy
    // meanwhile; false while no module is connected.
    bool RunSteps(std::vector<std::string> commands, long long timeoutMs,
                  std::function<void(const StepsResult&)> done, bool show = true) override;
    // Everything read in one operation (with the probe first when `probe`);
    // `done` gets what was read. False while no module is connected.
    bool RunReadFlow(bool probe, std::function<void(const consume::ReadFlow::Result&)> done) override;
    bool Busy() const { return m_nBusy > 0; }

    AppServices* m_pMainDlg;
    int m_nSupported = 0;        // 1 the module has the commands, 0 not, -1 no module
    bool m_bIpSupported = false; // TCP alerts can be chosen
    QTabWidget* m_tabPages = nullptr;
    CStrataGeneralDlg* m_pageGeneral = nullptr;
    CStrataTabRuleDlg* m_pageRules = nullptr;
    CStrataTabAction* m_pageActions = nullptr;
    QLabel* m_stcStatus = nullptr; // "module not connected", ...

    static constexpr const char* kNotConnectedText = "module not connected";
    static constexpr const char* kNotPresentText = "M2M Strata Consume\nnot present on this module";
    static constexpr const char* kCheckingText = "Checking for M2M Strata Consume\non this module...";
    // kNotConnectedText, and after a lost port the port and the reason.
    std::string NotConnectedText() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void paintEvent(QPaintEvent* e) override;

private:
    void ShowStatus(const std::string& text);
    void EnablePages();
    void OnTabPressed(int index);
    int m_nBusy = 0;
    // A new probe or Disconnect makes the answers of older ones stale.
    unsigned m_nGeneration = 0;
};

// What the consumption dialog's three pages ("General", "Rules", "Actions")
// ask of the dialog that holds them. The pages talk to their sheet through
// this class only, never to each other: what one page read and another
// shows goes through the sheet.
#pragma once

#include "tools/core/Consume.h"
#include "tools/core/ConsumeRead.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;
struct StepsResult;

class CStrataSheet {
public:
    virtual ~CStrataSheet() = default;

    // The sheet's window: boxes about a page's work come up over it.
    virtual QWidget* SheetWindow() const = 0;

    // 1 the module has the consumption commands, 0 not, -1 no module.
    virtual int Supported() const = 0;
    // The module has TCP alerts.
    virtual bool IpSupported() const = 0;
    virtual bool ModuleConnected() const = 0;
    // RunCheckedSteps on the main window's exchange, with the dialog busy
    // meanwhile; false while no module is connected.
    virtual bool RunSteps(std::vector<std::string> commands, long long timeoutMs,
                          std::function<void(const StepsResult&)> done, bool show = true) = 0;
    // Everything read in one operation (with the probe first when `probe`);
    // `done` gets what was read. False while no module is connected.
    virtual bool RunReadFlow(bool probe, std::function<void(const consume::ReadFlow::Result&)> done) = 0;

    // The General page's reads hand their records over to the other pages,
    // or tell them that theirs were not read (their forms are disabled then).
    virtual void CopyRulesToPage(const ConsumeRule* rules) = 0;
    virtual void CopyActionsToPage(const ConsumeAction* actions) = 0;
    virtual void RulesUnread() = 0;
    virtual void ActionsUnread() = 0;
    // The Actions page offers the TCP alert as far as the module has it.
    virtual void EnableTcpActions() = 0;
};

// The one operation a messaging window has queued or running at the module
// (its busy flag keeps it to one): what it is, whether it only reads, and
// its place in the exchange's order, so that the window can say while it
// waits for its turn (queuenote::WaitingNote) and drop a reading nobody
// will see any more.
#pragma once

#include "exchange/core/ExchangeRunner.h"

#include <functional>
#include <memory>
#include <string>

class CModuleExchange;
class ExchangeFlow;
class QObject;

class QueuedOperation {
public:
    // Runs `flow` through `ex` (CModuleExchange::RunFlow, named `label` in
    // the order); `done` runs after it, when `context` is still there.
    // `action` names it in the note; a `read` is dropped by DropWaitingRead.
    void Run(CModuleExchange& ex, std::shared_ptr<ExchangeFlow> flow, QObject* context, std::function<void()> done,
             std::string label, std::string action, bool read);
    // "" unless it waits for its turn; else what it waits after, the action
    // named `prefix` + its action.
    std::string WaitingNote(const CModuleExchange* ex, const std::string& prefix = "") const;
    // A reading that still waits for its turn does not run (its end comes,
    // cancelled).
    void DropWaitingRead(CModuleExchange* ex) const;

private:
    ExchangeRunner::Id m_id = 0; // 0: none queued or running
    std::string m_action;
    bool m_read = false;
};

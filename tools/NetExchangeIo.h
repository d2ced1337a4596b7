// The analyzer's way to the module: each action takes a turn of the one
// exchange helper (CModuleExchange::OpenTurn), its exchanges run in that
// turn on the helper's worker (the GUI thread never waits for a reply) and
// their replies come back by queued calls; nothing else reaches the module
// from the action's first command to its last, except during the pauses in
// which the module settles (single-shot timers). What the module sends on
// its own reaches the terminal through the port's reader at any time.
// Replies and timers that come after the object is gone (or after Cancel)
// run nothing. The helper is held weakly: when the program ends, the main
// window ends its connection (and the helper) before the analyzer window
// goes.
#pragma once

#include "terminal/ModuleExchange.h"
#include "tools/core/NetAnalyzerModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class CModuleExchange;
struct AtReply;

class CNetExchangeIo : public QObject, public net::NetIo {
    Q_OBJECT
public:
    explicit CNetExchangeIo(CModuleExchange& exchange);

    void Exchange(const net::NetRequest& request, std::function<void(net::NetReply)> done) override;
    void Wait(int ms, std::function<void()> done) override;
    // Ends the action's running exchange and its pause.
    void Cancel() override;
    void BeginAction(const std::string& what) override;
    void EndAction() override;
    std::string Ahead() const override;

    // What a reply of the helper means to the analyzer.
    static net::NetReply ToNetReply(const AtReply& reply);

private:
    QPointer<CModuleExchange> m_exchange;
    std::shared_ptr<CModuleExchange::Place> m_place; // the running action's turn
    QTimer m_pause;
    std::function<void()> m_pauseDone;
};

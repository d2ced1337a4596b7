// The analyzer's way to the module: each exchange goes to the one exchange
// helper (CModuleExchange, on its worker: the GUI thread never waits for a
// reply), and its reply comes back by a queued call; pauses are single-shot
// timers. Both end with the object: a reply or a timer that comes after it
// is gone (or after Cancel) runs nothing. The helper is held weakly: when
// the program ends, the main window ends its connection (and the helper)
// before the analyzer window goes.
#pragma once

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
    // Ends the running exchange (the helper ends every queued one: the
    // analyzer runs only while the terminal and the main window take no
    // input) and the running pause.
    void Cancel() override;

    // What a reply of the helper means to the analyzer.
    static net::NetReply ToNetReply(const AtReply& reply);

private:
    QPointer<CModuleExchange> m_exchange;
    QTimer m_pause;
    std::function<void()> m_pauseDone;
};

#include "tools/NetExchangeIo.h"

#include "terminal/ModuleExchange.h"

CNetExchangeIo::CNetExchangeIo(CModuleExchange& exchange) : m_exchange(&exchange) {
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        if (auto done = std::exchange(m_pauseDone, nullptr)) done();
    });
}

net::NetReply CNetExchangeIo::ToNetReply(const AtReply& reply) {
    net::NetReply r;
    switch (reply.outcome) {
    case AtOutcome::Ok:
    case AtOutcome::Expected:
        r.outcome = net::NetOutcome::Ok;
        break;
    case AtOutcome::Error:
        r.outcome = net::NetOutcome::Error;
        break;
    case AtOutcome::TimedOut:
        r.outcome = net::NetOutcome::TimedOut;
        break;
    case AtOutcome::Lost:
    case AtOutcome::Cancelled:
    case AtOutcome::NotSent:
        r.outcome = net::NetOutcome::Stopped;
        break;
    }
    r.reply = std::string(reply.Reply());
    r.finalLine = reply.finalLine;
    return r;
}

void CNetExchangeIo::Exchange(const net::NetRequest& request, std::function<void(net::NetReply)> done) {
    bool queued = false;
    if (m_exchange) {
        AtRequest r = m_exchange->Request(request.command, request.timeoutMs);
        r.show = request.show;
        queued = m_exchange->Run(
            std::move(r), this, [done](const AtReply& reply) { done(ToNetReply(reply)); }, std::string(),
            m_place);
    }
    if (!queued) {
        // No module connected (the port was lost meanwhile) or the program
        // is ending: unanswered, later like every reply.
        QMetaObject::invokeMethod(
            this,
            [done] {
                done(net::NetReply{net::NetOutcome::Stopped, {}, {}});
            },
            Qt::QueuedConnection);
    }
}

void CNetExchangeIo::Wait(int ms, std::function<void()> done) {
    // The module settles (the receive thread shows what it sends, as
    // always); the action keeps its turn.
    m_pauseDone = std::move(done);
    m_pause.start(ms);
}

void CNetExchangeIo::Cancel() {
    if (m_exchange) m_exchange->CancelTurn(m_place);
    m_pause.stop();
    m_pauseDone = nullptr;
}

void CNetExchangeIo::BeginAction(const std::string& what) {
    if (m_exchange) m_place = m_exchange->OpenTurn("Network Analyzer: " + what);
}

void CNetExchangeIo::EndAction() {
    m_place.reset();
}

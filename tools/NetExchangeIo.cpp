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

std::string CNetExchangeIo::Ahead() const {
    if (!m_exchange || !m_place || m_place->Turn() == 0) return {};
    const ExchangeRunner::Id own = m_place->Turn();
    const std::vector<ExchangeRunner::Entry>& entries = m_exchange->Entries();
    const ExchangeRunner::Entry* turn = nullptr;
    for (const ExchangeRunner::Entry& e : entries)
        if (e.id == own) turn = &e;
    if (turn == nullptr || turn->running) return {};
    // A job by the name of the work it belongs to, with the command it
    // waits on.
    auto named = [&entries](const ExchangeRunner::Entry& e) {
        const ExchangeRunner::Entry* holder = &e;
        if (e.within != 0)
            for (const ExchangeRunner::Entry& t : entries)
                if (t.id == e.within) holder = &t;
        std::string name = holder->label.empty() ? e.detail : holder->label;
        if (holder != &e && !e.detail.empty() && e.detail != name) name += " (" + e.detail + ")";
        return name.empty() ? std::string("another exchange") : name;
    };
    auto others = [own](const ExchangeRunner::Entry& e) { return e.id != own && e.within != own; };
    // What runs: an exchange the module is answering, else a turn whose
    // work runs, else the first that waits before this one.
    for (const ExchangeRunner::Entry& e : entries)
        if (others(e) && e.running && !e.turn) return named(e);
    for (const ExchangeRunner::Entry& e : entries)
        if (others(e) && e.running) return named(e);
    for (const ExchangeRunner::Entry& e : entries)
        if (others(e)) return named(e);
    return "another exchange";
}

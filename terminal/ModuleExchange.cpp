#include "terminal/ModuleExchange.h"

#include "app/AppServices.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/ExchangeLock.h"
#include "terminal/CustomDlg.h"

#include <QPointer>

CModuleExchange::CModuleExchange(AppServices& dlg) : m_dlg(dlg) {
    // The reply comes back to the GUI thread as a queued call on this object:
    // it goes with the object, and keeps the order of the requests.
    m_runner = std::make_unique<ExchangeRunner>(
        g_csATExchange, &dlg.m_bPauseReceive, [this](std::function<void()> call) {
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
        });
    m_runner->m_fnWaitingChanged = [this](bool waiting, const std::string& command) {
        if (CCustomDlg* t = m_dlg.m_pTerminalDlg) t->ExchangeWaitingChanged(waiting, command);
    };
}

CModuleExchange::~CModuleExchange() {
    m_runner.reset();
}

AtRequest CModuleExchange::Request(std::string command, long long timeoutMs) const {
    AtRequest r;
    r.command = std::move(command);
    r.timeoutMs = timeoutMs;
    r.echo = m_dlg.m_bEchoRefused == 0;
    r.codes = m_dlg.m_bNumericResponses != 0 ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
    // The port of the connection names a lost port in the messages.
    r.port = m_dlg.ConnectionPort();
    return r;
}

TerminalPrinter CModuleExchange::TerminalPrint() const {
    CCustomDlg* t = m_dlg.m_pTerminalDlg;
    return [t](std::string_view bytes) {
        if (t == nullptr || bytes.empty()) return;
        // Whatever an exchange prints shows no SIM PIN in the clear.
        const std::string shown = ident::MaskPinCommands(bytes);
        t->AppendToTerminal(t->m_editText, t->m_editHex, shown.data(), static_cast<int>(shown.size()));
    };
}

TerminalPrinter CModuleExchange::OwnLinePrint() const {
    CCustomDlg* t = m_dlg.m_pTerminalDlg;
    return [t](std::string_view bytes) {
        if (t == nullptr || bytes.empty()) return;
        t->AppendOwnLines(ident::MaskPinCommands(bytes));
    };
}

bool CModuleExchange::Run(AtRequest request, QObject* context, std::function<void(const AtReply&)> then) {
    if (m_dlg.m_bConnected == 0 || m_dlg.m_pChannel == nullptr) return false;
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    m_runner->Start(m_dlg.m_pChannel, std::move(request), TerminalPrint(),
                    [guard, hasContext, then = std::move(then)](const AtReply& reply) {
                        if (hasContext && guard.isNull()) return;
                        if (then) then(reply);
                    });
    return true;
}

void CModuleExchange::RunFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context,
                              std::function<void()> done) {
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    // The first step waits for the event loop too, so `done` never runs
    // inside this call.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        this,
        [this, flow, guard, finished] {
            if (guard.isNull()) return;
            FlowStep(flow, flow->Start(), guard.data(), finished);
        },
        Qt::QueuedConnection);
}

bool CModuleExchange::StartFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context,
                                std::function<void()> done) {
    if (m_dlg.m_bConnected == 0 || m_dlg.m_pChannel == nullptr) return false;
    FlowStep(flow, flow->Start(), context, std::make_shared<std::function<void()>>(std::move(done)));
    return true;
}

void CModuleExchange::FlowStep(std::shared_ptr<ExchangeFlow> flow, std::optional<AtRequest> next,
                               QObject* context, std::shared_ptr<std::function<void()>> done) {
    if (next && Run(*next, context, [this, flow, context, done](const AtReply& reply) {
            FlowStep(flow, flow->OnReply(reply), context, done);
        }))
        return;
    if (next) {
        // No module: the flow hears that its request was not sent, and ends.
        AtReply refused;
        refused.outcome = AtOutcome::NotSent;
        flow->OnReply(refused);
    }
    if (*done) (*done)();
}

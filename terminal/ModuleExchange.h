// How the windows talk to the module without freezing.
//
// A window (the terminal's IF and WAIT directives now; SMS, phonebook,
// network analyzer, bands and consumption later) builds an AtRequest with
// Request() and hands it to Run(). The exchange runs on the exchange worker
// (ExchangeRunner): it holds the exchange lock and pauses the receive thread
// from its first read to its last, prints to the terminal, and never makes
// the GUI thread wait. The continuation runs later on the GUI thread, by a
// queued call that carries the reply, in the order the requests were made.
// Print from the request's `whileHeld` step what must appear before
// anything the module sends afterwards; run follow-ups from the
// continuation.
//
// While an exchange waits, the terminal says so (status bar, busy cursor)
// and Send/Execute holds the lines it is given, running them after (see
// CCustomDlg::ExchangeWaitingChanged). Disconnect cancels every exchange
// first (ConnectionUi::CancelExchanges), so it never waits for a time-out.
#pragma once

#include "exchange/core/ExchangeFlow.h"
#include "exchange/core/ExchangeRunner.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class AppServices;

class CModuleExchange : public QObject {
    Q_OBJECT
public:
    explicit CModuleExchange(AppServices& dlg);
    // Cancels what is queued or running and joins the worker; continuations
    // that have not run never run.
    ~CModuleExchange() override;

    // A request for `command` (bytes as written, its "\r" included) with the
    // module's reply mode as the last connect found it: the echo is looked
    // for unless the module refused "ATE1", and the result codes are the
    // numeric ones when the module answers so.
    AtRequest Request(std::string command, long long timeoutMs) const;
    // Queues `request` and returns at once. `then` runs on the GUI thread
    // with the reply, unless `context` is gone by then. Printing goes to the
    // terminal (shown and logged, SIM PINs masked). False, and nothing runs,
    // while no module is connected.
    bool Run(AtRequest request, QObject* context, std::function<void(const AtReply&)> then);
    // Runs `flow` to its end, one exchange at a time as Run does them: the
    // flow is asked for its next request in each continuation. `done` runs
    // on the GUI thread after the flow's last step, always later than this
    // call, and not when `context` is gone. While no module is connected the
    // flow's requests are answered NotSent without touching any channel.
    void RunFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context, std::function<void()> done);
    // As RunFlow, but the first request is queued within this call, so an
    // exchange waits from the moment it returns: a flow started from the
    // continuation of another lets no held line run in between. False, and
    // nothing runs, while no module is connected; `done` runs inside this
    // call only when the flow ends before its first request.
    bool StartFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context, std::function<void()> done);
    // An exchange is queued or running, or its continuation has not run yet.
    bool Waiting() const { return m_runner->Waiting(); }
    // Ends every exchange at once (outcome Cancelled). Disconnect calls it.
    void CancelAll() { m_runner->CancelAll(); }

    // The printer the exchanges use: the terminal (any thread).
    TerminalPrinter TerminalPrint() const;
    // The same for the tool's own lines (an outcome printed in `whileHeld`):
    // they start on a line of their own (CCustomDlg::AppendOwnLines).
    TerminalPrinter OwnLinePrint() const;

private:
    void FlowStep(std::shared_ptr<ExchangeFlow> flow, std::optional<AtRequest> next, QObject* context,
                  std::shared_ptr<std::function<void()>> done);

    AppServices& m_dlg;
    std::unique_ptr<ExchangeRunner> m_runner;
};

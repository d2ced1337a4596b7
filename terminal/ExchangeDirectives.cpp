#include "terminal/ExchangeDirectives.h"

#include "Pellam/Channel.h"
#include "app/AppServices.h"
#include "commands/CTreeCtrlX.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/StrUtil.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "terminal/TerminalScript.h"
#include "terminal/core/ScriptState.h"

#include <QGuiApplication>
#include <QStatusBar>

#include <memory>

namespace {

std::string Marked(const char* text) {
    return std::string(script::kSelfMark) + text;
}

constexpr int kStopwatchWaitOkMs = 2;
constexpr int kStopwatchWaitStringMs = 150;

} // namespace

CExchangeDirectives::CExchangeDirectives(CCustomDlg* dlg) : QObject(dlg), m_dlg(dlg) {
    CTerminalScript* s = dlg->m_pScript;
    s->RegisterHandler(cmdid::ID_DIRECTIVE_IF, [this](const std::string& line) {
        OnIfThenElse(line, m_dlg->m_pScript->m_dispatchFlags);
    });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_WAIT_FOR_OK,
                       [this](const std::string& line) { OnWaitForOk(line); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_WAIT_FOR_STRING,
                       [this](const std::string& line) { OnWaitForString(line); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_ACTIVE_STOPWATCH,
                       [this](const std::string&) { OnActiveStopwatch(); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH,
                       [this](const std::string&) { OnDeactiveStopwatch(); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_OK,
                       [this](const std::string& line) { OnStopwatchWaitOk(line); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_STRING,
                       [this](const std::string& line) { OnStopwatchWaitString(line); });
    s->m_fnHoldExecution = [this](SendOrigin origin, const std::string* line) {
        return HoldExecution(origin, line);
    };
    // The deferred steps of the stopwatch-and-wait directives: each takes the
    // parameters its directive left, so a line run meanwhile changes nothing.
    dlg->RegisterTimerHandler(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_OK, [this] {
        std::optional<PendingWait> pending = std::move(m_pendingOk);
        m_pendingOk.reset();
        OnActiveStopwatch();
        RunWaitForOkStep(std::move(pending));
    });
    dlg->RegisterTimerHandler(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_STRING, [this] {
        std::optional<PendingWait> pending = std::move(m_pendingString);
        m_pendingString.reset();
        OnActiveStopwatch();
        RunWaitForStringStep(std::move(pending));
    });
}

CExchangeDirectives::~CExchangeDirectives() {
    while (m_stopwatchCursors > 0) {
        QGuiApplication::restoreOverrideCursor();
        --m_stopwatchCursors;
    }
    if (m_waitingCursor) QGuiApplication::restoreOverrideCursor();
}

// ------------------------------------------------------------------ helpers

void CExchangeDirectives::Print(const std::string& text) {
    if (m_dlg->m_pScript != nullptr) m_dlg->m_pScript->Print(text);
}

bool CExchangeDirectives::ExchangeReady() const {
    AppServices* main = m_dlg->m_pMainDlg;
    if (main == nullptr || main->m_bConnected == 0) return false;
    return main->m_pChannel != nullptr && main->m_pChannel->IsOpen();
}

std::vector<std::string> CExchangeDirectives::RowsBelowSelection() const {
    std::vector<std::string> rows;
    CTreeCtrlX* tree = m_dlg->m_treeCommands;
    if (tree == nullptr) return rows;
    QTreeWidgetItem* item = tree->GetSelectedItem();
    if (item == nullptr) return rows;
    // Nine rows at most: the longest form has nine fields.
    for (QTreeWidgetItem* s = tree->GetNextSiblingItem(item); s != nullptr && rows.size() < 9;
         s = tree->GetNextSiblingItem(s))
        rows.push_back(CTreeCtrlX::GetItemText(s));
    return rows;
}

void CExchangeDirectives::RunRewritten(const script::RewrittenLine& r, const std::string& line) {
    const bool typed = line.empty() || m_dlg->InputLineHolds(line);
    m_dlg->RunLineQueued(r.line, r.flags, typed ? CCustomDlg::LineRun::Click : CCustomDlg::LineRun::FollowUp);
}

// ------------------------------------------------------------------ IF-THEN-ELSE

void CExchangeDirectives::OnIfThenElse(const std::string& line, const script::IfRunFlags& flags) {
    if (!ExchangeReady()) return;
    if (!flags.internalCall) Print(Marked(script::kIfHeading));

    std::optional<script::IfFields> fields;
    switch (script::IfFormOf(line)) {
    case script::IfForm::Inline:
        fields = script::ReadIfInline(str::Mid(line, 8));
        break;
    case script::IfForm::Rows:
        fields = script::ReadIfRows(RowsBelowSelection());
        break;
    case script::IfForm::None:
        break;
    }
    if (!fields) {
        Print(script::kParameterIssue); // nothing is sent
        return;
    }

    CModuleExchange& exchange = m_dlg->m_pMainDlg->Exchange();
    AtRequest rq = exchange.Request(fields->command + "\r", script::ParseTimeoutMs(fields->timeout));
    if (flags.customExpect) rq.expect = flags.expect;
    rq.show = false; // the outcome prints the reply, in its place among its lines

    // Everything below the request runs on the exchange's worker, holding the
    // lock: the texts of the outcome reach the terminal before anything the
    // module sends afterwards.
    const TerminalPrinter print = exchange.OwnLinePrint();
    const bool timed = m_stopwatch.TimesExchanges();
    const script::StopwatchClock clock = m_stopwatch.Clock();
    auto start = std::make_shared<script::ClockReading>();
    auto followUp = std::make_shared<std::string>();
    if (timed)
        rq.beforeWrite = [start, clock, print] {
            *start = clock();
            print(script::InnerStartLine(*start));
        };
    rq.whileHeld = [f = *fields, flags, timed, start, clock, print, followUp](const AtReply& reply) {
        std::string stopLines;
        if (timed && reply.sentAt != std::chrono::steady_clock::time_point())
            stopLines = script::InnerStopLines(*start, clock());
        const script::IfResult result = script::DecideIf(f, flags, reply, stopLines);
        for (const std::string& p : result.prints)
            print(p);
        *followUp = result.followUp;
    };
    exchange.Run(std::move(rq), this, [this, followUp](const AtReply&) {
        if (!followUp->empty()) m_dlg->RunFollowUpLine(*followUp);
    });
}

// ------------------------------------------------------------------ waits

void CExchangeDirectives::OnWaitForOk(const std::string& line) {
    if (!ExchangeReady()) return;
    script::WaitOkFields f;
    if (str::StartsWith(line, script::kWaitForOk)) {
        Print(Marked(script::kCallingWaitForOk));
        f = script::ReadWaitOkInline(script::ParamText(line, script::kWaitForOk));
    } else if (str::StartsWith(line, script::kWait4Ok)) {
        f = script::ReadWaitOkRows(RowsBelowSelection());
    }
    // Empty fields go on as they are: the exchange refuses the line with its
    // parameter-issue message, and nothing is sent.
    RunRewritten(script::WaitOkLine(f), line);
}

void CExchangeDirectives::OnIfShort(const std::string& params) {
    if (!ExchangeReady()) return;
    RunRewritten(script::WaitOkLine(script::ReadWaitOkInline(params)));
}

void CExchangeDirectives::OnWaitForString(const std::string& line) {
    if (!ExchangeReady()) return;
    script::WaitStringFields f;
    if (str::StartsWith(line, script::kWaitForString))
        f = script::ReadWaitStringInline(script::ParamText(line, script::kWaitForString));
    else if (str::StartsWith(line, script::kWait4String))
        f = script::ReadWaitStringRows(RowsBelowSelection());
    RunRewritten(script::WaitStringLine(f), line);
}

void CExchangeDirectives::OnWaitForStringShort(const std::string& params) {
    if (!ExchangeReady()) return;
    RunRewritten(script::WaitStringShortLine(script::ReadWaitStringShort(params)));
}

void CExchangeDirectives::RunWaitForOkStep(std::optional<PendingWait> pending) {
    if (!pending) Print(Marked(script::kCallingWaitForOk));
    const std::string params = pending ? pending->params : std::string();
    QMetaObject::invokeMethod(
        this, [this, params] { OnIfShort(params); }, Qt::QueuedConnection);
}

void CExchangeDirectives::RunWaitForStringStep(std::optional<PendingWait> pending) {
    if (!pending) Print(Marked(script::kCallingWaitForString));
    const std::string params = pending ? pending->params : std::string();
    QMetaObject::invokeMethod(
        this, [this, params] { OnWaitForStringShort(params); }, Qt::QueuedConnection);
}

// ------------------------------------------------------------------ stopwatch

void CExchangeDirectives::StopwatchStep(const script::Stopwatch::Step& step) {
    for (const std::string& line : step.lines)
        Print(line);
    // The wait cursor shows while the stopwatch runs: on once per start, off
    // once per stop.
    if (step.cursor > 0) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        ++m_stopwatchCursors;
    } else if (step.cursor < 0 && m_stopwatchCursors > 0) {
        QGuiApplication::restoreOverrideCursor();
        --m_stopwatchCursors;
    }
}

void CExchangeDirectives::OnActiveStopwatch() {
    StopwatchStep(m_stopwatch.Activate());
}

void CExchangeDirectives::OnDeactiveStopwatch() {
    StopwatchStep(m_stopwatch.Deactivate());
}

void CExchangeDirectives::OnStopwatchWaitOk(const std::string& line) {
    m_stopwatch.SetWaitOk();
    PendingWait p{std::string(script::kStopwatchWaitOk), script::ParamText(line, script::kStopwatchWaitOk)};
    const std::string echo = script::StopwatchWaitOkEcho(p.params);
    if (!echo.empty()) Print(echo);
    m_pendingOk = std::move(p);
    m_dlg->StartTerminalTimer(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_OK, kStopwatchWaitOkMs);
}

void CExchangeDirectives::OnStopwatchWaitString(const std::string& line) {
    m_stopwatch.SetWaitString();
    PendingWait p{std::string(script::kStopwatchWaitString),
                  script::ParamText(line, script::kStopwatchWaitString)};
    for (const std::string& echo : script::StopwatchWaitStringEcho(p.params))
        Print(echo);
    m_pendingString = std::move(p);
    m_dlg->StartTerminalTimer(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_STRING, kStopwatchWaitStringMs);
}

// ------------------------------------------------------------------ while an exchange waits

bool CExchangeDirectives::HoldExecution(SendOrigin origin, const std::string* line) {
    if (!m_dlg->m_bExchangeWaiting) return false;
    // Nothing may reach the module in the middle of an exchange: the line is
    // kept, with whatever went with it, and runs when the exchange is over.
    Held h{origin, line != nullptr ? *line : m_dlg->InputLineBytes(), line != nullptr,
           m_dlg->m_pScript != nullptr ? m_dlg->m_pScript->m_lineFlags : script::IfRunFlags{}};
    m_held.push_back(std::move(h));
    return true;
}

void CExchangeDirectives::RunHeldExecutions() {
    if (m_held.empty() || m_heldPosted) return;
    m_heldPosted = true;
    QMetaObject::invokeMethod(this, &CExchangeDirectives::RunNextHeld, Qt::QueuedConnection);
}

// One held execution per turn of the event loop, and none while an exchange
// (started by the one before, say) waits: they keep their order with the
// exchanges they start.
void CExchangeDirectives::RunNextHeld() {
    m_heldPosted = false;
    if (m_held.empty() || m_dlg->m_bExchangeWaiting || m_dlg->m_pScript == nullptr) return;
    const Held h = std::move(m_held.front());
    m_held.pop_front();
    CTerminalScript* s = m_dlg->m_pScript;
    s->m_lineFlags = h.flags;
    if (!h.ownLine && m_dlg->InputLineBytes() == h.line)
        s->Execute(h.origin); // as it would have run: the input line empties as usual
    else
        s->Execute(h.origin, &h.line);
    s->m_lineFlags = {};
    RunHeldExecutions();
}

void CExchangeDirectives::ShowWaiting(bool waiting, const std::string& command) {
    QStatusBar* bar = m_dlg->m_wndStatusBar;
    if (waiting) {
        if (!m_waitingCursor) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_waitingCursor = true;
        std::string shown = ident::MaskPinCommands(command);
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n'))
            shown.pop_back();
        const std::string note = "Waiting for the module's reply to " + shown;
        m_waitingNote = QString::fromLatin1(note.data(), static_cast<qsizetype>(note.size()));
        if (bar != nullptr) bar->showMessage(m_waitingNote);
        return;
    }
    if (m_waitingCursor) QGuiApplication::restoreOverrideCursor();
    m_waitingCursor = false;
    if (bar != nullptr && bar->currentMessage() == m_waitingNote) bar->clearMessage();
    m_waitingNote.clear();
}

// ------------------------------------------------------------------ the terminal's side

void CCustomDlg::ExchangeWaitingChanged(bool waiting, const std::string& command) {
    m_bExchangeWaiting = waiting;
    if (m_pExchange != nullptr) m_pExchange->ShowWaiting(waiting, command);
    if (waiting) return;
    // What waited goes on: the queued lines (a follow-up first), then the
    // executions that were held.
    PostNextQueuedLine();
    if (m_pExchange != nullptr) m_pExchange->RunHeldExecutions();
}

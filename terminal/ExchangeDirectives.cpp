#include "terminal/ExchangeDirectives.h"

#include "Pellam/Channel.h"
#include "terminal/AppServices.h"
#include "commands/CTreeCtrlX.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "terminal/TerminalScript.h"
#include "terminal/core/ScriptState.h"

#include <QGuiApplication>
#include <QStatusBar>

#include <algorithm>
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
    s->RegisterHandler(cmdid::ID_DIRECTIVE_IF, [this](std::string_view line) {
        OnIfThenElse(line, m_dlg->m_pScript->m_dispatchFlags);
    });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_WAIT_FOR_OK, [this](std::string_view line) { OnWaitForOk(line); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_WAIT_FOR_STRING,
                       [this](std::string_view line) { OnWaitForString(line); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_ACTIVE_STOPWATCH, [this](std::string_view) { OnActiveStopwatch(); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH, [this](std::string_view) { OnDeactiveStopwatch(); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_OK,
                       [this](std::string_view line) { OnStopwatchWaitOk(line); });
    s->RegisterHandler(cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_STRING,
                       [this](std::string_view line) { OnStopwatchWaitString(line); });
    s->m_fnHoldExecution = [this](SendOrigin origin, const secret::Text* line) {
        return HoldExecution(origin, line);
    };
    // The deferred steps of the stopwatch-and-wait directives: each takes the
    // parameters its directive left, so a line run meanwhile changes nothing.
    dlg->RegisterTimerHandler(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_OK, [this] {
        std::optional<PendingWait> pending = std::move(m_pendingOk);
        m_pendingOk.reset();
        RunAtPlace(pending ? pending->place : nullptr, [this, pending] {
            OnActiveStopwatch();
            RunWaitForOkStep(pending);
        });
    });
    dlg->RegisterTimerHandler(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_STRING, [this] {
        std::optional<PendingWait> pending = std::move(m_pendingString);
        m_pendingString.reset();
        RunAtPlace(pending ? pending->place : nullptr, [this, pending] {
            OnActiveStopwatch();
            RunWaitForStringStep(pending);
        });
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

void CExchangeDirectives::RunRewritten(const script::RewrittenLine& r, std::string_view line) {
    const bool typed = line.empty() || m_dlg->InputLineHolds(line);
    m_dlg->RunLineQueued(r.line.View(), r.flags,
                         typed ? CCustomDlg::LineRun::Click : CCustomDlg::LineRun::FollowUp);
}

void CExchangeDirectives::RunAtPlace(const CModuleExchange::PlacePtr& place, std::function<void()> work) {
    CModuleExchange* ex = m_dlg->ModuleExchange();
    if (ex != nullptr && place)
        ex->RunAt(place, std::move(work));
    else
        work();
}

void CExchangeDirectives::RunAtCurrentPlace(std::function<void()> work) {
    CModuleExchange* ex = m_dlg->ModuleExchange();
    CModuleExchange::PlacePtr place = ex != nullptr ? ex->CurrentPlace() : nullptr;
    QMetaObject::invokeMethod(
        this, [this, place, work = std::move(work)] { RunAtPlace(place, work); }, Qt::QueuedConnection);
}

// ------------------------------------------------------------------ IF-THEN-ELSE

void CExchangeDirectives::OnIfThenElse(std::string_view line, const script::IfRunFlags& flags) {
    if (!ExchangeReady()) return;
    if (!flags.internalCall) Print(Marked(script::kIfHeading));

    std::optional<script::IfFields> fields;
    std::string issue;
    switch (script::IfFormOf(line)) {
    case script::IfForm::Inline:
        fields = script::ReadIfInline(line.substr(std::min<std::size_t>(line.size(), 8)), &issue);
        break;
    case script::IfForm::Rows:
        fields = script::ReadIfRows(RowsBelowSelection(), &issue);
        break;
    case script::IfForm::None:
        break;
    }
    if (!fields) {
        Print(script::ParameterIssueText(script::kIfName, issue)); // nothing is sent
        return;
    }

    CModuleExchange& exchange = m_dlg->m_pMainDlg->Exchange();
    AtRequest rq = exchange.Request(fields->command.View(), script::ParseTimeoutMs(fields->timeout.View()));
    rq.command.Append("\r");
    if (flags.customExpect) rq.expect = flags.expect;
    // The IF's text names the line it reads ("+CGMM:" in the list of "ATI"):
    // that line is the reply's, never unsolicited.
    rq.names.emplace_back(fields->prefix.View());
    // The reply is shown as it comes, in its place among what else the module
    // sends; the outcome prints the tool's own lines after it.
    // A PIN, PUK or password in the command: the exchange wipes its copies
    // and the channel's rings when it is done.
    rq.secret = ident::MaskPinCommands(rq.command.View()) != rq.command.View();

    // Everything below the request runs on the exchange's worker, holding the
    // lock: the texts of the outcome reach the terminal before anything the
    // module sends afterwards.
    const TerminalPrinter print = exchange.OwnLinePrint();
    const bool timed = m_stopwatch.TimesExchanges();
    const script::StopwatchClock clock = m_stopwatch.Clock();
    auto start = std::make_shared<script::ClockReading>();
    auto followUp = std::make_shared<secret::Text>(); // it may hold a PIN
    if (timed)
        rq.beforeWrite = [start, clock, print] {
            *start = clock();
            print(script::InnerStartLine(*start));
        };
    const std::string shown = ident::MaskPinCommands(fields->command.View());
    const bool secretCommand = rq.secret;
    rq.whileHeld = [f = std::make_shared<script::IfFields>(std::move(*fields)), secretCommand, flags, timed, start,
                    clock, print, followUp, shown](const AtReply& reply) {
        std::string stopLines;
        if (timed && reply.sentAt != std::chrono::steady_clock::time_point())
            stopLines = script::InnerStopLines(*start, clock());
        // A final result nothing tells from an earlier command's late answer
        // decides the IF all the same; the terminal says so first.
        if (reply.earlier) print(CModuleExchange::EarlierAnswerLine(shown, reply.finalLine));
        script::IfResult result = script::DecideIf(*f, flags, reply, stopLines);
        for (const std::string& p : result.prints)
            print(p);
        *followUp = std::move(result.followUp);
        // The fields go at once (their buffers are wiped), not when the
        // request does.
        if (secretCommand) *f = script::IfFields();
    };
    // The follow-up keeps the place of the line that ran the exchange, as
    // the commands of one line keep theirs: lines asked meanwhile wait for
    // it. So the place takes its turn now (lines asked later take theirs
    // after it) and keeps it until the follow-up has been queued there.
    CModuleExchange::PlacePtr place = exchange.CurrentPlace();
    exchange.Reserve(place);
    exchange.Run(std::move(rq), this, [this, followUp, place](const AtReply&) {
        if (followUp->empty()) return;
        CModuleExchange* ex = m_dlg->ModuleExchange();
        if (ex != nullptr && place)
            ex->RunNowAt(place, [this, followUp] { m_dlg->RunFollowUpLine(followUp->View()); });
        else
            m_dlg->RunFollowUpLine(followUp->View());
    });
}

// ------------------------------------------------------------------ waits

void CExchangeDirectives::OnWaitForOk(std::string_view line) {
    if (!ExchangeReady()) return;
    script::WaitOkFields f;
    if (str::StartsWith(line, script::kWaitForOk)) {
        Print(Marked(script::kCallingWaitForOk));
        f = script::ReadWaitOkInline(script::ParamText(line, script::kWaitForOk));
    } else if (str::StartsWith(line, script::kWait4Ok)) {
        f = script::ReadWaitOkRows(RowsBelowSelection());
    }
    RunWaitOk(f, line);
}

void CExchangeDirectives::OnIfShort(std::string_view params) {
    if (!ExchangeReady()) return;
    RunWaitOk(script::ReadWaitOkInline(params));
}

// A field the exchange needs is missing: the directive says which, and
// nothing is sent.
void CExchangeDirectives::RunWaitOk(const script::WaitOkFields& f, std::string_view line) {
    if (!f.issue.empty()) {
        Print(script::ParameterIssueText(script::kWaitForOkName, f.issue));
        return;
    }
    RunRewritten(script::WaitOkLine(f), line);
}

void CExchangeDirectives::OnWaitForString(std::string_view line) {
    if (!ExchangeReady()) return;
    script::WaitStringFields f;
    if (str::StartsWith(line, script::kWaitForString))
        f = script::ReadWaitStringInline(script::ParamText(line, script::kWaitForString));
    else if (str::StartsWith(line, script::kWait4String))
        f = script::ReadWaitStringRows(RowsBelowSelection());
    if (!f.issue.empty()) {
        Print(script::ParameterIssueText(script::kWaitForStringName, f.issue));
        return;
    }
    RunRewritten(script::WaitStringLine(f), line);
}

void CExchangeDirectives::OnWaitForStringShort(std::string_view params) {
    if (!ExchangeReady()) return;
    const script::WaitStringShortFields f = script::ReadWaitStringShort(params);
    if (!f.issue.empty()) {
        Print(script::ParameterIssueText(script::kWaitForStringName, f.issue));
        return;
    }
    RunRewritten(script::WaitStringShortLine(f));
}

void CExchangeDirectives::RunWaitForOkStep(std::optional<PendingWait> pending) {
    if (!pending) Print(Marked(script::kCallingWaitForOk));
    const secret::Text params = pending ? pending->params : secret::Text();
    RunAtCurrentPlace([this, params] { OnIfShort(params.View()); });
}

void CExchangeDirectives::RunWaitForStringStep(std::optional<PendingWait> pending) {
    if (!pending) Print(Marked(script::kCallingWaitForString));
    const secret::Text params = pending ? pending->params : secret::Text();
    RunAtCurrentPlace([this, params] { OnWaitForStringShort(params.View()); });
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

void CExchangeDirectives::OnStopwatchWaitOk(std::string_view line) {
    m_stopwatch.SetWaitOk();
    PendingWait p{std::string(script::kStopwatchWaitOk),
                  secret::Text(script::ParamText(line, script::kStopwatchWaitOk)), CurrentPlace()};
    const std::string echo = script::StopwatchWaitOkEcho(p.params.View());
    if (!echo.empty()) Print(echo);
    m_pendingOk = std::move(p);
    m_dlg->StartTerminalTimer(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_OK, kStopwatchWaitOkMs);
}

void CExchangeDirectives::OnStopwatchWaitString(std::string_view line) {
    m_stopwatch.SetWaitString();
    PendingWait p{std::string(script::kStopwatchWaitString),
                  secret::Text(script::ParamText(line, script::kStopwatchWaitString)), CurrentPlace()};
    for (const std::string& echo : script::StopwatchWaitStringEcho(p.params.View()))
        Print(echo);
    m_pendingString = std::move(p);
    m_dlg->StartTerminalTimer(CCustomDlg::ID_TIMER_STOPWATCH_WAIT_STRING, kStopwatchWaitStringMs);
}

// ------------------------------------------------------------------ while the module is busy

bool CExchangeDirectives::HoldExecution(SendOrigin origin, const secret::Text* line) {
    // What the engineer types while a typed command waits at its prompt is
    // that command's input: it goes now.
    if (origin == SendOrigin::Typed && m_dlg->TypedInputWaits()) return false;
    CModuleExchange* ex = m_dlg->ModuleExchange();
    secret::Text text = line != nullptr ? *line
                        : m_dlg->m_editInput != nullptr ? m_dlg->m_editInput->Line()
                                                        : secret::Text();
    CModuleExchange::PlacePtr place = m_dlg->PlaceForNewWork(text.View());
    if (m_dlg->MayRunAt(place)) {
        if (ex == nullptr || !place || place == ex->CurrentPlace()) return false; // runs now, as usual
        // Its own place: what it dispatches keeps it.
        ex->RunNowAt(place, [this, origin, line] { m_dlg->m_pScript->ExecuteNow(origin, line); });
        return true;
    }
    // Nothing may reach the module in the middle of what was asked before:
    // the line is kept, with whatever went with it, and runs in its turn.
    Held h{origin, std::move(text), line != nullptr,
           m_dlg->m_pScript != nullptr ? m_dlg->m_pScript->m_lineFlags : script::IfRunFlags{}, place};
    m_held.push_back(std::move(h));
    if (ex != nullptr && place) ex->Reserve(place);
    return true;
}

void CExchangeDirectives::RunHeldExecutions() {
    if (m_held.empty() || m_heldPosted) return;
    m_heldPosted = true;
    QMetaObject::invokeMethod(this, &CExchangeDirectives::RunNextHeld, Qt::QueuedConnection);
}

// One held execution per turn of the event loop, and only one whose turn
// has come: they keep their order with the exchanges they start.
void CExchangeDirectives::RunNextHeld() {
    m_heldPosted = false;
    if (m_dlg->m_pScript == nullptr) return;
    auto it = std::find_if(m_held.begin(), m_held.end(),
                           [this](const Held& h) { return m_dlg->MayRunAt(h.place); });
    if (it == m_held.end()) return;
    Held h = std::move(*it);
    m_held.erase(it);
    CTerminalScript* s = m_dlg->m_pScript;
    auto run = [this, s, &h] {
        s->m_lineFlags = h.flags;
        if (!h.ownLine && m_dlg->m_editInput != nullptr && m_dlg->m_editInput->Line() == h.line.View())
            s->ExecuteNow(h.origin); // as it would have run: the input line empties as usual
        else
            s->ExecuteNow(h.origin, &h.line);
        s->m_lineFlags = {};
    };
    CModuleExchange* ex = m_dlg->ModuleExchange();
    if (ex != nullptr && h.place)
        ex->RunNowAt(h.place, run);
    else
        run();
    RunHeldExecutions();
}

void CExchangeDirectives::ShowWaiting(bool waiting) {
    if (waiting == m_waitingCursor) return;
    if (waiting) {
        if (!m_waitingCursor) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_waitingCursor = true;
        return;
    }
    if (m_waitingCursor) QGuiApplication::restoreOverrideCursor();
    m_waitingCursor = false;
}

namespace {

std::string Shown(const std::string& command) {
    std::string shown = ident::MaskPinCommands(command);
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n'))
        shown.pop_back();
    return shown;
}

std::string Named(const ExchangeRunner::Entry& e) {
    return e.label.empty() ? Shown(e.detail) : e.label;
}

} // namespace

void CExchangeDirectives::ShowQueue() {
    QStatusBar* bar = m_dlg->m_wndStatusBar;
    CModuleExchange* ex = m_dlg->ModuleExchange();
    std::string note;
    bool terminalWaits = false;
    if (ex != nullptr && ex->Waiting()) {
        const std::vector<ExchangeRunner::Entry>& entries = ex->Entries();
        // The terminal's busy cursor is for its own exchanges and lines; a
        // window shows its own while its operation waits or runs.
        auto terminals = [&entries](const ExchangeRunner::Entry& e) {
            const ExchangeRunner::Entry* named = &e;
            if (e.label.empty() && e.within != 0)
                for (const ExchangeRunner::Entry& t : entries)
                    if (t.id == e.within) named = &t;
            return named->label.empty() || named->label.rfind("Terminal: ", 0) == 0;
        };
        for (const ExchangeRunner::Entry& e : entries)
            if (terminals(e)) terminalWaits = true;
        // What runs: the exchange the module is answering, else the turn
        // whose work runs, else the first that waits.
        const ExchangeRunner::Entry* running = nullptr;
        for (const ExchangeRunner::Entry& e : entries)
            if (e.running && !e.turn) {
                running = &e;
                break;
            }
        const ExchangeRunner::Entry* turn = nullptr;
        for (const ExchangeRunner::Entry& e : entries)
            if (e.running && e.turn) {
                turn = &e;
                break;
            }
        if (running != nullptr) {
            note = "Waiting for the module's reply to " + Shown(running->detail);
            if (!running->label.empty() && running->detail.empty())
                note = "Running: " + running->label;
            else if (!running->label.empty())
                note += " (" + running->label + ")";
        } else if (turn != nullptr) {
            note = "Running: " + Named(*turn);
        } else if (!entries.empty()) {
            note = "Waiting for the module: " + Named(entries.front());
        }
        std::vector<std::string> waiting;
        for (const ExchangeRunner::Entry& e : entries) {
            if (e.running || (turn != nullptr && e.within == turn->id) ||
                (running == nullptr && turn == nullptr && &e == &entries.front()))
                continue;
            waiting.push_back(Named(e));
        }
        if (!waiting.empty()) {
            note += "; waiting: ";
            const std::size_t shown = std::min<std::size_t>(waiting.size(), 3);
            for (std::size_t i = 0; i < shown; ++i)
                note += (i == 0 ? "" : ", ") + waiting[i];
            if (waiting.size() > shown)
                note += str::Format(" and %d more", static_cast<int>(waiting.size() - shown));
        }
    }
    ShowWaiting(terminalWaits || (ex == nullptr && m_dlg->m_bExchangeWaiting));
    const QString text = QString::fromLatin1(note.data(), static_cast<qsizetype>(note.size()));
    if (bar == nullptr) return;
    if (!text.isEmpty()) {
        m_waitingNote = text;
        if (bar->currentMessage() != text) bar->showMessage(text);
        return;
    }
    if (!m_waitingNote.isEmpty() && bar->currentMessage() == m_waitingNote) bar->clearMessage();
    m_waitingNote.clear();
}

CModuleExchange::PlacePtr CExchangeDirectives::CurrentPlace() const {
    CModuleExchange* ex = m_dlg->ModuleExchange();
    return ex != nullptr ? ex->CurrentPlace() : nullptr;
}

// ------------------------------------------------------------------ the terminal's side

void CCustomDlg::ExchangeWaitingChanged(bool waiting, const std::string&) {
    m_bExchangeWaiting = waiting;
    ExchangeQueueChanged();
}

void CCustomDlg::ExchangeQueueChanged() {
    if (m_pExchange != nullptr) m_pExchange->ShowQueue();
    // What waited and whose turn has come goes on: the queued lines (a
    // follow-up first), then the executions that were held.
    PostNextQueuedLine();
    if (m_pExchange != nullptr) m_pExchange->RunHeldExecutions();
}

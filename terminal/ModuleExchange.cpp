#include "terminal/ModuleExchange.h"
#include "terminal/core/PinChange.h"

#include "exchange/core/IdentifyParse.h"
#include "platform/ExchangeLock.h"
#include "platform/StrUtil.h"
#include "terminal/AppServices.h"
#include "terminal/CustomDlg.h"
#include "urc/core/SelfMark.h"
#include "widgets/QueuedCall.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// A flow as one operation: its decisions run on the worker, between its
// exchanges, all under the operation's one hold.
class FlowOperation : public ExchangeOperation {
public:
    explicit FlowOperation(std::shared_ptr<ExchangeFlow> flow) : m_flow(std::move(flow)) {}
    void Run(OperationContext& context) override {
        for (std::optional<AtRequest> next = m_flow->Start(); next;
             next = m_flow->OnReply(context.Exchange(*next))) {
        }
    }

private:
    std::shared_ptr<ExchangeFlow> m_flow;
};

// A flow with no module: every request is answered NotSent.
void RunUnsent(ExchangeFlow& flow) {
    AtReply refused;
    refused.outcome = AtOutcome::NotSent;
    for (std::optional<AtRequest> next = flow.Start(); next; next = flow.OnReply(refused)) {
    }
}

// `call` unless `context` (when there was one) is gone.
std::function<void()> Guarded(QObject* context, std::function<void()> call) {
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    return [guard, hasContext, call = std::move(call)] {
        if (hasContext && guard.isNull()) return;
        if (call) call();
    };
}

} // namespace

// ------------------------------------------------------------------ places

CModuleExchange::Place::~Place() {
    if (m_owner && m_turn != 0) m_owner->PlaceGone(m_turn);
}

CModuleExchange::CModuleExchange(AppServices& dlg) : m_dlg(dlg) {
    // The ends come back to the GUI thread as queued calls on this object:
    // they go with the object, and keep the order of the jobs.
    m_runner = std::make_unique<ExchangeRunner>(
        g_csATExchange, [this](std::function<void()> call) { PostToGui(this, std::move(call)); });
    m_runner->m_fnWaitingChanged = [this](bool waiting, const std::string& command) {
        if (CCustomDlg* t = m_dlg.m_pTerminalDlg) t->ExchangeWaitingChanged(waiting, command);
        // Nothing queued or running any more: work waiting at places without
        // a turn goes on, oldest first.
        if (!waiting) DrainAll();
    };
    m_runner->m_fnQueueChanged = [this] { Changed(); };
}

CModuleExchange::~CModuleExchange() {
    m_runner.reset();
    // The places this object still holds go while its tables are here: a
    // place that goes takes its turn out of them.
    m_current.reset();
}

void CModuleExchange::CancelAll() {
    m_runner->CancelAll();
}

// ------------------------------------------------------------------ a typed line

std::string CModuleExchange::ReplyTimedOutLine(const std::string& command, long long timeoutMs) {
    return std::string(script::kSelfMark) + "No final result code to " + command + " within " +
           std::to_string(timeoutMs / 1000) + " s: what waits for the module goes on\r\n";
}

std::string CModuleExchange::EarlierAnswerLine(const std::string& command, const std::string& finalLine) {
    return std::string(script::kSelfMark) + "The " + finalLine + " taken for " + command +
           " may have been an earlier command's answer: the module does not echo, and an earlier command "
           "had not been answered\r\n";
}

bool CModuleExchange::RunTyped(const secret::Text& command, const PlacePtr& place, long long timeoutMs,
                               bool secret) {
    AtRequest rq = Request(command.View(), timeoutMs);
    rq.typedInput = true;
    rq.secret = secret;
    // The module's own form of result codes counts, whatever the connect found.
    rq.codes = atreply::ResultCodes::Either;
    const std::string shown = str::TrimRight(ident::MaskPinCommands(command.View()), "\r\n");
    TerminalPrinter own = OwnLinePrint();
    rq.whileHeld = [own, shown, timeoutMs](const AtReply& r) {
        // Said before the turn goes: it comes ahead of what runs next.
        if (r.outcome == AtOutcome::TimedOut && own) own(ReplyTimedOutLine(shown, timeoutMs));
        if (r.earlier && own) own(EarlierAnswerLine(shown, r.finalLine));
    };
    // A SIM PIN changed here and taken by the module is offered to be stored.
    std::function<void(const AtReply&)> then;
    if (secret::LockedPin fresh; ParseSimPinChange(command.View(), fresh)) {
        AppServices* dlg = &m_dlg;
        then = [dlg, fresh](const AtReply& r) {
            if (r.outcome == AtOutcome::Ok) dlg->OfferChangedSimPin(fresh);
        };
    }
    return Run(std::move(rq), then ? this : nullptr, std::move(then), "Terminal: " + shown, place);
}

bool CModuleExchange::Connected() const {
    return m_dlg.m_bConnected != 0 && m_dlg.m_pChannel != nullptr;
}

AtRequest CModuleExchange::Request(std::string_view command, long long timeoutMs) const {
    AtRequest r;
    r.command = command;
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

ExchangeRunner::Id CModuleExchange::Route(const PlacePtr& at, PlacePtr& owner) {
    const PlacePtr& place = at ? at : m_current;
    if (!place) {
        // Asked outside any place: whatever waits at a place was asked
        // before it.
        TurnsForWaitingPlaces();
        return 0;
    }
    owner = place;
    if (place->m_turn != 0 && m_runner->TurnOpen(place->m_turn)) return place->m_turn;
    return 0;
}

void CModuleExchange::OwnJobEnded(const std::weak_ptr<Place>& owner) {
    PlacePtr place = owner.lock();
    if (!place) return;
    if (--place->m_ownPending > 0) return;
    place->m_ownPending = 0;
    Drain(place);
}

bool CModuleExchange::Run(AtRequest request, QObject* context, std::function<void(const AtReply&)> then,
                          std::string label, PlacePtr at) {
    if (!Connected()) return false;
    PlacePtr owner;
    const ExchangeRunner::Id within = Route(at, owner);
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    std::weak_ptr<Place> weakOwner = owner;
    // The job keeps its place's work going until its end has run (the place
    // itself may go before: its turn then ends after this job).
    std::shared_ptr<WorkIds> work = owner ? owner->m_work : nullptr;
    if (owner) ++owner->m_ownPending;
    const ExchangeRunner::Id id = m_runner->Start(
        m_dlg.m_pChannel, std::move(request), TerminalPrint(),
        [this, guard, hasContext, then = std::move(then), weakOwner, work](const AtReply& reply) {
            if (!(hasContext && guard.isNull()) && then) then(reply);
            OwnJobEnded(weakOwner);
        },
        std::move(label), within);
    if (work) work->ids.push_back(id);
    return true;
}

bool CModuleExchange::RunOperation(std::shared_ptr<ExchangeOperation> operation, QObject* context,
                                   std::function<void()> done, std::string label, ExchangeRunner::Id* id) {
    if (!Connected()) return false;
    PlacePtr owner;
    const ExchangeRunner::Id within = Route(nullptr, owner);
    std::weak_ptr<Place> weakOwner = owner;
    std::shared_ptr<WorkIds> work = owner ? owner->m_work : nullptr;
    if (owner) ++owner->m_ownPending;
    std::function<void()> end = Guarded(context, std::move(done));
    const ExchangeRunner::Id queued = m_runner->StartOperation(
        m_dlg.m_pChannel, std::move(operation), TerminalPrint(),
        [this, end = std::move(end), weakOwner, work] {
            end();
            OwnJobEnded(weakOwner);
        },
        std::move(label), within);
    if (work) work->ids.push_back(queued);
    if (id != nullptr) *id = queued;
    return true;
}

void CModuleExchange::RunFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context,
                              std::function<void()> done, std::string label, ExchangeRunner::Id* id) {
    if (id != nullptr) *id = 0;
    if (StartFlow(flow, context, done, std::move(label), id)) return;
    // No module: the flow hears that its requests were not sent, and ends,
    // later like every flow.
    std::function<void()> end = Guarded(context, std::move(done));
    QMetaObject::invokeMethod(
        this,
        [flow, end = std::move(end)] {
            RunUnsent(*flow);
            end();
        },
        Qt::QueuedConnection);
}

bool CModuleExchange::StartFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context,
                                std::function<void()> done, std::string label, ExchangeRunner::Id* id) {
    return RunOperation(std::make_shared<FlowOperation>(std::move(flow)), context, std::move(done),
                        std::move(label), id);
}

// ------------------------------------------------------------------ places

CModuleExchange::PlacePtr CModuleExchange::NewPlace(std::string label) {
    m_places.erase(std::remove_if(m_places.begin(), m_places.end(),
                                  [](const std::weak_ptr<Place>& p) { return p.expired(); }),
                   m_places.end());
    PlacePtr place(new Place(this, std::move(label), ++m_nextOrder));
    m_places.push_back(place);
    return place;
}

CModuleExchange::PlacePtr CModuleExchange::PlaceForNewWork(const std::string& label) {
    return m_current ? m_current : NewPlace(label);
}

ExchangeRunner::Id CModuleExchange::TakeTurn(const PlacePtr& place) {
    // The id is known only once the turn is queued; its begin comes later,
    // from the event loop.
    auto id = std::make_shared<ExchangeRunner::Id>(0);
    *id = m_runner->OpenTurn(m_dlg.m_pChannel, place->m_label, [this, id] { TurnBegun(*id); });
    place->m_turn = *id;
    place->m_work->ids.push_back(*id);
    m_turnPlaces[*id] = place;
    return *id;
}

void CModuleExchange::TurnsForWaitingPlaces() {
    const std::vector<std::weak_ptr<Place>> places = m_places;
    for (const std::weak_ptr<Place>& w : places) {
        PlacePtr place = w.lock();
        if (place && place->m_turn == 0) TakeTurn(place);
    }
}

CModuleExchange::PlacePtr CModuleExchange::OpenTurn(std::string label) {
    TurnsForWaitingPlaces();
    PlacePtr place = NewPlace(std::move(label));
    TakeTurn(place);
    return place;
}

void CModuleExchange::CancelTurn(const PlacePtr& place) {
    if (place && place->m_turn != 0) m_runner->Cancel(place->m_turn);
}

std::vector<std::string> CModuleExchange::CancelWork(const std::weak_ptr<WorkIds>& work) {
    std::vector<std::string> waited;
    const std::shared_ptr<WorkIds> ids = work.lock();
    if (!ids) return waited;
    // The commands of the jobs the worker had taken: written, or about to
    // be, and waiting for their answers (this thread may not have heard yet
    // that they began).
    for (const ExchangeRunner::Entry& e : m_runner->Entries()) {
        const bool ours = std::find(ids->ids.begin(), ids->ids.end(), e.id) != ids->ids.end() ||
                          std::find(ids->ids.begin(), ids->ids.end(), e.within) != ids->ids.end();
        if (ours && !e.turn && !e.detail.empty() && (e.running || m_runner->Working(e.id)))
            waited.push_back(str::TrimRight(ident::MaskPinCommands(e.detail), "\r\n"));
    }
    for (ExchangeRunner::Id id : ids->ids)
        m_runner->Cancel(id);
    return waited;
}

void CModuleExchange::TurnBegun(ExchangeRunner::Id turn) {
    auto it = m_turnPlaces.find(turn);
    if (it == m_turnPlaces.end()) return;
    PlacePtr place = it->second.lock();
    m_turnPlaces.erase(it);
    if (!place) return;
    place->m_begun = true;
    Drain(place);
    Changed();
}

void CModuleExchange::PlaceGone(ExchangeRunner::Id turn) {
    m_turnPlaces.erase(turn);
    if (m_runner) m_runner->EndTurn(turn);
}

bool CModuleExchange::MayRun(const PlacePtr& place) const {
    if (!place) return !m_runner->Waiting();
    if (place->m_ownPending > 0) return false;
    if (place->m_turn != 0) return place->m_begun;
    return !m_runner->Waiting();
}

void CModuleExchange::RunNowAt(const PlacePtr& place, const std::function<void()>& work) {
    PlacePtr saved = std::exchange(m_current, place);
    work();
    m_current = std::move(saved);
}

void CModuleExchange::RunAt(const PlacePtr& place, std::function<void()> work) {
    if (!place) {
        if (work) work();
        return;
    }
    if (place->m_deferred.empty() && MayRun(place)) {
        RunNowAt(place, work);
        return;
    }
    place->m_deferred.push_back(std::move(work));
    Reserve(place);
}

void CModuleExchange::Reserve(const PlacePtr& place) {
    if (place && place->m_turn == 0) TakeTurn(place);
}

void CModuleExchange::Drain(const PlacePtr& place) {
    while (!place->m_deferred.empty() && MayRun(place)) {
        std::function<void()> work = std::move(place->m_deferred.front());
        place->m_deferred.pop_front();
        RunNowAt(place, work);
    }
}

void CModuleExchange::DrainAll() {
    // Oldest first: what was asked first goes first.
    std::vector<PlacePtr> live;
    for (const std::weak_ptr<Place>& w : m_places)
        if (PlacePtr p = w.lock()) live.push_back(std::move(p));
    for (const PlacePtr& p : live)
        Drain(p);
}

void CModuleExchange::Changed() {
    // Told from within the runner's calls too: they only post and show.
    if (CCustomDlg* t = m_dlg.m_pTerminalDlg) t->ExchangeQueueChanged();
    if (m_fnChanged) m_fnChanged();
    emit QueueChanged();
}

// How the windows talk to the module without freezing, one operation at a
// time.
//
// Every window's action that talks to the module is one operation on the
// exchange worker (ExchangeRunner): a single exchange (Run), an ExchangeFlow
// that decides on each reply (RunFlow, StartFlow: the flow's decisions run
// on the worker, from its first request to its last), or any other
// ExchangeOperation (RunOperation: a file sent as raw bytes). An operation
// holds the exchange lock from its first command to its last; nothing else
// reaches the module in between, and the GUI thread never waits for a
// reply: the end comes back by a queued call carrying the result, in the
// order the operations were asked for. A line typed in the terminal is an
// exchange too (RunTyped): its turn lasts until its final result.
//
// What the GUI thread does in steps of its own (a terminal line and the
// directives it sets off, the network analyzer's actions) works at a Place:
// a place in the same one order. Work at a place runs at once while nothing
// else is queued; otherwise it waits, and the place gets a turn in the
// runner, so it runs after what was asked before it and before what is asked
// after it. Everything started while a place's work runs (its exchanges,
// the lines and directives it queues) belongs to that place and runs in its
// turn; the turn ends when the last piece of work holding the place is done.
//
// While something is queued or running the terminal says what (status bar,
// busy cursor; see CCustomDlg::ExchangeQueueChanged). Disconnect cancels
// every exchange first (ConnectionUi::CancelExchanges), so it never waits
// for a time-out.
#pragma once

#include "exchange/core/ExchangeFlow.h"
#include "exchange/core/ExchangeRunner.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AppServices;

class CModuleExchange : public QObject {
    Q_OBJECT
public:
    explicit CModuleExchange(AppServices& dlg);
    // Cancels what is queued or running and joins the worker; ends that
    // have not run never run.
    ~CModuleExchange() override;

    // What a place's work asked of the runner: its turn and the jobs it
    // queued. Alive while that work waits or runs (it may outlive the place).
    struct WorkIds {
        std::vector<ExchangeRunner::Id> ids;
    };
    // A place in the order of the module's work (see the header comment).
    // Held by shared pointers: by the work waiting at it and by the work
    // running at it; when the last one goes, its turn ends.
    class Place {
    public:
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ExchangeRunner::Id Turn() const { return m_turn; }
        // Alive while work of this place waits or runs: the place itself, or
        // one of its exchanges up to its end (which may outlive the place).
        std::weak_ptr<WorkIds> Work() const { return m_work; }

    private:
        friend class CModuleExchange;
        Place(CModuleExchange* owner, std::string label, std::uint64_t order)
            : m_owner(owner), m_label(std::move(label)), m_order(order) {}
        QPointer<CModuleExchange> m_owner;
        std::string m_label;
        std::uint64_t m_order;
        ExchangeRunner::Id m_turn = 0; // 0: none (yet)
        bool m_begun = false;          // the worker has reached the turn
        int m_ownPending = 0;          // its exchanges queued or running
        std::deque<std::function<void()>> m_deferred;
        std::shared_ptr<WorkIds> m_work = std::make_shared<WorkIds>();
    };
    using PlacePtr = std::shared_ptr<Place>;

    // A request for `command` (bytes as written, its "\r" included) with the
    // module's reply mode as the last connect found it: the echo is looked
    // for unless the module refused "ATE1", and the result codes are the
    // numeric ones when the module answers so.
    AtRequest Request(std::string_view command, long long timeoutMs) const;
    // The printer the exchanges use: the terminal (any thread).
    TerminalPrinter TerminalPrint() const;
    // The same for the tool's own lines (an outcome printed in `whileHeld`):
    // they start on a line of their own (CCustomDlg::AppendOwnLines).
    TerminalPrinter OwnLinePrint() const;

    // Queues one exchange and returns at once. `then` runs on the GUI thread
    // with the reply, unless `context` is gone by then. Printing goes to the
    // terminal (shown and logged, SIM PINs masked). False, and nothing runs,
    // while no module is connected. `label` says in the status bar whose
    // exchange it is; `at` (or else the place whose work runs now) makes it
    // part of that place's turn.
    bool Run(AtRequest request, QObject* context, std::function<void(const AtReply&)> then,
             std::string label = {}, PlacePtr at = nullptr);
    // Runs `flow` to its end as one operation. `done` runs on the GUI thread
    // after the flow's last step, always later than this call, and not when
    // `context` is gone. While no module is connected the flow's requests
    // are answered NotSent without touching any channel. `id` (when given)
    // gets the operation's id in Entries() (0 when none was queued).
    void RunFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context, std::function<void()> done,
                 std::string label = {}, ExchangeRunner::Id* id = nullptr);
    // As RunFlow, but false, and nothing runs, while no module is connected
    // (`done` then runs inside this call only when the flow ends before its
    // first request).
    bool StartFlow(std::shared_ptr<ExchangeFlow> flow, QObject* context, std::function<void()> done,
                   std::string label = {}, ExchangeRunner::Id* id = nullptr);
    // Queues `operation`; `done` runs on the GUI thread after it (not when
    // `context` is gone). False, and nothing runs, while no module is
    // connected.
    bool RunOperation(std::shared_ptr<ExchangeOperation> operation, QObject* context,
                      std::function<void()> done, std::string label, ExchangeRunner::Id* id = nullptr);

    // --- places ------------------------------------------------------------
    // A new place for work that was just asked for (a typed line, a follow-up,
    // a sequencer item).
    PlacePtr NewPlace(std::string label);
    // A place with its turn taken now, for a window whose action goes in
    // steps (the network analyzer): its exchanges go in with `at`.
    PlacePtr OpenTurn(std::string label);
    // Ends the exchanges of the place's turn (the window's Cancel).
    void CancelTurn(const PlacePtr& place);
    // Ends what the work `work` stands for (Place::Work) asked of the module,
    // queued or running, at once: its turn and every exchange it queued
    // (their ends come, Cancelled; a command cut so owes its answer, which
    // the port's reader keeps apart). Returns the commands (as shown) whose
    // replies were being waited for.
    std::vector<std::string> CancelWork(const std::weak_ptr<WorkIds>& work);
    // The place whose work runs now (null outside any).
    const PlacePtr& CurrentPlace() const { return m_current; }
    // The place that work asked for now belongs to: the current one, else a
    // new one.
    PlacePtr PlaceForNewWork(const std::string& label);
    // Work at `place` may run now: its turn has come and none of its own
    // exchanges is queued or running; for a place without a turn, nothing at
    // all is queued or running.
    bool MayRun(const PlacePtr& place) const;
    // Runs `work` at `place` now when it may, else once it may (the place
    // then takes its turn).
    void RunAt(const PlacePtr& place, std::function<void()> work);
    // Work at `place` waits: the place takes its turn now (when it has none),
    // after whatever was asked before it.
    void Reserve(const PlacePtr& place);
    // Runs `work` with `place` as the current place (the caller has checked
    // MayRun).
    void RunNowAt(const PlacePtr& place, const std::function<void()>& work);

    // --- a line typed in the terminal ---------------------------------------
    // A plain command the terminal writes (a typed line, a follow-up, a
    // sequencer item: "AT..." and its CR) is an exchange of `place`, shown as
    // it comes: the place keeps its turn until the command's final result
    // (after a prompt it draws: until the input the next typed lines give has
    // ended with Ctrl-Z or ESC, and its final result came), `timeoutMs` or
    // Disconnect. So nothing else reaches the module in the middle of the
    // reply; what is asked meanwhile waits its turn. At the time-out the
    // terminal says so (ReplyTimedOutLine); a final result that may have
    // been the late answer of the command before is named too
    // (EarlierAnswerLine). False, and nothing is written,
    // while no module is connected. GUI thread.
    bool RunTyped(const secret::Text& command, const PlacePtr& place, long long timeoutMs, bool secret);
    // How long a typed command keeps its turn without a final result (an
    // operator scan may take three minutes).
    static constexpr long long kPlainCommandTimeoutMs = 180000;
    // The terminal's line when a typed command's turn ends at its time-out.
    static std::string ReplyTimedOutLine(const std::string& command, long long timeoutMs);
    // The terminal's line when a typed command ended on a final result that
    // nothing told from the late answer of the command before it.
    static std::string EarlierAnswerLine(const std::string& command, const std::string& finalLine);

    // An exchange or a turn is queued or running.
    bool Waiting() const { return m_runner->Waiting(); }
    const std::vector<ExchangeRunner::Entry>& Entries() const { return m_runner->Entries(); }
    // Ends every exchange at once (outcome Cancelled). Disconnect calls it.
    void CancelAll();
    // Ends one job queued or running (its end comes, Cancelled).
    void Cancel(ExchangeRunner::Id id) { m_runner->Cancel(id); }
    // After CancelAll: no job uses its channel any more (see ExchangeRunner).
    bool ChannelFree() const { return m_runner->ChannelFree(); }

    // Told (GUI thread) whenever what is queued, running or may run changed:
    // the terminal lets its waiting lines go on (by queued calls: it may be
    // told from within Run) and updates its status bar.
    std::function<void()> m_fnChanged;

signals:
    // The same, for the windows that show whether their operation waits
    // (Entries()).
    void QueueChanged();

private:
    bool Connected() const;
    // Work is asked for outside any place: the places whose work waits
    // without a turn take theirs now, ahead of it.
    void TurnsForWaitingPlaces();
    ExchangeRunner::Id TakeTurn(const PlacePtr& place);
    void TurnBegun(ExchangeRunner::Id turn);
    // Where a job asked for now goes: the turn it runs within (0: none) and
    // the place it counts for.
    ExchangeRunner::Id Route(const PlacePtr& at, PlacePtr& owner);
    // The end of a job of `owner`.
    void OwnJobEnded(const std::weak_ptr<Place>& owner);
    void Drain(const PlacePtr& place);
    void DrainAll();
    void PlaceGone(ExchangeRunner::Id turn);
    void Changed();

    AppServices& m_dlg;
    std::unique_ptr<ExchangeRunner> m_runner;
    PlacePtr m_current;
    std::uint64_t m_nextOrder = 0;
    // Places alive, oldest first (weakly): those without a turn wait for an
    // idle runner, those with one for their turn.
    std::vector<std::weak_ptr<Place>> m_places;
    std::map<ExchangeRunner::Id, std::weak_ptr<Place>> m_turnPlaces; // turns not begun yet
};

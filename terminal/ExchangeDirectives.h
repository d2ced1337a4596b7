// The terminal's script exchanges: "ZQ##IIF" / "ZQ##IF", the waits for OK
// and for a string (which rewrite themselves into "ZQ##IIF" lines), the
// stopwatch, and what Send/Execute does while an exchange waits.
//
// The grammar and the texts are Qt-free (IfDirective, WaitDirectives,
// Stopwatch in terminal/core); this class reads the line and the tree rows,
// hands the exchange to the one exchange helper through the main dialog's
// CModuleExchange (on its worker: the window keeps painting and answering),
// prints the outcome while the exchange still holds the lock, so the texts
// keep their order with what the module sends, and runs the follow-up line
// through the one queued road (CCustomDlg::RunFollowUpLine).
//
// GUI thread only, except the steps the exchange runs on its worker (they
// print through the terminal, which takes blocks from any thread).
#pragma once

#include "commands/core/WaitDirectives.h"
#include "terminal/ModuleExchange.h"
#include "terminal/core/SendExecutePlanner.h"
#include "terminal/core/Stopwatch.h"

#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCustomDlg;

class CExchangeDirectives : public QObject {
    Q_OBJECT
public:
    explicit CExchangeDirectives(CCustomDlg* dlg);
    ~CExchangeDirectives() override;

    // The program's one stopwatch (tests give it their clock).
    script::Stopwatch m_stopwatch;

    // ID_DIRECTIVE_IF: the conditional exchange of `line`, with the settings
    // its line carried.
    // The lines and parameters may hold a PIN, PUK or password: they are
    // read where they are (a dispatched command's own copy), never copied
    // into a plain string.
    void OnIfThenElse(std::string_view line, const script::IfRunFlags& flags);
    // ID_DIRECTIVE_WAIT_FOR_OK and ID_DIRECTIVE_WAIT_FOR_STRING (long forms).
    void OnWaitForOk(std::string_view line);
    void OnWaitForString(std::string_view line);
    // The short forms, from the parameters a stopwatch-and-wait directive
    // captured when it ran.
    void OnIfShort(std::string_view params);
    void OnWaitForStringShort(std::string_view params);
    // The stopwatch directives.
    void OnActiveStopwatch();
    void OnDeactiveStopwatch();
    void OnStopwatchWaitOk(std::string_view line);
    void OnStopwatchWaitString(std::string_view line);

    // Send/Execute while the module is busy with what was asked before: the
    // execution is kept (with the line it would run) and runs when its turn
    // has come, in order. An execution that may run now runs at its place.
    // True when it was taken care of here.
    bool HoldExecution(SendOrigin origin, const secret::Text* line);
    // The cursor while something waits for the module.
    void ShowWaiting(bool waiting);
    // The status bar: what runs and what waits.
    void ShowQueue();
    void RunHeldExecutions();
    std::size_t HeldExecutions() const { return m_held.size(); }

private:
    // What a stopwatch-and-wait directive left for its timer: the parameters
    // as they were when it ran.
    struct PendingWait {
        std::string keyword;
        secret::Text params; // they may hold a PIN, PUK or password
        CModuleExchange::PlacePtr place; // of the line that ran the directive
    };
    struct Held {
        SendOrigin origin;
        secret::Text line; // it may hold a PIN, PUK or password
        bool ownLine; // run with its own line (else the input line held it)
        script::IfRunFlags flags;
        CModuleExchange::PlacePtr place;
    };
    // Runs `work` at the place of the running line, now or when it may.
    void RunAtCurrentPlace(std::function<void()> work);
    void RunAtPlace(const CModuleExchange::PlacePtr& place, std::function<void()> work);

    void Print(const std::string& text);
    // Connected, with an open channel.
    bool ExchangeReady() const;
    // The texts of the items after the selected one at its level (the rows
    // of a multi-row directive).
    std::vector<std::string> RowsBelowSelection() const;
    // Runs the IIF line a waiting directive was rewritten into. A directive
    // that was not typed (`line` is not in the input line: a follow-up, a
    // delayed run) runs it without putting it there; one of the short forms
    // (no `line`) and a typed one put it there, as before.
    void RunRewritten(const script::RewrittenLine& r, std::string_view line = {});
    void RunWaitOk(const script::WaitOkFields& f, std::string_view line = {});
    CModuleExchange::PlacePtr CurrentPlace() const;
    void StopwatchStep(const script::Stopwatch::Step& step);
    void RunWaitForOkStep(std::optional<PendingWait> pending);
    void RunWaitForStringStep(std::optional<PendingWait> pending);
    void RunNextHeld();

    CCustomDlg* m_dlg;
    std::optional<PendingWait> m_pendingOk, m_pendingString;
    std::deque<Held> m_held;
    bool m_heldPosted = false;
    int m_stopwatchCursors = 0; // wait cursors the running stopwatch shows
    bool m_waitingCursor = false;
    QString m_waitingNote; // the status bar text while an exchange waits
};

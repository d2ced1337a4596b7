// Send/Execute and the directive interpreter inside the terminal window.
//
// CTerminalScript is the terminal's side of the Qt-free interpreter: it
// implements what directives ask of the window (IDirectiveHost), applies
// Send/Execute plans to the views, the log and the channel, and runs the
// commands that directives dispatch, each with the line it was dispatched
// with. Handlers of later features register themselves by command id; until
// a feature is there, its directive prints one line saying so.
//
// GUI thread only.
#pragma once

#include "terminal/core/DirectiveEngine.h"
#include "terminal/core/SendExecutePlanner.h"
#include "terminal/core/TerminalTime.h"
#include "urc/core/IfDirective.h"

#include <QObject>

#include <functional>
#include <map>
#include <string>

class CCustomDlg;
class AppServices;
class CDtrPulseRunner;

class CTerminalScript : public QObject, public IDirectiveHost {
    Q_OBJECT
public:
    explicit CTerminalScript(CCustomDlg* dlg);
    ~CTerminalScript() override;

    // One execution of Send/Execute. With `line` given, that line runs and
    // the input line is left as it is (a delayed directive); otherwise the
    // input line runs.
    void Execute(SendOrigin origin, const secret::Text* line = nullptr);
    // The same without asking whether it must wait for its turn.
    void ExecuteNow(SendOrigin origin, const secret::Text* line = nullptr);
    // Lines holding a PIN, PUK or password whose last copies (the channel's
    // rings, the GUI thread's stack) are still to be wiped: it happens a
    // while after the line was written, once its bytes have left.
    int SecretWipesPending() const { return m_secretWipesPending; }

    // Runs the input line through Send/Execute after the current handler has
    // returned (the posted click of the Send/Execute button: nothing runs
    // while the button is disabled).
    void PostClick();

    // A handler reads the dispatched command's own copy of the line (it may
    // hold a PIN, PUK or password), never a plain copy of it.
    using DirectiveHandler = std::function<void(std::string_view line)>;
    // The handler of a dispatched command (ID_DIRECTIVE_IF, ...).
    void RegisterHandler(int commandId, DirectiveHandler handler);
    bool HasHandler(int commandId) const;
    // Runs a dispatched command now (it normally comes queued).
    void Dispatch(const PostedCommand& cmd);

    // Sequencer hooks (the terminal's sequencer sets them; a test may
    // replace them).
    std::function<void()> m_fnStopSequencing, m_fnStopLooping, m_fnClearTreeFlags, m_fnClearSeqCallbackStop;
    std::function<void(int)> m_fnStartSequencing;
    // Restart and run (the terminal sets them).
    std::function<bool(RestartKind, const std::string&)> m_fnRestart;
    std::function<void(const std::string&)> m_fnRunInstance;
    // LTE bands (set by the band feature).
    std::function<void(const std::string&)> m_fnGetLteBands, m_fnSetLteBands;
    // The exchange settings of the line being run (set by the line queue
    // around its click) and of the command being dispatched: a command a line
    // dispatches carries that line's settings.
    script::IfRunFlags m_lineFlags, m_dispatchFlags;
    // True: the execution is taken care of (held until its turn, or run at
    // its place) by whoever said so; false: it runs now.
    std::function<bool(SendOrigin, const secret::Text* line)> m_fnHoldExecution;
    // The login prompts the receive thread saw last: {username, password}.
    std::function<std::pair<bool, bool>()> m_fnLoginPrompts;

    // The pending line of "ZQ##SLEEP_AND_RUN_SEQ" (its timer is the
    // terminal's ID_TIMER_SLEEP_AND_RUN).
    secret::Text m_strSleepRunLine;
    static constexpr int kSleepRunMs = 20000;

    // IDirectiveHost
    bool IsConnected() override;
    void Print(const std::string& text) override;
    void Sleep(int ms) override;
    void StartSleepAndRun(std::string_view line) override;
    void SetComSpeed(const std::string& speed) override;
    void SetComPort(const std::string& port) override;
    bool IsLogging() override;
    void SetLogging(bool on) override;
    void SetCheckBox(ScriptCheckBox box, bool on) override;
    void SetInputLine(std::string_view text) override;
    void SetHexInput(std::string_view text) override;
    void TypeHexAndExecute(std::string_view digits) override;
    void SetShowDialogsAT(bool on) override;
    void SetScriptShowAlways(bool on) override;
    void CloseTerminal() override;
    void PulseDtr() override;
    void GetLteBands(const std::string& line) override;
    void SetLteBands(const std::string& line) override;
    bool Restart(RestartKind kind, const std::string& line) override;
    void RunInstance(const std::string& line) override;
    void ClearOutputViews() override;
    void StopSequencing() override;
    void StopLooping() override;
    void ClearTreeFlags() override;
    bool SelectRoot(const std::string& name, std::string& label) override;
    void StartSequencing(int groups) override;
    std::string SelectedRootSendsNothing() override;
    bool SelectedRootEndsRounds() override;
    void ClearSeqCallbackStop() override;
    void EnableStopLoop(bool on) override;

private:
    void NotAvailable(const std::string& what);
    void ApplyPlan(const SendPlan& plan, const TerminalTime& time, bool ownLine);
    // A write to a port that is gone: prints "Not sent: Port <port> lost:
    // <reason>" and returns true; false while the port is there.
    bool NotSentToLostPort(AppServices* main);

public:
    // `bytes` (as written) are one plain AT command line, whose reply ends
    // with a final result code.
    static bool IsPlainCommand(std::string_view bytes);

private:
    // The planner's input-line updates (placeholders, a stripped time stamp);
    // a delayed directive that runs its own line leaves the input line alone.
    struct InputSink : ISendInputSink {
        CTerminalScript* script = nullptr;
        bool ownLine = false;
        void SetInputLine(std::string_view text) override {
            if (!ownLine) script->SetInputLine(text);
        }
        void SetHexInput(std::string_view text) override {
            if (!ownLine) script->SetHexInput(text);
        }
    };

    CCustomDlg* m_dlg;
    int m_secretWipesPending = 0;
    InputSink m_sink;
    DirectiveEngine m_engine;
    SendExecutePlanner m_planner;
    std::map<int, DirectiveHandler> m_handlers;
};

// The "ZQ##" directive interpreter.
//
// Send/Execute hands every left-trimmed line that begins with "ZQ##" to
// DirectiveEngine::Run. The inline directives run here, through the host
// interface the terminal implements; the others are dispatched as commands
// that the terminal (or the main dialog) runs after Send/Execute has
// returned. A dispatched command carries the line it was dispatched with, so
// its handler never reads whatever the input line holds by then.
//
// Qt-free: tests drive it with a recording host.
#pragma once

#include "platform/SecretPin.h"
#include "terminal/core/DirectiveTable.h"

#include <string>
#include <string_view>
#include <vector>

// The check boxes a directive can set (each then runs its click handler).
enum class ScriptCheckBox { TextVsHex, HexView, TimeStamp, LocalEcho, LocalEchoTimeStamp };

enum class RestartKind { Girl, Boy, Zovra };

// What the terminal offers to the interpreter. Every call runs on the GUI
// thread, during the execution of the line.
class IDirectiveHost {
public:
    virtual ~IDirectiveHost() = default;

    virtual bool IsConnected() = 0;
    // Shows text in the terminal as AppendToTerminal does (view and log).
    virtual void Print(const std::string& text) = 0;

    // Blocks for `ms` with the wait cursor shown.
    virtual void Sleep(int ms) = 0;
    // Runs `line` through Send/Execute once, 20 s from now (a second call
    // replaces the pending one).
    virtual void StartSleepAndRun(std::string_view line) = 0;

    virtual void SetComSpeed(const std::string& speed) = 0; // and the status-bar pane
    virtual void SetComPort(const std::string& port) = 0;   // and the status-bar pane

    virtual bool IsLogging() = 0;
    virtual void SetLogging(bool on) = 0; // the Logging command and its toolbar button

    virtual void SetCheckBox(ScriptCheckBox box, bool on) = 0;
    // The texts may hold a PIN, PUK or password (as bytes or as hex pairs).
    virtual void SetInputLine(std::string_view text) = 0;
    virtual void SetHexInput(std::string_view text) = 0;
    // Types the hex digits into the hex input, then runs Send/Execute again
    // (both after the current execution has returned).
    virtual void TypeHexAndExecute(std::string_view digits) = 0;

    virtual void SetShowDialogsAT(bool on) = 0;
    virtual void SetScriptShowAlways(bool on) = 0;
    virtual void CloseTerminal() = 0;

    virtual void PulseDtr() = 0;
    virtual void GetLteBands(const std::string& line) = 0;
    virtual void SetLteBands(const std::string& line) = 0;

    // Starts the restart; false when it could not start (after a box saying
    // why; the line is then refused, never sent to the module).
    virtual bool Restart(RestartKind kind, const std::string& line) = 0;
    virtual void RunInstance(const std::string& line) = 0;

    virtual void ClearOutputViews() = 0;

    // Sequencer and tree.
    virtual void StopSequencing() = 0;
    virtual void StopLooping() = 0;
    virtual void ClearTreeFlags() = 0;
    // Selects the first top-level tree item whose label is exactly `name`.
    virtual bool SelectRoot(const std::string& name, std::string& label) = 0;
    virtual void StartSequencing(int groups) = 0;
    // Why a run of the selected root would send nothing ("" when it holds a
    // command of its own; see seq::NothingToSend).
    virtual std::string SelectedRootSendsNothing() { return ""; }
    // True when the selected root holds the item that ends a round of a loop
    // over it ("ZQ##ITERATE" or "ZQ##ENDLOOP"; see seq::EndsRounds).
    virtual bool SelectedRootEndsRounds() { return true; }
    virtual void ClearSeqCallbackStop() = 0;
    virtual void EnableStopLoop(bool on) = 0;
};

// A command dispatched by a directive, run after the execution returns.
struct PostedCommand {
    int id = 0;
    bool toMainDialog = false;
    secret::Text line; // the line it was dispatched with (it may hold a PIN)
};

// The line being executed and the input state that directives change. Both
// texts may hold a PIN, PUK or password: they wipe themselves.
struct DirectiveContext {
    secret::Text line;      // the current line; directives may rewrite it
    bool textVsHex = false; // "Text <-> Hex" box
    secret::Text hexLine;   // hex input text
    bool hexLineChanged = false;
};

struct DirectiveResult {
    DirectiveMatch match;
    bool handled = false;      // the directive did all the work
    bool restart = false;      // a restart started: log the line, write nothing
    bool stopLogging = false;  // switch logging off after this line's log record
    bool endExecution = false; // stop at once: no log record (end of a loop without a root)
    bool refused = false;      // no directive (or not runnable now): a note was printed, nothing sent
    std::vector<PostedCommand> posts;
};

class DirectiveEngine {
public:
    explicit DirectiveEngine(IDirectiveHost& host) : m_host(host) {}

    // Interprets a line that begins with "ZQ##". A line that matches no
    // directive prints "Unknown directive: <line>" and comes back refused
    // (match.id None, or ReconnectAt for an unlisted speed): nothing of it is
    // sent, and Send/Execute empties the input line as after a sent line.
    DirectiveResult Run(DirectiveContext& ctx);
    // Prints a note of Send/Execute's own in the terminal (and the log).
    void PrintNote(const std::string& text) { m_host.Print(text); }

private:
    void Post(DirectiveResult& r, int id, bool toMain = false) { r.posts.push_back({id, toMain, {}}); }
    void RunStep(DirectiveContext& ctx, DirectiveResult& r, bool blind, bool loopEnd);
    // A run or loop directive whose root holds no command of its own is not
    // run: it says so (naming the folder and why), and the line ends as a
    // refused one. False when the root sends something, or is not found.
    bool RefuseRootThatSendsNothing(DirectiveResult& r, const std::string& name, const char* keyword);
    // A root the tree does not hold is named, and nothing runs: true.
    bool RefuseUnknownRoot(DirectiveResult& r, const std::string& name, const char* keyword);
    void EmptyInputLine(DirectiveContext& ctx);
    void Refuse(DirectiveResult& r, const std::string& text);

    IDirectiveHost& m_host;
};

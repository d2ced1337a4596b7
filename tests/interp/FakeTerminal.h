// A recording stand-in for the terminal window: it implements what the
// interpreter and the Send/Execute planner ask of the terminal, keeps a log,
// the bytes written and a small command tree, and applies plans the way the
// window does.
#pragma once

#include "terminal/core/DirectiveEngine.h"
#include "terminal/core/ScriptState.h"
#include "terminal/core/SendExecutePlanner.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class FakeTerminal : public IDirectiveHost, public ISendInputSink {
public:
    struct Root {
        std::string label;
        std::vector<std::string> items;
    };

    FakeTerminal() : engine(*this), planner(&engine, *this) { ResetScriptGlobals(); }
    ~FakeTerminal() override { ResetScriptGlobals(); }

    // --- state the tests look at
    bool connected = true;
    bool logging = false;
    bool textVsHex = false;
    bool localEcho = false;
    bool passwordPrompt = false;
    bool usernamePrompt = false;
    std::string input;              // the input line
    std::string hexInput;           // the hex input
    std::string printed;            // everything shown through Print
    std::vector<std::string> log;   // records written while logging is on
    std::string written;            // bytes written to the module
    std::string textView;           // local echo
    std::vector<std::string> calls; // host calls, in order
    std::vector<PostedCommand> posts;
    std::vector<Root> roots;
    int selectedRoot = -1;
    int startedSequences = 0;
    std::string sleepAndRunLine;
    std::map<ScriptCheckBox, bool> boxes;

    DirectiveEngine engine;
    SendExecutePlanner planner;

    // Types `line` into the input line (mirrored into the hex input as the
    // window does) and runs Send/Execute.
    SendPlan Execute(const std::string& line, SendOrigin origin = SendOrigin::Typed, bool ownFont = false) {
        SetInputLine(line);
        return RunSendExecute(origin, ownFont);
    }

    SendPlan RunSendExecute(SendOrigin origin = SendOrigin::Typed, bool ownFont = false) {
        SendInput in;
        in.inputLine = input;
        in.hexLine = hexInput;
        in.origin = origin;
        in.itemHasOwnFont = ownFont;
        in.textVsHex = textVsHex;
        in.showAlways = localEcho;
        in.passwordPrompt = passwordPrompt;
        in.usernamePrompt = usernamePrompt;
        in.channelOpen = connected;
        in.clock = {12, 3, 44, 123};
        // As the window: the line's record goes before what its directive
        // printed while it ran.
        const std::size_t recordAt = log.size();
        SendPlan plan = planner.Plan(in);
        if (plan.log && logging)
            log.insert(log.begin() + static_cast<std::ptrdiff_t>(recordAt), plan.logLine);
        if (plan.stopLoggingAfter && logging) logging = false;
        if (plan.showLocalEcho) textView += plan.localEcho;
        if (plan.write) written += plan.bytes.View();
        if (plan.clearInput) SetInputLine(std::string());
        for (const auto& p : plan.directive.posts)
            posts.push_back(p);
        return plan;
    }

    // Runs the items of the root the last StartSequencing started, as the
    // sequencer would (one Send/Execute per item).
    void RunStartedRoot() {
        ASSERT_ROOT();
        const Root root = roots[static_cast<size_t>(selectedRoot)];
        for (const auto& item : root.items)
            Execute(item, SendOrigin::Sequencer);
    }

    // --- IDirectiveHost
    bool IsConnected() override { return connected; }
    void Print(const std::string& text) override {
        printed += text;
        // The terminal logs complete lines of what it shows.
        if (logging) log.push_back((g_bCommentBlock ? "###:  " : "---:  ") + text);
    }
    void Sleep(int ms) override { calls.push_back("Sleep " + std::to_string(ms)); }
    void StartSleepAndRun(std::string_view line) override {
        calls.push_back("StartSleepAndRun");
        sleepAndRunLine = std::string(line);
    }
    void SetComSpeed(const std::string& s) override { calls.push_back("SetComSpeed " + s); }
    void SetComPort(const std::string& p) override { calls.push_back("SetComPort [" + p + "]"); }
    bool IsLogging() override { return logging; }
    void SetLogging(bool on) override {
        calls.push_back(on ? "LoggingOn" : "LoggingOff");
        logging = on;
    }
    void SetCheckBox(ScriptCheckBox box, bool on) override {
        boxes[box] = on;
        if (box == ScriptCheckBox::TextVsHex) textVsHex = on;
        if (box == ScriptCheckBox::LocalEcho) localEcho = on;
    }
    void SetInputLine(std::string_view text) override {
        input = text;
        if (!textVsHex) {
            hexInput.clear();
            for (unsigned char c : text) {
                static const char* d = "0123456789abcdef";
                hexInput += d[c >> 4];
                hexInput += d[c & 15];
                hexInput += ' ';
            }
        } else if (text.empty()) {
            hexInput.clear();
        }
    }
    void SetHexInput(std::string_view text) override { hexInput = text; }

    void TypeHexAndExecute(std::string_view digits) override { calls.push_back("TypeHex " + std::string(digits)); }
    void SetShowDialogsAT(bool on) override { calls.push_back(on ? "ShowDialogsAT" : "HideDialogsAT"); }
    void SetScriptShowAlways(bool on) override { calls.push_back(on ? "ShowAlways" : "DontShowAlways"); }
    void CloseTerminal() override { calls.push_back("CloseTerminal"); }
    void PulseDtr() override { calls.push_back("PulseDtr"); }
    void GetLteBands(const std::string&) override { calls.push_back("GetLteBands"); }
    void SetLteBands(const std::string& line) override { calls.push_back("SetLteBands " + line); }
    bool Restart(RestartKind, const std::string&) override {
        calls.push_back("Restart");
        return restartStarts;
    }
    bool restartStarts = true;
    void RunInstance(const std::string& line) override { calls.push_back("RunInstance " + line); }
    void ClearOutputViews() override { calls.push_back("ClearOutputViews"); }
    void StopSequencing() override { calls.push_back("StopSequencing"); }
    void StopLooping() override { calls.push_back("StopLooping"); }
    void ClearTreeFlags() override { calls.push_back("ClearTreeFlags"); }
    bool SelectRoot(const std::string& name, std::string& label) override {
        for (size_t i = 0; i < roots.size(); ++i) {
            if (roots[i].label == name) {
                selectedRoot = static_cast<int>(i);
                label = roots[i].label;
                return true;
            }
        }
        return false;
    }
    void StartSequencing(int groups) override {
        calls.push_back("StartSequencing " + std::to_string(groups) + " " +
                        roots[static_cast<size_t>(selectedRoot)].label);
        ++startedSequences;
    }
    bool SelectedRootEndsRounds() override {
        if (selectedRoot < 0) return false;
        for (const std::string& item : roots[static_cast<size_t>(selectedRoot)].items) {
            const DirectiveId id = RecognizeDirective(item).id;
            if (id == DirectiveId::Iterate || id == DirectiveId::EndLoop) return true;
        }
        return false;
    }
    void ClearSeqCallbackStop() override {}
    void EnableStopLoop(bool on) override { calls.push_back(on ? "StopLoopOn" : "StopLoopOff"); }

private:
    void ASSERT_ROOT() const {
        if (selectedRoot < 0) throw std::runtime_error("no root started");
    }
};

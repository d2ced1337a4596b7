// A save as a sequence of checked steps through the one exchange helper.
//
// RunCheckedSteps writes its commands one after the other, each only once
// the module has answered the one before with its own final "OK" (after the
// echo: an "OK" left over from an earlier command or inside a typed text
// never counts). The first step answered with an error, or not at all, ends
// the sequence, and `done` says which step it was and why. The steps are an
// ExchangeFlow started by CModuleExchange::StartFlow: one operation, queued
// at once, run whole on the exchange worker (nothing else reaches the module
// between its steps, nothing waits on the GUI thread), and `done` comes back
// as a queued call, unless `context` is gone by then.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class AppServices;
struct AtReply;

struct StepsResult {
    bool ok = false;
    bool connected = true; // false: no module (never connected, or the exchange was cancelled by Disconnect)
    bool timedOut = false; // the failing step got no answer in time
    int failedStep = -1;   // index of the failing command
    std::string command;   // the failing command, without its CR
    std::string why;       // "<command> answered ERROR", "no answer to <command> within 3000 ms", ...
    std::string lastReply; // the reply of the last step run, after its echo
};


// Queues the steps; false while no module is connected (`done` does not run).
// `label` names the operation in the terminal's status bar.
bool RunCheckedSteps(AppServices& main, QObject* context, std::vector<std::string> commands,
                     long long timeoutMs, bool show, std::function<void(const StepsResult&)> done,
                     std::string label = {});

// NetworkAnalyzerEngine: everything the network analyzer does, without
// widgets. The window hands it the engineer's actions and shows its views
// after every step; it talks to the module through a NetIo (the one exchange
// helper in the program, a scripted one in tests).
//
// Each action is one procedure written as a coroutine: it asks, waits for
// the reply (the GUI thread goes on meanwhile), reads it and asks again. One
// procedure runs at a time; an action asked for while one runs is refused.
// Cancel ends the running one at once: from then on its exchanges count as
// unanswered and its pauses as over, no further command is sent, and a
// re-read it would start after a pause is left out.
//
// The procedures:
//  - the general refresh: registration (AT+CREG?), the SIM operator's name
//    from the module's operator table (AT+COPN, read once per run), the
//    identity, the registered network (AT+COPS?), the offered network modes
//    and IoT technologies (AT+WS46=?, AT#WS46=?; only when the refresh is not
//    part of a selection) and the current ones (AT+WS46?, AT#WS46?);
//  - the cells refresh: the serving cell (AT#MONI=0, AT#MONI), and for 2G
//    and 3G the cell table (AT#MONI=7, AT#MONI, then AT#MONI=0 again);
//  - the re-read: the general refresh, then the cells refresh (which reads
//    the technology the first has just read); when the cell table fails its
//    format check, both once more;
//  - the operator scan (AT+COPS=?), the selection by hand (AT+COPS=1,...)
//    and automatic (AT+COPS=0), each accepted one followed by a 15 s pause
//    and the re-read; the network mode and IoT technology selections
//    (AT+WS46=, AT#WS46=), followed by a 5 s pause and the re-read.
//
// GUI thread only (the NetIo's callbacks come there).
#pragma once

#include "tools/core/NetAnalyzerModel.h"
#include "tools/core/NetTables.h"
#include "tools/core/NetTask.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace net {

// The note under the operator list after a scan that listed `operators`
// rows: the module's error line, no answer within the time-out, or no
// operator at all; "" when it listed some or was stopped.
std::string ScanNote(const NetReply& reply, std::size_t operators, long long timeoutMs);

class NetworkAnalyzerEngine {
public:
    NetworkAnalyzerEngine(AnalyzerState& state, NetIo& io, std::function<ModuleFacts()> facts,
                          ModelNames names = DefaultModelNames());
    ~NetworkAnalyzerEngine();
    NetworkAnalyzerEngine(const NetworkAnalyzerEngine&) = delete;
    NetworkAnalyzerEngine& operator=(const NetworkAnalyzerEngine&) = delete;

    // The views, as they stand.
    GeneralView general;
    CellsView cells;
    int activeTab = 0; // 0 General Information, 1 Cells Information
    const AnalyzerState& State() const { return m_state; }

    // Told after every step (and when an action ends): show the views.
    std::function<void()> m_fnChanged;
    // Told the SIM operator's name each general refresh finds.
    std::function<void(const std::string&)> m_fnSimOperatorName;

    // An action runs; the command it waits for ("" during a pause) and the
    // longest it waits, in ms.
    bool Busy() const { return m_top.Valid(); }
    const std::string& WaitingFor() const { return m_waitingFor; }
    long long WaitingMs() const { return m_waitingMs; }

    // The engineer's actions. False, and nothing happens, while one runs.
    bool Open();               // the window opened: the re-read
    bool Refresh();            // Refresh
    bool RefreshTable();       // Refresh Table
    bool ScanOperators();      // Operator List
    bool SelectOperator();     // Select Operator
    bool AutomaticSelection(); // Automatic Sel.
    bool SelectMode();         // Select Mode
    bool SelectIoT();          // Select IoT Tech
    // The operator list: a row became selected (or focused), a click, a
    // double click (which selects the row's operator when it may be).
    void OperatorItemChanging(int row);
    void OperatorClick();
    bool OperatorDoubleClick();
    // A combo box's chosen entry changed.
    void ModeChanged(int entry);
    void IoTChanged(int entry);
    // Ends the running action (see the header comment).
    void Cancel();
    bool Cancelled() const { return m_cancelled; }
    // The module is gone (its port was lost, or it was disconnected): the
    // running action is cancelled, and every value read from it leaves the
    // views and the kept state, which would otherwise go on showing a module
    // that is no longer there. No action runs any more (the window is opened
    // again for the next module). `why` says what happened.
    void ModuleGone(const std::string& why);
    bool Gone() const { return m_gone; }
    const std::string& GoneText() const { return m_goneText; }

private:
    class StepAwaiter;
    friend class StepAwaiter;

    // Awaitable steps.
    StepAwaiter Ask(std::string_view command, long long timeoutMs, bool show);
    StepAwaiter Pause(int ms);

    // Procedures.
    Task<> RefreshGeneral(bool selecting);
    Task<bool> RefreshCells();
    Task<bool> Reread(bool selecting);
    Task<> ModeListTests();
    Task<> ModeReads();
    Task<> OpenTask();
    Task<> RefreshTask();
    Task<> RefreshTableTask();
    Task<> ScanTask();
    Task<> SelectOperatorTask(OperatorRow row);
    Task<> AutomaticTask();
    Task<> SelectModeTask(std::string command, bool iot);
    Task<> PauseThenReread(int ms);

    bool Launch(Task<> task, const char* what);
    void Complete(std::uint64_t id, NetReply reply);
    void AfterStep();
    ModuleFacts Facts() const;
    void RebuildModeEntries();
    void RebuildIoTEntries();
    void ClearOperatorList();

    AnalyzerState& m_state;
    NetIo& m_io;
    std::function<ModuleFacts()> m_fnFacts;
    ModelNames m_names;
    std::vector<OperatorRow> m_operators; // the store of the last scan
    bool m_selectionChanging = false;
    bool m_automatic = true; // the last AT+COPS? named a mode other than manual

    // The views as they stand once the module is gone: empty, nothing to press.
    void ClearForGone();

    Task<> m_top;
    bool m_cancelled = false;
    bool m_gone = false;
    std::string m_goneText;
    std::string m_waitingFor;
    long long m_waitingMs = 0;
    // The one step that waits.
    struct Pending {
        std::uint64_t id = 0;
        std::coroutine_handle<> handle; // set once the coroutine has suspended
        bool completed = false;
        NetReply reply;
    } m_pending;
    std::uint64_t m_nextId = 0;
    NetRequest m_nextRequest; // what the next Ask sends
    // Callbacks hold it weakly: none touches the engine after its end.
    std::shared_ptr<NetworkAnalyzerEngine*> m_self;
};

} // namespace net

// What the network analyzer keeps and shows, without widgets:
//  - AnalyzerState: what outlives the window (kept by the main window for the
//    program's run): the registered network, the last cell-monitor texts,
//    the operator-name table read once, the registration state, the offered
//    network modes and IoT technologies;
//  - ModuleFacts: the identity the connect read, as the pages show it;
//  - the pages' views: every text, enabled state, list row and combo entry,
//    which the window's widgets show as they stand after each step;
//  - NetIo: how the analyzer's steps reach the module and the clock.
#pragma once

#include "tools/core/NetBandText.h"
#include "tools/core/NetMoni.h"
#include "tools/core/NetOperatorScan.h"

#include <functional>
#include <string>
#include <vector>

namespace net {

struct AnalyzerState {
    std::string networkOperator;   // the registered network's name, "No Operator Selected" when none
    std::string techGeneration;    // "2G", "3G", "4G" or "- - -"
    std::string accessTech;        // "GSM" ... "E-UTRAN" or "- - -"
    int currentAcT = -1;           // access technology 0-7 of the registration, -1 when none
    std::string moniText;          // the last serving-cell text
    std::string moniTableText;     // the last cell table's lines
    std::string copnCache;         // the operator-name table, read once per run
    int registrationState = 0;     // the last state read, kRegistrationUnknown for an odd reply
    std::string simOperatorName;   // the SIM operator's name as the table gives it
    std::vector<int> offeredModes; // network-mode values, in their combo box's order
    std::vector<int> offeredIoT;   // IoT technology values, likewise
    bool iotSupported = false;     // the last IoT test was answered
};

struct ModuleFacts {
    std::string imei, imsi, mccMnc, iccid, fwRelease;
    std::string currentBands; // the value of the module's "#BND: " reply
    std::string model;
};

// A value with its label.
struct ValueField {
    std::string text;
    bool labelEnabled = true;
};

struct GeneralView {
    ValueField simOperator, imsi, swRelease, imei, iccid, mccMnc, curTech, networkName, selectionMode;
    std::string regText; // the state's text; colours from AnalyzerState::registrationState
    bool regLabelEnabled = true;
    bool autoSelEnabled = false; // "Automatic Sel."
    bool refreshEnabled = true;
    bool operatorListEnabled = true;
    // The operator list: rows shown (each with its four column texts). Row i
    // shows the store's row i; a row is selectable only while it is shown.
    std::vector<std::vector<std::string>> operatorRows;
    int selectedOperator = -1;
    bool selectOperatorEnabled = false;
    // Network mode and IoT technology.
    std::vector<std::string> modeEntries;
    int modeCurrent = -1;  // the entry of the module's setting
    int modeSelected = -1; // the entry shown selected
    bool modeComboEnabled = true;
    bool selectModeEnabled = false;
    std::vector<std::string> iotEntries;
    int iotCurrent = -1;
    int iotSelected = -1;
    bool iotEnabled = true; // the combo box and its label
    bool selectIoTEnabled = false;
    // Under the operator list: what became of the last scan when it listed
    // nothing ("" when it listed operators, or none ran).
    std::string operatorNote;
};

struct CellsView {
    std::string accessTechLine;
    std::string servingLine;
    BandLine gsmBand{std::string(kGsmBandInitial), false};
    BandLine umtsBand{std::string(kUmtsBandInitial), false};
    std::vector<CellColumn> columns;
    std::vector<std::vector<std::string>> rows;
    bool refreshTableEnabled = true;
};

// One exchange as the analyzer asks for it.
struct NetRequest {
    std::string command; // written as it stands: it ends with "\r"
    long long timeoutMs = 2000;
    bool show = true; // the reply is printed in the terminal
};

enum class NetOutcome {
    Ok,       // the final result reported success
    Error,    // the module answered with an error result
    TimedOut, // no final result within the time-out
    Stopped,  // cancelled, the port lost, or no module connected
};

struct NetReply {
    NetOutcome outcome = NetOutcome::Stopped;
    std::string reply;     // what came after the echo, up to the final result line
    std::string finalLine; // Error: the error line ("ERROR", "+CME ERROR: 30")
};

// How the analyzer reaches the module and the clock. The callbacks run
// later on the owner's thread (a test's may run at once); a callback that
// comes after Cancel is ignored.
class NetIo {
public:
    virtual ~NetIo() = default;
    virtual void Exchange(const NetRequest& request, std::function<void(NetReply)> done) = 0;
    virtual void Wait(int ms, std::function<void()> done) = 0;
    // Ends what runs now as soon as it can.
    virtual void Cancel() = 0;
    // An action begins (named for the one who waits for it) and ends: the
    // exchanges and pauses between are one unit, which nothing else that
    // talks to the module comes into.
    virtual void BeginAction(const std::string& /*what*/) {}
    virtual void EndAction() {}
    // While the running action waits for its turn: what the module works on
    // first (another window's operation, a terminal line), as named in the
    // terminal's status bar. "" once the action's turn has come, and when
    // nothing else is asked of the module.
    virtual std::string Ahead() const { return {}; }
};

} // namespace net

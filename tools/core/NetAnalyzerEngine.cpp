/*
 * Drives a cellular module through AT commands and turns its answers into the texts, lists and
 * button states of a general page and a cells page. Actions such as Open or Refresh hand a
 * coroutine to Launch, which refuses it while another one runs. The coroutine asks through Ask and
 * Pause, StepAwaiter suspends it, and Complete resumes it with the reply; AfterStep then closes a
 * finished action and reports the change. RefreshGeneral runs before RefreshCells in a full read,
 * because the cells page builds on the technology the general page stored in m_state. Cancel lets
 * the coroutine run out on Stopped replies instead of destroying it midway.
 */
#include "tools/core/NetAnalyzerEngine.h"
#include "exchange/core/AtReply.h"

#include "tools/core/NetRegistration.h"
#include "tools/core/NetText.h"
#include "tools/core/NetWs46.h"

#include <utility>

namespace net {

namespace {

// The module's operator table can be tens of kilobytes; it is read once per
// run, so its reply is given time to come whole.
constexpr long long kCopnTimeoutMs = 20000;
constexpr long long kCregTimeoutMs = 5000;
constexpr long long kReplyTimeoutMs = 2000;
constexpr long long kSelectOperatorTimeoutMs = 8000;
// After a selection the module needs time to register again before the
// page reads it back.
constexpr int kAfterOperatorSelectionMs = 15000;
// A mode change also gets time to settle before the page is read back, as an operator selection
// does.
constexpr int kAfterModeSelectionMs = 5000;

constexpr std::string_view kNoOperator = "No Operator Selected";

// Why an exchange brought no reply to read: "<command> answered ERROR",
// "no answer to <command> within 2 s"; "" when it was stopped (cancelled,
// the port lost) or answered OK.
std::string ExchangeFailure(std::string_view command, const NetReply& reply, long long timeoutMs) {
    switch (reply.outcome) {
    case NetOutcome::Error:
        return std::string(command) + " answered " + (reply.finalLine.empty() ? "ERROR" : atreply::NamedResult(reply.finalLine));
    case NetOutcome::TimedOut:
        // Milliseconds are rounded up to whole seconds, so 2000 reads "2 s" and 2500 reads "3 s";
        // a short limit never shows as 0.
        return "no answer to " + std::string(command) + " within " + std::to_string((timeoutMs + 999) / 1000) +
               " s";
    default:
        return {};
    }
}

// An empty value shows the kNone text with its label disabled; a real value gets one leading blank
// and an enabled label.
void ShowIdentity(ValueField& field, const std::string& value) {
    field.labelEnabled = !value.empty();
    field.text = value.empty() ? std::string(kNone) : " " + value;
}

} // namespace

// ------------------------------------------------------------------ steps

// Waits for one exchange or pause. The step's callback may come before the
// coroutine has suspended (a test's NetIo answers at once): then it does not
// suspend at all. After a cancel no step reaches the module: each one ends
// at once as unanswered.
//
// The awaiter holds nothing that needs destroying, and the procedures keep
// every co_await a plain initialisation from it (no temporary objects in the
// same expression): some compilers destroy such temporaries twice.
class NetworkAnalyzerEngine::StepAwaiter {
public:
    StepAwaiter(NetworkAnalyzerEngine& e, int pauseMs) : m_e(e), m_pauseMs(pauseMs) {}

    bool await_ready() const noexcept { return m_e.m_cancelled; }

    bool await_suspend(std::coroutine_handle<> h) {
        NetworkAnalyzerEngine& e = m_e;
        // The pending step is set up before m_io is called, because the answer may arrive inside
        // that call. The fresh id lets Complete tell this step's callback from a late one of an
        // earlier step.
        e.m_pending = Pending{++e.m_nextId, {}, false, {}};
        const std::uint64_t id = e.m_pending.id;
        // The callback holds only a weak pointer to the engine's self pointer. The destructor
        // resets that pointer first, so a callback arriving after the engine is gone finds nothing
        // to lock and does nothing.
        std::weak_ptr<NetworkAnalyzerEngine*> self = e.m_self;
        auto done = [self, id](NetReply reply) {
            if (auto alive = self.lock()) (*alive)->Complete(id, std::move(reply));
        };
        if (m_pauseMs >= 0) {
            // An empty m_waitingFor marks a pause; an exchange puts its command there without the
            // carriage return, so "AT+CREG?\r" is kept as "AT+CREG?".
            e.m_waitingFor.clear();
            e.m_waitingMs = m_pauseMs;
            e.m_io.Wait(m_pauseMs, [done] { done(NetReply{NetOutcome::Ok, {}, {}}); });
        } else {
            const NetRequest& request = e.m_nextRequest;
            e.m_waitingFor = request.command.substr(0, request.command.find('\r'));
            e.m_waitingMs = request.timeoutMs;
            e.m_io.Exchange(request, done);
        }
        // The handle is stored only after m_io has returned. An answer that came during the call
        // therefore found no handle to resume, and returning false lets the coroutine carry on at
        // once with the reply already in m_pending.
        if (e.m_pending.completed) return false;
        e.m_pending.handle = h;
        return true;
    }

    NetReply await_resume() {
        // Two cases meet after a cancel: the step that was waiting has a completed reply and hands
        // that over below, while a later step never reached await_suspend and gets a Stopped reply
        // made here.
        if (m_e.m_cancelled && !m_e.m_pending.completed) return NetReply{NetOutcome::Stopped, {}, {}};
        NetReply reply = std::move(m_e.m_pending.reply);
        // Clearing the pending step sets its id back to 0, which Complete refuses, so a second
        // callback for the same step has no effect.
        m_e.m_pending = Pending{};
        return reply;
    }

private:
    NetworkAnalyzerEngine& m_e;
    int m_pauseMs; // >= 0: a pause, else the exchange in m_nextRequest
};

NetworkAnalyzerEngine::NetworkAnalyzerEngine(AnalyzerState& state, NetIo& io,
                                             std::function<ModuleFacts()> facts, ModelNames names)
    : m_state(state), m_io(io), m_fnFacts(std::move(facts)), m_names(std::move(names)),
      m_self(std::make_shared<NetworkAnalyzerEngine*>(this)) {
    // The entries are built from values already held in the state, so the combo boxes can be
    // filled before the module has been asked.
    RebuildModeEntries();
    RebuildIoTEntries();
    // The IoT choice starts disabled only when IoT values are stored although support was not
    // found; with no stored values it stays enabled until ModeListTests has an answer.
    general.iotEnabled = m_state.iotSupported || m_state.offeredIoT.empty();
}

NetworkAnalyzerEngine::~NetworkAnalyzerEngine() {
    // The order matters: with the self pointer gone, callbacks fired by m_io.Cancel() can no
    // longer resume the coroutine, and only then is its frame destroyed.
    m_self.reset();
    if (Busy()) m_io.Cancel();
    m_top.Reset();
}

NetworkAnalyzerEngine::StepAwaiter NetworkAnalyzerEngine::Ask(std::string_view command, long long timeoutMs,
                                                              bool show) {
    // The request waits in the engine and not in the awaiter, which must hold nothing that needs
    // destroying. Each Ask overwrites it, so its result has to be awaited before the next Ask.
    m_nextRequest = NetRequest{std::string(command), timeoutMs, show};
    return StepAwaiter(*this, -1);
}

NetworkAnalyzerEngine::StepAwaiter NetworkAnalyzerEngine::Pause(int ms) {
    // A negative pause becomes 0, because StepAwaiter takes a negative value as the sign for an
    // exchange and would send m_nextRequest again.
    return StepAwaiter(*this, ms < 0 ? 0 : ms);
}

void NetworkAnalyzerEngine::Complete(std::uint64_t id, NetReply reply) {
    // Three kinds of callback are dropped: one with no step pending, one that belongs to an
    // earlier step, and a second one for the same step. This lets Cancel and m_io both report the
    // end of a step without resuming the coroutine twice.
    if (id == 0 || id != m_pending.id || m_pending.completed) return;
    m_pending.reply = std::move(reply);
    m_pending.completed = true;
    // The handle is taken out before the resume because the resumed coroutine may start its next
    // step and fill m_pending anew. Without a handle the answer came inside await_suspend, which
    // goes on by itself.
    if (const std::coroutine_handle<> h = std::exchange(m_pending.handle, {})) {
        h.resume();
        AfterStep();
    }
}

// Returns false, and starts nothing, while an action runs or once the module is gone. Start runs
// the coroutine up to its first real wait; if no step had to wait the action is already finished
// here, and the AfterStep call closes it.
bool NetworkAnalyzerEngine::Launch(Task<> task, const char* what) {
    if (Busy() || m_gone) return false;
    m_cancelled = false;
    m_io.BeginAction(what);
    m_top = std::move(task);
    m_top.Start();
    AfterStep();
    return true;
}

// Runs after each start or resume, when the coroutine has either reached its next wait or ended.
// BeginAction is matched by EndAction only in the second case, while the change callback is called
// in both.
void NetworkAnalyzerEngine::AfterStep() {
    if (m_top.Done()) {
        m_top.Reset();
        m_cancelled = false;
        m_waitingFor.clear();
        m_waitingMs = 0;
        m_io.EndAction();
    }
    // What a cancelled action still writes on its way out is no module's.
    if (m_gone) ClearForGone();
    if (m_fnChanged) m_fnChanged();
}

void NetworkAnalyzerEngine::ModuleGone(const std::string& why) {
    if (m_gone) return;
    // The flag is set before Cancel, so that AfterStep clears the page again behind the cancelled
    // action and Launch refuses a new one. The state is reset only after Cancel, since the action
    // may still write to it while it runs out.
    m_gone = true;
    m_goneText = why;
    Cancel();
    m_state = AnalyzerState{};
    m_operators.clear();
    ClearForGone();
    if (m_fnChanged) m_fnChanged();
}

void NetworkAnalyzerEngine::ClearForGone() {
    // A fresh view drops old texts, lists and selections in one go; what follows switches off the
    // labels and controls that must not be offered without a module.
    GeneralView g;
    for (ValueField* f : {&g.simOperator, &g.imsi, &g.swRelease, &g.imei, &g.iccid, &g.mccMnc, &g.curTech,
                          &g.networkName, &g.selectionMode})
        f->labelEnabled = false;
    g.regLabelEnabled = false;
    g.refreshEnabled = false;
    g.operatorListEnabled = false;
    g.modeComboEnabled = false;
    g.iotEnabled = false;
    general = std::move(g);
    CellsView c;
    c.gsmBand = BandLine{std::string(), false};
    c.umtsBand = BandLine{std::string(), false};
    c.refreshTableEnabled = false;
    cells = std::move(c);
}

void NetworkAnalyzerEngine::Cancel() {
    if (!Busy() || m_cancelled) return;
    m_cancelled = true;
    m_io.Cancel();
    // m_io.Cancel() may already have reported the waiting step through its callback. Only a step
    // still open is completed here, which resumes the coroutine so that it can run to its end and
    // restore its controls.
    if (m_pending.id != 0 && !m_pending.completed)
        Complete(m_pending.id, NetReply{NetOutcome::Stopped, {}, {}});
}

ModuleFacts NetworkAnalyzerEngine::Facts() const {
    return m_fnFacts ? m_fnFacts() : ModuleFacts{};
}

// ----------------------------------------------------------- general page

Task<> NetworkAnalyzerEngine::RefreshGeneral(bool selecting) {
    GeneralView& g = general;
    // The facts are taken once, before the first wait, so the identity fields filled later in this
    // run come from one and the same reading.
    const ModuleFacts facts = Facts();

    // Everything the module is about to be asked for is set back first, so a question without a
    // usable answer leaves "none" on the page and not the value of the last run.
    m_state.networkOperator = kNoOperator;
    m_state.techGeneration = kNone;
    m_state.accessTech = kNone;
    m_state.simOperatorName = kNone;
    g.regText = kNone;
    for (ValueField* f : {&g.imsi, &g.swRelease, &g.imei, &g.iccid, &g.simOperator, &g.mccMnc})
        f->labelEnabled = false;
    for (ValueField* f : {&g.networkName, &g.selectionMode, &g.curTech})
        *f = ValueField{"", false};
    g.regLabelEnabled = false;

    const NetReply creg = co_await Ask("AT+CREG?\r", kCregTimeoutMs, true);
    // An answer that ended in an error or a timeout is still offered to the parser; only a stopped
    // one is left out. When nothing can be read, the registration text stays at kNone and its
    // label disabled.
    if (creg.outcome != NetOutcome::Stopped) {
        if (const auto state = ParseCregState(creg.reply)) {
            m_state.registrationState = *state;
            g.regText = RegistrationLookOf(*state).text;
            g.regLabelEnabled = true;
        }
    }

    if (m_state.copnCache.empty()) {
        const NetReply copn = co_await Ask("AT+COPN\r", kCopnTimeoutMs, false);
        // Only a whole table is kept: one cut short is asked for again.
        if (copn.outcome == NetOutcome::Ok) m_state.copnCache = CopnTable(copn.reply);
    }
    if (!m_state.copnCache.empty()) m_state.simOperatorName = CopnLookup(m_state.copnCache, facts.mccMnc);
    if (m_fnSimOperatorName) m_fnSimOperatorName(m_state.simOperatorName);

    ShowIdentity(g.imei, facts.imei);
    ShowIdentity(g.imsi, facts.imsi);
    ShowIdentity(g.mccMnc, facts.mccMnc);
    ShowIdentity(g.simOperator, m_state.simOperatorName);
    ShowIdentity(g.iccid, facts.iccid);
    ShowIdentity(g.swRelease, facts.fwRelease);

    const NetReply copsReply = co_await Ask("AT+COPS?\r", kReplyTimeoutMs, true);
    const CopsRead cops =
        copsReply.outcome == NetOutcome::Stopped ? CopsRead{} : ParseCopsRead(copsReply.reply);
    // When the reply holds no operator line, the selection mode and the automatic button keep what
    // the last readable reply gave them.
    if (cops.found) {
        m_automatic = cops.automatic;
        // Automatic selection is offered only while the module is in manual selection.
        g.autoSelEnabled = !cops.automatic;
        if (!cops.registered) {
            // -1 stands for no current access technology; ScanTask later passes this value to the
            // scan parser.
            m_state.currentAcT = -1;
        } else {
            m_state.networkOperator = cops.operatorName;
            if (cops.technology) {
                m_state.techGeneration = cops.technology->generation;
                m_state.accessTech = cops.technology->words;
                m_state.currentAcT = cops.technology->act;
            }
        }
    }

    // The offered values are asked for when the engineer refreshes, not
    // after each selection (they do not change with it).
    if (!selecting) {
        Task<> tests = ModeListTests();
        co_await tests;
    }
    // The reads come after the tests because rebuilding the entries sets the current and selected
    // entries to -1, and ModeReads finds them again in the new lists.
    Task<> reads = ModeReads();
    co_await reads;

    // After a read-back there is nothing to apply, so both select buttons start disabled;
    // ModeChanged and IoTChanged enable them once a different entry is picked.
    g.selectModeEnabled = false;
    g.selectIoTEnabled = false;
    g.networkName = {" " + m_state.networkOperator, true};
    g.selectionMode = {m_automatic ? " Automatic Selection" : " Manual Selection", true};
    g.curTech = {" " + m_state.techGeneration, true};
}

Task<> NetworkAnalyzerEngine::ModeListTests() {
    const NetReply iotTest = co_await Ask("AT#WS46=?\r", kReplyTimeoutMs, true);
    const auto iot = iotTest.outcome == NetOutcome::Stopped
                         ? std::nullopt
                         : ParseOfferedValues(iotTest.reply, kIoTWs46Label, IoTTechnologies());
    // Support is judged by this one answer: without a readable list of values the IoT control is
    // disabled and ModeReads does not ask for the IoT value. The values offered earlier stay
    // stored.
    m_state.iotSupported = iot.has_value();
    general.iotEnabled = iot.has_value();
    if (iot) {
        m_state.offeredIoT = *iot;
        RebuildIoTEntries();
    }

    const NetReply modeTest = co_await Ask("AT+WS46=?\r", kReplyTimeoutMs, true);
    if (modeTest.outcome != NetOutcome::Stopped) {
        // An unreadable answer leaves the earlier modes and their entries in place.
        if (const auto modes = ParseOfferedValues(modeTest.reply, kWs46Label, NetworkModes())) {
            m_state.offeredModes = *modes;
            RebuildModeEntries();
        }
    }
}

Task<> NetworkAnalyzerEngine::ModeReads() {
    GeneralView& g = general;
    if (m_state.iotSupported) {
        const NetReply iotRead = co_await Ask("AT#WS46?\r", kReplyTimeoutMs, true);
        const auto value = iotRead.outcome == NetOutcome::Stopped
                               ? std::nullopt
                               : ParseCurrentValue(iotRead.reply, kIoTWs46Label);
        if (value) {
            g.iotCurrent = CurrentEntry(*value, m_state.offeredIoT, IoTTechnologies());
            // An index at or past the end of the entries means that the current value is not among
            // those shown. With 3 entries, a current index of 3 is kept in iotCurrent but selects
            // -1, so no entry appears chosen.
            g.iotSelected = g.iotCurrent < static_cast<int>(g.iotEntries.size()) ? g.iotCurrent : -1;
        }
    }
    const NetReply modeRead = co_await Ask("AT+WS46?\r", kReplyTimeoutMs, true);
    const auto value = modeRead.outcome == NetOutcome::Stopped
                           ? std::nullopt
                           : ParseCurrentValue(modeRead.reply, kWs46Label);
    if (value) {
        g.modeCurrent = CurrentEntry(*value, m_state.offeredModes, NetworkModes());
        g.modeSelected = g.modeCurrent < static_cast<int>(g.modeEntries.size()) ? g.modeCurrent : -1;
    }
}

void NetworkAnalyzerEngine::RebuildModeEntries() {
    general.modeEntries.clear();
    // The entries follow the order of the offered values, because SelectMode uses the index of the
    // chosen entry to look up the value in offeredModes. A value without a row in the mode table
    // adds no entry.
    for (int value : m_state.offeredModes)
        for (const ModeRow& row : NetworkModes())
            if (row.value == value) general.modeEntries.push_back(ModeEntryText(row));
    // Old indexes mean nothing in the new list, so they are dropped until ModeReads sets them
    // again.
    general.modeCurrent = general.modeSelected = -1;
}

void NetworkAnalyzerEngine::RebuildIoTEntries() {
    general.iotEntries.clear();
    for (int value : m_state.offeredIoT)
        for (const ModeRow& row : IoTTechnologies())
            if (row.value == value) general.iotEntries.push_back(ModeEntryText(row));
    general.iotCurrent = general.iotSelected = -1;
}

// -------------------------------------------------------------- cells page

Task<bool> NetworkAnalyzerEngine::RefreshCells() {
    // Returns false only when the cell table fails its format check, which makes Reread try once
    // more. A technology without a table, or a refused table request, counts as true.
    const ModuleFacts facts = Facts();
    cells.servingLine.clear();

    // Why the module gave no serving cell this time ("" when it gave one,
    // or when the action was stopped).
    std::string noCell;
    const NetReply select = co_await Ask("AT#MONI=0\r", kReplyTimeoutMs, true);
    // The second command is sent only if the first was accepted, since otherwise the module might
    // answer with another report than the serving cell.
    if (select.outcome == NetOutcome::Ok) {
        const NetReply serving = co_await Ask("AT#MONI\r", kReplyTimeoutMs, true);
        if (serving.outcome == NetOutcome::Ok) {
            if (auto text = MoniServingText(serving.reply))
                m_state.moniText = std::move(*text);
            else
                noCell = "the answer to AT#MONI holds no #MONI: line";
        } else {
            noCell = ExchangeFailure("AT#MONI", serving, kReplyTimeoutMs);
        }
    } else {
        noCell = ExchangeFailure("AT#MONI=0", select, kReplyTimeoutMs);
    }
    // The cell shown before is no longer known to serve: it goes, and the
    // line says why.
    if (!noCell.empty()) m_state.moniText = std::string(kNone);

    cells.accessTechLine = AccessTechnologyLine(m_state.accessTech, m_state.techGeneration);
    cells.servingLine = ServingLine(m_state.moniText);
    // A timeout, for example, adds "   (no answer to AT#MONI within 2 s)" to the line.
    if (!noCell.empty()) cells.servingLine += "   (" + noCell + ")";
    cells.rows.clear();
    // The band lines always stand for the serving line shown with them.
    const BandLines bands = BandLinesFor(cells.servingLine, GsmBandPair(facts.currentBands));
    cells.gsmBand = bands.gsm;
    cells.umtsBand = bands.umts;
    // The code comes from the technology that RefreshGeneral last stored. It decides both the
    // columns and whether a neighbour table is read at all: only codes 1 and 2 have one here.
    const int code = TechnologyCode(m_state.techGeneration);
    cells.columns = CellColumns(code, ModelIn(facts.model, m_names.uraColumn));
    if (code != 1 && code != 2) co_return true;

    const NetReply selectTable = co_await Ask("AT#MONI=7\r", kReplyTimeoutMs, true);
    if (selectTable.outcome != NetOutcome::Ok) co_return true; // the report stays as it was
    const NetReply tableReply = co_await Ask("AT#MONI\r", kReplyTimeoutMs, true);
    const MoniTable table =
        tableReply.outcome == NetOutcome::Stopped ? MoniTable{} : ParseMoniTable(tableReply.reply, code);
    // The stored report text is replaced as soon as a table is found, even if its format check
    // fails below, so the text that failed can still be looked at.
    if (table.found) m_state.moniTableText = table.text;
    // Leave the module on the serving-cell report.
    const NetReply back = co_await Ask("AT#MONI=0\r", kReplyTimeoutMs, true);
    (void)back;
    // The check comes after the module has been set back to report 0, so a bad table does not
    // leave it on report 7.
    if (!table.formatOk) co_return false;
    for (const CellRow& row : table.gsm)
        cells.rows.push_back(RowTexts(row));
    for (const UmtsCellRow& row : table.umts)
        cells.rows.push_back(RowTexts(row));
    co_return true;
}

// Reads the general page, then the cells page, and repeats both once when the cell table was
// malformed.
Task<bool> NetworkAnalyzerEngine::Reread(bool selecting) {
    Task<> general1 = RefreshGeneral(selecting);
    co_await general1;
    Task<bool> cells1 = RefreshCells();
    const bool ok = co_await cells1;
    // After a cancel a second pass would get only Stopped replies. The repeat passes false
    // whatever the caller gave, so it also asks for the offered modes again.
    if (!ok && !m_cancelled) {
        Task<> general2 = RefreshGeneral(false);
        co_await general2;
        Task<bool> cells2 = RefreshCells();
        const bool again = co_await cells2;
        (void)again;
    }
    // The result is that of the first pass, even when the second one read the table well; OpenTask
    // relies on this to bring the cells tab forward.
    co_return ok;
}

// ---------------------------------------------------------------- actions

Task<> NetworkAnalyzerEngine::PauseThenReread(int ms) {
    const NetReply paused = co_await Pause(ms);
    (void)paused;
    // Going on after a cancelled pause would blank the general page, because RefreshGeneral clears
    // its values before its questions end unanswered.
    if (m_cancelled) co_return;
    Task<bool> reread = Reread(true);
    const bool tableOk = co_await reread;
    (void)tableOk;
}

Task<> NetworkAnalyzerEngine::OpenTask() {
    // A cell table that failed its check the first time is what the
    // engineer wants to look at.
    Task<bool> reread = Reread(false);
    const bool tableOk = co_await reread;
    if (!tableOk) activeTab = 1;
}

bool NetworkAnalyzerEngine::Open() {
    return Launch(OpenTask(), "read");
}

Task<> NetworkAnalyzerEngine::RefreshTask() {
    GeneralView& g = general;
    // These controls stay off while the fields are being refilled, as a running action would make
    // Launch refuse their work anyway.
    g.refreshEnabled = g.operatorListEnabled = g.modeComboEnabled = false;
    for (ValueField* f : {&g.imei, &g.imsi, &g.iccid, &g.swRelease})
        *f = ValueField{"", false};
    Task<bool> reread = Reread(false);
    const bool tableOk = co_await reread;
    (void)tableOk;
    // A cancelled refresh reaches this line too, since its remaining steps end at once, so the
    // controls do not stay disabled. If the module is gone, AfterStep clears them again.
    g.refreshEnabled = g.operatorListEnabled = g.modeComboEnabled = true;
}

bool NetworkAnalyzerEngine::Refresh() {
    return Launch(RefreshTask(), "Refresh");
}

Task<> NetworkAnalyzerEngine::RefreshTableTask() {
    cells.refreshTableEnabled = false;
    Task<bool> refresh = RefreshCells();
    const bool tableOk = co_await refresh;
    (void)tableOk;
    cells.refreshTableEnabled = true;
}

bool NetworkAnalyzerEngine::RefreshTable() {
    return Launch(RefreshTableTask(), "Refresh Table");
}

// Clears only what is shown. The parsed operators in m_operators stay, which is why the row checks
// elsewhere compare against both lists.
void NetworkAnalyzerEngine::ClearOperatorList() {
    // The selection goes with the rows: it never names a row not shown.
    general.operatorRows.clear();
    general.selectedOperator = -1;
    general.selectOperatorEnabled = false;
    general.operatorNote.clear();
}

// Gives the text shown with the operator list: why it is empty after an error, a timeout or a scan
// that found nothing, and "" after a successful or stopped scan. The timeout is rounded up, so
// 180500 ms reads "181 s".
std::string ScanNote(const NetReply& reply, std::size_t operators, long long timeoutMs) {
    switch (reply.outcome) {
    case NetOutcome::Error:
        return "Operator scan: the module answered " + (reply.finalLine.empty() ? "ERROR" : reply.finalLine) +
               " to AT+COPS=?";
    case NetOutcome::TimedOut:
        return "Operator scan: no answer to AT+COPS=? within " + std::to_string((timeoutMs + 999) / 1000) +
               " s";
    case NetOutcome::Ok:
        return operators == 0 ? "Operator scan: the module listed no operator" : std::string();
    case NetOutcome::Stopped:
        break;
    }
    return {};
}

Task<> NetworkAnalyzerEngine::ScanTask() {
    GeneralView& g = general;
    g.selectModeEnabled = g.selectIoTEnabled = g.refreshEnabled = g.modeComboEnabled = false;
    // The list goes with its store: no row may be offered that the store
    // does not hold, whatever the scan brings.
    m_operators.clear();
    ClearOperatorList();
    g.selectedOperator = -1;
    // A mark left by an earlier row change would make the first click on the new list look like a
    // change of row.
    m_selectionChanging = false;

    g.operatorNote.clear();

    const long long timeoutMs = ScanTimeoutMs(Facts().model, m_names);
    const NetReply r = co_await Ask("AT+COPS=?\r", timeoutMs, true);
    // Rows are taken from an answer that ended in an error or timeout as well, if the parser finds
    // any; a stopped scan leaves the list empty.
    if (r.outcome != NetOutcome::Stopped) m_operators = ParseCopsScan(r.reply, m_state.currentAcT);
    for (const OperatorRow& row : m_operators)
        g.operatorRows.push_back(OperatorColumns(row));
    // An empty list says why: the module refused the scan, never answered
    // it, or found no operator.
    g.operatorNote = ScanNote(r, m_operators.size(), timeoutMs);

    g.modeComboEnabled = g.refreshEnabled = true;
    // The select buttons were switched off for the scan. Passing the present selections through
    // the change handlers works out again whether they differ from the current entries.
    ModeChanged(g.modeSelected);
    IoTChanged(g.iotSelected);
}

bool NetworkAnalyzerEngine::ScanOperators() {
    return Launch(ScanTask(), "Operator List");
}

// Has to be called before OperatorClick for the same click, because the mark it leaves tells that
// handler the row has just changed. A row missing from either list clears the selection.
void NetworkAnalyzerEngine::OperatorItemChanging(int row) {
    GeneralView& g = general;
    const bool shown = row >= 0 && static_cast<std::size_t>(row) < g.operatorRows.size() &&
                       static_cast<std::size_t>(row) < m_operators.size();
    if (!shown) {
        g.selectedOperator = -1;
        g.selectOperatorEnabled = false;
        return;
    }
    g.selectedOperator = row;
    m_selectionChanging = true;
    g.selectOperatorEnabled = !Busy() && Selectable(m_operators[static_cast<std::size_t>(row)]);
}

// Clicking row 2 while row 1 is selected first reports the change, so this call only takes the
// mark away and row 2 stays. Clicking row 2 again reports no change, and the selection goes back
// to -1.
void NetworkAnalyzerEngine::OperatorClick() {
    // A click that changed no row clears the selection.
    if (m_selectionChanging) {
        m_selectionChanging = false;
        return;
    }
    general.selectedOperator = -1;
    general.selectOperatorEnabled = false;
}

bool NetworkAnalyzerEngine::OperatorDoubleClick() {
    return general.selectOperatorEnabled && SelectOperator();
}

// The row is taken by value so that the coroutine keeps its own copy across its waits, whatever
// happens to m_operators meanwhile.
Task<> NetworkAnalyzerEngine::SelectOperatorTask(OperatorRow row) {
    const std::string command = SelectOperatorCommand(row);
    const NetReply r = co_await Ask(command, kSelectOperatorTimeoutMs, false);
    // A refused or unanswered selection ends here with the list still shown, so another row can be
    // tried without a new scan.
    if (r.outcome != NetOutcome::Ok) co_return;
    ClearOperatorList();
    Task<> after = PauseThenReread(kAfterOperatorSelectionMs);
    co_await after;
}

bool NetworkAnalyzerEngine::SelectOperator() {
    const int sel = general.selectedOperator;
    // The row must exist in both lists: after ClearOperatorList the store may still hold operators
    // that are no longer shown.
    if (Busy() || sel < 0 || static_cast<std::size_t>(sel) >= m_operators.size() ||
        static_cast<std::size_t>(sel) >= general.operatorRows.size())
        return false;
    const OperatorRow& row = m_operators[static_cast<std::size_t>(sel)];
    if (!Selectable(row) || SelectOperatorCommand(row).empty()) return false;
    return Launch(SelectOperatorTask(row), "Select Operator");
}

// Works like SelectOperatorTask: the list goes and the page is read back only when the module
// accepted the command.
Task<> NetworkAnalyzerEngine::AutomaticTask() {
    const NetReply r = co_await Ask("AT+COPS=0\r", kReplyTimeoutMs, false);
    if (r.outcome != NetOutcome::Ok) co_return;
    ClearOperatorList();
    Task<> after = PauseThenReread(kAfterOperatorSelectionMs);
    co_await after;
}

bool NetworkAnalyzerEngine::AutomaticSelection() {
    return Launch(AutomaticTask(), "Automatic Sel.");
}

// An entry outside the list counts as none, stored as -1. The button is enabled only for an entry
// that differs from the current one, so choosing the mode already in use offers nothing to send.
void NetworkAnalyzerEngine::ModeChanged(int entry) {
    GeneralView& g = general;
    g.modeSelected = entry >= 0 && entry < static_cast<int>(g.modeEntries.size()) ? entry : -1;
    g.selectModeEnabled = g.modeSelected != -1 && g.modeSelected != g.modeCurrent;
}

void NetworkAnalyzerEngine::IoTChanged(int entry) {
    GeneralView& g = general;
    g.iotSelected = entry >= 0 && entry < static_cast<int>(g.iotEntries.size()) ? entry : -1;
    g.selectIoTEnabled = g.iotEnabled && g.iotSelected != -1 && g.iotSelected != g.iotCurrent;
}

// Serves both mode lists; `iot` picks which control is locked while the command, the pause and the
// read-back run. The command is taken by value because it must live as long as the coroutine.
Task<> NetworkAnalyzerEngine::SelectModeTask(std::string command, bool iot) {
    GeneralView& g = general;
    g.refreshEnabled = false;
    if (iot) {
        g.selectIoTEnabled = false;
        g.iotEnabled = false;
    } else {
        g.selectModeEnabled = false;
        g.modeComboEnabled = false;
    }
    const NetReply r = co_await Ask(command, kReplyTimeoutMs, true);
    if (r.outcome == NetOutcome::Ok) {
        Task<> after = PauseThenReread(kAfterModeSelectionMs);
        co_await after;
    }
    // The controls come back whether the command succeeded, failed or was cancelled; only the
    // pause and read-back depend on an OK.
    if (iot)
        g.iotEnabled = true;
    else
        g.modeComboEnabled = true;
    g.refreshEnabled = true;
    ClearOperatorList();
}

bool NetworkAnalyzerEngine::SelectMode() {
    const int sel = general.modeSelected;
    // The index is checked against the offered values, not just the entries, because it is the
    // value list that is indexed to build the command.
    if (Busy() || !general.selectModeEnabled || sel < 0 ||
        static_cast<std::size_t>(sel) >= m_state.offeredModes.size())
        return false;
    return Launch(
        SelectModeTask(NetworkModeCommand(m_state.offeredModes[static_cast<std::size_t>(sel)]), false),
        "Select Mode");
}

bool NetworkAnalyzerEngine::SelectIoT() {
    const int sel = general.iotSelected;
    if (Busy() || !general.selectIoTEnabled || sel < 0 ||
        static_cast<std::size_t>(sel) >= m_state.offeredIoT.size())
        return false;
    return Launch(
        SelectModeTask(IoTTechnologyCommand(m_state.offeredIoT[static_cast<std::size_t>(sel)]), true),
        "Select IoT Tech");
}

} // namespace net

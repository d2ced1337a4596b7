#include "app/core/Connection.h"
#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "exchange/core/ExchangeFlow.h"
#include "exchange/core/LostPort.h"
#include "exchange/core/PortReader.h"
#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "urc/core/SelfMark.h"

#include <system_error>
#include <thread>
#include <utility>

namespace {
// How long the end of a connect stays in the status bar.
constexpr int kEndShownMs = 5000;

// The settings a window may leave changed: the command that sets each and
// how a message names it.
struct SavedStep {
    const char* command;
    const char* what;
    std::string SavedSettings::*value;
};
constexpr SavedStep kSavedSteps[] = {
    {"AT+CPBS=", "the phonebook storage (AT+CPBS", &SavedSettings::pbStorage},
    {"AT+CPMS=", "the message storage (AT+CPMS", &SavedSettings::msgStorage},
    {"AT+CSCS=", "the character set (AT+CSCS", &SavedSettings::charset},
    {"AT+CMGF=", "the message format (AT+CMGF", &SavedSettings::msgFormat},
};

// The commands that give back what `saved` holds, as the terminal shows
// them: AT+CPBS="SM"; AT+CSCS="IRA" (a comma after a storage would read as
// the start of its password field).
std::string GiveBackCommands(const SavedSettings& saved) {
    std::string list;
    for (const SavedStep& step : kSavedSteps) {
        const std::string& value = saved.*step.value;
        if (value.empty()) continue;
        if (!list.empty()) list += "; ";
        list += step.command + value;
    }
    return list;
}

// The settings a window changed, with what the module had before: "the
// phonebook storage (it was "SM"), the character set (it was "IRA")".
std::string ChangedSettings(const SavedSettings& saved) {
    std::string list;
    for (const SavedStep& step : kSavedSteps) {
        const std::string& value = saved.*step.value;
        if (value.empty()) continue;
        if (!list.empty()) list += ", ";
        list += step.what + std::string(", it was ") + value + ")";
    }
    return list;
}

// The values of `older` where it has one (they are what the module had
// before this tool changed anything), else those of `newer`.
SavedSettings Merged(const SavedSettings& older, const SavedSettings& newer) {
    SavedSettings m = older;
    for (std::string SavedSettings::*slot :
         {&SavedSettings::pbStorage, &SavedSettings::msgStorage, &SavedSettings::charset, &SavedSettings::msgFormat})
        if ((m.*slot).empty()) m.*slot = newer.*slot;
    return m;
}
} // namespace

std::string NotIdentifiedNote(const std::string& port) {
    return "Connected to " + port +
           " without the initial AT commands (ZQ##RECONNECT_AT, ZQ##CHANGE_COM while connected, CONNECT_NO_AT, "
           "or InitialAT off): the module was not identified, so IMEI, Manufacturer, Model and Fw Release "
           "stay empty. Connect with the initial AT commands to read them.";
}

void ConnectionUi::Box(const std::string& text) {
    msg::Box(text, "", msg::MB_OK | msg::MB_ICONEXCLAMATION);
}

ConnectionController::ConnectionController(ConnectionUi& ui, CThreadEx1& receiveThread,
                                           CCriticalSection& exchangeLock, ConnectionRefs refs)
    : m_ui(ui), m_receiveThread(receiveThread), m_exchangeLock(exchangeLock),
      m_refs(refs), m_control{refs.m_bStopReceive} {}

ConnectionController::~ConnectionController() {
    // A connect still running ends here; its reports are dropped with the
    // mailbox (and a channel it had built with its result). A disconnect
    // still closing finishes its work first.
    StopWorker();
    if (m_closer.joinable()) m_closer.join();
    m_alive.reset();
    {
        std::lock_guard<std::mutex> g(m_mailMutex);
        m_mail.clear();
        m_finished.reset();
    }
    if (m_refs.m_pChannel == nullptr) return;
    // The end of the program ends the connection as a Disconnect does: a
    // call still running hangs up and its worker ends, and the settings this
    // connection changed go back to the module, before the channel goes.
    std::function<void()> callsEnded = m_ui.EndCalls();
    // On a thread of its own, as a Disconnect's closing: the GUI thread never
    // takes the exchange lock. The end waits for it (a silent module at most
    // its two steps' time-outs). The receive thread reads the answers.
    try {
        std::thread closing([this, callsEnded = std::move(callsEnded)] {
            plat::SetThreadName("quva-close");
            if (callsEnded) callsEnded();
            RestoreStorages(m_refs.m_pChannel);
        });
        closing.join();
    } catch (const std::system_error&) {
        // No thread to be had at the very end: the settings stay as they are.
    }
    StopReceiving();
    m_refs.m_saved = SavedSettings{};
    delete m_refs.m_pChannel;
    m_refs.m_pChannel = nullptr;
    m_refs.m_bConnected = 0;
}

void ConnectionController::StartReceiving(CChannel& channel) {
    auto params = std::make_unique<ReceiveThreadParams>();
    params->pTextEdit = m_targets.text;
    params->pHexEdit = m_targets.hex;
    params->pTerminalDlg = m_targets.sink;
    params->pChannel = &channel;
    params->pMainDlg = &m_control;
    // The loop of the last connection has left (the stop handshake of its
    // end) and this one is not started yet: nothing reads the flag.
    m_refs.m_bStopReceive = 0;
    m_receiveThread.PostThreadMessage(UWM_START_RECEIVE, std::move(params));
}

void ConnectionController::StopReceiving() {
    // The loop sees the flag at its next test (it is woken from its sleep),
    // and the channel is touched again only once the loop has left it.
    m_refs.m_bStopReceive = 1;
    m_receiveThread.WakeUp();
    m_receiveThread.WaitUntilIdle();
}

// ------------------------------------------------------------------ connect

void ConnectionController::OnConnect(const ConnectSettings& settings) {
    m_ui.SetCancelDtrWait(true);
    if (m_refs.m_bConnected == 1) {
        m_ui.SetCancelDtrWait(false);
        return;
    }
    if (m_connecting) return;
    m_ui.BeginWaitCursor();
    m_ui.EnableConnectControls(false);
    // Disconnect stays at hand: it cancels the connect.
    m_ui.EnableDisconnectControls(true);
    m_ui.ConnectStarting();
    if (m_refs.m_pChannel != nullptr) {
        delete m_refs.m_pChannel;
        m_refs.m_pChannel = nullptr;
    }
    if (m_worker.joinable()) m_worker.join(); // an earlier run's worker, ended already

    m_strPort = settings.m_strComPort;
    m_identifies = settings.m_bSendInitialATCommands == 1;
    m_targets = {m_ui.Sink(), m_ui.TextView(), m_ui.HexView()};
    m_cancel = false;
    m_connecting = true;
    const std::uint64_t run = ++m_run;
    m_ui.ShowProgress("Connecting " + m_strPort);
    try {
        m_worker = std::thread(&ConnectionController::RunWorker, this, settings, m_module, run, m_owed);
    } catch (const std::system_error&) {
        m_connecting = false;
        m_ui.Box("The connect could not be started: no thread is left for it.");
        ConnectEnded();
    }
}

void ConnectionController::RunWorker(ConnectSettings settings, ModuleState state, std::uint64_t run,
                                     OwedMap owed) {
    plat::SetThreadName("quva-connect");
    ConnectIo io;
    io.makeChannel = m_makeChannel;
    io.print = [this](std::string_view b) { Post([this, bytes = std::string(b)] { m_ui.Print(bytes); }); };
    io.box = [this](const std::string& text) { Post([this, text] { m_ui.Box(text); }); };
    io.progress = [this, run](const std::string& text) {
        Post([this, run, text] {
            if (m_connecting && run == m_run) m_ui.ShowProgress(text);
        });
    };
    io.showIdentity = [this, run](const IdentityTexts& texts, const ModuleState& shown) {
        Post([this, run, texts, shown] {
            if (!m_connecting || run != m_run) return;
            m_ui.ModuleStateChanged(shown);
            m_ui.ShowIdentity(texts, shown);
        });
    };
    io.cancelled = [this] { return m_cancel.load(); };
    io.startReading = [this](CChannel& channel) { StartReceiving(channel); };
    io.stopReading = [this] { StopReceiving(); };

    auto done = std::make_unique<Finished>();
    done->run = run;
    // The port of the last connection may still be closing. A cancel ends
    // the wait for the lock: a thread that holds it may be the one that
    // cancels this connect and then waits for this worker to end.
    bool locked = false;
    if (WaitPortFree()) {
        locked = m_exchangeLock.LockUnless([this] { return m_cancel.load(); });
    }
    if (locked) {
        done->outcome = RunConnectSequence(settings, state, io);
        if (done->outcome.channel && !owed.empty() && !m_cancel.load())
            GiveBackOwed(*done->outcome.channel, state, owed, *done);
        m_exchangeLock.Unlock();
    } else {
        done->outcome.cancelled = true;
    }
    done->state = std::move(state);
    {
        std::lock_guard<std::mutex> g(m_mailMutex);
        m_finished = std::move(done);
    }
    Post([this, run] { FinishConnect(run); });
}

void ConnectionController::GiveBackOwed(CChannel& channel, const ModuleState& state, const OwedMap& owed,
                                        Finished& done) {
    const std::optional<std::string>& imei = done.outcome.texts.imei;
    if (!imei || imei->empty()) {
        // Which module this is cannot be known.
        std::string list;
        for (const auto& [owedImei, o] : owed)
            list += (list.empty() ? "" : "; ") + GiveBackCommands(o.values) + " (IMEI " + owedImei + ")";
        done.owedLine = "Not given back: " + list +
                        ". This connect did not read the module's IMEI, so it cannot tell whether this is the "
                        "module whose port was lost; they are given back at a connect that identifies it.";
        return;
    }
    const auto it = owed.find(*imei);
    if (it == owed.end()) return; // another module: nothing is owed to it
    const Owed& o = it->second;
    done.owedSettled = o.imei;
    const std::string& iccid = state.identity.m_szIccid;
    if (!o.iccid.empty() && !iccid.empty() && iccid != o.iccid) {
        done.owedLine = "Not given back to the module (IMEI " + o.imei + "): " + GiveBackCommands(o.values) +
                        ". It holds another SIM (ICCID " + iccid + ") than when its port " + o.port +
                        " was lost (ICCID " + o.iccid + ").";
        return;
    }
    AtExchange exchange(channel);
    exchange.SetLock(&m_exchangeLock);
    exchange.SetCancel([this] { return m_cancel.load(); });
    const int result = RestoreStorages(exchange, BaseFor(state, true), o.values);
    done.owedLine = result == 0
                        ? "Given back to the module (IMEI " + o.imei + "), as it had them before its port " +
                              o.port + " was lost: " + GiveBackCommands(o.values) + "."
                        : "Not all given back to the module (IMEI " + o.imei + "): it refused or did not answer "
                              "one of " + GiveBackCommands(o.values) + " (its answers are above).";
}

void ConnectionController::Post(std::function<void()> report) {
    {
        std::lock_guard<std::mutex> g(m_mailMutex);
        m_mail.push_back(std::move(report));
    }
    m_mailChanged.notify_all();
    std::weak_ptr<int> alive = m_alive;
    m_ui.PostToOwner([this, alive] {
        if (alive.lock()) DeliverReports();
    });
}

void ConnectionController::DeliverReports() {
    if (m_delivering) return;
    m_delivering = true;
    for (;;) {
        std::function<void()> report;
        {
            std::lock_guard<std::mutex> g(m_mailMutex);
            if (m_mail.empty()) break;
            report = std::move(m_mail.front());
            m_mail.pop_front();
        }
        report();
    }
    m_delivering = false;
}

void ConnectionController::WaitConnectDone() {
    if (m_delivering) return;
    while (m_connecting) {
        DeliverReports();
        if (!m_connecting) break;
        std::unique_lock<std::mutex> g(m_mailMutex);
        m_mailChanged.wait(g, [this] { return !m_mail.empty(); });
    }
}

std::unique_ptr<ConnectionController::Finished> ConnectionController::TakeFinished(std::uint64_t run) {
    std::lock_guard<std::mutex> g(m_mailMutex);
    if (!m_finished || m_finished->run != run) return nullptr;
    return std::move(m_finished);
}

std::unique_ptr<ConnectionController::Finished> ConnectionController::StopWorker() {
    if (!m_worker.joinable()) return nullptr;
    m_cancel = true;
    m_worker.join();
    return TakeFinished(m_run);
}

void ConnectionController::ConnectEnded() {
    m_ui.EnableConnectControls(true);
    m_ui.EnableDisconnectControls(false);
    m_ui.ConnectFailed();
    m_ui.EndWaitCursor();
    m_ui.SetCancelDtrWait(false);
}

void ConnectionController::FinishConnect(std::uint64_t run) {
    if (!m_connecting || run != m_run) return; // a Disconnect ended this run already
    std::unique_ptr<Finished> done = TakeFinished(run);
    if (!done) return;
    if (m_worker.joinable()) m_worker.join(); // it has posted its last report
    m_connecting = false;
    m_module = std::move(done->state);
    m_ui.ModuleStateChanged(m_module);
    ConnectOutcome& outcome = done->outcome;
    if (!outcome.channel) {
        if (outcome.portLost) {
            // The module went away during the sequence: the connect ends the
            // way a lost connection does.
            m_ui.PrintOwnLine(PortLostLine(m_strPort, outcome.lostReason));
            m_ui.ModuleLost(PortLostLine(m_strPort, outcome.lostReason));
            m_ui.ShowProgress(PortLostText(m_strPort, outcome.lostReason), kEndShownMs);
        } else {
            m_ui.ShowProgress("Not connected", kEndShownMs);
        }
        ConnectEnded();
        return;
    }
    CChannel* channel = outcome.channel.release();
    m_refs.m_pChannel = channel;
    m_strConnectedImei = outcome.texts.imei ? *outcome.texts.imei : std::string();
    if (!done->owedSettled.empty()) m_owed.erase(done->owedSettled);
    if (!done->owedLine.empty()) m_ui.PrintOwnLine(done->owedLine + "\r\n");
    {
        std::unique_lock<std::mutex> g;
        if (m_refs.m_storageLock != nullptr) g = std::unique_lock<std::mutex>(*m_refs.m_storageLock);
        // This connection records its own.
        m_refs.m_saved.storagesAsked = m_refs.m_saved.charsetAsked = m_refs.m_saved.formatAsked = false;
    }

    m_refs.m_bConnected = 1;

    m_ui.EnableConnectControls(false);
    m_ui.EnableDisconnectControls(true);
    m_ui.SwitchDialogs(true, channel, std::string());
    if (!m_identifies) {
        // The identity the disconnect before it emptied is not read again:
        // the windows say why it stays empty.
        const std::string note = NotIdentifiedNote(m_strPort);
        m_ui.PrintOwnLine(std::string(script::kSelfMark) + note + "\r\n");
        m_ui.ShowConnectionNote(note);
    }
    m_ui.ShowProgress("Connected: " + m_strPort, kEndShownMs);
    m_ui.EndWaitCursor();
    m_ui.SetCancelDtrWait(false);
    if (!outcome.pinOffer.empty()) m_ui.OfferSimPin(outcome.pinOffer);
}

// ------------------------------------------------------------------ disconnect

void ConnectionController::OnDisconnect() {
    Disconnect(std::string());
}

void ConnectionController::Disconnect(const std::string& why) {
    m_ui.CancelExchanges();
    m_ui.EndTransfers();
    m_ui.SetCancelDtrWait(true);
    m_ui.ClearUrcSlots();
    m_ui.StopLooping();
    if (m_connecting) {
        // Cancel the connect: the worker ends at its next look at the flag
        // and is joined; a channel it built goes with its result, so the port
        // is free for the next connect at once.
        std::unique_ptr<Finished> done = StopWorker();
        m_connecting = false;
        if (done) m_module = std::move(done->state);
        done.reset();
        m_module.m_strModel.clear();
        m_ui.ResetIdentity();
        m_ui.ModuleStateChanged(m_module);
        m_ui.EnableConnectControls(true);
        m_ui.EnableDisconnectControls(false);
        m_ui.ConnectFailed();
        m_ui.ShowProgress("Connect cancelled", kEndShownMs);
        m_ui.EndWaitCursor();
        return;
    }
    if (m_refs.m_bConnected == 0) return;

    m_ui.BeginWaitCursor();
    m_ui.EnableDisconnectControls(false);
    // Running calls are told to hang up; their workers end before the
    // channel goes.
    std::function<void()> callsEnded = m_ui.EndCalls();
    // The storages, character set and message format recorded in this
    // connection go back to the module; the next connection records its own.
    SavedSettings saved;
    {
        std::unique_lock<std::mutex> g;
        if (m_refs.m_storageLock != nullptr) g = std::unique_lock<std::mutex>(*m_refs.m_storageLock);
        saved = std::exchange(m_refs.m_saved, SavedSettings{});
    }
    CChannel* channel = m_refs.m_pChannel;
    m_refs.m_pChannel = nullptr;
    m_refs.m_bConnected = 0;
    m_strConnectedImei.clear();
    if (channel != nullptr)
        CloseChannel(channel, std::move(callsEnded), std::move(saved));

    m_ui.EnableDisconnectControls(false);
    // A Connect while the port is still closing waits for it on its worker.
    m_ui.EnableConnectControls(true);
    m_module.m_strModel.clear();
    m_ui.ResetIdentity();
    m_ui.ModuleStateChanged(m_module);
    m_ui.SwitchDialogs(false, nullptr, why);
    // A note on this connection goes with it (a loss has said its own word).
    if (why.empty()) m_ui.ShowConnectionNote(std::string());
    m_ui.ShowProgress(""); // the end of the connect, if still shown, is no longer true
    if (!m_closing) m_ui.EndWaitCursor();
}

AtRequest ConnectionController::BaseFor(const ModuleState& state, bool show) {
    AtRequest r;
    r.echo = state.m_bEchoRefused == 0;
    r.codes = state.m_bNumericResponses != 0 ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
    r.show = show;
    return r;
}

AtRequest ConnectionController::RestoreBase() const {
    // The terminal's windows switched to "not connected" already: the
    // give-back's own lines are not shown (whatever else comes is).
    return BaseFor(m_module, false);
}

void ConnectionController::CloseChannel(CChannel* channel, std::function<void()> callsEnded,
                                        SavedSettings saved) {
    if (!callsEnded && saved.Empty() && m_ui.ExchangesLetGo()) {
        // Nothing to wait for: no exchange uses the channel, and the cancel
        // keeps every later one off it. The port is free when Disconnect
        // returns.
        StopReceiving();
        delete channel;
        return;
    }
    // Else the channel goes on a thread of its own, after the work that
    // still needs the module: the GUI thread never waits for the exchange
    // lock. The receive thread reads on meanwhile (it hands the answers over
    // and shows what else comes), and stops before the channel goes.
    if (m_closer.joinable()) m_closer.join(); // an earlier closing, ended already
    auto work = std::make_shared<std::function<void()>>(
        [this, channel, callsEnded = std::move(callsEnded), saved = std::move(saved), base = RestoreBase()] {
            if (callsEnded) callsEnded();
            if (!saved.Empty() && channel->IsOpen()) {
                // The command the Disconnect cut (an inbox read under way)
                // ends first: the give-back never goes into the middle of
                // it, and its late answer is never taken for the give-back's.
                // A module that does not finish it in time gets no give-back
                // (it would not take it); the next connect records the
                // settings again.
                CSingleLock held(&m_exchangeLock, true);
                PortReader* reader = channel->Reader();
                const bool free = reader == nullptr || reader->WaitOwed(kCutCommandWaitMs);
                // Through the exchange helper: a lost port ends each step at
                // once, a silent module after its 4 s.
                AtExchange exchange(*channel);
                exchange.SetLock(&m_exchangeLock);
                if (free) RestoreStorages(exchange, base, saved);
            }
            StopReceiving();
            CSingleLock lock(&m_exchangeLock, true);
            delete channel;
        });
    {
        std::lock_guard<std::mutex> g(m_mailMutex);
        m_portBusy = true;
    }
    m_closing = true;
    try {
        m_closer = std::thread([this, work] {
            plat::SetThreadName("quva-close");
            (*work)();
            {
                std::lock_guard<std::mutex> g(m_mailMutex);
                m_portBusy = false;
            }
            m_mailChanged.notify_all();
            Post([this] { FinishClosing(); });
        });
    } catch (const std::system_error&) {
        // No thread left for it: the port is closed here.
        (*work)();
        {
            std::lock_guard<std::mutex> g(m_mailMutex);
            m_portBusy = false;
        }
        m_closing = false;
    }
}

void ConnectionController::FinishClosing() {
    if (!m_closing) return;
    if (m_closer.joinable()) m_closer.join(); // it has posted its last report
    m_closing = false;
    m_ui.EndWaitCursor();
    std::vector<std::function<void()>> then = std::move(m_whenClosed);
    m_whenClosed.clear();
    for (std::function<void()>& f : then)
        f();
}

bool ConnectionController::WaitPortFree() {
    std::unique_lock<std::mutex> g(m_mailMutex);
    while (m_portBusy) {
        if (m_cancel.load()) return false;
        m_mailChanged.wait_for(g, std::chrono::milliseconds(10));
    }
    return true;
}

void ConnectionController::WaitDisconnectDone() {
    if (m_delivering) return;
    while (m_closing) {
        DeliverReports();
        if (!m_closing) break;
        std::unique_lock<std::mutex> g(m_mailMutex);
        m_mailChanged.wait(g, [this] { return !m_mail.empty(); });
    }
}

void ConnectionController::WhenClosed(std::function<void()> then) {
    if (!then) return;
    if (m_closing)
        m_whenClosed.push_back(std::move(then));
    else
        then();
}

void ConnectionController::OnPortLost(const std::string& reason) {
    if (m_refs.m_bConnected == 0) return;
    const std::string line = PortLostLine(m_strPort, reason);
    m_ui.PrintOwnLine(line);
    // What the messaging windows changed cannot be given back on a lost
    // port: it is said, and kept for the module when it is known.
    SavedSettings left;
    {
        std::unique_lock<std::mutex> g;
        if (m_refs.m_storageLock != nullptr) g = std::unique_lock<std::mutex>(*m_refs.m_storageLock);
        left = std::exchange(m_refs.m_saved, SavedSettings{});
    }
    if (!left.Empty()) {
        const std::string changed = ChangedSettings(left);
        if (m_strConnectedImei.empty()) {
            m_ui.PrintOwnLine("Left changed on the module by this tool: " + changed +
                              ". They are not given back: the connect did not identify the module (no IMEI), "
                              "so it cannot be known again.\r\n");
        } else {
            auto [it, added] = m_owed.try_emplace(m_strConnectedImei);
            Owed& o = it->second;
            o.values = added ? left : Merged(o.values, left);
            o.imei = m_strConnectedImei;
            o.iccid = m_module.identity.m_szIccid;
            o.port = m_strPort;
            m_ui.PrintOwnLine("Left changed on the module (IMEI " + o.imei + ") by this tool: " + changed +
                              ". They are given back at the next connect to this module.\r\n");
        }
    }
    m_ui.ModuleLost(line);
    // The windows that switch to "not connected" say why.
    Disconnect(PortLostText(m_strPort, reason));
    m_ui.ShowProgress(PortLostText(m_strPort, reason), kEndShownMs);
}

int ConnectionController::RestoreStorages(CChannel* channel) {
    if (channel == nullptr) return -1;
    if (!channel->IsOpen()) return -2;
    AtExchange exchange(*channel);
    exchange.SetLock(&m_exchangeLock);
    return RestoreStorages(exchange, RestoreBase(), m_refs.m_saved);
}

int ConnectionController::RestoreStorages(AtExchange& exchange, const AtRequest& base,
                                          const SavedSettings& saved) {
    const std::pair<const char*, const std::string*> steps[] = {
        {"AT+CPBS=", &saved.pbStorage},
        {"AT+CPMS=", &saved.msgStorage},
        {"AT+CSCS=", &saved.charset},
        {"AT+CMGF=", &saved.msgFormat},
    };
    int result = 1;
    for (const auto& [command, value] : steps) {
        if (value->empty()) continue;
        const AtReply r = exchange.Exchange(StepRequest(base, command + *value + "\r", 4000));
        if (r.outcome == AtOutcome::Ok) {
            if (result == 1) result = 0;
            continue;
        }
        result = -3;
        // A module that answers nothing takes nothing more.
        if (!r.Answered()) break;
    }
    return result;
}

void ConnectionController::OnScriptReconnect(ConnectSettings& settings) {
    if (m_refs.m_bConnected == 0 && !m_connecting) {
        // Nothing to connect again: a connect as the Connect button's, with
        // the initial AT commands as set (identification, SIM PIN step), and
        // the terminal says so.
        m_ui.PrintOwnLine(std::string(script::kSelfMark) + "Not connected: connecting to " +
                          settings.m_strComPort + " as Connect does" +
                          (settings.m_bSendInitialATCommands == 1
                               ? " (initial AT commands, identification, SIM PIN)"
                               : " (the initial AT commands are off in the settings)") +
                          "\r\n");
        OnConnect(settings);
        return;
    }
    const int remembered = settings.m_bSendInitialATCommands;
    OnDisconnect();
    settings.m_bSendInitialATCommands = 0;
    OnConnect(settings);
    settings.m_bSendInitialATCommands = remembered;
}

void ConnectionController::OnScriptConnect(ConnectSettings& settings) {
    settings.m_bSendInitialATCommands = 1;
    ConnectSettings quiet = settings;
    quiet.m_bQuietTimeout = true;
    OnConnect(quiet);
}

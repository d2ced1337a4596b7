#include "Connection.h"

#include "Channel.h"
#include "ChannelConfig.h"
#include "ExchangeLock.h"
#include "MessageBox.h"

void ConnectionUi::Box(const std::string& text) {
    msg::Box(text, "", msg::MB_OK | msg::MB_ICONEXCLAMATION);
}

ConnectionController::ConnectionController(ConnectionUi& ui, CThreadEx1& receiveThread,
                                           CCriticalSection& exchangeLock, ConnectionRefs refs)
    : m_ui(ui), m_receiveThread(receiveThread), m_exchangeLock(exchangeLock),
      m_refs(refs), m_control{refs.m_bStopReceive, refs.m_bPauseReceive} {}

ConnectionController::~ConnectionController() {
    if (m_refs.m_pChannel == nullptr) return;
    m_refs.m_bStopReceive = 1;
    m_receiveThread.WakeUp();
    m_receiveThread.WaitUntilIdle();
    delete m_refs.m_pChannel;
    m_refs.m_pChannel = nullptr;
    m_refs.m_bConnected = 0;
}

void ConnectionController::OnConnect(const ConnectSettings& settings) {
    m_ui.SetCancelDtrWait(true);
    if (m_refs.m_bConnected == 1) {
        m_ui.SetCancelDtrWait(false);
        return;
    }
    m_ui.BeginWaitCursor();
    m_ui.EnableConnectControls(false);
    if (m_refs.m_pChannel != nullptr) {
        delete m_refs.m_pChannel;
        m_refs.m_pChannel = nullptr;
    }

    ConnectIo io;
    io.makeChannel = m_makeChannel;
    io.print = [this](std::string_view b) { m_ui.Print(b); };
    io.box = [this](const std::string& t) { m_ui.Box(t); };
    io.showIdentity = [this](const IdentityTexts& texts, const ModuleState& state) {
        m_ui.ModuleStateChanged(state);
        m_ui.ShowIdentity(texts, state);
    };
    ConnectOutcome outcome = RunConnectSequence(settings, m_module, io);
    m_ui.ModuleStateChanged(m_module);
    if (!outcome.channel) {
        m_ui.EnableConnectControls(true);
        m_ui.ConnectFailed();
        m_ui.EndWaitCursor();
        m_ui.SetCancelDtrWait(false);
        return;
    }
    CChannel* channel = outcome.channel.release();
    m_refs.m_pChannel = channel;

    // The ring is emptied before the receive loop starts, not after: a flush
    // once the loop runs could drop bytes it has not shown yet.
    channel->FlushRx();
    auto params = std::make_unique<ReceiveThreadParams>();
    params->pTextEdit = m_ui.TextView();
    params->pHexEdit = m_ui.HexView();
    params->pTerminalDlg = m_ui.Sink();
    params->pChannel = channel;
    params->pMainDlg = &m_control;
    {
        CSingleLock lock(&m_exchangeLock, true);
        m_refs.m_bPauseReceive = 0;
        m_refs.m_bStopReceive = 0;
    }
    m_receiveThread.PostThreadMessage(UWM_START_RECEIVE, std::move(params));
    m_refs.m_bConnected = 1;

    m_ui.EnableConnectControls(false);
    m_ui.EnableDisconnectControls(true);
    m_ui.SwitchDialogs(true, channel);
    m_ui.EndWaitCursor();
    m_ui.SetCancelDtrWait(false);
}

void ConnectionController::OnDisconnect() {
    m_ui.SetCancelDtrWait(true);
    m_ui.ClearUrcSlots();
    m_ui.StopLooping();
    if (m_refs.m_bConnected == 0) return;

    m_ui.BeginWaitCursor();
    m_ui.EnableDisconnectControls(false);
    if (m_refs.m_pChannel != nullptr) {
        // Stop handshake: the loop sees the flag at its next test (it is
        // woken from its sleep), and the channel is touched again only once
        // the loop has left it. The exchange lock keeps every other exchange
        // away while the storages are restored and the channel goes.
        m_refs.m_bStopReceive = 1;
        m_receiveThread.WakeUp();
        m_receiveThread.WaitUntilIdle();
        CSingleLock lock(&m_exchangeLock, true);
        CChannel* channel = m_refs.m_pChannel;
        RestoreStorages(channel);
        m_refs.m_pChannel = nullptr;
        delete channel;
    }
    m_refs.m_pChannel = nullptr;
    m_refs.m_bConnected = 0;

    m_ui.EnableDisconnectControls(false);
    m_ui.EnableConnectControls(true);
    m_module.m_strModel.clear();
    m_ui.ResetIdentity();
    m_ui.ModuleStateChanged(m_module);
    m_ui.SwitchDialogs(false, nullptr);
    m_ui.EndWaitCursor();
}

int ConnectionController::RestoreStorages(CChannel* channel) {
    if (channel == nullptr) return -1;
    if (!channel->IsOpen()) return -2;
    if (m_refs.m_strSavedPbStorage.empty()) return 1;
    // Each answer is awaited on an emptied ring, so that an "OK" already
    // there (the first answer, or anything unread) is not taken for it.
    channel->FlushRx();
    channel->Write("AT+CPBS=" + m_refs.m_strSavedPbStorage + "\r");
    if (channel->WaitFor("OK", 4000) < 0) return -3;
    if (m_refs.m_strSavedMsgStorage.empty()) return 1;
    channel->FlushRx();
    channel->Write("AT+CPMS=" + m_refs.m_strSavedMsgStorage + "\r");
    if (channel->WaitFor("OK", 4000) < 0) return -4;
    return 0;
}

void ConnectionController::OnScriptReconnect(ConnectSettings& settings) {
    const int remembered = settings.m_bSendInitialATCommands;
    OnDisconnect();
    settings.m_bSendInitialATCommands = 0;
    OnConnect(settings);
    settings.m_bSendInitialATCommands = remembered;
}

void ConnectionController::OnScriptConnect(ConnectSettings& settings) {
    settings.m_bSendInitialATCommands = 1;
    g_bQuietConnectTimeout = 1;
    OnConnect(settings);
}

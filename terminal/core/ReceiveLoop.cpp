#include "terminal/core/ReceiveLoop.h"

#include "Pellam/Channel.h"
#include "exchange/core/AtExchange.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/ExchangeLock.h"
#include "platform/SecretPin.h"

#include <chrono>
#include <new>

PromptFlags FindPrompts(std::string_view block) {
    PromptFlags f;
    if (block.find("Username:\r\n") != std::string_view::npos)
        f.username = 1;
    else if (block.find("Password:\r\n") != std::string_view::npos)
        f.password = 1;
    return f;
}

CThreadEx1::CThreadEx1(CCriticalSection& exchangeLock) : m_exchangeLock(exchangeLock) {
    m_thread = std::thread([this] { ThreadMain(); });
}

CThreadEx1::~CThreadEx1() {
    Quit();
}

void CThreadEx1::Quit() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_quit = true;
        m_wake = true;
        m_pending.reset();
    }
    m_cond.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CThreadEx1::PostThreadMessage(unsigned message, std::unique_ptr<ReceiveThreadParams> params) {
    if (message != UWM_START_RECEIVE || !params) return false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_quit) return false;
        m_pending = std::move(params);
        m_wake = true;
    }
    m_cond.notify_all();
    return true;
}

void CThreadEx1::WakeUp() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_wake = true;
    }
    m_cond.notify_all();
}

void CThreadEx1::BytesArrived() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_arrived) return; // already due: no second notify per pass
        m_arrived = true;
    }
    m_cond.notify_all();
}

void CThreadEx1::WaitUntilIdle() {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait(g, [this] { return !m_running && !m_pending; });
}

bool CThreadEx1::IsReceiving() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_running || m_pending != nullptr;
}

void CThreadEx1::Release() {
    int v = m_holdCount.load();
    while (v > 0 && !m_holdCount.compare_exchange_weak(v, v - 1)) {
    }
    if (v == 1) WakeUp(); // the last hold went: what came meanwhile is read now
}

void CThreadEx1::ThreadMain() {
    for (;;) {
        std::unique_ptr<ReceiveThreadParams> params;
        {
            std::unique_lock<std::mutex> g(m_mutex);
            m_cond.wait(g, [this] { return m_quit || m_pending != nullptr; });
            if (m_quit) return;
            params = std::move(m_pending);
            m_running = true;
            m_wake = false;
            m_arrived = false;
        }
        ReceiveLoop(std::move(params));
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_running = false;
        }
        m_cond.notify_all();
    }
}

// Under m_mutex. The stop flag is set before WakeUp is called, so a wake-up
// taken by TakeWakeUps still leaves the stop to be seen here.
bool CThreadEx1::Woken() const {
    return m_wake || m_quit || m_pMainDlg->m_bStopReceive.load() != 0;
}

void CThreadEx1::WaitForArrival() {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait(g, [this] { return m_arrived || Woken(); });
}

void CThreadEx1::WaitForWakeUp() {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait(g, [this] { return Woken(); });
}

void CThreadEx1::WaitUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait_until(g, until, [this] { return Woken(); });
}

void CThreadEx1::TakeWakeUps() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_arrived = false;
    m_wake = false;
}

void CThreadEx1::ResetCarry() {
    // Whoever paused or held the loop may take bytes meanwhile: what comes
    // next does not continue the last block shown. Every other reader (an
    // exchange, a call's worker) feeds what it reads to the same URC
    // matching, so that goes on.
    m_masker.Reset();
}

bool CThreadEx1::ChannelTaken() const {
    return m_pMainDlg->m_bPauseReceive.load() != 0 || m_holdCount.load() != 0;
}

void CThreadEx1::ReceiveLoop(std::unique_ptr<ReceiveThreadParams> params) {
    m_pTextEdit = params->pTextEdit;
    m_pHexEdit = params->pHexEdit;
    m_pTerminalDlg = params->pTerminalDlg;
    m_pChannel = params->pChannel;
    m_pMainDlg = params->pMainDlg;
    params.reset();
    m_urc->Reset();
    m_masker.Reset();
    m_bLostReported = false;
    if (m_pMainDlg == nullptr) return;
    // From now on every arrival wakes the loop; what arrived before is read
    // by the first pass.
    if (m_pChannel != nullptr) m_pChannel->SetRxNotify([this] { BytesArrived(); });

    bool due = true;            // a pass is to be made
    Clock::time_point lastPass; // when the last pass began
    for (;;) {
        if (StopRequested()) break;
        if (!due) {
            WaitForArrival();
            due = true;
            continue; // the stop flag first
        }
        // While bytes keep coming, one pass per kBurstGapMs: the next block
        // gathers what arrives meanwhile.
        // A wake-up (a stop, a pass asked for) ends the wait early.
        const Clock::time_point next = lastPass + std::chrono::milliseconds(kBurstGapMs);
        if (Clock::now() < next) WaitUntil(next);
        if (StopRequested()) break;
        TakeWakeUps(); // what arrives from now on asks for another pass
        if (m_holdCount.load() != 0) {
            // A call feature reads the channel itself; its Release wakes us.
            ResetCarry();
            WaitForWakeUp();
            continue;
        }
        // Whoever paused the loop may take bytes meanwhile: what comes next
        // does not continue the last block.
        if (ChannelTaken()) ResetCarry();
        if (!TakeExchangeLock()) break;
        // Tested again under the lock: while this pass waited for it, an
        // exchange may have paused reading or a disconnect may have begun.
        if (m_pMainDlg->m_bStopReceive.load() != 0) {
            m_exchangeLock.Unlock();
            break;
        }
        if (ChannelTaken()) {
            // Paused without holding the lock, or held meanwhile: look again
            // a little later (a Release wakes us at once).
            ResetCarry();
            m_exchangeLock.Unlock();
            WaitUntil(Clock::now() + std::chrono::milliseconds(kBusyWaitMs));
            continue;
        }
        lastPass = Clock::now();
        Pass();
        ReportLostPort();
        // Bytes a pass could not take (a capped count, memory short) are
        // taken by the next one: no arrival would ask for it.
        due = m_pChannel != nullptr && m_pChannel->RxCount() > 0;
        m_exchangeLock.Unlock();
    }
    if (m_pChannel != nullptr) m_pChannel->SetRxNotify(nullptr);
}

bool CThreadEx1::StopRequested() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_quit) return true;
    }
    return m_pMainDlg->m_bStopReceive.load() != 0;
}

bool CThreadEx1::TakeExchangeLock() {
    // Not one endless wait: a disconnect (or the end of the program) may run
    // on a thread that holds the lock itself while it waits for this loop to
    // end. Each slice ends as soon as the lock is let go.
    while (!m_exchangeLock.TryLockFor(kBusyWaitMs)) {
        if (StopRequested()) return false;
    }
    return true;
}

void CThreadEx1::ReportLostPort() {
    if (m_bLostReported || m_pChannel == nullptr || m_pTerminalDlg == nullptr) return;
    std::string reason;
    if (!m_pChannel->IsLost(&reason) || m_pChannel->RxCount() > 0) return;
    m_bLostReported = true;
    m_pTerminalDlg->PortLost(reason);
}

void CThreadEx1::Pass() {
    m_passes.fetch_add(1);
    if (m_pTerminalDlg != nullptr) m_pTerminalDlg->PulseDtrIfDue();
    if (m_pChannel == nullptr) return;
    int n = m_pChannel->RxCount();
    if (n <= 0) return;

    std::string block;
    try {
        block.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return; // the bytes stay in the channel for the next pass
    }
    int got = m_pChannel->Read(block.data(), n, true);
    if (got <= 0) return;
    block.resize(static_cast<std::size_t>(got));
    // The late answer to a command an exchange gave up on may be among
    // them: read here, it is no longer owed to the next exchange.
    AtExchange::NoteRead(*m_pChannel, block);
    // Bytes that arrived after the count stay unread: the next pass takes
    // them, nothing is flushed away.
    if (m_pTerminalDlg == nullptr) return;

    PromptFlags prompts = FindPrompts(block);
    m_bUsernamePrompt = prompts.username;
    m_bPasswordPrompt = prompts.password;

    const std::vector<UrcHit> hits = m_urc->Feed(block, m_pTerminalDlg->UrcSlotsSnapshot());
    // The start of a line an exchange read and left unshown (a URC its
    // reading ended in the middle of) is shown with its rest. A PIN, PUK or
    // password echoed by the module is never shown or logged in the clear,
    // also when the echo is split between two reads. The work is one pass
    // over the block (at most one ring, 1 MiB), which is all a pass does
    // under the exchange lock besides copying.
    const std::string open = m_pChannel->TakeOpenLine();
    std::string whole = open.empty() ? block : open + block;
    const std::string shown = m_masker.Mask(whole);
    const bool secret = shown != whole;
    m_pTerminalDlg->AppendReceived(m_pTextEdit, m_pHexEdit, shown);
    if (secret) {
        // The echo of a PIN, PUK or password: its copies here go, and so do
        // the parts of the channel's rings it came (and was sent) through.
        secret::Wipe(whole);
        secret::Wipe(block);
        m_pChannel->WipeDone();
    }
    for (const UrcHit& hit : hits) {
        m_pTerminalDlg->StopLoopingAndSequencing();
        m_pTerminalDlg->PostUrcHit(hit);
    }
}

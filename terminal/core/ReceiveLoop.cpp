#include "terminal/core/ReceiveLoop.h"

#include "Pellam/Channel.h"
#include "exchange/core/IdentifyParse.h"
#include "exchange/core/PortReader.h"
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

CThreadEx1::CThreadEx1() {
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

void CThreadEx1::WaitForArrival(Clock::time_point until) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait_until(g, until, [this] { return m_arrived || Woken(); });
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

void CThreadEx1::ReceiveLoop(std::unique_ptr<ReceiveThreadParams> params) {
    m_pTextEdit = params->pTextEdit;
    m_pHexEdit = params->pHexEdit;
    m_pTerminalDlg = params->pTerminalDlg;
    m_pChannel = params->pChannel;
    m_pMainDlg = params->pMainDlg;
    params.reset();
    m_urc.Reset();
    m_masker.Reset();
    m_bLostReported = false;
    if (m_pMainDlg == nullptr || m_pChannel == nullptr) return;
    PortReader& reader = m_pChannel->Reader() != nullptr ? *m_pChannel->Reader() : PortReader::Attach(*m_pChannel);
    // From now on every arrival wakes the loop, and so does a request whose
    // end let held bytes go; what arrived before is read by the first pass.
    m_pChannel->SetRxNotify([this] { BytesArrived(); });
    reader.SetWake([this] { WakeUp(); });
    // A channel deleted while this loop reads it ends the loop first.
    ReceiveControl* control = m_pMainDlg;
    reader.SetDetach([this, control] {
        control->m_bStopReceive = 1;
        WakeUp();
        WaitUntilIdle();
    });

    bool due = true;            // a pass is to be made
    Clock::time_point lastPass; // when the last pass began
    std::size_t lastRead = 0;   // bytes the last pass read
    for (;;) {
        if (StopRequested()) break;
        if (!due) {
            // A line that has begun and not ended is shown as far as it came
            // once the module pauses in it.
            if (reader.HoldsOpenLine())
                WaitForArrival(Clock::now() + std::chrono::milliseconds(PortReader::kOpenLineMs));
            else
                WaitForArrival();
            due = true;
            continue; // the stop flag first
        }
        // After a pass that read a burst, the next one starts kBurstGapMs
        // after it began: the block gathers what arrives meanwhile, so a
        // flood is read in large blocks. An answer's pieces (the echo, then
        // the lines and the final result a little later) are small: each is
        // read as it comes. A wake-up (a stop, a pass asked for) ends the
        // wait early.
        if (lastRead >= kBurstBytes) {
            const Clock::time_point next = lastPass + std::chrono::milliseconds(kBurstGapMs);
            if (Clock::now() < next) WaitUntil(next);
        }
        if (StopRequested()) break;
        TakeWakeUps(); // what arrives from now on asks for another pass
        lastPass = Clock::now();
        lastRead = Pass(reader);
        ReportLostPort();
        // Bytes a pass could not take (a capped count) are taken by the
        // next one: no arrival would ask for it.
        due = m_pChannel->RxCount() > 0;
    }
    reader.SetDetach(nullptr);
    reader.SetWake(nullptr);
    m_pChannel->SetRxNotify(nullptr);
}

bool CThreadEx1::StopRequested() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_quit) return true;
    }
    return m_pMainDlg->m_bStopReceive.load() != 0;
}

void CThreadEx1::ReportLostPort() {
    if (m_bLostReported || m_pChannel == nullptr || m_pTerminalDlg == nullptr) return;
    std::string reason;
    if (!m_pChannel->IsLost(&reason) || m_pChannel->RxCount() > 0) return;
    m_bLostReported = true;
    m_pTerminalDlg->PortLost(reason);
}

std::size_t CThreadEx1::Pass(PortReader& reader) {
    m_passes.fetch_add(1);
    if (m_pTerminalDlg != nullptr) m_pTerminalDlg->PulseDtrIfDue();
    PortReader::Pass pass;
    if (!reader.Read(pass)) {
        reader.Publish();
        return 0;
    }
    const std::size_t read = pass.read.size();
    std::vector<UrcHit> hits;
    if (m_pTerminalDlg != nullptr && !pass.read.empty()) {
        const PromptFlags prompts = FindPrompts(pass.read);
        m_bUsernamePrompt = prompts.username;
        m_bPasswordPrompt = prompts.password;
        // Every byte read, once and in the order read, whoever it was for.
        hits = m_urc.Feed(pass.read, m_pTerminalDlg->UrcSlotsSnapshot());
    }
    // A PIN, PUK or password echoed by the module is never shown or logged
    // in the clear, also when the echo is split between two reads. The work
    // is one pass over the block (at most one ring, 1 MiB).
    if (!pass.shown.empty()) {
        std::string shown = m_masker.Mask(pass.shown);
        const bool secret = shown != pass.shown;
        if (m_pTerminalDlg != nullptr) m_pTerminalDlg->AppendReceived(m_pTextEdit, m_pHexEdit, std::move(shown));
        if (secret) {
            // Its copies here go, and so do the parts of the channel's rings
            // it came (and was sent) through.
            secret::Wipe(pass.shown);
            secret::Wipe(pass.read);
            m_pChannel->WipeDone();
            // And what the sorting, the slots and the masking left below
            // this frame and in this thread's registers.
            secret::WipeStack();
        }
    }
    // Shown: now the writers and the call hear what was sorted for them,
    // then the slots.
    reader.Publish();
    for (const UrcHit& hit : hits) {
        m_pTerminalDlg->StopLoopingAndSequencing();
        m_pTerminalDlg->PostUrcHit(hit);
    }
    return read;
}

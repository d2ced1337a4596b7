// The terminal's timers (delays of the Start and Stop buttons, the delayed
// directive run, the stopwatch steps and the URC slot time-outs), the wait
// for a module restart with its DTR pulse, font zoom and Clear Screen.
#include "terminal/CustomDlg.h"
#include "widgets/QueuedCall.h"

#include "Pellam/Channel.h"
#include "terminal/AppServices.h"
#include "commands/CTreeCtrlX.h"
#include "platform/MessageBox.h"
#include "terminal/DtrPulseRunner.h"
#include "terminal/EnterEdit.h"
#include "terminal/ScrollEdit.h"
#include "terminal/TerminalScript.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QFontInfo>

#include <QThread>
#include <QTimer>
#include <algorithm>

void CCustomDlg::InitTerminalTimers() {
    if (m_actStart != nullptr) connect(m_actStart, &QAction::triggered, this, &CCustomDlg::OnStart);
    if (m_actStop != nullptr) connect(m_actStop, &QAction::triggered, this, &CCustomDlg::OnStop);
    if (m_actGrowFont != nullptr) connect(m_actGrowFont, &QAction::triggered, this, &CCustomDlg::OnGrowFont);
    if (m_actShrinkFont != nullptr)
        connect(m_actShrinkFont, &QAction::triggered, this, &CCustomDlg::OnShrinkFont);
    if (m_actClearScreen != nullptr)
        connect(m_actClearScreen, &QAction::triggered, this, &CCustomDlg::OnClearScreen);

    RegisterTimerHandler(ID_TIMER_SLEEP_AND_RUN, [this] {
        // The directive's own line runs, not whatever the input line holds.
        if (m_pScript == nullptr) return;
        const secret::Text line = m_pScript->m_strSleepRunLine;
        m_pScript->Execute(SendOrigin::FollowUp, &line);
    });
    RegisterTimerHandler(ID_TIMER_PRESS_START, [this] { PressMainConnect(); });
    RegisterTimerHandler(ID_TIMER_PRESS_STOP, [this] { PressMainDisconnect(); });
}

// ------------------------------------------------------------------ window timers

void CCustomDlg::StartTerminalTimer(int id, int ms) {
    QTimer*& t = m_terminalTimers[id];
    if (t == nullptr) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTerminalTimer(id); });
    }
    t->start(ms < 0 ? 0 : ms); // starting it again replaces the running one
}

void CCustomDlg::KillTerminalTimer(int id) {
    auto it = m_terminalTimers.find(id);
    if (it != m_terminalTimers.end() && it->second != nullptr) it->second->stop();
}

bool CCustomDlg::TerminalTimerActive(int id) const {
    auto it = m_terminalTimers.find(id);
    return it != m_terminalTimers.end() && it->second != nullptr && it->second->isActive();
}

void CCustomDlg::RegisterTimerHandler(int id, std::function<void()> handler) {
    m_timerHandlers[id] = std::move(handler);
}

// Every delay fires once: it is killed as its action starts. Each timer also
// refreshes the line indicators.
void CCustomDlg::OnTerminalTimer(int id) {
    KillTerminalTimer(id);
    auto it = m_timerHandlers.find(id);
    if (it != m_timerHandlers.end() && it->second) it->second();
    UpdateLineIndicators();
}

// ------------------------------------------------------------------ Start and Stop

void CCustomDlg::OnStart() {
    StartTerminalTimer(ID_TIMER_PRESS_START, 150);
}

void CCustomDlg::OnStop() {
    StartTerminalTimer(ID_TIMER_PRESS_STOP, 150);
}

void CCustomDlg::PressMainConnect() {
    if (m_pMainDlg == nullptr || m_pMainDlg->ConnectButton() == nullptr ||
        !m_pMainDlg->ConnectButton()->isEnabled()) {
        msg::Box("Start button not enabled", "", msg::MB_OK);
        // The tool button goes the way of the main dialog's.
        if (m_actStart != nullptr) m_actStart->setEnabled(false);
        return;
    }
    m_pMainDlg->ConnectButton()->click();
}

void CCustomDlg::PressMainDisconnect() {
    if (m_pMainDlg == nullptr || m_pMainDlg->DisconnectButton() == nullptr ||
        !m_pMainDlg->DisconnectButton()->isEnabled()) {
        msg::Box("Stop button not enabled", "", msg::MB_OK);
        if (m_actStop != nullptr) m_actStop->setEnabled(false);
        return;
    }
    m_pMainDlg->DisconnectButton()->click();
}

// ------------------------------------------------------------------ DTR pulse

// Waits for CTS to drop and rise again after a module restart, then pulses
// DTR. The wait runs on a GUI timer and never blocks the calling thread;
// Disconnect ends it at the next poll.
void CCustomDlg::PulseDtrAfterReboot(bool bForce) {
    if (QThread::currentThread() != thread()) {
        PostToGui(this, [this, bForce] { PulseDtrAfterReboot(bForce); });
        return;
    }
    if (m_pMainDlg == nullptr || (m_pMainDlg->m_bDtrLowHighAfterReboot == 0 && !bForce)) return;
    CChannel* ch = m_pMainDlg->m_pChannel;
    if (ch == nullptr || !ch->IsOpen()) return;
    if (m_pDtrPulse != nullptr) m_pDtrPulse->Start();
}

// ------------------------------------------------------------------ font zoom

namespace {

// Font heights are in pixels, as the views' are: a font given in points
// (the tree's and the input line's system font) counts with the pixel height
// it is drawn at.
int FontHeight(const QFont& f) {
    return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
}

void SetFontHeight(QFont& f, int h) {
    f.setPixelSize(h);
}

} // namespace

void CCustomDlg::ZoomViews(int h) {
    m_fontText = QFont("Lucida Sans Typewriter");
    m_fontText.setStyleHint(QFont::TypeWriter);
    m_fontText.setPixelSize(h);
    m_fontText.setWeight(QFont::Normal);
    if (m_editText != nullptr) m_editText->setFont(m_fontText);
    m_fontHex = QFont("Courier New");
    m_fontHex.setStyleHint(QFont::TypeWriter);
    m_fontHex.setPixelSize(h);
    m_fontHex.setWeight(static_cast<QFont::Weight>(956));
    if (m_editHex != nullptr) m_editHex->setFont(m_fontHex);
}

// Heights stay within 10 to 20 also from an odd start.
void CCustomDlg::OnGrowFont() {
    int h = FontHeight(m_fontText);
    if (h < kMaxFontHeight) h = std::min(h + 2, static_cast<int>(kMaxFontHeight));
    ZoomViews(h);
    ZoomTreeFont(true, false);
}

// The input line shrinks with the views (down to 10 pixels); Grow leaves it.
void CCustomDlg::OnShrinkFont() {
    int h = FontHeight(m_fontText);
    if (h > kMinFontHeight) h = std::max(h - 2, static_cast<int>(kMinFontHeight));
    ZoomViews(h);
    ZoomTreeFont(false, true);
    if (m_editInput != nullptr) {
        QFont f = m_editInput->font();
        const int ih = FontHeight(f);
        if (ih > kMinFontHeight) {
            SetFontHeight(f, std::max(ih - 2, static_cast<int>(kMinFontHeight)));
            m_editInput->setFont(f);
            m_fontInput = f;
        }
    }
    AppendToTerminal(std::string());
}

void CCustomDlg::ZoomTreeFont(bool bGrow, bool bShrink) {
    if (m_treeCommands == nullptr) return;
    QFont f = m_treeCommands->font();
    int a = FontHeight(f);
    if (bGrow && a < kMaxFontHeight)
        a = std::min(a + 2, static_cast<int>(kMaxFontHeight));
    else if (!bGrow && bShrink && a > kMinFontHeight)
        a = std::max(a - 2, static_cast<int>(kMinFontHeight));
    SetFontHeight(f, a); // in pixels from now on, also when the size stays
    m_treeCommands->setFont(f);
    m_bQuietTreeLoad = true;                           // its messages were shown at the first load
    RebuildCommandTree(*m_treeCommands, m_filesState); // also when the size did not change
    m_bQuietTreeLoad = false;
}

// ------------------------------------------------------------------ Clear Screen

void CCustomDlg::OnClearScreen() {
    if (msg::Box("Do you want to clear the output screen?", "Clear Screen",
                 msg::MB_YESNO | msg::MB_ICONQUESTION) != msg::IDYES)
        return;
    if (m_editText != nullptr) m_editText->ClearAll();
    if (m_editHex != nullptr) m_editHex->ClearAll();
}

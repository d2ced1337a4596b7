// The terminal's status bar: log state, port, speed and the modem-line LEDs.
#include "terminal/CustomDlg.h"

#include "Pellam/Channel.h"
#include "terminal/AppServices.h"
#include "terminal/StatusPane.h"
#include "terminal/core/ReceiveLoop.h"
#include "widgets/QueuedCall.h"

#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// The modem lines of a channel. On a pseudo-terminal every read fails, and
// the LEDs show "not available".
class ChannelLines : public TerminalLineAccess {
public:
    explicit ChannelLines(CChannel* c) : m_pChannel(c) {}
    bool IsOpen() override { return m_pChannel->IsOpen(); }
    int Get(Line line) override {
        int on = 0;
        bool failed = true;
        switch (line) {
        case Dsr:
            failed = m_pChannel->GetDsr(&on);
            break;
        case Ri:
            failed = m_pChannel->GetRi(&on);
            break;
        case Dcd:
            failed = m_pChannel->GetDcd(&on);
            break;
        case Cts:
            failed = m_pChannel->GetCts(&on);
            break;
        case Rts:
            failed = m_pChannel->GetRts(&on);
            break;
        case Dtr:
            failed = m_pChannel->GetDtr(&on);
            break;
        }
        return failed ? -1 : (on ? 1 : 0);
    }
    bool Set(Line line, bool on) override {
        if (line == Dtr) return !m_pChannel->SetDtr(on);
        if (line == Rts) return !m_pChannel->SetRts(on);
        return false;
    }

private:
    CChannel* m_pChannel;
};

} // namespace

bool CCustomDlg::CreateStatusBar() {
    m_wndStatusBar = new CStatusBar();
    m_wndStatusBar->setObjectName("statusBar");
    m_wndStatusBar->setSizeGripEnabled(false);
    const bool girl = m_pMainDlg != nullptr && m_pMainDlg->m_bItsAGirl;
    m_wndStatusBar->setStyleSheet(QString("QStatusBar { background: %1; } QStatusBar::item { border: none; }")
                                      .arg(girl ? "#ffa0dc" : "#b4c8ee"));
    struct {
        const char* text;
        int width;
        int icon;
    } panes[kPaneCount] = {{"No Log", 0, 0}, {"COM", 50, 0},   {"BAUDRATE", 50, 0},
                           {"DSR", 35, 207}, {"RI", 35, 207},  {"DCD", 35, 207},
                           {"CTS", 35, 207}, {"RTS", 35, 217}, {"DTR", 35, 217}};
    for (int i = 0; i < kPaneCount; ++i) {
        m_panes[i] = new CStatusPane(panes[i].text, panes[i].width);
        m_panes[i]->setObjectName(QString("pane%1").arg(i));
        if (panes[i].icon != 0) {
            m_panes[i]->SetIcon(panes[i].icon);
            m_panes[i]->setFixedWidth(panes[i].width + 18);
        }
        m_wndStatusBar->addPermanentWidget(m_panes[i], i == kPaneLog ? 1 : 0);
    }
    // The passing texts: a line over the bar (placed by the window's layout),
    // there and one line high whether a text shows or not.
    m_statusNote = new CStatusNote();
    m_statusNote->setObjectName("statusNote");
    m_statusNote->setAutoFillBackground(true);
    QPalette notePalette = m_statusNote->palette();
    notePalette.setColor(QPalette::Window, QColor(girl ? "#ffa0dc" : "#b4c8ee"));
    m_statusNote->setPalette(notePalette);
    connect(m_wndStatusBar, &QStatusBar::messageChanged, m_statusNote, &CStatusNote::SetText);
    connect(m_panes[kPaneDtr], &CStatusPane::doubleClicked, this, &CCustomDlg::OnToggleDtr);
    connect(m_panes[kPaneRts], &CStatusPane::doubleClicked, this, &CCustomDlg::OnToggleRts);
    return true;
}

void CCustomDlg::SetPaneText(int pane, const std::string& text) {
    if (pane < 0 || pane >= kPaneCount || m_panes[pane] == nullptr) return;
    m_panes[pane]->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    if (pane == kPaneLog) UpdateLogToolTip();
}

void CCustomDlg::UpdateLogToolTip() {
    if (m_panes[kPaneLog] == nullptr) return;
    // The log's place: the file while logging, else where it will be written.
    const QString file = QFile::decodeName(QByteArray::fromStdString(m_strLogFile));
    const QString folder = QFileInfo(file).absolutePath();
    m_panes[kPaneLog]->setToolTip(m_bLogging ? "Log file: " + file : "Log folder: " + folder);
}

TerminalLineAccess* CCustomDlg::Lines() {
    if (m_pLineOverride != nullptr) return m_pLineOverride;
    CChannel* channel = m_pMainDlg != nullptr ? m_pMainDlg->m_pChannel : nullptr;
    if (channel != m_pLinesChannel) {
        m_pLinesChannel = channel;
        m_pChannelLines = channel != nullptr ? std::make_unique<ChannelLines>(channel) : nullptr;
    }
    return m_pChannelLines.get();
}

void CCustomDlg::UpdateLineIndicators() {
    terminal_lines::Readings r;
    TerminalLineAccess* lines = Lines();
    r.open = lines != nullptr && lines->IsOpen();
    if (r.open) {
        r.dsr = lines->Get(TerminalLineAccess::Dsr);
        r.ri = lines->Get(TerminalLineAccess::Ri);
        r.dcd = lines->Get(TerminalLineAccess::Dcd);
        r.cts = lines->Get(TerminalLineAccess::Cts);
        r.rts = lines->Get(TerminalLineAccess::Rts);
        r.dtr = lines->Get(TerminalLineAccess::Dtr);
    }
    const int flow = m_pMainDlg != nullptr ? m_pMainDlg->m_nComFlowControl : 0;
    auto icons = terminal_lines::Icons(r, flow, m_ctsWatch);
    FollowLines(r);
    if (r.open && m_ctsWatch.ctsDropped) {
        // The module restarts: the receive thread's next pass runs the DTR
        // pulse when the setting asks for it; it is woken for it now.
        m_bCtsDropped = true;
        if (m_pMainDlg != nullptr && m_pMainDlg->m_pReceiveThread != nullptr)
            m_pMainDlg->m_pReceiveThread->WakeUp();
    }
    for (int i = 0; i < 6; ++i)
        if (m_panes[kPaneDsr + i] != nullptr) m_panes[kPaneDsr + i]->SetIcon(icons[static_cast<size_t>(i)]);
    // A double click can toggle only a line that is under manual control and
    // can be read; otherwise the pane does not offer it.
    if (m_panes[kPaneRts] != nullptr) m_panes[kPaneRts]->setEnabled(terminal_lines::Toggleable(icons, 4));
    if (m_panes[kPaneDtr] != nullptr) m_panes[kPaneDtr]->setEnabled(terminal_lines::Toggleable(icons, 5));
}

void CCustomDlg::FollowLines(const terminal_lines::Readings& r) {
    if (m_pLineOverride != nullptr || m_tickTimer == nullptr) return; // a test's lines are read when it asks
    CChannel* channel = m_pMainDlg != nullptr ? m_pMainDlg->m_pChannel : nullptr;
    const bool lines = channel != nullptr && r.open && terminal_lines::HasLines(r);
    if (channel == m_pFollowedChannel) {
        if (!lines) m_tickTimer->stop(); // the port lost its lines (or itself)
        return;
    }
    m_pFollowedChannel = channel;
    m_bCtsDropped = false; // a restart seen on another connection
    m_tickTimer->stop();
    // A port without modem lines (a pseudo-terminal) has nothing that could
    // change: it is not read again.
    if (!lines) return;
    const bool told = channel->WatchLines([this, channel](bool changed) {
        PostToGui(this, [this, channel, changed] { OnLinesChanged(channel, changed); });
    });
    if (!told) m_tickTimer->start();
}

void CCustomDlg::OnLinesChanged(CChannel* channel, bool changed) {
    if (channel != m_pFollowedChannel) return; // told by an earlier connection
    if (changed) {
        UpdateLineIndicators();
        return;
    }
    // The driver cannot tell when the lines change: they are read on the
    // tick while the port has them (a port gone shows no lines and stops it).
    m_tickTimer->start();
    UpdateLineIndicators();
}

static void ToggleLine(CCustomDlg* dlg, TerminalLineAccess::Line line, int pane) {
    if (dlg->m_pMainDlg == nullptr || dlg->m_pMainDlg->m_nComFlowControl != 1) return;
    TerminalLineAccess* lines = dlg->Lines();
    if (lines == nullptr || !lines->IsOpen()) return;
    const int now = lines->Get(line);
    if (now < 0) return; // the port cannot report (or change) this line
    const bool on = now == 1;
    // A failed set is not reported, and the LED shows no change that did not happen.
    const bool changed = lines->Set(line, !on);
    if (dlg->m_panes[pane] != nullptr)
        dlg->m_panes[pane]->SetIcon(on == changed ? terminal_lines::kIconOutOff : terminal_lines::kIconOutOn);
}

void CCustomDlg::OnToggleDtr() {
    ToggleLine(this, TerminalLineAccess::Dtr, kPaneDtr);
}
void CCustomDlg::OnToggleRts() {
    ToggleLine(this, TerminalLineAccess::Rts, kPaneRts);
}

bool CCustomDlg::IsReceiveIdle() {
    CChannel* channel = m_pMainDlg != nullptr ? m_pMainDlg->m_pChannel : nullptr;
    if (channel == nullptr || !channel->IsOpen()) return true;
    int first = channel->RxCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    int second = channel->RxCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return first == 0 && second == 0;
}

void CCustomDlg::OnTickTimer() {
    UpdateLineIndicators();
}

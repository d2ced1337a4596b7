// The terminal's status bar: log state, port, speed and the modem-line LEDs.
#include "CustomDlg.h"

#include "KestrixHalyardDlg.h"
#include "StatusPane.h"

#include <QStatusBar>
#include <QTimer>

bool CCustomDlg::CreateStatusBar() {
    m_wndStatusBar = new QStatusBar();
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
        if (i == kPaneLog)
            m_wndStatusBar->addWidget(m_panes[i], 1);
        else
            m_wndStatusBar->addPermanentWidget(m_panes[i]);
    }
    connect(m_panes[kPaneDtr], &CStatusPane::doubleClicked, this, &CCustomDlg::OnToggleDtr);
    connect(m_panes[kPaneRts], &CStatusPane::doubleClicked, this, &CCustomDlg::OnToggleRts);
    return true;
}

void CCustomDlg::SetPaneText(int pane, const std::string& text) {
    if (pane < 0 || pane >= kPaneCount || m_panes[pane] == nullptr) return;
    m_panes[pane]->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

TerminalLineAccess* CCustomDlg::Lines() {
    if (m_pLineOverride != nullptr) return m_pLineOverride;
    // The channel's line access joins here once the device kit is in.
    return nullptr;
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
    if (r.open) {
        m_bCtsDropped = m_ctsWatch.ctsDropped;
    }
    for (int i = 0; i < 6; ++i)
        if (m_panes[kPaneDsr + i] != nullptr) m_panes[kPaneDsr + i]->SetIcon(icons[static_cast<size_t>(i)]);
}

static void ToggleLine(CCustomDlg* dlg, TerminalLineAccess::Line line, int pane) {
    if (dlg->m_pMainDlg == nullptr || dlg->m_pMainDlg->m_nComFlowControl != 1) return;
    TerminalLineAccess* lines = dlg->Lines();
    if (lines == nullptr || !lines->IsOpen()) return;
    const bool on = lines->Get(line) == 1;
    lines->Set(line, !on); // a failed set is not reported; the next tick shows the truth
    if (dlg->m_panes[pane] != nullptr)
        dlg->m_panes[pane]->SetIcon(on ? terminal_lines::kIconOutOff : terminal_lines::kIconOutOn);
}

void CCustomDlg::OnToggleDtr() {
    ToggleLine(this, TerminalLineAccess::Dtr, kPaneDtr);
}
void CCustomDlg::OnToggleRts() {
    ToggleLine(this, TerminalLineAccess::Rts, kPaneRts);
}

bool CCustomDlg::IsReceiveIdle() {
    // With no open port nothing can arrive. The two polls of the receive
    // count come with the channel.
    return true;
}

void CCustomDlg::OnTickTimer() {
    UpdateLineIndicators();
}

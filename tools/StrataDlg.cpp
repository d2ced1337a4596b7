/*
 * Probes the connected module, reads its consumption settings and spreads them over three pages.
 * Prepare starts the probe and read as one flow; its result sets m_nSupported and m_bIpSupported,
 * which decide the status text and whether the pages are enabled, and then goes to the General
 * page. Rules and actions reach their pages through the Copy methods. m_nGeneration tells a
 * current result from an outdated one, and m_nBusy counts the saves and reads under way.
 * OnInitDialog has to run before the rest, since the constructor creates no widgets.
 */
#include "tools/StrataDlg.h"

#include "terminal/AppServices.h"
#include "terminal/ModuleExchange.h"
#include "tools/ModuleSteps.h"
#include "tools/StrataActions.h"
#include "tools/StrataGeneralDlg.h"
#include "tools/StrataRules.h"
#include "widgets/Artwork.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

CStrataDlg::CStrataDlg(AppServices* pMainDlg) : QDialog(WindowOf(pMainDlg)), m_pMainDlg(pMainDlg) {
    setObjectName("CStrataDlg");
    setWindowTitle("IoT Connectivity - Consume");
    setModal(false);
}

bool CStrataDlg::OnInitDialog() {
    m_tabPages = new QTabWidget(this);
    m_tabPages->setObjectName("tabPages");
    m_pageGeneral = new CStrataGeneralDlg(this);
    m_pageRules = new CStrataTabRuleDlg(this);
    m_pageActions = new CStrataTabAction(this);
    m_tabPages->addTab(m_pageGeneral, "   General  ");
    m_tabPages->addTab(m_pageRules, "   Rules  ");
    m_tabPages->addTab(m_pageActions, "   Actions  ");
    QFont bold = m_tabPages->tabBar()->font();
    bold.setBold(true);
    m_tabPages->tabBar()->setFont(bold);
    connect(m_tabPages->tabBar(), &QTabBar::tabBarClicked, this, &CStrataDlg::OnTabPressed);

    // The status stands over the pages, outside them: it stays readable
    // while they are disabled.
    m_stcStatus = new QLabel(this);
    m_stcStatus->setObjectName("stcStatus");
    m_stcStatus->setAlignment(Qt::AlignCenter);
    // The label lies over the pages, so presses on it go to what is beneath.
    m_stcStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont status("Arial");
    status.setPixelSize(22);
    status.setBold(true);
    m_stcStatus->setFont(status);
    // A plate of its own, so it reads clearly over the (disabled) pages.
    m_stcStatus->setAutoFillBackground(true);
    m_stcStatus->setFrameShape(QFrame::Box);
    m_stcStatus->setMargin(16);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->addWidget(m_tabPages, 0, 0);
    // The same cell as the tab widget, so the label is centred over the pages; raise() keeps it on
    // top.
    grid->addWidget(m_stcStatus, 0, 0, Qt::AlignCenter);
    m_stcStatus->raise();
    setMinimumSize(590, 400);

    m_nSupported = 0;
    m_bIpSupported = false;
    ShowStatus(kNotConnectedText);
    EnablePages();
    return true;
}

bool CStrataDlg::ModuleConnected() const {
    // Both are required: the connected flag alone does not guarantee a channel to talk through.
    return m_pMainDlg->m_bConnected != 0 && m_pMainDlg->m_pChannel != nullptr;
}

void CStrataDlg::ShowStatus(const std::string& text) {
    m_stcStatus->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    // An empty text hides the plate altogether, which is how Prepare uncovers the pages.
    m_stcStatus->setVisible(!text.empty());
}

std::string CStrataDlg::NotConnectedText() const {
    // After a lost port, which port and why.
    const std::string& why = m_pMainDlg->m_strConnectionEnd;
    return why.empty() ? std::string(kNotConnectedText) : std::string(kNotConnectedText) + "\n" + why;
}

void CStrataDlg::EnablePages() {
    // Both 0 (commands not present) and -1 (no module) keep the pages disabled.
    m_tabPages->setEnabled(m_nSupported == 1);
}

// ------------------------------------------------------------------ probe

void CStrataDlg::Prepare() {
    // Makes the results of earlier probes stale. If this call raises the number from 4 to 5, a
    // result started under 4 fails the comparison in the callback and is dropped.
    ++m_nGeneration;
    if (!ModuleConnected()) {
        SwitchConnected(false);
        return;
    }
    m_nSupported = 0;
    // Until the probe has its answers (a silent module takes its time-outs),
    // nothing is known yet either way.
    ShowStatus(kCheckingText);
    EnablePages();
    // The probe and the read of everything are one operation.
    const unsigned generation = m_nGeneration;
    const bool queued = RunReadFlow(true, [this, generation](const consume::ReadFlow::Result& r) {
        if (generation != m_nGeneration) return; // a newer showing or a Disconnect took over
        // The connection went before the probe had an answer, so nothing can be said about the
        // module. If the probe did finish, its answer is still used.
        if (!r.connected && !r.probed) {
            SwitchConnected(false);
            return;
        }
        m_nSupported = r.supported ? 1 : 0;
        m_bIpSupported = r.ipSupported;
        ShowStatus(m_nSupported == 1 ? "" : kNotPresentText);
        EnablePages();
        // Comes last, because passing the records on may use the flags just set: EnableTcpActions
        // copies m_bIpSupported to the Actions page.
        if (m_nSupported == 1) m_pageGeneral->ShowRead(r);
    });
    if (!queued) SwitchConnected(false);
}

void CStrataDlg::SwitchConnected(bool connected) {
    if (connected) {
        // Shown: the new connection is probed and read at once; hidden: at
        // the next showing.
        if (isVisible()) Prepare();
        return;
    }
    // Without this, a probe still under way could enable the pages again after the disconnect.
    ++m_nGeneration;
    m_nSupported = -1;
    m_bIpSupported = false;
    ShowStatus(NotConnectedText());
    EnablePages();
}

// ------------------------------------------------------------------ pages

void CStrataDlg::OnTabPressed(int index) {
    // Without a supported, connected module there is nothing to read, so the press starts no
    // refresh.
    if (m_nSupported != 1 || !ModuleConnected()) return;
    // The page pressed starts at its first item; everything is read again.
    if (index == 1) m_pageRules->ShowFirstRule();
    if (index == 2) m_pageActions->ShowFirstAction();
    QTabBar* bar = m_tabPages->tabBar();
    // Keeps further presses from starting another refresh; the callback given to RefreshAll
    // unlocks the strip. EnablePages does not undo this, since it enables the tab widget and not
    // the strip itself.
    bar->setEnabled(false);
    m_pageGeneral->RefreshAll([bar] { bar->setEnabled(true); });
}

void CStrataDlg::CopyRulesToPage(const ConsumeRule* rules) {
    // `rules` must point to at least kRules records. They are copied, so the caller's array need
    // not outlive the call.
    for (int i = 0; i < consume::kRules; ++i)
        m_pageRules->m_rules[static_cast<std::size_t>(i)] = rules[i];
    m_pageRules->m_bRead = true;
    m_pageRules->ShowFirstRule();
}

void CStrataDlg::CopyActionsToPage(const ConsumeAction* actions) {
    for (int i = 0; i < consume::kActions; ++i) {
        ConsumeAction& a = m_pageActions->m_actions[static_cast<std::size_t>(i)];
        a = actions[i];
        // The destination comes from the General page, so its address, port and lead must be up to
        // date before this call. It is filled in after the record is assigned, which would
        // overwrite it.
        a.ipAddress = m_pageGeneral->m_strIpAddress;
        a.port = m_pageGeneral->m_strIpPort;
        a.destinationLead = m_pageGeneral->m_destinationLead;
    }
    // Set before the page is shown, because ShowAction leaves the form empty and disabled while it
    // is false.
    m_pageActions->m_bRead = true;
    m_pageActions->ShowFirstAction();
}

void CStrataDlg::RulesUnread() {
    m_pageRules->SetRead(false);
}

void CStrataDlg::ActionsUnread() {
    // The old records stay in m_actions but are no longer shown.
    m_pageActions->SetRead(false);
}

void CStrataDlg::EnableTcpActions() {
    // The flag goes first, since EnableTcpControls reads it.
    m_pageActions->m_bTcpAllowed = m_bIpSupported;
    m_pageActions->EnableTcpControls();
}

// ------------------------------------------------------------------ exchanges

bool CStrataDlg::RunSteps(std::vector<std::string> commands, long long timeoutMs,
                          std::function<void(const StepsResult&)> done, bool show) {
    // Raised before queuing and lowered exactly once, by the callback or, if nothing was queued,
    // below. The callback lowers it before calling `done`, so `done` no longer sees its own
    // operation as busy.
    ++m_nBusy;
    const bool queued = RunCheckedSteps(
        *m_pMainDlg, this, std::move(commands), timeoutMs, show,
        [this, done](const StepsResult& r) {
            --m_nBusy;
            done(r);
        },
        "Consume: save");
    if (!queued) --m_nBusy;
    return queued;
}

bool CStrataDlg::RunReadFlow(bool probe, std::function<void(const consume::ReadFlow::Result&)> done) {
    if (!ModuleConnected()) return false;
    ++m_nBusy;
    AtRequest base = m_pMainDlg->Exchange().Request(std::string(), 0);
    auto flow = std::make_shared<consume::ReadFlow>(base, probe, m_bIpSupported);
    // The callback holds the flow too, so its outcome can still be read when the flow has ended.
    const bool queued = m_pMainDlg->Exchange().StartFlow(
        flow, this,
        [this, flow, done] {
            --m_nBusy;
            done(flow->Outcome());
        },
        probe ? "Consume: probe and read" : "Consume: read");
    if (!queued) --m_nBusy;
    return queued;
}

// ------------------------------------------------------------------ window

void CStrataDlg::closeEvent(QCloseEvent* e) {
    // The slot is cleared only if it still holds this dialog, so another one registered there is
    // left alone. The window is hidden, not deleted, and a read under way is not stopped.
    if (m_pMainDlg->m_pChildDlg[CHILD_SLOT_CONSUME] == this)
        m_pMainDlg->m_pChildDlg[CHILD_SLOT_CONSUME] = nullptr;
    hide();
    e->accept();
}

void CStrataDlg::reject() {
    // Escape calls reject(), which in QDialog hides the window without a close event. Going
    // through close() clears the slot in that case too. closeEvent does not call the base version,
    // which would call reject() again.
    close();
}

void CStrataDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A pixmap brush repeats its picture, so a tile covers the window at any size.
    p.fillRect(rect(), QBrush(art::Pixmap(m_pMainDlg->m_bItsAGirl ? 276 : 275, QSize(64, 64))));
}

/*
 * Shows the state of an engine that queries the module, in two tab pages and a waiting row, and
 * passes the user's Cancel and Close on to it. The constructor makes the engine and disables the
 * owner windows; OnInitDialog then builds the widgets and queues the engine's first run. From
 * there the engine's change callback leads to ShowViews, which refills the pages and the row,
 * while a timer refreshes the row alone as long as the engine is busy. Each way of closing ends in
 * closeEvent, which cancels the running action.
 */
#include "tools/NetworkAnalyzer.h"

#include "tools/NetworkAnalyzerPages.h"
#include "widgets/Artwork.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

CKestrixNetworkAnalyzer::CKestrixNetworkAnalyzer(net::AnalyzerState& state, std::unique_ptr<net::NetIo> io,
                                                 std::function<net::ModuleFacts()> facts,
                                                 std::vector<QWidget*> owners, bool altTheme)
    : QDialog(nullptr), m_io(std::move(io)), m_bAltTheme(altTheme) {
    setObjectName("CKestrixNetworkAnalyzer");
    setWindowTitle("Network Analyzer");
    setWindowIcon(QIcon(art::Pixmap(128, QSize(32, 32))));
    // Closing deletes the window, so it must be created with new, and a plain pointer to it is
    // invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // The parameter `io` was moved from in the initializer list and is empty here; the engine gets
    // the object through m_io.
    m_engine = std::make_unique<net::NetworkAnalyzerEngine>(state, *m_io, std::move(facts));
    m_engine->m_fnChanged = [this] { ShowViews(); };
    for (QWidget* w : owners) {
        if (w == nullptr) continue;
        // Held as QPointer: an owner destroyed while this window lives reads as null in the
        // destructor and is skipped.
        m_owners.emplace_back(w);
        w->setEnabled(false);
    }
}

CKestrixNetworkAnalyzer::~CKestrixNetworkAnalyzer() {
    // The engine first: nothing it waits for may call back into the pages.
    m_engine.reset();
    // The engine works through this object, so it goes second. Both go before the base class
    // destroys the child widgets that ShowViews writes to.
    m_io.reset();
    for (const QPointer<QWidget>& w : m_owners)
        if (w) w->setEnabled(true);
}

void CKestrixNetworkAnalyzer::OnInitDialog() {
    m_wndTabs = new QTabWidget(this);
    m_wndTabs->setObjectName("tabsAnalyzer");
    m_pageGeneral = new CNW_AN_GeneralInfo;
    m_pageGeneral->OnInitDialog(this);
    m_wndTabs->addTab(m_pageGeneral, "General Information");
    m_pageCells = new CNetworkAnalyzerCelssInformation;
    m_pageCells->OnInitDialog(this);
    m_wndTabs->addTab(m_pageCells, "Cells Information");
    QFont bold = m_wndTabs->tabBar()->font();
    bold.setBold(true);
    m_wndTabs->tabBar()->setFont(bold);

    m_stcWaiting = new QLabel(this);
    m_stcWaiting->setObjectName("stcWaiting");
    m_barWaiting = new QProgressBar(this);
    m_barWaiting->setObjectName("barWaiting");
    m_barWaiting->setRange(0, 0); // moves while it waits, without a known end
    m_barWaiting->setTextVisible(false);
    m_barWaiting->setMaximumWidth(120);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setObjectName("btnCancel");
    // Push buttons in a dialog are auto-default, so without this Enter could press Cancel or
    // Close.
    m_btnCancel->setAutoDefault(false);
    m_btnClose = new QPushButton("Close", this);
    m_btnClose->setObjectName("btnClose");
    m_btnClose->setAutoDefault(false);
    QFont closeFont = m_btnClose->font();
    closeFont.setBold(true);
    m_btnClose->setFont(closeFont);
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { m_engine->Cancel(); });
    connect(m_btnClose, &QPushButton::clicked, this, &CKestrixNetworkAnalyzer::OnBnClickedClose);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_stcWaiting, 1);
    bottom->addWidget(m_barWaiting);
    bottom->addWidget(m_btnCancel);
    bottom->addSpacing(12);
    bottom->addWidget(m_btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_wndTabs, 1);
    layout->addLayout(bottom);
    // Each dimension grows on its own: a minimum of 740 x 300 gives 740 x 419.
    resize(QSize(706, 419).expandedTo(minimumSizeHint()));
    m_waitingLook = new QTimer(this);
    m_waitingLook->setInterval(250);
    connect(m_waitingLook, &QTimer::timeout, this, &CKestrixNetworkAnalyzer::ShowWaiting);

    ShowViews();
    // The first refresh starts once the window is on screen.
    QTimer::singleShot(0, this, [this] { m_engine->Open(); });
}

void CKestrixNetworkAnalyzer::ShowViews() {
    // The callback is set in the constructor, before the pages exist; a call that early has
    // nothing to fill.
    if (m_pageGeneral == nullptr) return;
    const bool busy = m_engine->Busy();
    m_pageGeneral->ShowView(m_engine->general, m_engine->State().registrationState, busy);
    m_pageCells->ShowView(m_engine->cells, busy);
    // Switches only when the engine's choice changes, so a tab the user picked survives later
    // refreshes.
    if (m_engine->activeTab != m_shownTab) {
        m_shownTab = m_engine->activeTab;
        m_wndTabs->setCurrentIndex(m_shownTab);
    }
    ShowWaiting();
    m_barWaiting->setVisible(busy);
    m_btnCancel->setEnabled(busy && !m_engine->Cancelled());
    setCursor(busy ? Qt::BusyCursor : Qt::ArrowCursor);
}

void CKestrixNetworkAnalyzer::ShowWaiting() {
    const bool busy = m_engine->Busy();
    std::string waiting;
    if (busy) {
        // Rounds up to whole seconds: 2001 ms shows 3, 3000 ms shows 3, and 0 is shown only when
        // nothing is left.
        const std::string seconds = std::to_string((m_engine->WaitingMs() + 999) / 1000);
        const std::string& command = m_engine->WaitingFor();
        // The time-out counts from the command's write, which comes with
        // the action's turn.
        const std::string ahead = command.empty() ? std::string() : m_io->Ahead();
        if (command.empty())
            waiting = "Waiting " + seconds + " s for the module to settle";
        else if (!ahead.empty())
            waiting = "Waiting for its turn: \"" + ahead + "\" runs first; then " + command + " (at most " +
                      seconds + " s)";
        else
            waiting = "Waiting for " + command + " (at most " + seconds + " s)";
    }
    // Once the module is gone the row says so, in place of any wait.
    if (m_engine->Gone()) waiting = m_engine->GoneText();
    const QString text = QString::fromLatin1(waiting.data(), static_cast<qsizetype>(waiting.size()));
    if (m_stcWaiting->text() != text) m_stcWaiting->setText(text);
    // Restarting a running timer would begin its interval anew, and frequent ShowViews calls could
    // then hold off the tick.
    if (busy && !m_waitingLook->isActive()) m_waitingLook->start();
    if (!busy) m_waitingLook->stop();
}

void CKestrixNetworkAnalyzer::OnBnClickedClose() {
    close();
}

// Does not call the base version, which would call reject() and so come back here through close().
void CKestrixNetworkAnalyzer::closeEvent(QCloseEvent* e) {
    m_engine->Cancel();
    e->accept();
}

void CKestrixNetworkAnalyzer::reject() {
    close();
}

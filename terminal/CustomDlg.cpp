// The terminal window: construction, controls, layout, toolbars, close.
#include "terminal/CustomDlg.h"

#include "terminal/AppServices.h"
#include "platform/Paths.h"
#include "terminal/ScrollEdit.h"
#include "terminal/StatusPane.h"
#include "terminal/TerminalScript.h"
#include "terminal/core/OutputView.h"
#include "widgets/Artwork.h"
#include "widgets/FlowLayout.h"
#include "widgets/ScrollThumb.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstring>

CCustomDlg::CCustomDlg(AppServices* pMainDlg) : QWidget(nullptr, Qt::Window), m_pMainDlg(pMainDlg) {
    setObjectName("CCustomDlg");
    setWindowTitle("AT Terminal");
    setWindowIcon(QIcon(art::Pixmap(128, QSize(32, 32))));
    m_log.SetFailed([this](const std::string& error) { OnLogFailed(error); });
}

CCustomDlg::~CCustomDlg() {
    // No tick may come for a window that is going away: the timer thread
    // ends first (a tick already posted dies with the window's events).
    m_hTimerQueue.reset();
    // The receive thread has been joined by now: what it handed over is
    // still shown and logged, then the log file is closed.
    m_bCancelDtrWait = true;
    DrainQueuedBlocks();
    m_log.PortClosed();
    if (m_fnEndBandSelection) m_fnEndBandSelection(); // its windows are going too
}

bool CCustomDlg::OnInitDialog() {
    m_fmtHex.setFontWeight(QFont::Bold);
    m_fmtHex.setForeground(QColor(200, 0, 0));
    m_fmtText.setFontItalic(false);
    m_strDataRoot = paths::DataFolder();

    CreateCommandTree();
    CreateOutputTabs();
    CreateButtons();
    CreateToolBars();
    CreateStatusBar();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(BuildLayout(), 1);
    root->addWidget(m_statusNote);
    root->addWidget(m_wndStatusBar);

    UpdateMinimumSize();
    setMaximumSize(3840, 2048);
    resize(960, 640);

    InitLogFileName();
    m_fontInput = m_editInput->font();

    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(250);
    connect(m_tickTimer, &QTimer::timeout, this, &CCustomDlg::OnTickTimer);
    UpdateLineIndicators(); // starts the tick only for a port that needs it

    m_bLineFromOutput = false;
    m_bCtrlKeySend = false;
    InitSendExecute();
    InitSequencer();
    // The window opens with the keyboard in its input line (later openings
    // keep whatever had the focus when it was closed).
    m_editInput->setFocus(Qt::OtherFocusReason);
    return true;
}

void CCustomDlg::CreateCommandTree() {
    m_treeCommands = new CommandTreeWidget();
    m_treeCommands->setObjectName("treeCommands");
    m_treeCommands->setHeaderHidden(true);
    m_treeCommands->setMinimumSize(100, 100);
    scrollthumb::ShowClearly(m_treeCommands); // as the views' bars
    m_treeCommands->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_treeCommands->setDragEnabled(false);
    m_treeCommands->SetCommandSink(this);
    m_treeCommands->SetHost(this);
    m_treeCommands->SetFilesState(&m_filesState);
    // The main dialog loads the tree again once it knows the hide flags; a
    // file that cannot be read is reported then, not twice.
    m_bQuietTreeLoad = m_pMainDlg != nullptr;
    LoadCommandTree();
    m_bQuietTreeLoad = false;
}

void CCustomDlg::CreateOutputTabs() {
    m_tabOutput = new QTabWidget();
    m_tabOutput->setObjectName("tabOutput");
    m_tabOutput->setMinimumSize(100, 100);
    m_fontText = QFont("Lucida Sans Typewriter");
    m_fontText.setStyleHint(QFont::TypeWriter);
    m_fontText.setPixelSize(12);
    m_fontHex = QFont("Courier New");
    m_fontHex.setStyleHint(QFont::TypeWriter);
    m_fontHex.setPixelSize(14);
    m_fontHexInput = m_fontHex;
    m_editText = new CScrollEdit();
    m_editText->setObjectName("editText");
    m_editText->setFont(m_fontText);
    m_editHex = new CScrollEdit();
    m_editHex->setObjectName("editHex");
    m_editHex->setFont(m_fontHex);
    m_editHex->SetMaxChars(output_view::kHexViewChars);
    m_tabOutput->addTab(m_editText, QIcon(art::Pixmap("193_0")), "Text");
    m_tabOutput->addTab(m_editHex, QIcon(art::Pixmap("193_1")), "Hex");
    // Both tabs carry the theme's colour; the selected one is told by its
    // open lower edge and bold caption.
    const bool girl = m_pMainDlg != nullptr && m_pMainDlg->m_bItsAGirl;
    m_tabOutput->setStyleSheet(
        QString("QTabBar::tab { background: %1; border: 1px solid #8ea6c8; padding: 4px 10px; }"
                "QTabBar::tab:selected { border-bottom-color: %1; font-weight: bold; }")
            .arg(girl ? "#ffaae1" : "#cad9f1"));
}

void CCustomDlg::CreateButtons() {
    m_fontButtons = QFont("Arial");
    m_fontButtons.setPixelSize(14);
    m_fontButtons.setBold(true);
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setFont(m_fontButtons);
        b->setStyleSheet("QPushButton { background: #eaf2fe; border: 1px solid #8ea6c8; padding: 3px 8px; }"
                         "QPushButton:disabled { color: #9aa4b0; }"
                         "QPushButton:checked { background: #c8d8f4; }");
        return b;
    };
    m_btnSendExecute = button("btnSendExecute", "Send/Execute");
    m_btnInsCrLf = button("btnInsCrLf", "Ins <CR-LF>");
    m_btnInsEsc = button("btnInsEsc", "Ins <ESC>");
    m_btnInsCtrlZ = button("btnInsCtrlZ", "Ins <CTRL-Z>");
    m_btnInsCtrlC = button("btnInsCtrlC", "Ins <CTRL-C>");
    m_btnCustomOnly = button("btnCustomOnly", "Custom Only");
    m_btnCustomOnly->setCheckable(true);
    m_btnAddNew = button("btnAddNew", "Add New");
    m_btnDelete = button("btnDelete", "Delete");
    m_btnStopLoop = button("btnStopLoop", "Stop Loop");
    m_btnStopLoop->setEnabled(false);
    connect(m_btnSendExecute, &QPushButton::clicked, this, &CCustomDlg::OnSendExecute);

    m_editInput = new CEnterEdit();
    m_editInput->setObjectName("editInput");
    m_editHexInput = new CHexEdit();
    m_editHexInput->setObjectName("editHexInput");
    m_editHexInput->setFont(m_fontHexInput);
    m_editHexInput->hide();
    m_editHexInput->setPlaceholderText(
        QString::fromLatin1(kHexInputPlaceholder, static_cast<qsizetype>(std::strlen(kHexInputPlaceholder))));

    auto check = [this](const char* name, const char* text) {
        auto* c = new CTransparentCheckBox(text);
        c->setObjectName(name);
        connect(c, &QCheckBox::clicked, this, &CCustomDlg::OnCheckBoxClicked);
        return c;
    };
    m_chkHexView = check("chkHexView", "Hex View");
    m_chkTimeStamp = check("chkTimeStamp", "Time Stamp");
    m_chkLocEchoTs = check("chkLocEchoTs", "Loc Echo TS");
    m_chkLocalEcho = check("chkLocalEcho", "Local Echo");
    m_chkTextVsHex = check("chkTextVsHex", "Text <-> Hex");
    m_chkTextVsHex->hide();
    // The way back from the hex input, from the keyboard as well (the hex
    // input takes hex digits only): the box shows while hex input is on.
    m_chkTextVsHex->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    m_chkTextVsHex->setToolTip("Alt+X");

    m_pSeqPicture = new QLabel();
    m_pSeqPicture->setPixmap(art::Pixmap(266, QSize(24, 24)));
    m_pSeqPicture->hide();
    m_pLoopPicture = new QLabel();
    m_pLoopPicture->setPixmap(art::Pixmap(267, QSize(24, 24)));
    m_pLoopPicture->hide();
}

void CCustomDlg::CreateToolBars() {
    m_wndToolBarCommands = new QToolBar("Commands");
    m_wndToolBarCommands->setObjectName("toolBarCommands");
    m_wndToolBarCommands->setIconSize(QSize(24, 24));
    m_wndToolBarCommands->setMovable(false);
    auto add = [this](QToolBar* bar, int id, const char* prompt, const char* tip) {
        QAction* a = bar->addAction(QIcon(art::Pixmap(id, QSize(24, 24))), tip);
        a->setStatusTip(prompt);
        a->setToolTip(tip);
        a->setData(id);
        return a;
    };
    QToolBar* c = m_wndToolBarCommands;
    m_actClearScreen = add(c, 32792, "Clear the view", "Clear Screen");
    c->addSeparator();
    m_actSetLogFileName = add(c, 32793, "Set Log File Name", "Set Log File Name...");
    m_actLogging = add(c, 32794, "Logging", "Logging");
    m_actLogging->setCheckable(true);
    c->addSeparator();
    m_actShrinkFont = add(c, 32803, "Shrink Font", "Shrink Font");
    m_actGrowFont = add(c, 32804, "Grow Font", "Grow Font");
    c->addSeparator();
    m_actReflash = add(c, 32805, "Reflash the Module", "Reflash the Module");
    m_actTransfer = add(c, 32806, "Transfer Data", "Transfer Data");
    c->addSeparator();
    m_actNetworkAnalyzer = add(c, 32808, "Network Analyzer", "Network Analyzer");
    m_actDownload = add(c, 32815, "Download Bayrun binary", "Download Bayrun binary");
    m_actBandSelection = add(c, 32850, "Band Selection", "Band Selection");
    connect(m_actBandSelection, &QAction::triggered, this, [this] {
        if (m_fnOpenBandSelection) m_fnOpenBandSelection();
    });
    connect(m_actSetLogFileName, &QAction::triggered, this, &CCustomDlg::OnSetLogFileName);
    connect(m_actLogging, &QAction::triggered, this, &CCustomDlg::OnLogging);

    m_wndToolBarStartStop = new QToolBar("Start/Stop");
    m_wndToolBarStartStop->setObjectName("toolBarStartStop");
    m_wndToolBarStartStop->setIconSize(QSize(24, 24));
    m_wndToolBarStartStop->setMovable(false);
    m_actStart = add(m_wndToolBarStartStop, 32788, "Start", "Start");
    m_actStop = add(m_wndToolBarStartStop, 32807, "Stop", "Stop");
    m_actStop->setEnabled(false);
}

// The rows of controls above and below the views wrap when the window is
// narrow (the check boxes under the tool bars, the second group of buttons
// under the first), so the window can be as narrow as 650 pixels whatever
// the fonts make of the captions.
QWidget* CCustomDlg::BuildLayout() {
    auto* body = new QWidget();
    body->setObjectName("terminalBody");
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(8, 6, 8, 4);
    v->setSpacing(5);
    auto group = [](const char* name, std::initializer_list<QWidget*> widgets, int spacing) {
        auto* g = new QWidget();
        g->setObjectName(name);
        auto* h = new QHBoxLayout(g);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(spacing);
        for (QWidget* w : widgets)
            h->addWidget(w);
        return g;
    };

    // Tool bars on the left, view options on the right.
    auto* top = new CFlowLayout(nullptr, 24, 2);
    top->setObjectName("topRow");
    QWidget* bars = group("toolBars", {m_wndToolBarCommands, m_wndToolBarStartStop}, 24);
    QWidget* options =
        group("viewOptions", {m_chkHexView, m_chkTimeStamp, m_chkLocEchoTs, m_chkLocalEcho}, 8);
    top->AddWidget(bars);
    top->AddWidget(options, Qt::AlignRight);
    v->addLayout(top);

    // The tree keeps its width when the window is resized; the views take the change.
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName("splitter");
    m_splitter->addWidget(m_treeCommands);
    m_splitter->addWidget(m_tabOutput);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({260, 700});
    v->addWidget(m_splitter, 1);

    auto* input = new QHBoxLayout();
    input->addWidget(m_editInput, 1);
    input->addWidget(m_editHexInput, 1);
    input->addWidget(m_btnSendExecute);
    v->addLayout(input);

    auto* bottom = new CFlowLayout(nullptr, 16, 4);
    bottom->setObjectName("bottomRow");
    bottom->AddWidget(group("insertButtons", {m_btnInsCrLf, m_btnInsEsc, m_btnInsCtrlZ, m_btnInsCtrlC}, 6));
    bottom->AddWidget(
        group("treeButtons",
              {m_btnCustomOnly, m_btnAddNew, m_btnDelete, m_btnStopLoop, m_pSeqPicture, m_pLoopPicture}, 6));
    bottom->AddWidget(m_chkTextVsHex, Qt::AlignRight);
    v->addLayout(bottom);
    return body;
}

void CCustomDlg::SyncCheckStates(bool toControls) {
    struct {
        CTransparentCheckBox* box;
        int* state;
    } map[] = {{m_chkHexView, &m_nHexView},
               {m_chkTimeStamp, &m_nTimeStamp},
               {m_chkLocEchoTs, &m_nLocEchoTs},
               {m_chkLocalEcho, &m_nLocalEcho},
               {m_chkTextVsHex, &m_nTextVsHex}};
    for (auto& m : map) {
        if (m.box == nullptr) continue;
        if (toControls)
            m.box->setChecked(*m.state != 0);
        else
            *m.state = m.box->isChecked() ? 1 : 0;
    }
    if (m_btnCustomOnly != nullptr) {
        if (toControls)
            m_btnCustomOnly->setChecked(m_nCustomOnly != 0);
        else
            m_nCustomOnly = m_btnCustomOnly->isChecked() ? 1 : 0;
    }
}

// The options take effect at once for the output; the full behaviour of
// each box comes with the terminal's button handlers.
void CCustomDlg::OnCheckBoxClicked() {
    SyncCheckStates(false);
    if (m_pMainDlg != nullptr) {
        m_pMainDlg->m_bShowTimeIn = m_nTimeStamp;
        m_pMainDlg->m_bShowTimeOut = m_nLocEchoTs;
    }
}

// Never smaller than 650 x 450, nor than the widest single group of controls
// needs to show its captions whole (the rows wrap, so a row of buttons never
// widens the window), nor than the wrapped rows need in height at that width.
void CCustomDlg::UpdateMinimumSize() {
    if (layout() == nullptr) return;
    QSize wanted = QSize(650, 450).expandedTo(layout()->minimumSize());
    if (layout()->hasHeightForWidth())
        wanted.setHeight(std::max(wanted.height(), layout()->totalHeightForWidth(wanted.width())));
    if (wanted != minimumSize()) setMinimumSize(wanted);
}

bool CCustomDlg::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::LayoutRequest) UpdateMinimumSize(); // a control was shown or hidden
    return handled;
}

void CCustomDlg::closeEvent(QCloseEvent* e) {
    if (m_pMainDlg != nullptr) m_pMainDlg->m_pChildDlg[CHILD_SLOT_TERMINAL] = nullptr;
    e->accept(); // hides; the window and its contents live on
}

void CCustomDlg::paintEvent(QPaintEvent*) {
    int id = 275;
    if (m_pMainDlg != nullptr && m_pMainDlg->m_bItsAGirl)
        id = 276;
    else if (m_pMainDlg != nullptr && m_pMainDlg->m_bAltTheme)
        id = 277;
    QPainter p(this);
    p.fillRect(rect(), QBrush(art::Pixmap(id, QSize(64, 64))));
}

// Send/Execute and what feeds it: the input line and the hex input, Enter in
// them (also while no module is connected), the Ins buttons, the view check
// boxes, the command tree's clicks and the Text view's run action.
#include "terminal/CustomDlg.h"

#include "Pellam/Channel.h"
#include "exchange/core/PortReader.h"

#include "terminal/AppServices.h"
#include "commands/CTreeCtrlX.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/MessageBox.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "terminal/DtrPulseRunner.h"
#include "terminal/EnterEdit.h"
#include "terminal/ExchangeDirectives.h"
#include "terminal/ScrollEdit.h"
#include "terminal/TerminalScript.h"
#include "terminal/TextViewRun.h"
#include "terminal/core/HexInputModel.h"
#include "terminal/core/ReceiveLoop.h"
#include "terminal/core/ScriptState.h"
#include "terminal/core/SendExecutePlanner.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>

namespace {

const char* kRefuseWhileSequencing = "not possible to push this button while sequencing/looping";
constexpr int kInputNoteMs = 6000; // how long a note about refused input shows

} // namespace

void CCustomDlg::InitSendExecute() {
    m_pScript = new CTerminalScript(this);
    // The login prompts the receive thread saw in the last block it showed.
    m_pScript->m_fnLoginPrompts = [this] {
        CThreadEx1* th = m_pMainDlg != nullptr ? m_pMainDlg->m_pReceiveThread : nullptr;
        if (th == nullptr) return std::make_pair(false, false);
        return std::make_pair(th->m_bUsernamePrompt.load() == 1, th->m_bPasswordPrompt.load() == 1);
    };
    m_pDtrPulse = new CDtrPulseRunner(
        [this] { return m_pMainDlg != nullptr ? m_pMainDlg->m_pChannel : nullptr; }, &m_bCancelDtrWait, this);

    connect(m_editInput, &CEnterEdit::editComplete, this, &CCustomDlg::OnEditComplete);
    m_editInput->m_fnLinesPasted = [this](const inputline::Paste& p) { RunPastedLines(p); };
    m_editInput->m_fnRefused = [this](const std::string& note) { ShowInputNote(note); };
    connect(m_editHexInput, &CHexEdit::hexEditComplete, this, &CCustomDlg::OnEditComplete);
    connect(m_editInput, &QLineEdit::textChanged, this, &CCustomDlg::OnInputChange);
    connect(m_editHexInput, &QLineEdit::textChanged, this, &CCustomDlg::OnHexInputChange);

    connect(m_btnInsCrLf, &QPushButton::clicked, this, &CCustomDlg::OnInsCrLf);
    connect(m_btnInsCtrlZ, &QPushButton::clicked, this, &CCustomDlg::OnInsCtrlZ);
    connect(m_btnInsEsc, &QPushButton::clicked, this, &CCustomDlg::OnInsEsc);
    connect(m_btnInsCtrlC, &QPushButton::clicked, this, &CCustomDlg::OnInsCtrlC);

    connect(m_chkLocalEcho, &QCheckBox::clicked, this, &CCustomDlg::OnLocalEcho);
    connect(m_chkHexView, &QCheckBox::clicked, this, &CCustomDlg::OnHexView);
    connect(m_chkTimeStamp, &QCheckBox::clicked, this, &CCustomDlg::OnTimeStamp);
    connect(m_chkLocEchoTs, &QCheckBox::clicked, this, &CCustomDlg::OnLocEchoTs);
    connect(m_chkTextVsHex, &QCheckBox::clicked, this, &CCustomDlg::OnTextVsHex);
    connect(m_btnCustomOnly, &QPushButton::clicked, this, &CCustomDlg::OnCustomOnly);
    connect(m_btnDelete, &QPushButton::clicked, this, &CCustomDlg::OnDeleteItem);
    connect(m_btnAddNew, &QPushButton::clicked, this, &CCustomDlg::OnAddNew);
    if (m_actNetworkAnalyzer != nullptr)
        connect(m_actNetworkAnalyzer, &QAction::triggered, this, &CCustomDlg::OnNetworkAnalyzer);

    if (m_treeCommands != nullptr) {
        connect(m_treeCommands, &QTreeWidget::itemClicked, this, [this] { OnTreeClick(); });
        // The tree's own selection model (it vetoes disabled items) reports
        // the selection; QTreeWidget's item signals are tied to the default one.
        connect(m_treeCommands->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { OnTreeClick(); });
        connect(m_treeCommands, &QTreeWidget::itemDoubleClicked, this,
                [this](QTreeWidgetItem* item) { OnTreeDblClk(item); });
    }
    if (m_editText != nullptr)
        new CTextViewRun(m_editText,
                         [this](const std::string& text, bool dbl) { OnTextViewLine(text, dbl); });

    InitTerminalTimers();
    InitUrcSlots();
    m_pExchange = new CExchangeDirectives(this);
}

// ------------------------------------------------------------------ Send/Execute

void CCustomDlg::OnSendExecute() {
    if (m_pScript != nullptr) m_pScript->Execute(SendOrigin::Typed);
}

void CCustomDlg::OnSeqExecuteItem() {
    if (m_pScript != nullptr) m_pScript->Execute(SendOrigin::Sequencer);
}

void CCustomDlg::PostSendExecute() {
    if (m_pScript != nullptr) m_pScript->PostClick();
}

void CCustomDlg::RunFollowUpLine(std::string_view line) {
    RunLineQueued(line, LineRun::FollowUp);
}

void CCustomDlg::RunLineQueued(std::string_view line, LineRun how, size_t caret,
                               std::function<bool()> stillWanted) {
    QueueLine({secret::Text(line), how, caret, {}, std::move(stillWanted), nullptr});
}

void CCustomDlg::RunLineQueued(std::string_view line, const script::IfRunFlags& flags, LineRun how) {
    QueueLine({secret::Text(line), how, 0, flags, nullptr, nullptr});
}

void CCustomDlg::QueueLine(QueuedLine q) {
    // A line that a running line queued (a directive's rewritten line) stays
    // at that line's place; any other takes a place of its own, after what
    // was asked before it.
    q.place = PlaceForNewWork(q.line.View());
    if (CModuleExchange* ex = ModuleExchange(); ex != nullptr && !MayRunAt(q.place)) ex->Reserve(q.place);
    m_lineQueue.push_back(std::move(q));
    PostNextQueuedLine();
}

void CCustomDlg::PostNextQueuedLine() {
    if (m_bLineQueuePosted || m_lineQueue.empty()) return;
    m_bLineQueuePosted = true;
    QMetaObject::invokeMethod(this, &CCustomDlg::RunNextQueuedLine, Qt::QueuedConnection);
}

// One line per turn of the event loop: replies, repaints and whatever the
// line itself queued (an Enter's click) come before the next line.
void CCustomDlg::RunNextQueuedLine() {
    m_bLineQueuePosted = false;
    // While the module is busy with what was asked before, a line waits for
    // its turn (ExchangeQueueChanged lets it go on). The first line whose
    // turn has come runs: a line that a running line queued runs in that
    // line's turn, ahead of lines that wait for later turns.
    auto it = std::find_if(m_lineQueue.begin(), m_lineQueue.end(), [this](const QueuedLine& q) {
        const bool typed = q.how == LineRun::Click || q.how == LineRun::Enter || q.how == LineRun::TypeHex;
        return MayRunAt(q.place) || (typed && TypedInputWaits());
    });
    if (it == m_lineQueue.end()) return;
    QueuedLine q = std::move(*it);
    m_lineQueue.erase(it);
    if (q.stillWanted && !q.stillWanted()) {
        PostNextQueuedLine();
        return;
    }
    CModuleExchange* ex = ModuleExchange();
    if (ex != nullptr && q.place)
        ex->RunNowAt(q.place, [this, &q] { RunQueuedLine(q); });
    else
        RunQueuedLine(q);
    PostNextQueuedLine();
}

void CCustomDlg::RunQueuedLine(const QueuedLine& q) {
    // A line the tool made that holds a PIN, PUK or password (a directive's
    // rewritten line) never becomes the input line's text: it runs with its
    // own copy, as a click on Send/Execute would run it.
    if (q.how == LineRun::Click && ident::MaskPinCommands(q.line.View()) != q.line.View()) {
        if (m_pScript == nullptr || m_btnSendExecute == nullptr || !m_btnSendExecute->isEnabled()) return;
        m_bLineFromOutput = false;
        m_pScript->m_lineFlags = q.flags;
        m_pScript->Execute(SendOrigin::Typed, &q.line);
        m_pScript->m_lineFlags = {};
        return;
    }
    if (q.how != LineRun::TypeHex && q.how != LineRun::FollowUp) SetInputLineBytes(q.line.View());
    m_bLineFromOutput = false;
    switch (q.how) {
    case LineRun::Click:
        // The line's exchange settings go with what it dispatches, and with
        // nothing else: a click that runs nothing drops them.
        if (m_pScript != nullptr) m_pScript->m_lineFlags = q.flags;
        if (m_btnSendExecute != nullptr) m_btnSendExecute->click();
        if (m_pScript != nullptr) m_pScript->m_lineFlags = {};
        break;
    case LineRun::Enter:
        OnEditComplete();
        break;
    case LineRun::PutOnly:
        if (m_editInput != nullptr) m_editInput->setCursorPosition(static_cast<int>(q.caret));
        break;
    case LineRun::TypeHex:
        for (char c : q.line.View())
            TypeIntoHexInput(c);
        if (m_btnSendExecute != nullptr) m_btnSendExecute->click();
        break;
    case LineRun::Sequencer:
        OnSeqExecuteItem();
        break;
    case LineRun::FollowUp:
        // As a click on Send/Execute would, but with the line's own text.
        // A window that disables the terminal while it is open (Network
        // Analyzer, Band Selection) stops the engineer's clicks, not what a
        // wait or a URC slot asked for: the follow-up has waited for its turn
        // and runs now. Only a button that is off on its own (no module) keeps
        // it from running, and the terminal says so.
        if (m_pScript == nullptr) break;
        if (m_btnSendExecute != nullptr && !m_btnSendExecute->isEnabledTo(this)) {
            AppendOwnLines(FollowUpNotRunLine(q.line.View()));
            break;
        }
        m_pScript->m_lineFlags = q.flags;
        m_pScript->Execute(SendOrigin::FollowUp, &q.line);
        m_pScript->m_lineFlags = {};
        break;
    }
}

std::string CCustomDlg::FollowUpNotRunLine(std::string_view line) {
    return std::string(script::kSelfMark) + "Follow-up not run (Module Not Connected): " +
           ident::MaskPinCommands(str::TrimRight(line, "\r\n")) + "\r\n";
}

CModuleExchange* CCustomDlg::ModuleExchange() const {
    return m_pMainDlg != nullptr ? m_pMainDlg->ExchangeIfAny() : nullptr;
}

CModuleExchange::PlacePtr CCustomDlg::PlaceForNewWork(std::string_view line) const {
    CModuleExchange* ex = ModuleExchange();
    if (ex == nullptr) return nullptr;
    std::string_view bare(line);
    while (!bare.empty() && (bare.back() == '\r' || bare.back() == '\n'))
        bare.remove_suffix(1);
    return ex->PlaceForNewWork("Terminal: " + ident::MaskPinCommands(bare));
}

bool CCustomDlg::TypedInputWaits() const {
    CChannel* channel = m_pMainDlg != nullptr ? m_pMainDlg->m_pChannel : nullptr;
    PortReader* reader = channel != nullptr ? channel->Reader() : nullptr;
    return reader != nullptr && reader->TakesTypedInput();
}

bool CCustomDlg::MayRunAt(const CModuleExchange::PlacePtr& place) const {
    CModuleExchange* ex = ModuleExchange();
    if (ex == nullptr || !place) return !m_bExchangeWaiting;
    return ex->MayRun(place);
}

void CCustomDlg::RunPastedLines(const inputline::Paste& paste) {
    for (const secret::Text& line : paste.entered)
        RunLineQueued(line.View(), LineRun::Enter);
    RunLineQueued(paste.rest.View(), LineRun::PutOnly, paste.caret);
}

void CCustomDlg::ShowInputNote(const std::string& note) {
    if (m_wndStatusBar != nullptr)
        m_wndStatusBar->showMessage(QString::fromLatin1(note.data(), static_cast<qsizetype>(note.size())),
                                    kInputNoteMs);
}

bool CCustomDlg::IsConnected() const {
    return m_pMainDlg != nullptr && m_pMainDlg->m_bConnected != 0;
}

bool CCustomDlg::IsSequencing() const {
    if (m_fnIsSequencing) return m_fnIsSequencing();
    return SeqTimerSet();
}

// ------------------------------------------------------------------ input edits

std::string CCustomDlg::InputLineBytes() const {
    return m_editInput != nullptr ? m_editInput->Bytes() : std::string();
}

std::string CCustomDlg::HexInputBytes() const {
    return m_editHexInput != nullptr ? m_editHexInput->Bytes() : std::string();
}

void CCustomDlg::SetInputLineBytes(std::string_view text) {
    if (m_editInput != nullptr) m_editInput->SetBytes(text);
}

void CCustomDlg::SetHexInputBytes(std::string_view text) {
    if (m_editHexInput != nullptr) m_editHexInput->SetBytes(text);
}

void CCustomDlg::TypeIntoHexInput(char c) {
    if (m_editHexInput == nullptr) return;
    m_editHexInput->insert(QString(QChar::fromLatin1(c)));
}

// The input line changed (typed or set by the program).
void CCustomDlg::OnInputChange() {
    if (m_nTextVsHex == 0) {
        m_strCurrentLine = m_editInput != nullptr ? m_editInput->Line() : secret::Text();
        // The mirror shows a secret field's pairs masked, as the log does.
        SetHexInputBytes(sendexec::MaskPinHex(hexinput::MirrorToHex(m_strCurrentLine.View()).View()));
    } else if (m_strCurrentLine.empty()) {
        SetHexInputBytes(std::string());
    }
}

// The hex input changed: keep it in pairs and convert it into the input line.
void CCustomDlg::OnHexInputChange() {
    if (m_nTextVsHex == 0 || m_editHexInput == nullptr) return;
    hexinput::ChangeResult r =
        hexinput::OnHexInputChanged(m_editHexInput->Line().View(), m_editHexInput->m_bBackspace);
    if (r.postBackspace) {
        m_editHexInput->m_bBackspace = false;
        // The backspace that removed the blank after a pair takes its last digit too.
        QMetaObject::invokeMethod(
            m_editHexInput, [e = m_editHexInput] { e->backspace(); }, Qt::QueuedConnection);
        return;
    }
    m_editHexInput->m_bBackspace = false;
    if (r.textChanged) {
        const QSignalBlocker block(m_editHexInput);
        SetHexInputBytes(r.text.View());
        m_editHexInput->end(false);
    }
    if (r.convertedLine) {
        m_strCurrentLine = *r.convertedLine;
        SetInputLineBytes(r.convertedLine->View());
    }
}

// Enter in the input line or the hex input.
void CCustomDlg::OnEditComplete() {
    if (IsConnected()) {
        PostSendExecute();
        return;
    }
    DisconnectedEnter e;
    bool typed = false;
    {
        // The line may hold a PIN: it is read into a text that wipes itself.
        const secret::Text text = m_editInput != nullptr ? m_editInput->Line() : secret::Text();
        e = ClassifyDisconnectedEnter(text.View());
        typed = !text.empty();
    }
    switch (e.kind) {
    case DisconnectedEnter::Nothing:
        if (typed) ShowInputNote(kNotConnectedNote);
        return;
    case DisconnectedEnter::Restart:
        g_bRestartWithoutConnect = true;
        RunRestartLine();
        return;
    case DisconnectedEnter::Connect:
    case DisconnectedEnter::Reconnect:
    case DisconnectedEnter::ModuleNotConnected:
        OnSendExecute(); // the button is disabled: run directly
        return;
    case DisconnectedEnter::Switches:
        break;
    }
    if (m_pMainDlg == nullptr) return;
    bool restart = false;
    for (const auto& s : e.switches) {
        int* setting = nullptr;
        switch (s.group) {
        case DisconnectedEnter::Theme:
            setting = &m_pMainDlg->m_bItsAGirl;
            break;
        case DisconnectedEnter::ShowChkTextVsHex:
            setting = &m_pMainDlg->m_bShowChkTextVsHex;
            break;
        case DisconnectedEnter::InitialAT:
            setting = &m_pMainDlg->m_bSendInitialATCommands;
            break;
        case DisconnectedEnter::DtrLowHigh:
            setting = &m_pMainDlg->m_bDtrLowHighAfterReboot;
            break;
        }
        if (s.action == DisconnectedEnter::Query) {
            msg::Box(SwitchQueryText(s.group, *setting), "", msg::MB_OK);
        } else {
            *setting = s.action == DisconnectedEnter::Yes ? 1 : 0;
            if (s.group == DisconnectedEnter::ShowChkTextVsHex) restart = true;
        }
    }
    secret::Wipe(m_strCurrentLine);
    SetInputLineBytes(std::string());
    if (restart) {
        // The box is shown or hidden by the next instance.
        SetInputLineBytes("ZQ##RESTART_ZOVRA");
        g_bRestartWithoutConnect = true;
        RunRestartLine();
    }
}

// The restart words run while no module is connected, when the Send/Execute
// button is disabled: it is enabled for this one click only (should the
// restart not end the program, the button goes back to its state).
void CCustomDlg::RunRestartLine() {
    m_btnSendExecute->setEnabled(true);
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_btnSendExecute->click();
            m_btnSendExecute->setEnabled(IsConnected());
        },
        Qt::QueuedConnection);
}

// ------------------------------------------------------------------ Ins buttons

void CCustomDlg::InsertIntoInputLine(const char* bytes, bool ctrlKeySend) {
    if (IsSequencing()) {
        msg::Box(kRefuseWhileSequencing, "", msg::MB_OK);
        return;
    }
    m_editInput->end(false);
    m_editInput->InsertBytes(bytes);
    if (!ctrlKeySend || !IsConnected()) return;
    // The whole line goes, without a local echo of it.
    m_bCtrlKeySend = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_btnSendExecute != nullptr) m_btnSendExecute->click();
            m_bCtrlKeySend = false;
        },
        Qt::QueuedConnection);
}

void CCustomDlg::OnInsCrLf() {
    InsertIntoInputLine("\r\n", false);
}
void CCustomDlg::OnInsCtrlC() {
    InsertIntoInputLine("\x03", true);
}
void CCustomDlg::OnInsCtrlZ() {
    InsertIntoInputLine("\x1A", true);
}
void CCustomDlg::OnInsEsc() {
    InsertIntoInputLine("\x1B", true);
}

// ------------------------------------------------------------------ check boxes

void CCustomDlg::OnLocalEcho() {
    m_nLocalEcho = m_chkLocalEcho->isChecked() ? 1 : 0;
    if (m_pMainDlg != nullptr) m_pMainDlg->m_bShowAlways = m_nLocalEcho;
}

void CCustomDlg::OnHexView() {
    m_nHexView = m_chkHexView->isChecked() ? 1 : 0;
    if (m_pMainDlg != nullptr) m_pMainDlg->m_bEnableHexTabLog = m_nHexView;
}

void CCustomDlg::OnTimeStamp() {
    m_nTimeStamp = m_chkTimeStamp->isChecked() ? 1 : 0;
    if (m_pMainDlg != nullptr) m_pMainDlg->m_bTimeInMainTab = m_pMainDlg->m_bShowTimeIn = m_nTimeStamp;
}

void CCustomDlg::OnLocEchoTs() {
    m_nLocEchoTs = m_chkLocEchoTs->isChecked() ? 1 : 0;
    if (m_pMainDlg != nullptr) m_pMainDlg->m_bTimeInMainTabOut = m_pMainDlg->m_bShowTimeOut = m_nLocEchoTs;
}

void CCustomDlg::OnTextVsHex() {
    m_nTextVsHex = m_chkTextVsHex->isChecked() ? 1 : 0;
    const bool text = m_nTextVsHex == 0;
    // The input the engineer typed into keeps the keyboard in the other one.
    const bool typing = m_editInput->hasFocus() || m_editHexInput->hasFocus() || m_chkTextVsHex->hasFocus();
    m_editInput->setVisible(text);
    m_editHexInput->setVisible(!text);
    // The box is the way back from hex input: it shows while hex input is
    // on, whatever the setting that hides it otherwise.
    m_chkTextVsHex->setVisible(!text || (m_pMainDlg != nullptr && m_pMainDlg->m_bShowChkTextVsHex != 0));
    if (typing) (text ? static_cast<QWidget*>(m_editInput) : m_editHexInput)->setFocus();
    for (QPushButton* b : {m_btnInsCrLf, m_btnInsEsc, m_btnInsCtrlZ, m_btnInsCtrlC})
        if (b != nullptr) b->setEnabled(text);
}

void CCustomDlg::SetScriptCheckBox(ScriptCheckBox box, bool on) {
    switch (box) {
    case ScriptCheckBox::TextVsHex:
        m_chkTextVsHex->setChecked(on);
        OnTextVsHex();
        break;
    case ScriptCheckBox::HexView:
        m_chkHexView->setChecked(on);
        OnHexView();
        break;
    case ScriptCheckBox::TimeStamp:
        m_chkTimeStamp->setChecked(on);
        OnTimeStamp();
        break;
    case ScriptCheckBox::LocalEcho:
        m_chkLocalEcho->setChecked(on);
        OnLocalEcho();
        break;
    case ScriptCheckBox::LocalEchoTimeStamp:
        m_chkLocEchoTs->setChecked(on);
        OnLocEchoTs();
        break;
    }
}

// ------------------------------------------------------------------ tree buttons and tools

void CCustomDlg::OnCustomOnly() {
    if (IsSequencing()) {
        msg::Box("not possible to toggle [Custom Only] while sequencing/looping", "", msg::MB_OK);
        m_btnCustomOnly->setChecked(m_nCustomOnly != 0);
        return;
    }
    m_nCustomOnly = m_btnCustomOnly->isChecked() ? 1 : 0;
    if (m_pMainDlg != nullptr) m_pMainDlg->m_bCustomOnly = m_nCustomOnly;
    SaveCustomFile(false, false, false);
    if (m_treeCommands == nullptr) return;
    m_treeCommands->FreeAllItemData();
    m_treeCommands->clear();
    LoadCommandTree(); // without the base file while Custom Only is set
}

void CCustomDlg::OnDeleteItem() {
    if (IsSequencing()) {
        msg::Box("not possible to delete item while sequencing/looping", "Delete Item", msg::MB_OK);
        return;
    }
    if (m_fnDeleteTreeItem)
        m_fnDeleteTreeItem(false);
    else
        DeleteTreeItem(false);
}

void CCustomDlg::OnNetworkAnalyzer() {
    if (IsSequencing()) {
        msg::Box(kRefuseWhileSequencing, "", msg::MB_OK);
        return;
    }
    if (!IsConnected()) {
        msg::Box("Module Not Connected", "", msg::MB_OK);
        return;
    }
    if (m_pMainDlg->m_bDorvaneModule) {
        msg::Box("Functionality currently not available\nfor Dorvane modules", "", msg::MB_OK);
        return;
    }
    if (m_fnOpenNetworkAnalyzer)
        m_fnOpenNetworkAnalyzer();
    else
        msg::Box("The Network Analyzer is not available in this version", "", msg::MB_OK);
}

// ------------------------------------------------------------------ tree and Text view

// A click or a new selection copies a command into the input line.
void CCustomDlg::OnTreeClick() {
    std::string text;
    if (m_treeCommands != nullptr && m_treeCommands->SelectedLeafCommandText(&text)) SetInputLineBytes(text);
}

void CCustomDlg::OnTreeDblClk(QTreeWidgetItem* item) {
    // A disabled item never becomes the selection: its double click runs nothing.
    if (m_treeCommands == nullptr || item == nullptr || m_treeCommands->IsItemDisabled(item)) return;
    ExecuteSelectedItem(false);
}

void CCustomDlg::ExecuteSelectedItem(bool bExpand) {
    if (m_treeCommands != nullptr) m_treeCommands->ExecuteSelectedItem(bExpand);
}

// A line (double click) or the selection (Enter) of the Text view runs again.
void CCustomDlg::OnTextViewLine(const std::string& text, bool fromDoubleClick) {
    if (!fromDoubleClick && !IsConnected()) return;
    SetInputLineBytes(text);
    if (IsConnected() && !text.empty()) {
        m_bLineFromOutput = true;
        PostSendExecute();
    }
}

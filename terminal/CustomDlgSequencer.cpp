// The sequencer and looper, the root lookup of the run directives and the
// model tests.
//
// A run lives on two threads. The timer queue's thread only says when the
// next tick is due: its callback posts the tick to the GUI thread and
// returns. The tick itself (the walk over the tree, the selection, the item
// handed to Send/Execute) runs on the GUI thread, where the widgets are.
// A tick is two steps: the item is selected and queued for Send/Execute,
// then, after a short pause in which the item runs, the walk goes on and
// the timer is armed for the item's period.
//
// Every start and every stop changes the run number under m_seqMutex; a
// tick, and an item queued by a tick, carry the number they were made for
// and do nothing once it has changed. So a stop from any thread (the
// receive thread on a URC hit, a directive, Disconnect, Stop Loop) takes
// effect at once: nothing of the stopped run is sent afterwards.
#include "terminal/CustomDlg.h"
#include "widgets/QueuedCall.h"

#include "terminal/AppServices.h"
#include "commands/CTreeCtrlX.h"
#include "platform/MessageBox.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "terminal/EnterEdit.h"
#include "terminal/TerminalScript.h"
#include "terminal/core/ModelGroups.h"
#include "terminal/core/ScriptState.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <climits>

namespace {

QTreeWidgetItem* AsItem(SeqTree::Item item) {
    return const_cast<QTreeWidgetItem*>(static_cast<const QTreeWidgetItem*>(item));
}

// The command tree as the walk sees it.
class TreeView final : public SeqTree {
public:
    explicit TreeView(const CTreeCtrlX& tree) : m_tree(tree) {}
    Item FirstChild(Item item) const override {
        QTreeWidgetItem* q = AsItem(item);
        return q != nullptr && q->childCount() > 0 ? q->child(0) : nullptr;
    }
    Item NextSibling(Item item) const override { return m_tree.GetNextSiblingItem(AsItem(item)); }
    bool HasChildren(Item item) const override { return item != nullptr && AsItem(item)->childCount() > 0; }
    std::string Text(Item item) const override { return CTreeCtrlX::GetItemText(AsItem(item)); }
    bool Disabled(Item item) const override { return m_tree.IsItemDisabled(AsItem(item)); }
    bool HasOwnFont(Item item) const override { return m_tree.GetItemFont(AsItem(item)); }

private:
    const CTreeCtrlX& m_tree;
};

// The "TimerSeq" setting (seconds) in milliseconds, read when needed.
int DefaultPeriodMs(const AppServices* main) {
    const long long seconds = main != nullptr ? main->m_nTimerSeq : 4;
    return static_cast<int>(
        std::clamp(seconds * 1000, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

} // namespace

void CCustomDlg::InitSequencer() {
    m_hTimerQueue = std::make_unique<plat::TimerQueue>();
    if (m_btnStopLoop != nullptr)
        connect(m_btnStopLoop, &QPushButton::clicked, this, &CCustomDlg::OnStopLoop);
    // The items of a run go with a rebuild (font zoom, Custom Only, a file
    // changed): the run stops before they do.
    if (m_treeCommands != nullptr)
        m_treeCommands->m_fnBeforeRebuild = [this] {
            StopLooping();
            StopSequencing();
        };
    if (m_pScript != nullptr) {
        m_pScript->m_fnStopSequencing = [this] { StopSequencing(); };
        m_pScript->m_fnStopLooping = [this] { StopLooping(); };
        m_pScript->m_fnStartSequencing = [this](int n) { StartSequencing(n); };
        m_pScript->m_fnRestart = [this](RestartKind kind, const std::string& line) {
            return RestartTool(kind, line);
        };
        m_pScript->m_fnRunInstance = [this](const std::string& line) { RunInstance(line); };
    }
}

bool CCustomDlg::SeqTimerSet() const {
    std::lock_guard<std::mutex> g(m_seqMutex);
    return m_hSeqTimer != 0;
}

bool CCustomDlg::SeqRunIsCurrent(std::uint64_t run) const {
    std::lock_guard<std::mutex> g(m_seqMutex);
    return run == m_nSeqRun && m_hSeqTimer != 0;
}

void CCustomDlg::SetScriptLoopActive(bool on) {
    m_bScriptLoopActive = on;
    UpdateStopLoopButton();
}

// Stop Loop is there while a run is active or the script's directive loop
// goes on.
void CCustomDlg::UpdateStopLoopButton() {
    if (m_btnStopLoop != nullptr) m_btnStopLoop->setEnabled(m_bScriptLoopActive || SeqTimerSet());
}

void CCustomDlg::ReportSeqError(const std::string& text) {
    // Only ever on the GUI thread, so a thread that holds the exchange lock
    // never waits for a box.
    PostToGui(this, [text] { msg::Box(text, "Error", msg::MB_OK); });
}

// ------------------------------------------------------------------ start and stop

void CCustomDlg::StartLooping(int n) {
    QTreeWidgetItem* item = m_treeCommands != nullptr ? m_treeCommands->GetSelectedItem() : nullptr;
    if (item == nullptr || item->childCount() == 0) return;
    m_treeCommands->m_bLooping = 1;
    StartSequencing(n);
}

void CCustomDlg::StartSequencing(int n) {
    CTreeCtrlX* tree = m_treeCommands;
    // A run in progress gives way to the new one.
    bool lost = false;
    {
        std::lock_guard<std::mutex> g(m_seqMutex);
        if (m_hSeqTimer != 0 && m_hTimerQueue != nullptr)
            lost = m_hTimerQueue->Cancel(m_hSeqTimer) == plat::TimerQueue::CancelResult::NotFound;
        m_hSeqTimer = 0;
        ++m_nSeqRun;
    }
    if (lost) ReportSeqError("The timer of the previous sequence was already gone.");
    m_seq = seq::Run{};
    m_seqTick = seq::Tick{};
    m_bSeqInPause = false;
    if (tree == nullptr) return;
    tree->m_bSequencing = 0;

    auto nothingToRun = [&] {
        tree->m_bSequencing = 0;
        tree->m_bLooping = 0;
        UpdateStopLoopButton();
    };
    QTreeWidgetItem* root = tree->GetSelectedItem();
    const TreeView view(*tree);
    if (!seq::StartRun(view, root, n, tree->m_bLooping != 0, DefaultPeriodMs(m_pMainDlg), g_nMyT.load(),
                       m_seq)) {
        nothingToRun(); // no root, or nothing sendable in it: nothing is shown
        return;
    }
    m_nSeqTreeGeneration = tree->Generation();

    plat::TimerQueue::Id id = 0;
    {
        std::lock_guard<std::mutex> g(m_seqMutex);
        tree->m_bSequencing = 1;
        const std::uint64_t run = ++m_nSeqRun;
        // The first tick comes at once. The callback only posts the tick to
        // this window; the queue is gone before the window is.
        if (m_hTimerQueue != nullptr)
            id = m_hTimerQueue->Create([this, run] { PostToGui(this, [this, run] { OnSeqTimer(run); }); }, 0);
        m_hSeqTimer = id;
    }
    if (id == 0) {
        // Without a timer no tick would ever come while the tree said
        // "sequencing": the run does not start, and says so.
        m_seq = seq::Run{};
        nothingToRun();
        AppendOwnLines(std::string(script::kSelfMark) +
                       "The sequence cannot start: no timer could be created\r\n");
        return;
    }
    UpdateStopLoopButton();
}

void CCustomDlg::StopSequencing() {
    plat::TimerQueue::CancelResult result = plat::TimerQueue::CancelResult::Done;
    {
        std::lock_guard<std::mutex> g(m_seqMutex);
        if (m_hSeqTimer == 0) return;
        // A callback that runs now only posts a tick, which finds the run
        // number changed: the cancel never waits for it.
        if (m_hTimerQueue != nullptr) result = m_hTimerQueue->Cancel(m_hSeqTimer);
        m_hSeqTimer = 0;
        ++m_nSeqRun;
        if (m_treeCommands != nullptr) m_treeCommands->m_bSequencing = 0;
    }
    if (result == plat::TimerQueue::CancelResult::NotFound)
        ReportSeqError("The timer of the sequence was already gone.");
    auto widgets = [this] {
        if (m_pSeqPicture != nullptr) m_pSeqPicture->hide();
        if (m_pLoopPicture != nullptr) m_pLoopPicture->hide();
        UpdateStopLoopButton();
    };
    if (QThread::currentThread() == thread())
        widgets();
    else
        PostToGui(this, widgets);
}

void CCustomDlg::StopLooping() {
    {
        std::lock_guard<std::mutex> g(m_seqMutex);
        if (m_hSeqTimer == 0) return; // nothing runs: the loop flag keeps its value
        if (m_treeCommands != nullptr) m_treeCommands->m_bLooping = 0;
    }
    StopSequencing();
}

void CCustomDlg::OnStopLoop() {
    StopSequencing();
    StopLooping();
    if (m_treeCommands != nullptr) {
        m_treeCommands->m_bSequencing = 0;
        m_treeCommands->m_bLooping = 0;
    }
    m_bScriptLoopActive = false;
    UpdateStopLoopButton();
    CancelRunningItem();
    // A directive loop leaves at its next end.
    g_nIterationsLeft = 1;
    // The loop's stopwatch stops (when the stopwatch is there).
    if (m_pScript != nullptr && m_pScript->HasHandler(cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH)) {
        CTerminalScript* script = m_pScript;
        PostToGui(script, [script] {
            script->Dispatch({cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH, false, {}});
        });
    }
    if (m_editInput != nullptr) {
        if (m_editInput->HoldsSecret())
            m_editInput->Forget(); // no undo back to it
        else
            m_editInput->clear();
    }
    secret::Wipe(m_strCurrentLine);
    if (m_editInput != nullptr) m_editInput->setFocus();
}

// The item the stopped run handed over last gives its turn back at once:
// its exchanges end (an item the module never answers would hold all other
// work for its whole time-out), and the lines it queued that have not run
// yet go with it. The terminal names the replies no longer waited for.
void CCustomDlg::CancelRunningItem() {
    const std::weak_ptr<CModuleExchange::WorkIds> work = std::exchange(m_seqLineWork, {});
    const std::shared_ptr<CModuleExchange::WorkIds> ids = work.lock();
    CModuleExchange* ex = ModuleExchange();
    if (!ids || ex == nullptr) return;
    m_lineQueue.erase(std::remove_if(m_lineQueue.begin(), m_lineQueue.end(),
                                     [&ids](const QueuedLine& q) { return q.place && q.place->Work().lock() == ids; }),
                      m_lineQueue.end());
    for (const std::string& command : ex->CancelWork(work))
        AppendOwnLines(std::string(script::kSelfMark) + "Stop Loop: no longer waiting for the reply to " + command +
                       "\r\n");
}

// The last item has been handed over: the run ends as StopLooping ends it,
// without touching what it has queued.
void CCustomDlg::EndRun() {
    {
        std::lock_guard<std::mutex> g(m_seqMutex);
        if (m_hSeqTimer != 0 && m_hTimerQueue != nullptr) m_hTimerQueue->Cancel(m_hSeqTimer);
        m_hSeqTimer = 0;
    }
    if (m_treeCommands != nullptr) {
        m_treeCommands->m_bLooping = 0;
        m_treeCommands->m_bSequencing = 0;
    }
    m_bSeqInPause = false;
    if (m_pSeqPicture != nullptr) m_pSeqPicture->hide();
    if (m_pLoopPicture != nullptr) m_pLoopPicture->hide();
    UpdateStopLoopButton();
}

// ------------------------------------------------------------------ the tick

void CCustomDlg::OnSeqTimer(std::uint64_t run) {
    if (!SeqRunIsCurrent(run)) return; // stopped or replaced since it was posted
    CTreeCtrlX* tree = m_treeCommands;
    if (tree == nullptr || tree->Generation() != m_nSeqTreeGeneration) {
        // The tree was rebuilt under the run: its items are gone.
        StopLooping();
        return;
    }
    if (m_bSeqInPause) {
        // The item has run; the walk goes on after its period.
        m_bSeqInPause = false;
        SeqWalkOn(m_seq.itemPeriodMs);
        return;
    }

    // The line the last tick queued has not ended yet (it waits behind a
    // window's operation, or the module is still answering it): this tick
    // waits for it instead of queueing another line behind it.
    if (!m_seqLineWork.expired()) {
        std::lock_guard<std::mutex> g(m_seqMutex);
        if (m_hSeqTimer != 0 && m_hTimerQueue != nullptr)
            m_hTimerQueue->Change(m_hSeqTimer, static_cast<std::uint32_t>(kSeqLineWaitMs), 0);
        return;
    }

    // The engineer sees where the run is, and the multi-row directives read
    // the selected item and its rows.
    tree->SelectItem(AsItem(m_seq.current));
    const TreeView view(*tree);
    m_seq.looping = tree->m_bLooping != 0;
    m_seqTick = seq::PlanTick(view, m_seq, IsConnected(), DefaultPeriodMs(m_pMainDlg), g_nMyT.load());

    // The item runs when its turn in the line queue comes, unless the run
    // was stopped or replaced by then (its last item still runs after the
    // run's own end).
    auto stillWanted = [this, run] {
        std::lock_guard<std::mutex> g(m_seqMutex);
        return run == m_nSeqRun;
    };
    if (m_seqTick.toInputLine) {
        if (m_seqTick.post)
            RunLineQueued(m_seqTick.text, LineRun::Sequencer, 0, stillWanted);
        else
            RunLineQueued(m_seqTick.text, LineRun::PutOnly, m_seqTick.text.size(), stillWanted);
        if (!m_lineQueue.empty() && m_lineQueue.back().place)
            m_seqLineWork = m_lineQueue.back().place->Work();
    }
    if (!m_seqTick.send) {
        SeqWalkOn(seq::kPassOverMs); // passed over: no period of its own
        return;
    }
    m_bSeqInPause = true;
    std::lock_guard<std::mutex> g(m_seqMutex);
    if (m_hSeqTimer != 0 && m_hTimerQueue != nullptr)
        m_hTimerQueue->Change(m_hSeqTimer, static_cast<std::uint32_t>(std::max(0, m_nSeqPauseMs)), 0);
}

void CCustomDlg::SeqWalkOn(int dueMs) {
    if (m_seqTick.end || dueMs < 1) {
        EndRun();
        return;
    }
    seq::Advance(m_seq, m_seqTick);
    std::lock_guard<std::mutex> g(m_seqMutex);
    if (m_hSeqTimer != 0 && m_hTimerQueue != nullptr)
        m_hTimerQueue->Change(m_hSeqTimer, static_cast<std::uint32_t>(dueMs), 0);
}

// ------------------------------------------------------------------ root lookup and model tests

bool CCustomDlg::SelectRootByName(const std::string& name, std::string* label) {
    if (m_treeCommands == nullptr) return false;
    for (int i = 0; i < m_treeCommands->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_treeCommands->topLevelItem(i);
        if (CTreeCtrlX::GetItemText(item) != name) continue;
        // The first in tree order decides, selectable or not.
        if (!m_treeCommands->SelectItem(item)) return false;
        if (label != nullptr) *label = CTreeCtrlX::GetItemText(item);
        return true;
    }
    return false;
}

std::string CCustomDlg::SelectedRootSendsNothing() const {
    if (m_treeCommands == nullptr) return "there is no command tree";
    const TreeView view(*m_treeCommands);
    return seq::NothingToSend(view, m_treeCommands->GetSelectedItem());
}

bool CCustomDlg::SelectedRootEndsRounds() const {
    if (m_treeCommands == nullptr) return false;
    const TreeView view(*m_treeCommands);
    return seq::EndsRounds(view, m_treeCommands->GetSelectedItem());
}

bool CCustomDlg::IsB66Model() const {
    return m_pMainDlg != nullptr && IsModelInGroup(B66Models(), m_pMainDlg->m_strModel);
}

bool CCustomDlg::IsB71Model() const {
    return m_pMainDlg != nullptr && IsModelInGroup(B71Models(), m_pMainDlg->m_strModel);
}

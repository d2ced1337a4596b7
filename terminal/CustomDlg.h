// The "AT Terminal" window.
//
// One instance, created hidden by the main dialog and shown by its AT Terminal
// button; closing only hides it. It shows all traffic with the module (Text
// and Hex views), holds the command tree, the input line, the toolbars and
// the status bar, and writes the log.
//
// The class is spread over several files by concern:
//   CustomDlg.cpp        window, layout, toolbars, check boxes
//   CustomDlgOutput.cpp  AppendToTerminal, the views, the log file
//   CustomDlgStatus.cpp  status bar, line LEDs, DTR/RTS toggles, status tick
//   CustomDlgTree.cpp    command tree and custom files
//   CustomDlgUrc.cpp     URC watch slots: arming, hits, time-outs, listing
//   CustomDlgSend.cpp    Send/Execute
//   CustomDlgSequencer.cpp  sequencer and looper, root lookup, model tests
//   CustomDlgAddNew.cpp  Add New and Delete of tree commands
//   CustomDlgRestart.cpp restart and run directives
// Add members in the section of their concern.
//
// Threads: widgets are touched on the GUI thread only. AppendToTerminal may
// be called from any thread; from another thread it hands a copy of the
// block to the GUI thread without waiting, and blocks keep their order.
#pragma once

#include "commands/CTreeCtrlX.h"
#include "commands/CommandFiles.h"
#include "commands/ICommandSink.h"
#include "commands/ITreeHost.h"
#include "platform/SecretPin.h"
#include "platform/TimerQueue.h"
#include "terminal/EnterEdit.h"
#include "terminal/ModuleExchange.h"
#include "terminal/core/DirectiveEngine.h"
#include "terminal/core/LogFile.h"
#include "terminal/core/SequencerCore.h"
#include "terminal/core/TerminalLines.h"
#include "terminal/core/TerminalLog.h"
#include "terminal/core/TerminalOutput.h"
#include "urc/core/IfDirective.h"
#include "urc/core/UrcSlotTable.h"

#include <QElapsedTimer>
#include <QFont>
#include <QTextCharFormat>
#include <QTreeWidget>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CBandCommands;
class CBandSelection;
class CChannel;
class AppServices;
class CScrollEdit;
class CStatusPane;
class CStatusNote;
class CTerminalScript;
class CDtrPulseRunner;
class CExchangeDirectives;
class CModuleFiles;
class CTransparentCheckBox;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;

// The command tree control of the terminal.
using CommandTreeWidget = CTreeCtrlX;

// URC watch slots: the table (UrcWaitSlot, UrcSlotTable) and the directive
// grammar live in urc/core, shared with the receive thread's matcher.

// CCustomDlg is the terminal window ("AT Terminal"): the Text and Hex views,
// the command tree, the input line with Send/Execute, and the ZQ##
// directives run from it.
class CCustomDlg : public QWidget, public ICommandSink, public ITreeHost {
    Q_OBJECT

public:
    explicit CCustomDlg(AppServices* pMainDlg);
    ~CCustomDlg() override;

    // Builds the window's controls, names the log file, starts the status
    // tick. The window stays hidden.
    bool OnInitDialog();

    // ---------------------------------------------------------------- owner
    AppServices* m_pMainDlg;

    // ------------------------------------------- window and layout (CustomDlg.cpp)
    QSplitter* m_splitter = nullptr; // tree | output tabs
    CommandTreeWidget* m_treeCommands = nullptr;
    QTabWidget* m_tabOutput = nullptr; // "Text" and "Hex"
    CScrollEdit* m_editText = nullptr; // Text view
    CScrollEdit* m_editHex = nullptr;  // Hex view
    QFont m_fontText, m_fontHex, m_fontButtons, m_fontHexInput;
    QFont m_fontInput;             // the input line's font
    std::string m_strDataRoot;     // the data folder, ending in '/'

    // Input line, buttons and check boxes.
    CEnterEdit* m_editInput = nullptr;
    CHexEdit* m_editHexInput = nullptr; // shown instead of the input line in Text <-> Hex mode
    QPushButton* m_btnSendExecute = nullptr;
    QPushButton* m_btnInsCrLf = nullptr;
    QPushButton* m_btnInsEsc = nullptr;
    QPushButton* m_btnInsCtrlZ = nullptr;
    QPushButton* m_btnInsCtrlC = nullptr;
    QPushButton* m_btnCustomOnly = nullptr; // checkable
    QPushButton* m_btnAddNew = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnStopLoop = nullptr;
    CTransparentCheckBox* m_chkHexView = nullptr;
    CTransparentCheckBox* m_chkTimeStamp = nullptr;
    CTransparentCheckBox* m_chkLocEchoTs = nullptr;
    CTransparentCheckBox* m_chkLocalEcho = nullptr;
    CTransparentCheckBox* m_chkTextVsHex = nullptr;
    QLabel* m_pSeqPicture = nullptr;  // sequence picture; kept hidden
    QLabel* m_pLoopPicture = nullptr; // loop picture; kept hidden
    int m_nHexView = 0, m_nTimeStamp = 0, m_nLocEchoTs = 0, m_nLocalEcho = 0;
    int m_nCustomOnly = 0, m_nTextVsHex = 0;
    // Copies the check box states into the members (and back with toControls).
    void SyncCheckStates(bool toControls);

    // Toolbars.
    QToolBar* m_wndToolBarCommands = nullptr;
    QToolBar* m_wndToolBarStartStop = nullptr;
    QAction* m_actClearScreen = nullptr;     // 32792
    QAction* m_actSetLogFileName = nullptr;  // 32793
    QAction* m_actLogging = nullptr;         // 32794, checkable
    QAction* m_actShrinkFont = nullptr;      // 32803
    QAction* m_actGrowFont = nullptr;        // 32804
    QAction* m_actReflash = nullptr;         // 32805
    QAction* m_actTransfer = nullptr;        // 32806
    QAction* m_actNetworkAnalyzer = nullptr; // 32808
    QAction* m_actDownload = nullptr;        // 32815
    QAction* m_actBandSelection = nullptr;   // 32850
    QAction* m_actStart = nullptr;           // 32788
    QAction* m_actStop = nullptr;            // 32807
    // What the empty hex input shows: what it takes, and the way back.
    static constexpr const char* kHexInputPlaceholder =
        "Hex pairs, as 41 54 0D. Back to text input: untick \"Text <-> Hex\" (Alt+X)";

    // --------------------------------------- output and log (CustomDlgOutput.cpp)
    // Shows a block in the views and logs its complete lines (a PIN in it
    // masked). Any thread.
    void AppendToTerminal(CScrollEdit* pText, CScrollEdit* pHex, const char* pData, int nLen);
    // As AppendToTerminal, for a block of the port's stream that the receive
    // thread has masked already (as one stream: a command cut between two
    // reads is found whole). Any thread.
    void AppendReceived(CScrollEdit* pText, CScrollEdit* pHex, std::string block);
    void AppendToTerminal(const std::string& block) {
        AppendToTerminal(m_editText, m_editHex, block.data(), static_cast<int>(block.size()));
    }
    // Lines of the tool's own (a directive's output, a failure, the lost
    // port): as AppendToTerminal, but they start on a line of their own when
    // the views' last line is unfinished (a module line without its end), and
    // the log writes that unfinished line as its own record first. Decided
    // in its order among the others. Any thread.
    void AppendOwnLines(std::string_view text);
    // The interpreter's lines: `comment` makes them comment records ("###:"),
    // and a comment or a directive's echo ends its Text output with a line
    // break.
    void AppendOwnLines(std::string_view text, bool comment, bool directiveEcho);
    // Appends text at the end of a view with its default format (or `fmt`)
    // and shows the end. GUI thread.
    void AppendAndScroll(CScrollEdit* pEdit, const std::string& text);
    void AppendAndScroll(CScrollEdit* pEdit, const std::string& text, const QTextCharFormat& fmt);
    // Everything the views show and the log writes passes here first (but
    // the port's stream, which the receive thread masks): the PIN, PUK and
    // password fields of the commands that carry one become '*'
    // (ident::MaskPinCommands). Any thread.
    static std::string MaskedForShow(std::string_view bytes);
    // Writes one log record (line holds its direction prefix and "\r\n")
    // when logging is on. A received line still waiting for its end is
    // written first, so records keep the order of events. Any thread.
    void WriteLogLine(const std::string& line, const TerminalTime& time);
    // Send/Execute: the records of the tool's own lines written from
    // HoldLogRecords on (what a directive prints while it runs) wait;
    // ReleaseLogRecords puts the line's own record (when given) before them,
    // as WriteLogLine would, and writes them all once the outermost hold
    // ends. So a directive's record comes before its lines; the module's
    // bytes are logged as they are read (TerminalLog.h). GUI thread; holds
    // nest (a line run while another runs).
    void HoldLogRecords();
    void ReleaseLogRecords(const std::string* record, const TerminalTime& time);
    // The port has closed (disconnect, port lost): the unfinished received
    // line is logged and the log file is closed; what was received is
    // shown. Any thread.
    void OnPortClosed();
    // Puts everything queued by other threads and by the view batching on
    // screen now (the views otherwise catch up within a few ms).
    void FlushOutput();
    // Blocks the views never showed because what came after them filled
    // the views anyway (a flood faster than the GUI thread draws). The log
    // has every one of them.
    long DroppedBlocks();
    // After a flood the allocator keeps what the views and blocks freed: once
    // the output has been quiet for kQuietTrimMs after at least
    // kTrimAfterBytes were shown, the free memory goes back to the system
    // (one timer after the burst, none while idle).
    static constexpr std::size_t kTrimAfterBytes = 4u << 20;
    static constexpr int kQuietTrimMs = 2000;
    // The lines each view keeps (the log keeps everything).
    void SetScrollBackLines(int lines);
    void OnLogging();        // toggles logging
    void OnSetLogFileName(); // asks for a new log file
    // Switches logging on or off (for the directives); no-op when already so.
    void SetLogging(bool on);

    std::string m_strLogFileName; // shown in the status bar
    std::string m_strLogFile;     // full path
    // The Logging button's state. The log may have stopped already on a
    // write that failed; the button follows once the GUI thread hears of it.
    bool m_bLogging = false;
    TerminalLog m_log;            // written by every thread, the receive thread's reads first of all
    secret::Text m_strCurrentLine; // the line Send/Execute runs; its echo is stamped (it may hold a PIN)
    TerminalOutputState m_output; // the views' line-start state (its log fields unused: m_log keeps its own)
    QTextCharFormat m_fmtText, m_fmtHex;
    // Seams: the clock of the stamps, and the question for a log file name
    // (returns the chosen path, or "" for Cancel).
    TerminalClock m_clock = TerminalNow;
    std::function<std::string()> m_fnAskLogFileName;

    // --------------------------------------------- status bar (CustomDlgStatus.cpp)
    enum {
        kPaneLog,
        kPanePort,
        kPaneSpeed,
        kPaneDsr,
        kPaneRi,
        kPaneDcd,
        kPaneCts,
        kPaneRts,
        kPaneDtr,
        kPaneCount
    };
    bool CreateStatusBar();
    void SetPaneText(int pane, const std::string& text);
    void UpdateLogToolTip();
    void UpdateLineIndicators();
    void OnToggleDtr();
    void OnToggleRts();
    bool IsReceiveIdle();
    QStatusBar* m_wndStatusBar = nullptr;
    CStatusPane* m_panes[kPaneCount] = {};
    CStatusNote* m_statusNote = nullptr; // what showMessage shows
    // The 250 ms status tick: runs only for a port whose driver cannot tell
    // when its modem lines change. Other ports' lines are read when told
    // (CChannel::WatchLines), and a port without lines is not read again.
    QTimer* m_tickTimer = nullptr;
    terminal_lines::CtsWatch m_ctsWatch;
    // Raised when CTS has just dropped (a module restart); taken by the
    // receive thread's next pass, which it wakes.
    std::atomic<bool> m_bCtsDropped{false};
    std::atomic<bool> m_bCancelDtrWait{false}; // set by Disconnect and at exit
    // The modem lines of the main dialog's channel; null while there is no
    // channel. A test may put its own line state into m_pLineOverride.
    TerminalLineAccess* m_pLineOverride = nullptr;
    TerminalLineAccess* Lines();
    CChannel* m_pLinesChannel = nullptr;
    std::unique_ptr<TerminalLineAccess> m_pChannelLines;
    // How the LEDs learn of a change of the channel's lines (after a reading
    // of a new channel): told by the channel, or on the tick.
    void FollowLines(const terminal_lines::Readings& r);
    void OnLinesChanged(CChannel* channel, bool changed);
    CChannel* m_pFollowedChannel = nullptr;

    // ------------------------------ command tree and custom files (CustomDlgTree.cpp)
    // Fills the (emptied) tree from the command files, with the main
    // dialog's hide flags and the Custom Only state.
    void LoadCommandTree();
    void SaveCustomFile(bool newRoot0, bool newRoot1, bool newRoot2);
    // The tree's files: root-slot tables, hide flags, file names.
    CommandFilesState m_filesState;
    bool m_bQuietTreeLoad = false; // a load whose failures are not reported
    // What the tree asks of the terminal to run an item.
    void PutCommandText(const std::string& text) override;
    void ExecuteCommandText(const std::string& text) override;
    // What the tree's context menu asks of the terminal (ITreeHost): the hide
    // flags live in the main dialog, which keeps them in its settings.
    int HideFlag(int n) const override;
    void SetHideFlag(int n, int hidden) override;
    void ReloadCommandTree() override;

    // ---- connection: set by the module identification (1 when the module
    // answered AT#SWPKGV); read by the module file operations. ----
    int m_bSwPkgvSupported = 0;
    // The module file commands (tools/ModuleFiles): reflash, Transfer Data,
    // application download. Made by InitSendExecute.
    CModuleFiles* m_pModuleFiles = nullptr;

    // ------------------------------------------- LTE bands (tools/BandCommands)
    CBandCommands* m_pBands = nullptr;          // the band directives and the Band Selection command
    CBandSelection* m_pBandSelection = nullptr; // the open Band Selection dialog, if any

    // ------------------------------------------- URC watch slots (CustomDlgUrc.cpp)
    static constexpr int kUrcSlots = 12;
    // The twelve slots and the count request; the receive thread takes
    // snapshots of the armed texts under the table's own lock.
    UrcSlotTable m_urcSlots;
    // Registers the directive handlers (end of InitSendExecute).
    void InitUrcSlots();
    // The directive handlers, each with the line it was dispatched with.
    void OnWaitForUrc(std::string_view line);
    void OnWaitAndCountForUrc(std::string_view line);
    void OnStopWaitingForUrc(std::string_view line);
    void OnZeroCounterForUrc(std::string_view line);
    void OnListWaitedUrc(std::string_view line);
    // A hit the receive thread found, and a slot's time-out; both print and
    // run the slot's follow-up line unless the arming is gone.
    void OnUrcSlotHit(UrcHit hit);
    void OnUrcSlotTimeout(int slot, std::uint64_t generation);
    // No slot waits any more and no slot timer runs; count mode and counters
    // stay. Any thread (Disconnect); the timers stop on the GUI thread.
    void ClearUrcSlots();
    // Empties the current line, and the input line while it still holds
    // `line`, once a directive handler has used it.
    void ConsumeDirectiveLine(std::string_view line);
    // The input line holds the directive `line` (as typed: with its blanks
    // in front or its period suffix).
    bool InputLineHolds(std::string_view line) const;

    // ------------------------------------------------ Send/Execute (CustomDlgSend.cpp)
    bool m_bLineFromOutput = false;
    bool m_bCtrlKeySend = false;

    // ============ Send/Execute, directives, input edits, Ins buttons, view boxes,
    // ============ tree clicks (CustomDlgSend.cpp) and timers, DTR pulse, font zoom
    // ============ (CustomDlgTimers.cpp). Members of this block are owned there.
public:
    CTerminalScript* m_pScript = nullptr; // interpreter host and Send/Execute planner
    void InitSendExecute();               // end of OnInitDialog
    void OnSeqExecuteItem();              // ID_SEQ_EXECUTE_ITEM: the sequencer's item
    // Runs the input line after the current handler returns (a click posted to
    // Send/Execute; nothing runs while the button is disabled).
    void PostSendExecute();
    // How a queued line runs once it is in the input line.
    enum class LineRun {
        Click,     // Send/Execute (nothing while the button is disabled)
        Enter,     // as Enter in the input line (also while no module is connected)
        PutOnly,   // stays in the input line, caret at `caret`
        TypeHex,   // typed into the hex input at its caret, then Send/Execute
        Sequencer, // Send/Execute of a sequencer item (runs while the button is disabled)
        FollowUp   // Send/Execute of the line itself, which never enters the input line:
                   // what the engineer is typing there stays (it runs while another
                   // window disables the terminal; not without a module)
    };
    // The one queued "run this line" road: lines run one at a time, in the
    // order given, each put into the input line only when its turn comes
    // and after whatever was queued before it, so a line never runs what
    // another put there. Returns at once. A line with `stillWanted` is
    // dropped when that says no at its turn (a sequencer item whose run was
    // stopped meanwhile).
    void RunLineQueued(std::string_view line, LineRun how, size_t caret = 0,
                       std::function<bool()> stillWanted = nullptr);
    // A line (run as a click, or as a follow-up) with the one-shot settings
    // of the exchange it dispatches: they go with this line only.
    void RunLineQueued(std::string_view line, const script::IfRunFlags& flags, LineRun how = LineRun::Click);
    // A follow-up line: RunLineQueued(line, FollowUp). It waits for its turn
    // and runs, also while another window keeps the terminal disabled; one
    // that cannot run (no module) is named in the terminal with why.
    void RunFollowUpLine(std::string_view line);
    // The line that says a follow-up did not run.
    static std::string FollowUpNotRunLine(std::string_view line);
    // The lines of a paste into the input line, each as if typed and entered.
    void RunPastedLines(const inputline::Paste& paste);
    // Lines queued on the one road that have not run yet.
    std::size_t QueuedLines() const { return m_lineQueue.size(); }
    // A short note in the status bar (refused input).
    void ShowInputNote(const std::string& note);
    // Enter on a line that cannot run while no module is connected.
    static constexpr const char* kNotConnectedNote =
        "Not connected: nothing was sent. Connect first (or ZQ##CONNECT, ZQ##CHANGE_COM <port>).";
    void ExecuteSelectedItem(bool bExpand);
    bool IsConnected() const override;
    bool IsSequencing() const;
    std::function<bool()> m_fnIsSequencing; // replaces the sequencer's run test (tests)
    std::string InputLineBytes() const;
    std::string HexInputBytes() const;
    void SetInputLineBytes(std::string_view text);
    void SetHexInputBytes(std::string_view text);
    void TypeIntoHexInput(char c);
    void SetScriptCheckBox(ScriptCheckBox box, bool on);
    void OnInputChange();
    void OnHexInputChange();
    void OnEditComplete();
    void OnInsCrLf();
    void OnInsCtrlC();
    void OnInsCtrlZ();
    void OnInsEsc();
    void OnLocalEcho();
    void OnHexView();
    void OnTimeStamp();
    void OnLocEchoTs();
    void OnTextVsHex();
    void OnTreeClick();
    void OnTreeDblClk(QTreeWidgetItem* item);
    void OnCustomOnly();
    void OnDeleteItem();
    void OnNetworkAnalyzer();
    // Set by the features that own them (network analyzer); a delete set
    // here replaces DeleteTreeItem.
    std::function<void(bool activeItem)> m_fnDeleteTreeItem;
    std::function<void()> m_fnOpenNetworkAnalyzer;
    // The band commands (tools/BandCommands) set these: the Band Selection
    // command, and the end of an open Band Selection dialog with the terminal.
    std::function<void()> m_fnOpenBandSelection;
    std::function<void()> m_fnEndBandSelection;
    void OnTextViewLine(const std::string& text, bool fromDoubleClick);

    // Window timers by id: each fires once (killed as its action starts) and
    // refreshes the line indicators. Later features register their handlers.
    enum {
        ID_TIMER_PRESS_START = 32809,
        ID_TIMER_PRESS_STOP = 32810,
        ID_TIMER_STOPWATCH_WAIT_OK = 32861,
        ID_TIMER_STOPWATCH_WAIT_STRING = 32863,
        ID_TIMER_SLEEP_AND_RUN = 32884,
    };
    // The time-out timer of URC slot 1 to 12 (#1 to #9, #A, #B, #C).
    static int UrcSlotTimerId(int slot) { return slot <= 5 ? 32872 + slot : 32888 + slot; }
    void StartTerminalTimer(int id, int ms);
    void KillTerminalTimer(int id);
    bool TerminalTimerActive(int id) const;
    void RegisterTimerHandler(int id, std::function<void()> handler);
    void OnTerminalTimer(int id);
    void OnStart();
    void OnStop();
    void PressMainConnect();
    void PressMainDisconnect();
    // Waits (on a GUI timer, any calling thread) for CTS to drop and rise after
    // a module restart, then pulses DTR; Disconnect's cancel mark ends it.
    void PulseDtrAfterReboot(bool bForce);
    CDtrPulseRunner* m_pDtrPulse = nullptr;
    static constexpr int kMinFontHeight = 10, kMaxFontHeight = 20;
    void OnGrowFont();
    void OnShrinkFont();
    void ZoomTreeFont(bool bGrow, bool bShrink);
    void OnClearScreen();

private:
    void InitTerminalTimers();
    void InsertIntoInputLine(const char* bytes, bool ctrlKeySend);
    void RunRestartLine();
    struct QueuedLine {
        secret::Text line; // it may hold a PIN, PUK or password
        LineRun how;
        size_t caret;
        script::IfRunFlags flags;
        std::function<bool()> stillWanted;
        CModuleExchange::PlacePtr place; // its place in the module's order (null: none)
    };
    void QueueLine(QueuedLine q);
    void RunQueuedLine(const QueuedLine& q);
    std::deque<QueuedLine> m_lineQueue;
    bool m_bLineQueuePosted = false;
    void PostNextQueuedLine();
    void RunNextQueuedLine();
    void ZoomViews(int h);
    std::map<int, QTimer*> m_terminalTimers;
    std::map<int, std::function<void()>> m_timerHandlers;

public:
    // ============ end of the Send/Execute block

    // ---- script exchanges (ExchangeDirectives.cpp): the IF and WAIT
    // directives and the stopwatch; the display of a waiting exchange. ----
    CExchangeDirectives* m_pExchange = nullptr;
    bool m_bExchangeWaiting = false;
    // Something began (true) or ended (false) waiting for the module (GUI
    // thread): the cursor says so; meanwhile queued lines and Send/Execute
    // wait their turn, and they run once it has come.
    void ExchangeWaitingChanged(bool waiting, const std::string& command);
    // What is queued or running for the module changed (GUI thread): the
    // status bar says what runs and what waits, and work whose turn has
    // come goes on.
    void ExchangeQueueChanged();
    // The main window's exchange helper (null without a connection object:
    // then lines run at once unless an exchange waits).
    CModuleExchange* ModuleExchange() const;
    // The place work asked for now belongs to (null without the helper).
    CModuleExchange::PlacePtr PlaceForNewWork(std::string_view line) const;
    // Work at `place` may run now (no helper: no exchange waits).
    bool MayRunAt(const CModuleExchange::PlacePtr& place) const;
    // A line typed in the terminal waits at the module's prompt ("> ") for
    // its input: what the engineer types now is that input and goes at once.
    bool TypedInputWaits() const;

    // ------------------------------------------- sequencer (CustomDlgSequencer.cpp)
    // A run sends the commands under 1 to 5 consecutive roots of the tree,
    // starting at the selected root; a loop starts again after the last
    // root. The timer queue's thread only tells when the next tick is due:
    // each tick runs on the GUI thread, moves the tree's selection to its
    // item and hands the item to Send/Execute through RunLineQueued. A run
    // is stopped from any thread (the receive thread stops it on a URC hit);
    // a stopped run sends nothing more, not even an item already queued.
    void StartSequencing(int n) override; // GUI thread; replaces a run in progress
    void StartLooping(int n) override;    // GUI thread; only on a selected root
    void StopSequencing() override;       // any thread
    void StopLooping() override;          // any thread; with no run the loop flag stays
    void OnStopLoop();                    // the Stop Loop button
    void CancelRunningItem();             // the stopped run's last item gives its turn back
    bool SeqTimerSet() const;             // a run is active (what the refusals test)
    // The script's directive loop has Stop Loop enabled.
    void SetScriptLoopActive(bool on);
    // The pause after an item is handed to Send/Execute, before the walk
    // goes on: a run directive in the item has replaced the run by then.
    int m_nSeqPauseMs = 100;
    std::unique_ptr<plat::TimerQueue> m_hTimerQueue;

    // Root lookup and model tests.
    // Selects the first top-level item whose text is exactly `name`; false
    // (the selection unchanged) when there is none or it cannot be selected.
    bool SelectRootByName(const std::string& name, std::string* label = nullptr);
    // Why a run of the selected tree item would send nothing ("" when it
    // holds a command of its own).
    std::string SelectedRootSendsNothing() const;
    // Whether the selected tree item holds the item that ends a loop's round.
    bool SelectedRootEndsRounds() const;
    bool IsB66Model() const;
    bool IsB71Model() const;

    // ---------------------------------------- Add New and Delete (CustomDlgAddNew.cpp)
    // Stores the input line as a new command under the selected custom root
    // (with the parameter rows of a multi-row directive keyword) and saves
    // that root's file.
    void OnAddNew();
    // Deletes the selected (false) or the context (true) command of a custom
    // root after a confirmation, and saves its file.
    void DeleteTreeItem(bool activeItem) override;
    // A root of a custom file (not a command, not the base file).
    bool IsCustomRoot(QTreeWidgetItem* item) const;

    // -------------------------------------- restart and run (CustomDlgRestart.cpp)
    // Hands the views over and starts the program again, then ends this
    // instance; false (after a box saying why) when it could not start.
    bool RestartTool(RestartKind kind, const std::string& line);
    // "ZQ##RUN_ZOVRA": starts another instance with up to three words.
    void RunInstance(const std::string& line);
    // The folder of the running program, without a trailing separator.
    std::string GetProgramDirectory() const;

public slots:
    void OnSendExecute();

protected:
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    // Sequencer state. m_hSeqTimer and m_nSeqRun are guarded by m_seqMutex
    // (a leaf lock: nothing is called while it is held but the timer
    // queue); the rest belongs to the GUI thread.
    void InitSequencer();
    void OnSeqTimer(std::uint64_t run);
    void SeqWalkOn(int dueMs);
    void EndRun();
    bool SeqRunIsCurrent(std::uint64_t run) const;
    void ReportSeqError(const std::string& text);
    void UpdateStopLoopButton();
    mutable std::mutex m_seqMutex;
    plat::TimerQueue::Id m_hSeqTimer = 0;
    std::uint64_t m_nSeqRun = 0; // changes with every start and every stop
    seq::Run m_seq;
    seq::Tick m_seqTick; // the tick whose pause runs
    bool m_bSeqInPause = false;
    // The work of the line the last tick queued: alive while that line waits,
    // runs, or its exchanges and its reply are under way. The next tick waits
    // for it (kSeqLineWaitMs at a time), so a run never piles lines up behind
    // the module's other work.
    std::weak_ptr<CModuleExchange::WorkIds> m_seqLineWork;
    static constexpr int kSeqLineWaitMs = 20;
    std::uint64_t m_nSeqTreeGeneration = 0;
    bool m_bScriptLoopActive = false;

    void UpdateMinimumSize();
    void CreateCommandTree();
    void CreateOutputTabs();
    void CreateButtons();
    void CreateToolBars();
    QWidget* BuildLayout();
    void InitLogFileName();
    void OnCheckBoxClicked();
    void OnTickTimer();

    // What a block gives the views: bytes, Hex lines, line breaks (LF) and
    // characters that are no line end.
    struct ViewLoad {
        long bytes = 0, hexLines = 0, breaks = 0, chars = 0;
        static ViewLoad Of(std::string_view data);
        ViewLoad& operator+=(const ViewLoad& o);
        ViewLoad& operator-=(const ViewLoad& o);
    };
    // Blocks logged and waiting for the views, shown on the GUI thread.
    struct QueuedBlock {
        std::string data;
        TerminalTime time;
        CScrollEdit* text = nullptr;
        CScrollEdit* hex = nullptr;
        bool own = false;           // starts on a line of its own (AppendOwnLines)
        bool tool = false;          // the tool's own text, not the module's (AppendOwnLines): "---:"
        bool comment = false;       // comment records; the Text output ends with a break
        bool directiveEcho = false; // the Text output ends with a break
        ViewLoad load;
    };
    void Append(QueuedBlock b);
    // `text` masked, as a block that starts on a line of its own.
    QueuedBlock OnALineOfItsOwn(std::string_view text);
    // Ends the views' unfinished line, for the tool's own lines `own` that
    // follow (unless they begin with a line break).
    void EndUnfinishedLine(CScrollEdit* text, const std::string& own);
    // A posted drain works this long at most (the blocks, then the views'
    // batches in what is left), then rests as long as it worked before it
    // takes more.
    static constexpr int kDrainSliceMs = 3;
    void DrainQueuedBlocks(); // all of them, now
    void DrainPostedBlocks(); // a bounded share, then rests
    void PostDrain();
    void StartDrainTimer(int ms);
    bool TakeQueuedBlock(QueuedBlock& b);
    void ShowBlock(const QueuedBlock& b);
    void DropWhatScrollsOut();
    // Copies the views' bounds for DropWhatScrollsOut (GUI thread).
    void NoteViewBounds();
    void OnLogFailed(const std::string& error);
    std::mutex m_queueMutex;
    std::deque<QueuedBlock> m_queue;
    ViewLoad m_queueLoad;       // under m_queueMutex: of the blocks in m_queue
    bool m_drainPosted = false; // under m_queueMutex: a drain is on its way
    long m_droppedBlocks = 0;   // under m_queueMutex: blocks that went unshown (see DropWhatScrollsOut)
    struct ViewBound {
        std::atomic<long> lines{std::numeric_limits<long>::max()};
        std::atomic<long> chars{std::numeric_limits<long>::max()};
        std::atomic<bool> shown{true};
    };
    ViewBound m_textBound, m_hexBound; // none noted yet: nothing is dropped
    QTimer* m_drainTimer = nullptr;
    QElapsedTimer m_drainClock;
    qint64 m_drainRestUntil = 0; // on m_drainClock

    void NoteShown(std::size_t bytes); // see kQuietTrimMs
    std::size_t m_shownSinceTrim = 0;
    QTimer* m_trimTimer = nullptr;
};

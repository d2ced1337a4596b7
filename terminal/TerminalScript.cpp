#include "terminal/TerminalScript.h"

#include "Pellam/Channel.h"
#include "exchange/core/PortReader.h"
#include "terminal/AppServices.h"
#include "commands/CTreeCtrlX.h"
#include "platform/SecretPin.h"
#include "exchange/core/AtReply.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/StrUtil.h"
#include "terminal/CustomDlg.h"
#include "terminal/EnterEdit.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/PortLost.h"
#include "terminal/core/ScriptState.h"

#include <QApplication>
#include <QPushButton>
#include <QTextCharFormat>
#include <QThread>
#include <QTimer>

namespace {

// Time for the bytes of a written secret to leave the channel's ring for the
// port (at the lowest speed, a command line takes well under a second).
constexpr int kSecretWipeDelayMs = 2000;

// The feature a dispatched command belongs to, for the line printed while
// that feature is not there.
std::string FeatureName(int id) {
    switch (id) {
    case cmdid::ID_SCRIPT_CONNECT:
        return "ZQ##CONNECT";
    case cmdid::ID_SCRIPT_RECONNECT:
        return "Reconnecting";
    default:
        return str::Format("Command %d", id);
    }
}

} // namespace

CTerminalScript::CTerminalScript(CCustomDlg* dlg)
    : QObject(dlg), m_dlg(dlg), m_engine(*this), m_planner(&m_engine, m_sink) {
    m_sink.script = this;
}

CTerminalScript::~CTerminalScript() = default;

void CTerminalScript::Execute(SendOrigin origin, const secret::Text* line) {
    if (m_fnHoldExecution && m_fnHoldExecution(origin, line)) return;
    ExecuteNow(origin, line);
}

QUVA_CLEARS_REGISTERS void CTerminalScript::ExecuteNow(SendOrigin origin, const secret::Text* line) {
    CCustomDlg& d = *m_dlg;
    AppServices* main = d.m_pMainDlg;
    const TerminalTime now = d.m_clock ? d.m_clock() : TerminalNow();

    SendInput in;
    if (line != nullptr)
        in.inputLine = *line;
    else if (d.m_editInput != nullptr)
        in.inputLine = d.m_editInput->Line();
    if (d.m_editHexInput != nullptr) in.hexLine = d.m_editHexInput->Line();
    in.origin = origin;
    if (main != nullptr) {
        in.autoEnterApn = main->m_bAutoEnterAPN != 0;
        in.apn = main->m_strApn;
        in.autoCheckMyNum = main->m_bAutoCheckMyPhoneNbr != 0;
        in.myNum = main->m_strMyPhoneNbr;
        in.showAlways = main->m_bShowAlways == 1;
        in.showTimeOut = main->m_bShowTimeOut == 1;
        in.channelOpen = main->m_pChannel != nullptr;
    }
    in.hexView = d.m_nHexView == 1;
    in.textVsHex = d.m_nTextVsHex == 1;
    in.lineFromOutput = d.m_bLineFromOutput;
    in.ctrlKeySend = d.m_bCtrlKeySend;
    if (m_fnLoginPrompts) std::tie(in.usernamePrompt, in.passwordPrompt) = m_fnLoginPrompts();
    in.clock = {now.hour, now.minute, now.second, now.millisecond};

    d.m_strCurrentLine = in.inputLine;
    m_sink.ownLine = line != nullptr;
    // What a directive prints while it runs is logged after the line's own
    // record (ApplyPlan ends the hold).
    d.HoldLogRecords();
    SendPlan plan = m_planner.Plan(in);
    m_sink.ownLine = false;
    d.m_bLineFromOutput = false;
    // A directive that holds one (its exchange wipes its own copies).
    const bool secretLine = plan.secret || ident::MaskPinCommands(in.inputLine.View()) != in.inputLine.View();
    // The input line that held it is emptied (a directive's line too: what
    // it runs next runs with its own copy, never through the widget).
    if (secretLine && line == nullptr && d.m_editInput != nullptr) d.m_editInput->Forget();
    ApplyPlan(plan, now, line != nullptr);
    // Written or handed on: the input's and the plan's copies of the line
    // wipe themselves as they go (secret::Text).
    if (secretLine) {
        d.m_strCurrentLine.Clear();
        // Later, from the event loop: the channel's rings once the bytes have
        // left (the receive loop wipes them again when the module's echo has
        // been read), and what the handling of the line left in this
        // thread's stack.
        ++m_secretWipesPending;
        QTimer::singleShot(kSecretWipeDelayMs, this, [this] {
            AppServices* m = m_dlg->m_pMainDlg;
            if (m != nullptr && m->m_pChannel != nullptr) m->m_pChannel->WipeDone();
            secret::WipeStack();
            --m_secretWipesPending;
        });
    }
}

void CTerminalScript::ApplyPlan(const SendPlan& plan, const TerminalTime& time, bool ownLine) {
    CCustomDlg& d = *m_dlg;
    AppServices* main = d.m_pMainDlg;
    d.m_strCurrentLine = plan.currentLine;
    if (plan.write && NotSentToLostPort(main)) {
        d.ReleaseLogRecords(nullptr, time);
        return;
    }

    // The line's record, then what its directive printed meanwhile.
    d.ReleaseLogRecords(plan.log ? &plan.logLine : nullptr, time);
    if (plan.log && plan.stopLoggingAfter && d.m_bLogging) d.OnLogging();
    if (plan.showHexEcho && d.m_editHex != nullptr) {
        QTextCharFormat f = d.m_fmtHex;
        f.setFontWeight(QFont::Bold);
        f.setForeground(QColor(0, 154, 70));
        d.AppendAndScroll(d.m_editHex, plan.hexEcho, f);
    }
    if (plan.showLocalEcho && d.m_editText != nullptr) {
        QTextCharFormat f = d.m_fmtText;
        f.setFontItalic(true);
        f.setForeground(QColor(0, 0, 255));
        d.AppendAndScroll(d.m_editText, plan.localEcho, f);
    }
    // Queued for the port. A plain command is an exchange of its line's
    // place: the port's reader hands it its reply, and the place keeps its
    // turn until the final result code (or its time-out), so nothing else is
    // written into the middle of the reply. Bytes typed while such a command
    // waits at its prompt ("> ") are its input.
    CModuleExchange* ex = d.ModuleExchange();
    CModuleExchange::PlacePtr place = ex != nullptr ? ex->CurrentPlace() : nullptr;
    CChannel* channel = main != nullptr ? main->m_pChannel : nullptr;
    if (plan.write && channel != nullptr) {
        PortReader* reader = channel->Reader();
        const bool typed = ex != nullptr && IsPlainCommand(plan.bytes.View()) &&
                           !(reader != nullptr && reader->TypedInput(plan.bytes.View()));
        if (typed) {
            if (!ex->RunTyped(plan.bytes, place, CModuleExchange::kPlainCommandTimeoutMs, plan.secret))
                NotSentToLostPort(main);
        } else if (reader != nullptr && !IsPlainCommand(plan.bytes.View())) {
            // The input of a command at its prompt, if one waits: the reader
            // knows it before the module can echo it. An ESC ends that
            // command's turn as soon as the reader knows it, so input that
            // holds one is queued for the port first: nothing that waits
            // behind the command can reach the module ahead of its ESC.
            const bool drops = plan.bytes.View().find(atreply::kInputCancel) != std::string_view::npos;
            if (!drops) reader->TypedInput(plan.bytes.View());
            const int written = channel->Write(plan.bytes.View());
            if (drops) reader->TypedInput(plan.bytes.View());
            if (written == -3) NotSentToLostPort(main);
        } else if (channel->Write(plan.bytes.View()) == -3) {
            NotSentToLostPort(main); // lost since the test above: the error follows the echo
        }
    }
    if (plan.clearInput) {
        d.m_strCurrentLine.Clear();
        if (!ownLine) SetInputLine(std::string());
    }
    if (plan.selectInput && !ownLine && d.m_editInput != nullptr) d.m_editInput->selectAll();
    if (plan.focusInput && d.m_editInput != nullptr && d.isVisible()) d.m_editInput->setFocus();
    // A dispatched command runs at the place of the line that dispatched it:
    // what it asks of the module keeps that line's turn.
    for (const PostedCommand& p : plan.directive.posts) {
        // One copy of the line, shared by the copies of the calls below (it
        // wipes itself when the last goes).
        auto post = std::make_shared<const PostedCommand>(p);
        QMetaObject::invokeMethod(
            this,
            [this, post, flags = m_lineFlags, place] {
                auto dispatch = [this, post, flags] {
                    m_dispatchFlags = flags;
                    Dispatch(*post);
                    m_dispatchFlags = {};
                };
                CModuleExchange* now = m_dlg->ModuleExchange();
                if (now != nullptr && place)
                    now->RunAt(place, std::move(dispatch));
                else
                    dispatch();
            },
            Qt::QueuedConnection);
    }
}

bool CTerminalScript::IsPlainCommand(std::string_view bytes) {
    // One command line: "AT..." and its CR, nothing after it (a text after a
    // prompt, a Ctrl-Z, several lines pasted as one are no such command).
    if (bytes.size() < 3 || bytes.back() != '\r') return false;
    if ((bytes[0] != 'A' && bytes[0] != 'a') || (bytes[1] != 'T' && bytes[1] != 't')) return false;
    return bytes.find_first_of("\r\n\x1A\x1B") == bytes.size() - 1;
}

bool CTerminalScript::NotSentToLostPort(AppServices* main) {
    CChannel* channel = main != nullptr ? main->m_pChannel : nullptr;
    std::string reason;
    if (channel == nullptr || !channel->IsLost(&reason)) return false;
    // Neither logged nor echoed as sent: the line stays in the input line for
    // after the reconnect.
    const std::string port = main->ConnectionPort();
    Print("Not sent: " + PortLostLine(port, reason));
    return true;
}

void CTerminalScript::PostClick() {
    QPushButton* b = m_dlg->m_btnSendExecute;
    if (b != nullptr) QMetaObject::invokeMethod(b, &QPushButton::click, Qt::QueuedConnection);
}

void CTerminalScript::RegisterHandler(int commandId, DirectiveHandler handler) {
    m_handlers[commandId] = std::move(handler);
}

bool CTerminalScript::HasHandler(int commandId) const {
    return m_handlers.count(commandId) != 0;
}

void CTerminalScript::Dispatch(const PostedCommand& cmd) {
    auto it = m_handlers.find(cmd.id);
    if (it != m_handlers.end()) {
        it->second(cmd.line.View());
        return;
    }
    if (cmd.toMainDialog && m_dlg->m_pMainDlg != nullptr) {
        const char* slot = cmd.id == cmdid::ID_SCRIPT_CONNECT ? "OnScriptConnect" : "OnScriptReconnect";
        if (QMetaObject::invokeMethod(m_dlg->m_pMainDlg->Window(), slot)) return;
    }
    NotAvailable(FeatureName(cmd.id));
}

void CTerminalScript::NotAvailable(const std::string& what) {
    Print(std::string(script::kSelfMark) + what + " is not available in this version\r\n");
}

// ---------------------------------------------------------------- IDirectiveHost

bool CTerminalScript::IsConnected() {
    return m_dlg->m_pMainDlg != nullptr && m_dlg->m_pMainDlg->m_bConnected != 0;
}

void CTerminalScript::Print(const std::string& text) {
    // What a comment prints is logged as a comment; never glued to a module
    // line still open.
    m_dlg->AppendOwnLines(text, g_bCommentBlock, g_bDirectiveEcho);
}

void CTerminalScript::Sleep(int ms) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QThread::msleep(static_cast<unsigned long>(ms));
    QApplication::restoreOverrideCursor();
}

void CTerminalScript::StartSleepAndRun(std::string_view line) {
    m_strSleepRunLine = line;
    m_dlg->StartTerminalTimer(CCustomDlg::ID_TIMER_SLEEP_AND_RUN, kSleepRunMs);
}

void CTerminalScript::SetComSpeed(const std::string& speed) {
    if (m_dlg->m_pMainDlg != nullptr) m_dlg->m_pMainDlg->m_strComSpeed = speed;
    m_dlg->SetPaneText(CCustomDlg::kPaneSpeed, speed);
}

void CTerminalScript::SetComPort(const std::string& port) {
    if (m_dlg->m_pMainDlg != nullptr) m_dlg->m_pMainDlg->m_strComPort = port;
    m_dlg->SetPaneText(CCustomDlg::kPanePort, port);
}

bool CTerminalScript::IsLogging() {
    return m_dlg->m_bLogging;
}

void CTerminalScript::SetLogging(bool on) {
    m_dlg->SetLogging(on);
}

void CTerminalScript::SetCheckBox(ScriptCheckBox box, bool on) {
    m_dlg->SetScriptCheckBox(box, on);
}

void CTerminalScript::SetInputLine(std::string_view text) {
    m_dlg->SetInputLineBytes(text);
}

void CTerminalScript::SetHexInput(std::string_view text) {
    m_dlg->SetHexInputBytes(text);
}

void CTerminalScript::TypeHexAndExecute(std::string_view digits) {
    // Typed after this execution has returned, at the hex input's caret,
    // then run by a second execution: a turn of the queued line road, so
    // no other queued line runs between the typing and its execution.
    m_dlg->RunLineQueued(digits, CCustomDlg::LineRun::TypeHex);
}

void CTerminalScript::SetShowDialogsAT(bool on) {
    if (m_dlg->m_pMainDlg != nullptr) m_dlg->m_pMainDlg->m_bShowDialogsAT = on ? 1 : 0;
}

void CTerminalScript::SetScriptShowAlways(bool on) {
    if (m_dlg->m_pMainDlg != nullptr) m_dlg->m_pMainDlg->m_bScriptShowAlways = on ? 1 : 0;
}

void CTerminalScript::CloseTerminal() {
    QMetaObject::invokeMethod(m_dlg, "close", Qt::QueuedConnection);
}

void CTerminalScript::PulseDtr() {
    m_dlg->PulseDtrAfterReboot(true);
}

void CTerminalScript::GetLteBands(const std::string& line) {
    if (m_fnGetLteBands)
        m_fnGetLteBands(line);
    else
        NotAvailable("ZQ##BND_GET_LTE_BANDS");
}

void CTerminalScript::SetLteBands(const std::string& line) {
    if (m_fnSetLteBands)
        m_fnSetLteBands(line);
    else
        NotAvailable("ZQ##BND_SET_LTE_BANDS");
}

bool CTerminalScript::Restart(RestartKind kind, const std::string& line) {
    if (m_fnRestart) return m_fnRestart(kind, line);
    NotAvailable("The restart");
    return true; // nothing of it goes to the module
}

void CTerminalScript::RunInstance(const std::string& line) {
    if (m_fnRunInstance)
        m_fnRunInstance(line);
    else
        NotAvailable("ZQ##RUN_ZOVRA");
}

void CTerminalScript::ClearOutputViews() {
    if (m_dlg->m_editText != nullptr) m_dlg->m_editText->ClearAll();
    if (m_dlg->m_editHex != nullptr) m_dlg->m_editHex->ClearAll();
}

void CTerminalScript::StopSequencing() {
    if (m_fnStopSequencing) m_fnStopSequencing();
}

void CTerminalScript::StopLooping() {
    if (m_fnStopLooping) m_fnStopLooping();
}

void CTerminalScript::ClearTreeFlags() {
    if (m_fnClearTreeFlags) {
        m_fnClearTreeFlags();
        return;
    }
    if (auto* tree = m_dlg->m_treeCommands) {
        tree->m_bSequencing = 0;
        tree->m_bLooping = 0;
    }
}

bool CTerminalScript::SelectRoot(const std::string& name, std::string& label) {
    return m_dlg->SelectRootByName(name, &label);
}

std::string CTerminalScript::SelectedRootSendsNothing() {
    return m_dlg->SelectedRootSendsNothing();
}

bool CTerminalScript::SelectedRootEndsRounds() {
    return m_dlg->SelectedRootEndsRounds();
}

void CTerminalScript::StartSequencing(int groups) {
    if (m_fnStartSequencing)
        m_fnStartSequencing(groups);
    else
        NotAvailable("The sequencer");
}

void CTerminalScript::ClearSeqCallbackStop() {
    if (m_fnClearSeqCallbackStop) m_fnClearSeqCallbackStop();
}

void CTerminalScript::EnableStopLoop(bool on) {
    m_dlg->SetScriptLoopActive(on);
}

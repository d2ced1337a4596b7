#include "tools/ModuleFiles.h"
#include "Pellam/Channel.h"
#include "terminal/AppServices.h"
#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/StrUtil.h"
#include "platform/Thread.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "terminal/core/ReceiveLoop.h"
#include "tools/ProgDlg.h"
#include "tools/ReflashDlg.h"
#include "widgets/MessagePresenter.h"

#include "Pellam/Channel.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SerialPorts.h"
#include "platform/SettingsStore.h"
#include "platform/StrUtil.h"
#include "terminal/CustomDlg.h"
#include "tools/ProgDlg.h"
#include "tools/ReflashDlg.h"
#include "widgets/MessagePresenter.h"
#include "widgets/TransparentControls.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

const char* kRefuseWhileSequencing = "not possible to push this button while sequencing/looping";

QString L1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string FileSystemName(const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A step's request: the connection's reply mode with this command, wait and
// awaited text.
AtRequest StepOf(const AtRequest& base, const std::string& command, long long timeoutMs,
                 const std::string& expect) {
    AtRequest r = base;
    r.command = command;
    r.timeoutMs = timeoutMs;
    r.expect = expect;
    return r;
}

bool Answered(const AtReply& r) {
    return r.outcome == AtOutcome::Ok || r.outcome == AtOutcome::Expected;
}

// The steps of an application download or launch as a flow: each step's
// command (or its second form) once the one before succeeded.
class SequenceFlow : public ExchangeFlow {
public:
    SequenceFlow(AtRequest base, std::shared_ptr<appdl::Sequence> seq)
        : m_base(std::move(base)), m_seq(std::move(seq)) {}
    std::optional<AtRequest> Start() override { return Next(); }
    std::optional<AtRequest> OnReply(const AtReply& reply) override {
        m_seq->Reply(Answered(reply));
        return Next();
    }

private:
    std::optional<AtRequest> Next() const {
        if (m_seq->Finished()) return std::nullopt;
        return StepOf(m_base, m_seq->Command(), m_seq->TimeoutMs(), m_seq->Expect());
    }
    AtRequest m_base;
    std::shared_ptr<appdl::Sequence> m_seq;
};

// The firmware check's questions: the model, then (when the model reads) the
// release.
class IdentityFlow : public ExchangeFlow {
public:
    explicit IdentityFlow(AtRequest base) : m_base(std::move(base)) {}
    std::optional<AtRequest> Start() override { return StepOf(m_base, "AT+CGMM\r", 3000, ""); }
    std::optional<AtRequest> OnReply(const AtReply& reply) override {
        CModuleFiles::AskReply& a = m_step == 0 ? model : release;
        a.ok = Answered(reply);
        a.reply = std::string(reply.Reply());
        if (m_step++ != 0 || !a.ok || firmware::IdentityText(a.reply, "+CGMM:").empty()) return std::nullopt;
        return StepOf(m_base, "AT+CGMR\r", 3000, "");
    }
    CModuleFiles::AskReply model, release;

private:
    AtRequest m_base;
    int m_step = 0;
};

} // namespace

// A file sent as raw bytes, as one operation on the exchange worker (after
// the application's announcement when there is one): the lock is held from
// the first command to the file's last byte, so nothing else reaches the
// module in between; what the module sends meanwhile is read by the port's
// reader as always, shown, logged and matched by the URC watch slots.
class CTransferOperation : public ExchangeOperation {
public:
    std::shared_ptr<appdl::Sequence> announce; // null: the file alone
    AtRequest base;
    std::string path;
    transfer::Options options;
    transfer::Flags flags;
    // Worker side: told when the file begins, and its progress.
    std::function<void()> begun;
    std::function<void(std::uint64_t, std::uint64_t)> progress;
    // The outcome (read on the GUI thread after the end).
    bool announced = true;
    int code = transfer::kCancelled;
    bool lineEnded = false; // the line end after a cancel went to the module

    void Run(OperationContext& context) override {
        if (announce) {
            SequenceFlow flow(base, announce);
            RunOver(context, flow);
            announced = announce->Succeeded();
            if (!announced) return;
        }
        if (context.Channel() == nullptr || context.Cancelled() || !flags.run.load()) {
            code = transfer::kCancelled;
            return;
        }
        if (begun) context.Post(begun);
        transfer::Hooks hooks;
        hooks.cancelled = context.CancelTest();
        auto report = progress;
        hooks.progress = [&context, report](std::uint64_t sent, std::uint64_t total) {
            if (report) context.Post([report, sent, total] { report(sent, total); });
        };
        std::unique_ptr<transfer::Port> port = transfer::ChannelPort(*context.Channel());
        code = transfer::Send(*port, path, options, hooks, flags);
        // Cancel (not a Disconnect) in the middle of a raw transfer: what was
        // queued is gone, and the module's command line holds the last bytes
        // it took. A line end closes that line, so that the next command is
        // taken whole; the module's answer to it comes and is shown here,
        // not with the next command. An application download is left alone:
        // that module counts the bytes as file data.
        if (code == transfer::kCancelled && !announce && !context.Cancelled()) EndModuleLine(context);
    }

private:
    void EndModuleLine(OperationContext& context) {
        AtRequest rq = base;
        rq.command = transfer::kLineEnd;
        rq.timeoutMs = transfer::kLineEndAnswerMs;
        // A lone CR has no echo of its own to wait for: the answer is
        // judged from its first byte.
        rq.echo = false;
        rq.echoFirst = false;
        const AtReply r = context.Exchange(rq);
        lineEnded = r.outcome != AtOutcome::NotSent && r.outcome != AtOutcome::Lost &&
                    r.outcome != AtOutcome::Cancelled;
    }
    static void RunOver(OperationContext& context, ExchangeFlow& flow) {
        for (std::optional<AtRequest> next = flow.Start(); next;
             next = flow.OnReply(context.Exchange(*next))) {
        }
    }
};

CModuleFiles::CModuleFiles(CCustomDlg* terminal)
    : QObject(terminal), m_pTerminal(terminal), m_pMain(terminal->m_pMainDlg) {}

CModuleFiles* CModuleFiles::Install(CCustomDlg* t) {
    auto* files = new CModuleFiles(t);
    t->m_pModuleFiles = files;
    if (t->m_actReflash != nullptr)
        connect(t->m_actReflash, &QAction::triggered, files, &CModuleFiles::OnReflashModule);
    if (t->m_actTransfer != nullptr)
        connect(t->m_actTransfer, &QAction::triggered, files, &CModuleFiles::OnTransferData);
    if (t->m_actDownload != nullptr)
        connect(t->m_actDownload, &QAction::triggered, files, &CModuleFiles::OnDownloadApp);
    return files;
}

CModuleFiles::~CModuleFiles() {
    // Its reports find this object gone; the operation ends with the
    // exchange worker (or at once, cancelled).
    EndTransfer();
}

bool CModuleFiles::Connected() const {
    return m_pMain != nullptr && m_pMain->m_bConnected != 0 && m_pMain->m_pChannel != nullptr &&
           m_pMain->m_pChannel->IsOpen();
}

int CModuleFiles::Box(const std::string& text, const char* caption, unsigned flags) {
    // Over the terminal, whose tool bar asked: whichever window is active
    // when the box comes (a box after an exchange or a transfer finds the
    // progress dialog gone, or another window active).
    return BoxOver(m_pTerminal, text, caption, flags);
}

bool CModuleFiles::Refused(const char* caption) {
    if (m_pTerminal->IsSequencing()) {
        Box(kRefuseWhileSequencing, caption, msg::MB_OK);
        return true;
    }
    // Silent, as without a module: one command at a time.
    return !Connected() || m_bBusy || TransferRunning();
}

void CModuleFiles::Later(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CModuleFiles::Print(const std::string& text) {
    m_pTerminal->AppendOwnLines(text);
}

std::string CModuleFiles::AskOpenFile(const std::string& title, const std::string& folder,
                                      const std::string& filter) {
    // Paths are in the file system's encoding, never Latin-1: a folder such
    // as "Téléchargements" would otherwise name no file at all.
    const std::string start = folder.empty() ? FileSystemName(QDir::currentPath()) : folder;
    if (m_fnAskOpenFile) return m_fnAskOpenFile(title, start, filter);
    const QString chosen = m_fnFileDialog
                               ? m_fnFileDialog(L1(title), QFile::decodeName(start.c_str()), L1(filter))
                               : QFileDialog::getOpenFileName(m_pTerminal, L1(title),
                                                              QFile::decodeName(start.c_str()), L1(filter));
    return FileSystemName(chosen);
}

bool CModuleFiles::Openable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    std::string why;
    if (fd < 0) {
        why = std::strerror(errno);
    } else {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            why = std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            why = "it is not a regular file";
        ::close(fd);
    }
    if (why.empty()) return true;
    msg::Box(paths::CannotOpenText(path, why), "", msg::MB_OK | msg::MB_ICONEXCLAMATION);
    return false;
}

bool CModuleFiles::Ask(const std::string& command, long long timeoutMs, const std::string& expect, Then then,
                       const std::string& label) {
    if (m_pMain == nullptr) return false;
    CModuleExchange& ex = m_pMain->Exchange();
    AtRequest request = ex.Request(command, timeoutMs);
    request.expect = expect;
    return ex.Run(
        std::move(request), this,
        [then = std::move(then)](const AtReply& r) {
            AskReply a;
            a.ok = Answered(r);
            a.reply = std::string(r.Reply());
            then(a);
        },
        label);
}

void CModuleFiles::RunSequence(std::shared_ptr<appdl::Sequence> seq,
                               std::function<void(const appdl::Sequence&)> done, const std::string& label) {
    if (seq->Finished() || !Connected()) {
        m_bBusy = false;
        done(*seq);
        return;
    }
    m_bBusy = true;
    CModuleExchange& ex = m_pMain->Exchange();
    auto flow = std::make_shared<SequenceFlow>(ex.Request(std::string(), 0), seq);
    const bool started = ex.StartFlow(
        flow, this,
        [this, seq, done] {
            m_bBusy = false;
            done(*seq);
        },
        label);
    if (!started) {
        seq->Reply(false);
        if (!seq->Finished()) seq->Reply(false); // the second form cannot go either
        m_bBusy = false;
        done(*seq);
    }
}

// ------------------------------------------------------------------ firmware check

void CModuleFiles::OnReflashModule() {
    if (Refused(kReflashCaption)) return;
    const std::string path =
        AskOpenFile("Select binary file for reflash the module", m_strReflashFolder, "All Files (*)");
    if (path.empty()) return;
    m_strReflashFolder = FolderOf(path);
    if (!Openable(path)) return;
    CheckFirmwareFile(path);
}

void CModuleFiles::CheckFirmwareFile(const std::string& path) {
    std::string why;
    const firmware::HeaderResult r = firmware::ReadHeader(path, m_fwHeader, &why);
    if (r == firmware::HeaderResult::OpenError) {
        Box(firmware::OpenErrorText(path, why), kReflashCaption, msg::MB_OK);
        return;
    }
    if (r != firmware::HeaderResult::Ok) {
        Box(firmware::BadStreamText(path, why), kReflashCaption, msg::MB_OK);
        return;
    }
    if (!Connected()) return;
    m_bBusy = true;
    auto fail = [this](const char* text) {
        m_bBusy = false;
        Later([this, text] { Box(text, kReflashCaption, msg::MB_OK); });
    };
    CModuleExchange& ex = m_pMain->Exchange();
    auto flow = std::make_shared<IdentityFlow>(ex.Request(std::string(), 0));
    const bool asked = ex.StartFlow(
        flow, this,
        [this, path, fail, flow] {
            const AskReply& m = flow->model;
            if (!m.ok) return fail("Error AT+CGMM");
            const std::string model = firmware::IdentityText(m.reply, "+CGMM:");
            if (model.empty()) return fail("Error getting model");
            const AskReply& v = flow->release;
            if (!v.ok) return fail("Error AT+CGMR");
            const std::string release = firmware::IdentityText(v.reply, "+CGMR:");
            if (release.empty()) return fail("Error getting revision");
            m_bBusy = false;
            const firmware::VersionResult fit = firmware::CompareVersions(release, m_fwHeader.targetVersion);
            if (fit == firmware::VersionResult::DoesNotFit) {
                Print(firmware::NotCompatibleText(model));
                return;
            }
            if (fit != firmware::VersionResult::Fits) return fail(firmware::VersionText(fit));
            Later([this, path] {
                if (Box(firmware::kUpgradeQuestion, kReflashCaption, msg::MB_YESNO | msg::MB_ICONQUESTION) ==
                    msg::IDYES)
                    RunReflash(path);
            });
        },
        "Reflash: firmware check");
    if (!asked) fail("Error AT+CGMM");
}

// ------------------------------------------------------------------ reflash run

std::string CModuleFiles::ToolPathSetting() const {
    SettingsStore store(paths::SettingsFile());
    std::string path;
    if (store.Open()) store.ReadString(reflash::kToolPathSetting, path);
    return path;
}

void CModuleFiles::StoreToolPath(const std::string& path) {
    SettingsStore store(paths::SettingsFile());
    std::string old;
    if (!store.Open()) return;
    if (store.ReadString(reflash::kToolPathSetting, old) == SettingsStore::Status::Ok && old == path) return;
    if (!store.WriteString(reflash::kToolPathSetting, path))
        Box("The flashing tool could not be stored in " + paths::ForDisplay(store.Path()) + ": " +
                store.LastError(),
            kReflashCaption, msg::MB_OK | msg::MB_ICONEXCLAMATION);
}

void CModuleFiles::RunReflash(const std::string& path) {
    // The ports as they are now: the scan, the maker's modems, "USB" when a
    // USB port is there, and the connection's own port.
    const AppServices::PortListing names = m_pMain->ListPorts();
    const bool offerUsb = names.usb;
    if (!Connected()) return;
    const std::string current = m_pMain->m_strComPort;
    reflash::PortChoice choice = reflash::BuildPortChoice(names.names, names.descriptions, offerUsb, current,
                                                          m_pMain->PortExists(current));
    char speed[256] = {};
    if (m_pMain->m_pChannel->GetSpeed(speed, sizeof speed) != 0 || speed[0] == '\0')
        std::snprintf(speed, sizeof speed, "%s", m_pMain->m_strComSpeed.c_str());

    CReflashDlg dlg(m_pTerminal, m_pMain, choice, speed, ToolPathSetting());
    const bool ok = m_fnRunReflashDlg ? m_fnRunReflashDlg(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return;
    m_strReflashPort = dlg.m_strPort;
    m_strReflashSpeed = dlg.m_strSpeed;
    StoreToolPath(dlg.m_strToolPath);
    // Everything is checked again before the module is shut down: the tool
    // may have gone since the dialog looked.
    const reflash::Launch launch =
        reflash::BuildLaunch(dlg.m_strToolPath, path, m_strReflashPort, m_strReflashSpeed, choice.ports);
    if (!launch.error.empty()) {
        Box(launch.error, "Reflash Module", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return;
    }
    if (!Connected()) return;
    ReflashChosen(path, launch);
}

void CModuleFiles::ReflashChosen(const std::string&, const reflash::Launch& launch) {
    if (m_fwHeader.linkMode == firmware::kLinkModeBySelf) {
        Print(reflash::kLinksBySelfText);
        StartTool(launch);
        return;
    }
    m_bBusy = true;
    const bool asked = Ask(
        reflash::kShutdownCommand, 3000, "",
        [this, launch](const AskReply& r) {
            m_bBusy = false;
            if (!r.ok) {
                Later([this] { Box(reflash::kShutdownError, kReflashCaption, msg::MB_OK); });
                return;
            }
            Print(reflash::kSwitchOnText);
            // The Disconnect that frees the port comes after this exchange has
            // ended, not inside it.
            Later([this, launch] { StartTool(launch); });
        },
        "Reflash: shutdown");
    if (!asked) {
        m_bBusy = false;
        Box(reflash::kShutdownError, kReflashCaption, msg::MB_OK);
    }
}

void CModuleFiles::StartTool(const reflash::Launch& launch) {
    // The port must be free for the tool: a disconnect that still gives the
    // SIM its storages back holds it a moment longer.
    m_pMain->OnDisconnect();
    QPointer<CModuleFiles> self(this);
    m_pMain->WhenPortClosed([self, launch] {
        if (self) self->LaunchTool(launch);
    });
}

void CModuleFiles::LaunchTool(const reflash::Launch& launch) {
    std::string error;
    bool started;
    if (m_fnStartTool) {
        started = m_fnStartTool(launch.program, launch.args, error);
    } else {
        QStringList args;
        // The firmware file is an argument: paths in the file system's encoding.
        for (const std::string& a : launch.args)
            args << QFile::decodeName(QByteArray(a.data(), qsizetype(a.size())));
        qint64 pid = 0;
        started = QProcess::startDetached(QFile::decodeName(launch.program.c_str()), args,
                                          QCoreApplication::applicationDirPath(), &pid);
        if (!started) error = "the program could not be started";
    }
    if (!started) Print(reflash::StartErrorText(error));
}

// ------------------------------------------------------------------ file transfer

void CModuleFiles::OnTransferData() {
    if (Refused(kTransferCaption)) return;
    const std::string path = AskOpenFile("Select file", m_strTransferFolder, "All Files (*)");
    if (path.empty()) return;
    m_strTransferPath = path;
    m_strTransferFolder = FolderOf(path);
    m_strTransferFileText = "File name:" + paths::ForDisplay(NameOf(path));
    if (!Openable(path)) return;
    const std::int64_t size = transfer::FileSize(path);
    if (size < 0) return;
    m_bAppDownload = false;
    StartTransfer(static_cast<std::uint64_t>(size));
}

void CModuleFiles::EnableDisconnect(bool on) {
    // Disconnect, the terminal's Stop and the Settings dialog's Disconnect;
    // after the transfer they follow the connection again.
    const bool enable = on && m_pMain->m_bConnected != 0;
    m_pMain->EnableDisconnectButtons(enable);
    if (m_pTerminal->m_actStop != nullptr) m_pTerminal->m_actStop->setEnabled(enable);
}

bool CModuleFiles::StartTransfer(std::uint64_t size, std::shared_ptr<appdl::Sequence> announce) {
    if (!Connected() || TransferRunning()) return false;
    m_transferSize = size;
    m_transferSent = 0;
    m_strTransferSizeText = str::Format("File size:%llu", static_cast<unsigned long long>(size));

    CModuleExchange& ex = m_pMain->Exchange();
    auto op = std::make_shared<CTransferOperation>();
    op->announce = std::move(announce);
    op->base = ex.Request(std::string(), 0);
    op->path = m_strTransferPath;
    op->options = m_transferOptions;
    // Reports come back as queued calls to this object, while it lives.
    QPointer<CModuleFiles> self(this);
    op->begun = [self] {
        if (self) self->OnTransferBegun();
    };
    op->progress = [self](std::uint64_t sent, std::uint64_t total) {
        if (self) self->OnTransferProgress(sent, total);
    };
    const std::string label = (op->announce ? "Download of " : "Transfer Data: ") + NameOf(m_strTransferPath);
    m_transfer = op;
    m_transferJob = 0;
    // Nothing before it: it goes at once (its begin only confirms it).
    m_bTransferBegun = !ex.Waiting();
    if (m_bTransferBegun) EnableDisconnect(false);
    // The progress shows from the command on; the file goes once whatever
    // was asked of the module before it has ended. While it waits for that,
    // Cancel, Disconnect and the terminal's Stop end it at once (it never
    // reaches the module); once its bytes go, Disconnect waits for its end
    // (or the Cancel).
    m_pProgDlg = new CProgDlg(m_pTerminal, m_pMain, L1(m_strTransferFileText), L1(m_strTransferSizeText));
    m_pProgDlg->setWindowTitle(m_bAppDownload ? kDownloadCaption : kTransferCaption);
    m_pProgDlg->setAttribute(Qt::WA_DeleteOnClose, false);
    std::weak_ptr<CTransferOperation> weak = op;
    m_pProgDlg->m_fnCancel = [this, weak] {
        auto o = weak.lock();
        if (!o) return;
        o->flags.run = false;
        // Still waiting for its turn: out of the queue now.
        if (o == m_transfer && !m_bTransferBegun && m_transferJob != 0)
            m_pMain->Exchange().Cancel(m_transferJob);
    };
    // Modal only once the file goes: while it waits, the windows (and
    // Disconnect) stay at hand.
    if (!m_bTransferBegun) m_pProgDlg->setWindowModality(Qt::NonModal);
    m_pProgDlg->show();
    const bool queued = ex.RunOperation(
        op, this,
        [this, op] {
            if (m_transfer != op) return;
            if (!op->announced) {
                // The module refused the announcement: no file went.
                CloseProgress();
                m_transfer.reset();
                m_bAppDownload = false;
                const std::string text = op->announce->FailText();
                if (Connected()) Later([this, text] { Box(text, kDownloadCaption, msg::MB_OK); });
                return;
            }
            if (op->lineEnded)
                Print(transfer::LineEndedText(m_bAppDownload ? kDownloadCaption : kTransferCaption,
                                              m_strTransferFileText));
            // A cut file counts what left the port, which may be less than
            // the progress last showed (what the driver dropped never went).
            m_transferSent = op->flags.dropped.load() ? op->flags.handed.load()
                                                      : std::max(m_transferSent, op->flags.handed.load());
            OnTransferDone(op->code);
        },
        label, &m_transferJob);
    if (!queued) {
        CloseProgress();
        m_transfer.reset();
    }
    return queued;
}

void CModuleFiles::OnTransferBegun() {
    // The operation's turn has come and the file goes (the progress already
    // shows): from now on Disconnect waits for its end or the Cancel.
    if (!m_transfer) return;
    m_bTransferBegun = true;
    EnableDisconnect(false);
    if (m_pProgDlg != nullptr && !m_pProgDlg->isModal()) {
        // A window's modality changes only while it is hidden.
        m_pProgDlg->hide();
        m_pProgDlg->setWindowModality(Qt::ApplicationModal);
        m_pProgDlg->show();
    }
}

void CModuleFiles::CloseProgress() {
    if (m_pProgDlg != nullptr) {
        m_pProgDlg->Finish();
        m_pProgDlg->deleteLater();
        m_pProgDlg = nullptr;
    }
    EnableDisconnect(true);
}

void CModuleFiles::OnTransferProgress(std::uint64_t sent, std::uint64_t total) {
    m_transferSent = sent;
    if (m_pProgDlg != nullptr) m_pProgDlg->SetProgress(sent, total);
}

void CModuleFiles::EndTransfer() {
    // The operation itself is cancelled with every other exchange; this
    // also ends one that waits for its turn.
    if (m_transfer) m_transfer->flags.run = false;
}

std::string CModuleFiles::NoteEnding(const std::string& why) {
    if (!TransferRunning()) return "";
    transfer::Flags& flags = m_transfer->flags;
    m_bEnding = true;
    if (m_bTransferBegun) {
        // The file is cut here: what the port still holds is dropped, so that
        // the count below is what the module gets. The transfer sees the
        // flag within a poll of the port.
        flags.abort = true;
        for (int waited = 0; waited < kCutWaitMs && !flags.dropped.load() && !flags.ended.load(); waited += 2)
            plat::SleepMs(2);
    }
    // What has left the port, not the last progress report (that comes only
    // every twentieth of the file, and counts what the cut then dropped
    // from the port's driver).
    CChannel* channel = m_pMain != nullptr ? m_pMain->m_pChannel : nullptr;
    const bool dropped = flags.dropped.load();
    const std::uint64_t handed =
        dropped ? flags.handed.load()
                : std::max(m_transferSent, transfer::HandedNow(flags, channel != nullptr ? channel->TxFree() : -1,
                                                               m_transfer->options.capacity));
    // A port that cannot say how much of what it took it dropped (a
    // pseudo-terminal), or a cut not made yet, gives the bytes the port took,
    // as the most that went.
    const char* atMost = !m_bTransferBegun ? ""
                         : !dropped        ? " (what the port took; it may not have sent all of it)"
                         : flags.atMost.load() ? " (what the port took; it cannot say how many of them it dropped)"
                                               : "";
    const std::string line =
        str::Format("%s: %s cut after %s%llu of %llu bytes%s: %s. The module did not get the whole file; send "
                    "it again after the next start.\r\n",
                    m_bAppDownload ? kDownloadCaption : kTransferCaption, m_strTransferFileText.c_str(),
                    *atMost != '\0' ? "at most " : "", static_cast<unsigned long long>(handed),
                    static_cast<unsigned long long>(m_transferSize), atMost, why.c_str());
    Print(line);
    return line;
}

void CModuleFiles::OnTransferDone(int code) {
    m_transfer.reset();
    CloseProgress();
    const bool app = m_bAppDownload;
    m_bAppDownload = false;
    if (code == transfer::kDone) {
        // Said in the terminal, in its place after what the module answered.
        Print(transfer::DoneLine(app ? kDownloadCaption : kTransferCaption, m_strTransferFileText,
                                 m_transferSize));
        if (app && Connected()) AskLaunch();
        return;
    }
    // The program is ending: the terminal has said how the file was cut.
    if (m_bEnding) return;
    std::string text =
        transfer::EndText(code, app ? kDownloadCaption : kTransferCaption, m_strTransferFileText,
                          m_pMain != nullptr ? m_pMain->ConnectionPort() : std::string());
    // The module was told a size and waits for all of it.
    if (app && Connected()) text += "\r\n" + transfer::DataModeHint(m_transferSize, m_transferSent);
    Box(text, app ? kDownloadCaption : kTransferCaption, msg::MB_OK);
}

// ------------------------------------------------------------------ application download

void CModuleFiles::OnDownloadApp() {
    if (Refused(kDownloadCaption)) return;
    const std::string model = m_pMain->m_strModel;
    const std::string release = m_pMain->m_szFwRelease;
    if (model.empty()) return;
    if (!appdl::ModelSupportsApps(model)) {
        Box(appdl::kNotForModule, appdl::kCaption, msg::MB_OK);
        return;
    }
    switch (appdl::CheckRelease(release, m_bUseDataModPath)) {
    case appdl::ReleaseCheck::NotForModule:
        Box(appdl::kNotForModule, appdl::kCaption, msg::MB_OK);
        return;
    case appdl::ReleaseCheck::NotForRelease:
        Box(appdl::kNotForRelease, appdl::kCaption, msg::MB_OK);
        return;
    case appdl::ReleaseCheck::Ok:
        break;
    }
    const std::string path = AskOpenFile("Select file", m_strTransferFolder, "Binary (*.bin);;All Files (*)");
    if (path.empty()) return;
    const std::string name = NameOf(path);
    const std::string refused = appdl::CheckAppName(name);
    if (!refused.empty()) {
        Box(refused, appdl::kCaption, msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return;
    }
    m_strTransferPath = path;
    m_strTransferFolder = FolderOf(path);
    m_strAppFileName = name;
    m_strTransferFileText = "File name:" + name;
    if (!Openable(path)) return;
    const std::int64_t size = transfer::FileSize(path);
    if (size < 0) return;
    const appdl::FolderForms folders =
        appdl::FolderOrder(m_pTerminal->m_bSwPkgvSupported != 0, m_bUseDataModPath);
    auto seq = std::make_shared<appdl::Sequence>(
        appdl::DownloadSteps(folders, name, std::uint64_t(size), m_pMain->ConnectionPort()));
    // The folder change, the announcement and the file are one operation:
    // the file follows the ">>" prompt with nothing in between.
    m_bAppDownload = true;
    if (!StartTransfer(std::uint64_t(size), seq)) m_bAppDownload = false;
}

void CModuleFiles::AskLaunch() {
    const std::string name = m_strAppFileName;
    if (Box(appdl::kLaunchQuestion, appdl::kCaption, msg::MB_YESNO | msg::MB_ICONQUESTION) != msg::IDYES) {
        // No marks nothing to run: the file only stays on the module.
        Print(appdl::NotLaunchedText(name));
        return;
    }
    const appdl::FolderForms folders =
        appdl::FolderOrder(m_pTerminal->m_bSwPkgvSupported != 0, m_bUseDataModPath);
    auto seq =
        std::make_shared<appdl::Sequence>(appdl::LaunchSteps(folders, name, m_pMain->ConnectionPort()));
    RunSequence(
        seq,
        [this](const appdl::Sequence& s) {
            const std::string text = s.FailText();
            if (!s.Succeeded() && Connected())
                Later([this, text] { Box(text, appdl::kCaption, msg::MB_OK); });
        },
        "Launch of " + name);
}

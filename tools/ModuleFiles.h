// The terminal's module file commands: "Reflash the Module" (the firmware
// file check, then the reflash run), "Transfer Data" (a file as raw bytes)
// and "Download Bayrun binary" (an application announced, sent, and
// launched when the engineer says so).
//
// The commands run on the GUI thread; what they ask of the module is one
// operation each on the exchange worker (see ModuleExchange.h): the firmware
// check's two questions, the announcement of an application together with
// its file, a file alone, the launch. So nothing else reaches the module in
// between (a line typed meanwhile, a directive's follow-up, another window's
// action wait their turn), the GUI thread never waits for the module or for
// the exchange lock, and the file goes whole. The transfer reports back by
// queued calls and prints what the module sends through the terminal's
// thread-safe output. While the file goes Disconnect is disabled, and a
// Disconnect that comes anyway (a script, a lost port) cancels it.
#pragma once

#include "tools/core/AppDownload.h"
#include "tools/core/FileTransfer.h"
#include "tools/core/FirmwareFile.h"
#include "tools/core/Reflash.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCustomDlg;
class AppServices;
class CProgDlg;
class CReflashDlg;
class CTransferOperation;

class CModuleFiles : public QObject {
    Q_OBJECT

public:
    explicit CModuleFiles(CCustomDlg* terminal);
    // Makes the terminal's module file commands and ties its menu entries to
    // them.
    static CModuleFiles* Install(CCustomDlg* terminal);
    ~CModuleFiles() override;

    // The three commands.
    void OnReflashModule();
    void OnTransferData();
    void OnDownloadApp();

    // The firmware file check of `path`; true when the comparison was reached.
    void CheckFirmwareFile(const std::string& path);
    // The reflash run after a Yes to the upgrade question.
    void RunReflash(const std::string& path);
    // Queues sending m_strTransferPath (its size `size`) to the module,
    // after `announce` when given (the application download's folder change
    // and announcement: the file follows them in the same operation).
    bool StartTransfer(std::uint64_t size, std::shared_ptr<appdl::Sequence> announce = nullptr);
    // The transfer's reports (GUI thread).
    void OnTransferBegun();
    void OnTransferProgress(std::uint64_t sent, std::uint64_t total);
    void OnTransferDone(int code);
    // Disconnect: a transfer queued or running is cancelled; never waits.
    void EndTransfer();
    // A transfer is queued or running, or its end has not been handled.
    bool TransferRunning() const { return m_transfer != nullptr; }
    // The program ends (`why`) while a transfer is queued or running: cuts
    // the file there (what the port still holds is dropped; this waits at
    // most kCutWaitMs for the transfer to see it), says in the terminal (and
    // so in the log) how many of its bytes went to the port, and returns
    // that line; "" when no transfer runs.
    std::string NoteEnding(const std::string& why);
    static constexpr int kCutWaitMs = 2000;
    // The launch after a successful application download.
    void AskLaunch();

    // --- state of the commands ---
    firmware::Header m_fwHeader;    // the header of the last file checked
    std::string m_strReflashFolder; // folder of the last firmware file
    std::string m_strReflashPort, m_strReflashSpeed;
    std::string m_strTransferFolder; // folder of the last transfer or application file
    std::string m_strTransferPath, m_strTransferFileText, m_strTransferSizeText;
    std::string m_strAppFileName;
    bool m_bAppDownload = false;
    bool m_bUseDataModPath = false; // set by a download for a "25." release, kept until the next
    std::uint64_t m_transferSize = 0, m_transferSent = 0;
    transfer::Options m_transferOptions;
    CProgDlg* m_pProgDlg = nullptr;

    // One exchange's answer: whether the final result was OK (or the
    // expected text came) and the reply after the echo.
    struct AskReply {
        bool ok = false;
        std::string reply;
    };
    using Then = std::function<void(const AskReply&)>;

    // --- seams (tests) ---
    // Asks for a file to open ("" for Cancel).
    std::function<std::string(const std::string& title, const std::string& folder, const std::string& filter)>
        m_fnAskOpenFile;
    // Without m_fnAskOpenFile: the file dialog itself (default: the toolkit's
    // open-file dialog); it takes and gives names as the toolkit holds them.
    std::function<QString(const QString& title, const QString& folder, const QString& filter)> m_fnFileDialog;
    // Runs the Reflash Module dialog (default: modal); returns true for OK.
    std::function<bool(CReflashDlg& dlg)> m_fnRunReflashDlg;
    // Starts the flashing tool without waiting for it; false with `error`.
    std::function<bool(const std::string& program, const std::vector<std::string>& args, std::string& error)>
        m_fnStartTool;

    // The captions of the boxes of the three commands (the tool bar's names).
    static constexpr const char* kReflashCaption = "Reflash the Module";
    static constexpr const char* kTransferCaption = "Transfer Data";
    static constexpr const char* kDownloadCaption = "Download Bayrun binary";

private:
    // The sequencing refusal (a box with `caption`), or silently no module,
    // a command under way or a transfer running: true.
    bool Refused(const char* caption);
    // Every box of these commands: over the terminal, with `caption`.
    int Box(const std::string& text, const char* caption, unsigned flags);
    bool Connected() const;
    bool Ask(const std::string& command, long long timeoutMs, const std::string& expect, Then then,
             const std::string& label);
    // Runs the steps as one operation; `done` gets the sequence.
    void RunSequence(std::shared_ptr<appdl::Sequence> seq, std::function<void(const appdl::Sequence&)> done,
                     const std::string& label);
    void Print(const std::string& text);
    // Boxes, questions and the Disconnect run after the exchange whose reply
    // led to them has ended: a continuation does not wait on the user (nor
    // on a modal loop) while the exchange helper counts it as running.
    void Later(std::function<void()> call);
    std::string AskOpenFile(const std::string& title, const std::string& folder, const std::string& filter);
    // True when `path` opens for reading as a regular file; otherwise a box
    // names it and gives the system's reason.
    bool Openable(const std::string& path);
    std::string ToolPathSetting() const;
    void StoreToolPath(const std::string& path);
    void ReflashChosen(const std::string& path, const reflash::Launch& launch);
    void StartTool(const reflash::Launch& launch);
    // Starts the tool (the port is free).
    void LaunchTool(const reflash::Launch& launch);
    void EnableDisconnect(bool on);
    // Closes the progress dialog and gives Disconnect back.
    void CloseProgress();

    CCustomDlg* m_pTerminal;
    AppServices* m_pMain;
    std::shared_ptr<CTransferOperation> m_transfer; // queued or running
    std::uint64_t m_transferJob = 0;                // its job in the module's order
    bool m_bTransferBegun = false;                  // its bytes go (it no longer waits)
    bool m_bBusy = false;                           // a check or a command sequence is under way
    bool m_bEnding = false;                         // the program ends (NoteEnding): no more boxes
};

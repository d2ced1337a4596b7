// The terminal's output: the one path into the views and the log file.
#include "terminal/CustomDlg.h"
#include "widgets/QueuedCall.h"

#include "terminal/AppServices.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"
#include "terminal/ScrollEdit.h"
#include "terminal/StatusPane.h"
#include "terminal/core/LogFile.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <malloc.h>

void CCustomDlg::AppendToTerminal(CScrollEdit* pText, CScrollEdit* pHex, const char* pData, int nLen) {
    Append(QueuedBlock{
        std::string(pData != nullptr && nLen > 0 ? pData : "", pData != nullptr && nLen > 0 ? nLen : 0),
        m_clock ? m_clock() : TerminalNow(), pText, pHex});
}

void CCustomDlg::AppendOwnLines(const std::string& text) {
    QueuedBlock b{text, m_clock ? m_clock() : TerminalNow(), m_editText, m_editHex};
    b.ownLine = true;
    b.tool = true;
    Append(std::move(b));
}

void CCustomDlg::AppendModuleLines(const std::string& bytes) {
    QueuedBlock b{bytes, m_clock ? m_clock() : TerminalNow(), m_editText, m_editHex};
    b.ownLine = true;
    Append(std::move(b));
}

void CCustomDlg::Append(QueuedBlock b) {
    if (QThread::currentThread() == thread()) {
        DrainQueuedBlocks(); // what other threads handed over came first
        ShowBlock(b);
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> g(m_queueMutex);
        m_queue.push_back(std::move(b));
        if (!m_drainPosted) post = m_drainPosted = true;
    }
    if (post) PostDrain();
}

void CCustomDlg::PostDrain() {
    PostToGui(this, [this] { DrainPostedBlocks(); });
}

bool CCustomDlg::TakeQueuedBlock(QueuedBlock& b) {
    std::lock_guard<std::mutex> g(m_queueMutex);
    if (m_queue.empty()) return false;
    b = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void CCustomDlg::DrainQueuedBlocks() {
    QueuedBlock b;
    while (TakeQueuedBlock(b))
        ShowBlock(b);
}

// The posted drain does a bounded share of the work and posts itself again
// for the rest, so a flood never keeps the GUI thread from its other events
// (a key press, a paint) for long.
void CCustomDlg::DrainPostedBlocks() {
    QElapsedTimer spent;
    spent.start();
    QueuedBlock b;
    while (spent.elapsed() < kDrainSliceMs && TakeQueuedBlock(b))
        ShowBlock(b);
    {
        std::lock_guard<std::mutex> g(m_queueMutex);
        if (m_queue.empty()) {
            m_drainPosted = false;
            return;
        }
    }
    PostDrain();
}

void CCustomDlg::EndUnfinishedLine(CScrollEdit* text, const std::string& own) {
    // Lines that begin with their own break end the module's line themselves.
    const size_t first = own.find_first_not_of('\r');
    if (first != std::string::npos && own[first] == '\n') return;
    if (!m_output.textLineStart) {
        // A CR that ended the last chunk was held back (its LF may follow in
        // the next block): the break goes in now.
        if (text != nullptr) text->AppendBytes("\r\n", m_fmtText);
        m_output.textLineStart = true;
        m_output.textSawCr = false;
        m_output.textCrHeld = false;
    }
    // The module's line as far as it came is a record of its own (the CRs it
    // ended with are its end, not a part of it).
    TerminalTime time;
    std::string tail = terminal_output::TakeLogTail(m_output, &time);
    if (tail.empty()) return;
    tail.resize(tail.size() - 2); // the record's CR LF
    while (!tail.empty() && tail.back() == '\r')
        tail.pop_back();
    WriteLogRecords({tail + "\r\n"}, {time});
}

void CCustomDlg::NoteShown(std::size_t bytes) {
    m_shownSinceTrim += bytes;
    if (m_shownSinceTrim < kTrimAfterBytes) return;
    if (m_trimTimer == nullptr) {
        m_trimTimer = new QTimer(this);
        m_trimTimer->setSingleShot(true);
        connect(m_trimTimer, &QTimer::timeout, this, [this] {
            m_shownSinceTrim = 0;
            malloc_trim(0);
        });
    }
    m_trimTimer->start(kQuietTrimMs); // again while the output goes on
}

std::string CCustomDlg::MaskedForShow(const std::string& bytes, bool ofStream) {
    return ofStream ? m_streamMasker.Mask(bytes) : ident::MaskPinCommands(bytes);
}

void CCustomDlg::ShowBlock(const QueuedBlock& b) {
    CScrollEdit* text = b.text != nullptr ? b.text : m_editText;
    CScrollEdit* hex = b.hex != nullptr ? b.hex : m_editHex;
    const std::string data = MaskedForShow(b.data, !b.ownLine);
    if (b.ownLine) EndUnfinishedLine(text, data);
    TerminalOptions opt;
    opt.showTimeIn = m_pMainDlg != nullptr && m_pMainDlg->m_bShowTimeIn == 1;
    opt.showTimeOut = m_pMainDlg != nullptr && m_pMainDlg->m_bShowTimeOut == 1;
    opt.hexView = m_nHexView == 1;
    opt.own = b.tool;
    TerminalOutputResult r = terminal_output::Append(data, opt, m_strCurrentLine, b.time, m_output);
    if (text != nullptr)
        for (const std::string& chunk : r.textChunks)
            text->AppendBytes(chunk, m_fmtText);
    if (hex != nullptr)
        for (const std::string& line : r.hexLines)
            hex->AppendBytes(line, m_fmtHex);
    WriteLogRecords(r.logLines, r.logTimes);
    NoteShown(b.data.size());
}

void CCustomDlg::AppendAndScroll(CScrollEdit* pEdit, const std::string& text) {
    if (pEdit == nullptr) return;
    AppendAndScroll(pEdit, text, pEdit == m_editHex ? m_fmtHex : m_fmtText);
}

void CCustomDlg::AppendAndScroll(CScrollEdit* pEdit, const std::string& text, const QTextCharFormat& fmt) {
    if (pEdit == nullptr) return;
    pEdit->AppendBytes(MaskedForShow(text, false), fmt);
}

void CCustomDlg::SetScrollBackLines(int lines) {
    if (m_editText != nullptr) m_editText->SetScrollBackLines(lines);
    if (m_editHex != nullptr) m_editHex->SetScrollBackLines(lines);
}

void CCustomDlg::FlushOutput() {
    if (QThread::currentThread() != thread()) return;
    DrainQueuedBlocks();
    if (m_editText != nullptr) m_editText->FlushPending();
    if (m_editHex != nullptr) m_editHex->FlushPending();
}

void CCustomDlg::WriteLogLine(const std::string& given, const TerminalTime& time) {
    if (QThread::currentThread() != thread()) {
        PostToGui(this, [this, given, time] { WriteLogLine(given, time); });
        return;
    }
    // A record from outside the views' path (Send/Execute's own) is masked
    // here; the views' records come from masked blocks.
    const std::string line = MaskedForShow(given, false);
    DrainQueuedBlocks();
    std::vector<std::string> lines;
    std::vector<TerminalTime> times;
    TerminalTime tailTime;
    std::string tail = terminal_output::TakeLogTail(m_output, &tailTime);
    if (!tail.empty()) {
        lines.push_back(std::move(tail));
        times.push_back(tailTime);
    }
    lines.push_back(line);
    times.push_back(time);
    WriteLogRecords(lines, times);
}

void CCustomDlg::HoldLogRecords() {
    m_logHoldStarts.push_back(m_heldLogLines.size());
}

void CCustomDlg::ReleaseLogRecords(const std::string* record, const TerminalTime& time) {
    if (m_logHoldStarts.empty()) {
        if (record != nullptr) WriteLogLine(*record, time);
        return;
    }
    if (record != nullptr) {
        // As WriteLogLine: what came before it is written first (into the
        // held records), then an unfinished received line, then the record
        // (masked as there), at the place where this hold began.
        DrainQueuedBlocks();
        const std::size_t at = m_logHoldStarts.back();
        std::vector<std::string> lines;
        std::vector<TerminalTime> times;
        TerminalTime tailTime;
        std::string tail = terminal_output::TakeLogTail(m_output, &tailTime);
        if (!tail.empty() && m_bLogging) {
            lines.push_back(std::move(tail));
            times.push_back(tailTime);
        }
        if (m_bLogging) {
            lines.push_back(MaskedForShow(*record, false));
            times.push_back(time);
        }
        m_heldLogLines.insert(m_heldLogLines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin(),
                              lines.end());
        m_heldLogTimes.insert(m_heldLogTimes.begin() + static_cast<std::ptrdiff_t>(at), times.begin(),
                              times.end());
    }
    m_logHoldStarts.pop_back();
    if (!m_logHoldStarts.empty()) return;
    std::vector<std::string> lines = std::move(m_heldLogLines);
    std::vector<TerminalTime> times = std::move(m_heldLogTimes);
    m_heldLogLines.clear();
    m_heldLogTimes.clear();
    WriteLogRecords(lines, times);
}

void CCustomDlg::FlushLogTail() {
    TerminalTime time;
    std::string tail = terminal_output::TakeLogTail(m_output, &time);
    if (!tail.empty()) WriteLogRecords({tail}, {time});
}

void CCustomDlg::OnPortClosed() {
    if (QThread::currentThread() != thread()) {
        PostToGui(this, [this] { OnPortClosed(); });
        return;
    }
    DrainQueuedBlocks();
    FlushLogTail();
    m_logWriter.Close(); // opened again by the next record while logging stays on
}

// The records of one block go out in one write to the file that stays open
// while logging: a fast stream pays neither an open nor a close per block.
void CCustomDlg::WriteLogRecords(const std::vector<std::string>& lines,
                                 const std::vector<TerminalTime>& times) {
    if (!m_bLogging || lines.empty()) return;
    if (!m_logHoldStarts.empty()) {
        m_heldLogLines.insert(m_heldLogLines.end(), lines.begin(), lines.end());
        for (size_t i = 0; i < lines.size(); ++i)
            m_heldLogTimes.push_back(i < times.size() ? times[i] : times.back());
        return;
    }
    std::vector<std::string> records;
    records.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        records.push_back(logfile::FormatRecord(lines[i], i < times.size() ? times[i] : times.back()));
    std::string error;
    size_t whole = 0;
    if (!m_logWriter.Append(m_strLogFile, records, error, &whole)) {
        m_nLostLogRecords += static_cast<int>(records.size() - whole);
        LogFailed(error);
    }
}

// A log that cannot be written is reported once and logging stops, rather
// than one box per record (the receive thread may deliver many per second).
void CCustomDlg::LogFailed(const std::string& error) {
    m_bLogging = false;
    m_logWriter.Close();
    if (m_actLogging != nullptr) m_actLogging->setChecked(false);
    if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
    SetPaneText(kPaneLog, "No Log");
    const std::string text = "Cannot write the log file\n" + paths::ForDisplay(m_strLogFile) + "\n" + error +
                             "\n\nLogging has been switched off.";
    // Shown after the current output is done, so a box never interrupts it.
    QMetaObject::invokeMethod(
        this, [text] { msg::Box(text, "Log File", msg::MB_OK | msg::MB_ICONEXCLAMATION); },
        Qt::QueuedConnection);
}

void CCustomDlg::InitLogFileName() {
    m_strLogFileName = logfile::FirstFreeName(m_strDataRoot);
    m_strLogFile = m_strDataRoot + m_strLogFileName;
    m_bLogging = false;
    SetPaneText(kPaneLog, "No Log");
}

void CCustomDlg::OnLogging() {
    // What other threads handed over was received before this command: it
    // is shown (and logged or not) under the state it arrived in.
    DrainQueuedBlocks();
    if (m_bLogging) {
        FlushLogTail();
        m_bLogging = false;
        m_logWriter.Close();
        SetPaneText(kPaneLog, "No Log");
        if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
    } else {
        // The start of a line received while logging was off stays out of
        // the log; the log begins with what arrives from now on.
        m_output.logTail.clear();
        if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(false);
        m_bLogging = true;
        SetPaneText(kPaneLog, "Log file: " + paths::ForDisplay(m_strLogFileName));
    }
    if (m_actLogging != nullptr) m_actLogging->setChecked(m_bLogging);
}

void CCustomDlg::SetLogging(bool on) {
    if (on != m_bLogging) OnLogging();
}

void CCustomDlg::OnSetLogFileName() {
    if (m_bLogging) {
        msg::Box("Stop logging before changing log file name", "Log File Name", msg::MB_OK);
        if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(false);
        return;
    }
    std::string chosen;
    if (m_fnAskLogFileName) {
        chosen = m_fnAskLogFileName();
    } else {
        // Open where the logs are kept, not wherever the process was started.
        std::string start = paths::DataFolder();
        QString f = QFileDialog::getSaveFileName(this, "Set Log File Name", QFile::decodeName(start.c_str()),
                                                 "My Log File (*.log)");
        QByteArray enc = QFile::encodeName(f);
        chosen.assign(enc.constData(), static_cast<size_t>(enc.size()));
    }
    if (!chosen.empty()) {
        std::string path = chosen;
        long slash = str::ReverseFind(path, '/');
        std::string name = str::Mid(path, slash + 1);
        logfile::ApplyLogExtension(path, name);
        m_strLogFile = path;
        m_strLogFileName = name;
        UpdateLogToolTip();
    }
    if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
}

// The terminal's output: the one path into the views and the log file.
#include "CustomDlg.h"

#include "KestrixHalyardDlg.h"
#include "LogFile.h"
#include "MessageBox.h"
#include "Paths.h"
#include "ScrollEdit.h"
#include "StatusPane.h"
#include "StrUtil.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

void CCustomDlg::AppendToTerminal(CScrollEdit* pText, CScrollEdit* pHex, const char* pData, int nLen) {
    QueuedBlock b{
        std::string(pData != nullptr && nLen > 0 ? pData : "", pData != nullptr && nLen > 0 ? nLen : 0),
        m_clock ? m_clock() : TerminalNow(), pText, pHex};
    if (QThread::currentThread() == thread()) {
        DrainQueuedBlocks(); // what other threads handed over came first
        ShowBlock(b);
        return;
    }
    bool post;
    {
        std::lock_guard<std::mutex> g(m_queueMutex);
        post = m_queue.empty(); // a non-empty queue has its drain posted already
        m_queue.push_back(std::move(b));
    }
    if (post)
        QMetaObject::invokeMethod(
            this, [this] { DrainQueuedBlocks(); }, Qt::QueuedConnection);
}

void CCustomDlg::DrainQueuedBlocks() {
    std::deque<QueuedBlock> blocks;
    {
        std::lock_guard<std::mutex> g(m_queueMutex);
        blocks.swap(m_queue);
    }
    for (const QueuedBlock& b : blocks)
        ShowBlock(b);
}

void CCustomDlg::ShowBlock(const QueuedBlock& b) {
    CScrollEdit* text = b.text != nullptr ? b.text : m_editText;
    CScrollEdit* hex = b.hex != nullptr ? b.hex : m_editHex;
    TerminalOptions opt;
    opt.showTimeIn = m_pMainDlg != nullptr && m_pMainDlg->m_bShowTimeIn == 1;
    opt.showTimeOut = m_pMainDlg != nullptr && m_pMainDlg->m_bShowTimeOut == 1;
    opt.hexView = m_nHexView == 1;
    TerminalOutputResult r = terminal_output::Append(b.data, opt, m_strCurrentLine, b.time, m_output);
    if (text != nullptr)
        for (const std::string& chunk : r.textChunks)
            text->AppendBytes(chunk, m_fmtText);
    if (hex != nullptr)
        for (const std::string& line : r.hexLines)
            hex->AppendBytes(line, m_fmtHex);
    for (const std::string& line : r.logLines)
        WriteLogRecord(line, b.time);
}

void CCustomDlg::AppendAndScroll(CScrollEdit* pEdit, const std::string& text) {
    if (pEdit == nullptr) return;
    pEdit->AppendBytes(text, pEdit == m_editHex ? m_fmtHex : m_fmtText);
}

void CCustomDlg::FlushOutput() {
    if (QThread::currentThread() != thread()) return;
    DrainQueuedBlocks();
    if (m_editText != nullptr) m_editText->FlushPending();
    if (m_editHex != nullptr) m_editHex->FlushPending();
}

void CCustomDlg::WriteLogLine(const std::string& line, const TerminalTime& time) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, line, time] { WriteLogLine(line, time); }, Qt::QueuedConnection);
        return;
    }
    DrainQueuedBlocks();
    std::string tail = terminal_output::TakeLogTail(m_output);
    if (!tail.empty()) WriteLogRecord(tail, time);
    WriteLogRecord(line, time);
}

void CCustomDlg::FlushLogTail() {
    std::string tail = terminal_output::TakeLogTail(m_output);
    if (!tail.empty()) WriteLogRecord(tail, m_clock ? m_clock() : TerminalNow());
}

void CCustomDlg::WriteLogRecord(const std::string& line, const TerminalTime& time) {
    WriteLogRecords({line}, time);
}

// The records of one block go out in one open, write and close: no handle
// is kept between blocks, and a fast stream does not pay per line.
void CCustomDlg::WriteLogRecords(const std::vector<std::string>& lines, const TerminalTime& time) {
    if (!m_bLogging || lines.empty()) return;
    std::string records;
    for (const std::string& line : lines)
        records += logfile::FormatRecord(line, time);
    std::string error;
    if (!logfile::AppendRecord(m_strLogFile, records, error)) {
        m_nLostLogRecords += static_cast<int>(lines.size());
        LogFailed(error);
    }
}

// A log that cannot be written is reported once and logging stops, rather
// than one box per record (the receive thread may deliver many per second).
void CCustomDlg::LogFailed(const std::string& error) {
    m_bLogging = false;
    if (m_actLogging != nullptr) m_actLogging->setChecked(false);
    if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
    SetPaneText(kPaneLog, "No Log");
    const std::string text =
        "Cannot write the log file\n" + m_strLogFile + "\n" + error + "\n\nLogging has been switched off.";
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
    if (m_bLogging) {
        DrainQueuedBlocks();
        FlushLogTail();
        m_bLogging = false;
        SetPaneText(kPaneLog, "No Log");
        if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
    } else {
        if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(false);
        SetPaneText(kPaneLog, str::Format("Log file: %s", m_strLogFileName.c_str()));
        m_bLogging = true;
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
    }
    if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
}

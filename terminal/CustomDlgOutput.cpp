// The terminal's output: the one path into the views and the log file.
#include "terminal/CustomDlg.h"
#include "widgets/QueuedCall.h"

#include "terminal/AppServices.h"
#include "exchange/core/IdentifyParse.h"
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

#include <algorithm>

#include <malloc.h>

void CCustomDlg::AppendToTerminal(CScrollEdit* pText, CScrollEdit* pHex, const char* pData, int nLen) {
    std::string_view data;
    if (pData != nullptr && nLen > 0) data = std::string_view(pData, static_cast<size_t>(nLen));
    AppendReceived(pText, pHex, MaskedForShow(data));
}

void CCustomDlg::AppendReceived(CScrollEdit* pText, CScrollEdit* pHex, std::string block) {
    QueuedBlock b;
    b.data = std::move(block);
    b.time = m_clock ? m_clock() : TerminalNow();
    b.text = pText;
    b.hex = pHex;
    Append(std::move(b));
}

void CCustomDlg::AppendOwnLines(std::string_view text) {
    AppendOwnLines(text, false, false);
}

void CCustomDlg::AppendOwnLines(std::string_view text, bool comment, bool directiveEcho) {
    QueuedBlock b = OnALineOfItsOwn(text);
    b.tool = true;
    b.comment = comment;
    b.directiveEcho = directiveEcho;
    Append(std::move(b));
}

CCustomDlg::QueuedBlock CCustomDlg::OnALineOfItsOwn(std::string_view text) {
    QueuedBlock b;
    b.data = MaskedForShow(text);
    b.time = m_clock ? m_clock() : TerminalNow();
    b.text = m_editText;
    b.hex = m_editHex;
    b.own = true;
    return b;
}

void CCustomDlg::Append(QueuedBlock b) {
    b.comment = terminal_output::IsComment(b.data, b.comment);
    b.load = ViewLoad::Of(b.data);
    const bool gui = QThread::currentThread() == thread();
    bool post = false;
    {
        // Logged and queued under one lock: the views show the blocks in the
        // order the log has them.
        std::lock_guard<std::mutex> g(m_queueMutex);
        m_log.Add(b.data, b.time,
                  b.comment ? LogKind::Comment : b.tool ? LogKind::Own : LogKind::Received, b.own);
        m_queueLoad += b.load;
        m_queue.push_back(std::move(b));
        DropWhatScrollsOut();
        if (!gui && !m_drainPosted) post = m_drainPosted = true;
    }
    if (gui) {
        DrainQueuedBlocks(); // shown now, after what other threads handed over first
        return;
    }
    if (post) PostDrain();
}

CCustomDlg::ViewLoad CCustomDlg::ViewLoad::Of(std::string_view data) {
    ViewLoad l;
    l.bytes = static_cast<long>(data.size());
    l.hexLines = (l.bytes + static_cast<long>(terminal_output::kHexLine) - 1) /
                 static_cast<long>(terminal_output::kHexLine);
    for (char c : data) {
        if (c == '\n')
            ++l.breaks;
        else if (c != '\r' && c != '\0')
            ++l.chars;
    }
    return l;
}

CCustomDlg::ViewLoad& CCustomDlg::ViewLoad::operator+=(const ViewLoad& o) {
    bytes += o.bytes;
    hexLines += o.hexLines;
    breaks += o.breaks;
    chars += o.chars;
    return *this;
}

CCustomDlg::ViewLoad& CCustomDlg::ViewLoad::operator-=(const ViewLoad& o) {
    bytes -= o.bytes;
    hexLines -= o.hexLines;
    breaks -= o.breaks;
    chars -= o.chars;
    return *this;
}

// Under m_queueMutex. A block whose followers alone fill both views (more
// lines or characters than they keep) would only scroll out when it is
// shown: it goes now, unformatted. So a flood the GUI thread cannot keep up
// with costs it no more than the views hold, and never leaves the views
// seconds behind. The log has had the block already.
void CCustomDlg::DropWhatScrollsOut() {
    const long textLines = m_textBound.lines.load(std::memory_order_relaxed);
    const long textChars = m_textBound.chars.load(std::memory_order_relaxed);
    const long hexLines = m_hexBound.lines.load(std::memory_order_relaxed);
    const long hexChars = m_hexBound.chars.load(std::memory_order_relaxed);
    const bool hexShown = m_hexBound.shown.load(std::memory_order_relaxed);
    while (m_queue.size() > 1) {
        ViewLoad rest = m_queueLoad;
        rest -= m_queue.front().load;
        // The first line of what stays may be cut: the lines counted are
        // those that begin after a line break.
        const bool fillsText = rest.breaks >= textLines || rest.chars >= textChars;
        const bool fillsHex = !hexShown || rest.hexLines >= hexLines || 3 * rest.bytes >= hexChars;
        if (!fillsText || !fillsHex) return;
        m_queueLoad = rest;
        m_queue.pop_front();
        ++m_droppedBlocks;
    }
}

long CCustomDlg::DroppedBlocks() {
    std::lock_guard<std::mutex> g(m_queueMutex);
    return m_droppedBlocks;
}

void CCustomDlg::NoteViewBounds() {
    if (m_editText != nullptr) {
        m_textBound.lines = m_editText->ScrollBackLines();
        m_textBound.chars = m_editText->MaxChars();
    }
    if (m_editHex != nullptr) {
        m_hexBound.lines = m_editHex->ScrollBackLines();
        m_hexBound.chars = m_editHex->MaxChars();
    }
    m_hexBound.shown = m_nHexView == 1;
}

void CCustomDlg::PostDrain() {
    PostToGui(this, [this] { DrainPostedBlocks(); });
}

bool CCustomDlg::TakeQueuedBlock(QueuedBlock& b) {
    std::lock_guard<std::mutex> g(m_queueMutex);
    if (m_queue.empty()) return false;
    b = std::move(m_queue.front());
    m_queue.pop_front();
    m_queueLoad -= b.load;
    return true;
}

void CCustomDlg::DrainQueuedBlocks() {
    NoteViewBounds();
    QueuedBlock b;
    while (TakeQueuedBlock(b))
        ShowBlock(b);
}

// The posted drain takes what waits (a bounded share of it) into the views
// and puts it on screen in one batch: a block is drawn in the frame of the
// one before it unless that frame has been drawn already. Then it rests as
// long as it worked before it takes more, so a flood never takes more than
// half of the GUI thread: a key press, a click, a paint wait for one batch
// at most. What arrives meanwhile is taken together with the next batch.
void CCustomDlg::DrainPostedBlocks() {
    if (!m_drainClock.isValid()) m_drainClock.start();
    const qint64 now = m_drainClock.elapsed();
    if (now < m_drainRestUntil) {
        StartDrainTimer(static_cast<int>(m_drainRestUntil - now));
        return; // m_drainPosted stays set: the timer drains
    }
    QElapsedTimer spent;
    spent.start();
    NoteViewBounds();
    QueuedBlock b;
    constexpr qint64 kSliceNs = kDrainSliceMs * 1'000'000LL;
    while (spent.nsecsElapsed() < kSliceNs && TakeQueuedBlock(b))
        ShowBlock(b);
    // The views share what is left of the slice (each at least a piece).
    for (CScrollEdit* view : {m_editText, m_editHex})
        if (view != nullptr) view->FlushShown(std::max<qint64>(kSliceNs - spent.nsecsElapsed(), 1));
    const qint64 worked = spent.elapsed();
    m_drainRestUntil = m_drainClock.elapsed() + worked;
    {
        std::lock_guard<std::mutex> g(m_queueMutex);
        if (m_queue.empty()) {
            m_drainPosted = false;
            return;
        }
    }
    StartDrainTimer(static_cast<int>(worked));
}

void CCustomDlg::StartDrainTimer(int ms) {
    if (m_drainTimer == nullptr) {
        m_drainTimer = new QTimer(this);
        m_drainTimer->setSingleShot(true);
        m_drainTimer->setTimerType(Qt::PreciseTimer);
        connect(m_drainTimer, &QTimer::timeout, this, [this] { DrainPostedBlocks(); });
    }
    m_drainTimer->start(std::max(0, ms));
}

void CCustomDlg::EndUnfinishedLine(CScrollEdit* text, const std::string& own) {
    // Lines that begin with their own break end the module's line themselves;
    // a module line that ended with a CR alone (its LF held back) has ended
    // already, and their break stands on its own.
    const size_t first = own.find_first_not_of('\r');
    if (first != std::string::npos && own[first] == '\n' && !m_output.textCrHeld) return;
    if (!m_output.textLineStart) {
        // A CR that ended the last chunk was held back (its LF may follow in
        // the next block): the break goes in now.
        if (text != nullptr) text->AppendBytes("\r\n", m_fmtText);
        m_output.textLineStart = true;
        m_output.textSawCr = false;
        m_output.textCrHeld = false;
    }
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

std::string CCustomDlg::MaskedForShow(std::string_view bytes) {
    return ident::MaskPinCommands(bytes);
}

void CCustomDlg::ShowBlock(const QueuedBlock& b) {
    CScrollEdit* text = b.text != nullptr ? b.text : m_editText;
    CScrollEdit* hex = b.hex != nullptr ? b.hex : m_editHex;
    if (b.own) EndUnfinishedLine(text, b.data);
    TerminalOptions opt;
    opt.showTimeIn = m_pMainDlg != nullptr && m_pMainDlg->m_bShowTimeIn == 1;
    opt.showTimeOut = m_pMainDlg != nullptr && m_pMainDlg->m_bShowTimeOut == 1;
    opt.hexView = m_nHexView == 1;
    TerminalOutputResult r;
    terminal_output::AppendView(b.data, opt, m_strCurrentLine.View(), b.time, b.comment || b.directiveEcho, m_output,
                                r);
    if (text != nullptr)
        for (const std::string& chunk : r.textChunks)
            text->AppendBytes(chunk, m_fmtText);
    if (hex != nullptr)
        for (const std::string& line : r.hexLines)
            hex->AppendBytes(line, m_fmtHex);
    NoteShown(b.data.size());
}

void CCustomDlg::AppendAndScroll(CScrollEdit* pEdit, const std::string& text) {
    if (pEdit == nullptr) return;
    AppendAndScroll(pEdit, text, pEdit == m_editHex ? m_fmtHex : m_fmtText);
}

void CCustomDlg::AppendAndScroll(CScrollEdit* pEdit, const std::string& text, const QTextCharFormat& fmt) {
    if (pEdit == nullptr) return;
    pEdit->AppendBytes(MaskedForShow(text), fmt);
}

void CCustomDlg::SetScrollBackLines(int lines) {
    if (m_editText != nullptr) m_editText->SetScrollBackLines(lines);
    if (m_editHex != nullptr) m_editHex->SetScrollBackLines(lines);
    NoteViewBounds();
}

void CCustomDlg::FlushOutput() {
    if (QThread::currentThread() != thread()) return;
    DrainQueuedBlocks();
    if (m_editText != nullptr) m_editText->FlushPending();
    if (m_editHex != nullptr) m_editHex->FlushPending();
}

void CCustomDlg::WriteLogLine(const std::string& line, const TerminalTime& time) {
    // A record from outside the views' path (Send/Execute's own) is masked
    // here; the views' records come from masked blocks.
    m_log.Write(MaskedForShow(line), time);
}

void CCustomDlg::HoldLogRecords() {
    m_log.Hold();
}

void CCustomDlg::ReleaseLogRecords(const std::string* record, const TerminalTime& time) {
    if (record == nullptr) {
        m_log.Release(nullptr, time);
        return;
    }
    const std::string masked = MaskedForShow(*record); // as WriteLogLine
    m_log.Release(&masked, time);
}

void CCustomDlg::OnPortClosed() {
    // What was received is in the log already; the unfinished line goes
    // out now and the file closes (opened again by the next record while
    // logging stays on).
    m_log.PortClosed();
    if (QThread::currentThread() != thread()) {
        PostToGui(this, [this] { DrainQueuedBlocks(); });
        return;
    }
    DrainQueuedBlocks();
}

// A log that cannot be written is reported once and logging stops, rather
// than one box per record (the receive thread may log many per second). The
// log itself stopped when the write failed; this is the window's share.
void CCustomDlg::OnLogFailed(const std::string& error) {
    if (QThread::currentThread() != thread()) {
        PostToGui(this, [this, error] { OnLogFailed(error); });
        return;
    }
    if (!m_log.On()) { // not started again meanwhile
        m_bLogging = false;
        if (m_actLogging != nullptr) m_actLogging->setChecked(false);
        if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
        SetPaneText(kPaneLog, "No Log");
    }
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
    // What the receive thread read before this command was logged (or not)
    // as it came, under the state it arrived in.
    if (m_bLogging) {
        m_log.Stop(); // the unfinished line first
        m_bLogging = false;
        SetPaneText(kPaneLog, "No Log");
        if (m_actSetLogFileName != nullptr) m_actSetLogFileName->setEnabled(true);
    } else {
        // The start of a line received while logging was off stays out of
        // the log; the log begins with what arrives from now on.
        m_log.Start(m_strLogFile);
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

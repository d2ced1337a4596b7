#include "terminal/ScrollEdit.h"

#include "terminal/core/OutputView.h"
#include "widgets/ScrollThumb.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

bool IsBreak(const QChar* d, qsizetype i) {
    // As the document takes them: LF, CR LF (counted at its CR) and a lone CR.
    const char16_t c = d[i].unicode();
    if (c == u'\n') return i == 0 || d[i - 1].unicode() != u'\r';
    return c == u'\r';
}

long CountBreaks(const QString& s) {
    long n = 0;
    const QChar* d = s.constData();
    for (qsizetype i = 0, len = s.size(); i < len; ++i)
        if (IsBreak(d, i)) ++n;
    return n;
}

// The index of the k-th break (1-based) in `s`, or -1.
qsizetype NthBreak(const QString& s, long k) {
    const QChar* d = s.constData();
    for (qsizetype i = 0, len = s.size(); i < len; ++i)
        if (IsBreak(d, i) && --k == 0) return i;
    return -1;
}

std::string ToBytes(QString raw) {
    // The raw text keeps every character (a no-break space stays 0xA0);
    // only the paragraph breaks need turning back into line feeds.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QByteArray b = raw.toLatin1();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

} // namespace

CScrollEdit::CScrollEdit(QWidget* parent)
    : QPlainTextEdit(parent), m_scrollBack(output_view::kDefaultScrollBackLines),
      m_maxChars(output_view::kMaxViewChars) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A thumb that plainly stands out from its track: where the view is can
    // be read from the bar at a glance.
    scrollthumb::ShowClearly(this);
    m_batchTimer.setSingleShot(true);
    connect(&m_batchTimer, &QTimer::timeout, this, [this] { FlushSome(kFlushChars, kSliceNs); });
    // The bar's range follows the text's layout, which may be brought up to
    // date after a batch (or by a resize, a font change, the tab shown): a
    // following view goes on showing its end. Any other move of the bar is
    // the user's and decides whether the view follows.
    QScrollBar* vbar = verticalScrollBar();
    connect(vbar, &QScrollBar::rangeChanged, this, [this] {
        if (m_bFollow) ScrollToEnd();
    });
    connect(vbar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_bScrolling) OnUserScroll(value);
    });
}

void CScrollEdit::ScrollToEnd() {
    const bool was = m_bScrolling;
    m_bScrolling = true;
    QScrollBar* vbar = verticalScrollBar();
    vbar->setValue(vbar->maximum());
    m_bScrolling = was;
}

void CScrollEdit::OnUserScroll(int value) {
    m_bFollow = value >= verticalScrollBar()->maximum();
}

void CScrollEdit::ScheduleBatch() {
    // A view nobody can see (a tab not shown, a hidden window) keeps its
    // text queued, within the bounds, until it is shown again.
    if (m_batchTimer.isActive() || !isVisible()) return;
    // After a batch, a rest as long as it took.
    const qint64 since = m_sinceBatch.isValid() ? m_sinceBatch.elapsed() : m_batchCost;
    m_batchTimer.start(since >= m_batchCost ? 0 : static_cast<int>(m_batchCost - since));
}

void CScrollEdit::FlushShown(qint64 sliceNs) {
    if (!m_pending.empty() && isVisible()) FlushSome(kFlushChars, sliceNs);
}

void CScrollEdit::AppendBytes(const std::string& bytes, const QTextCharFormat& format) {
    if (bytes.empty()) return;
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // A CR LF split between two appends is still one line break: the CR
    // joins the LF.
    if (!m_pending.empty() && text.startsWith(QLatin1Char('\n')) &&
        m_pending.back().text.endsWith(QLatin1Char('\r'))) {
        Pending& back = m_pending.back();
        back.text.chop(1);
        --back.breaks;
        --m_pendingBreaks;
        --m_pendingChars;
        text.prepend(QLatin1Char('\r'));
        if (back.text.isEmpty()) m_pending.pop_back();
    }
    const long breaks = CountBreaks(text);
    m_pendingChars += text.size();
    m_pendingBreaks += breaks;
    // Pieces stay small enough to be cut cheaply by a bounded batch.
    if (!m_pending.empty() && m_pending.back().format == format &&
        m_pending.back().text.size() < kFlushChars) {
        m_pending.back().text += text;
        m_pending.back().breaks += breaks;
    } else {
        m_pending.push_back({std::move(text), format, breaks});
    }
    // Trimmed now and then, not at every append: the bound holds within a
    // factor of two (a quarter more while the view is hidden: nothing goes
    // into it then, the queue is all it holds).
    const int eighths = isVisible() ? 16 : 10;
    if (m_pendingBreaks * 8 > eighths * static_cast<long>(m_scrollBack) || m_pendingChars * 8 > eighths * m_maxChars)
        TrimPending();
    ScheduleBatch();
}

// Drops queued text that would only scroll out: at most the scroll-back's
// number of line breaks stays, starting at a break, so the kept text begins
// a line of its own and everything before it goes.
void CScrollEdit::TrimPending() {
    long skip = m_pendingBreaks - m_scrollBack;
    while (skip > 0 && !m_pending.empty()) {
        Pending& p = m_pending.front();
        if (p.breaks <= skip) {
            skip -= p.breaks;
            m_pendingBreaks -= p.breaks;
            m_pendingChars -= p.text.size();
            m_pending.pop_front();
            // Text up to the next break belongs to a dropped line as well.
            while (skip == 0 && !m_pending.empty() && m_pending.front().breaks == 0) {
                m_pendingChars -= m_pending.front().text.size();
                m_pending.pop_front();
            }
            if (skip == 0 && !m_pending.empty()) {
                Pending& q = m_pending.front();
                const qsizetype at = NthBreak(q.text, 1);
                m_pendingChars -= at;
                q.text.remove(0, at);
            }
            continue;
        }
        const qsizetype at = NthBreak(p.text, skip + 1);
        m_pendingBreaks -= skip;
        m_pendingChars -= at;
        p.breaks -= skip;
        p.text.remove(0, at);
        skip = 0;
    }
    while (m_pendingChars > m_maxChars && !m_pending.empty()) {
        Pending& p = m_pending.front();
        const qsizetype excess = m_pendingChars - m_maxChars;
        if (p.text.size() <= excess) {
            m_pendingChars -= p.text.size();
            m_pendingBreaks -= p.breaks;
            m_pending.pop_front();
            continue;
        }
        const long cutBreaks = CountBreaks(p.text.left(excess));
        p.text.remove(0, excess);
        p.breaks -= cutBreaks;
        m_pendingBreaks -= cutBreaks;
        m_pendingChars -= excess;
    }
}

void CScrollEdit::FlushPending() {
    FlushSome(m_pendingChars);
}

void CScrollEdit::FlushSome(qsizetype budget, qint64 sliceNs) {
    m_batchTimer.stop();
    TrimPending();
    if (m_pending.empty()) return;
    // When what is queued fills the whole scroll-back, nothing of what the
    // view holds stays: it goes at once instead of line by line.
    if (m_pendingBreaks >= m_scrollBack || m_pendingChars >= m_maxChars) {
        clear();
        m_docEndsWithCr = false;
        m_widest = 0;
    }
    QScrollBar* vbar = verticalScrollBar();
    QScrollBar* hbar = horizontalScrollBar();
    const int keepV = vbar->value(), keepH = hbar->value();
    const bool wasScrolling = m_bScrolling;
    m_bScrolling = true; // the bar moves with the text, not by the user
    QElapsedTimer cost;
    cost.start();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    qsizetype put = 0;
    long breaksPut = 0;
    // The CR that ended the last batch made the line break already.
    if (m_docEndsWithCr && m_pending.front().text.startsWith(QLatin1Char('\n'))) {
        Pending& p = m_pending.front();
        p.text.remove(0, 1);
        --p.breaks;
        --m_pendingBreaks;
        --m_pendingChars;
        if (p.text.isEmpty()) m_pending.pop_front();
    }
    while (!m_pending.empty() && (put < budget || put == 0)) {
        // A bounded batch goes in by pieces and ends when its time is up.
        if (sliceNs > 0 && put > 0 && cost.nsecsElapsed() >= sliceNs) break;
        Pending& p = m_pending.front();
        qsizetype room = std::max<qsizetype>(1, budget - put);
        if (sliceNs > 0) room = std::min(room, kPieceChars);
        if (p.text.size() <= room) {
            m_docEndsWithCr = p.text.endsWith(QLatin1Char('\r'));
            c.insertText(p.text, p.format);
            put += p.text.size();
            breaksPut += p.breaks;
            m_pending.pop_front();
            continue;
        }
        qsizetype cut = room;
        // A CR LF stays together, or it would make two line breaks.
        if (cut < p.text.size() && p.text[cut - 1] == QLatin1Char('\r') && p.text[cut] == QLatin1Char('\n'))
            ++cut;
        const QString head = p.text.left(cut);
        const long headBreaks = CountBreaks(head);
        m_docEndsWithCr = head.endsWith(QLatin1Char('\r'));
        c.insertText(head, p.format);
        p.text.remove(0, cut);
        p.breaks -= headBreaks;
        put += cut;
        breaksPut += headBreaks;
    }
    m_pendingChars -= put;
    m_pendingBreaks -= breaksPut;
    // The top is cut in the same edit block: the document tidies its text
    // store (a copy of all it holds) once per batch instead of twice.
    const int cut = TrimDocument();
    c.endEditBlock();
    // A view scrolled up keeps showing the same lines while the top is cut.
    if (m_bFollow)
        ScrollToEnd();
    else
        vbar->setValue(std::max(0, keepV - cut));
    hbar->setValue(keepH);
    MeasureBlocksFrom(std::max(0, document()->blockCount() - 1 - static_cast<int>(breaksPut)));
    DecideBars();
    m_bScrolling = wasScrolling;
    m_batchCost = cost.elapsed();
    m_sinceBatch.start();
    if (!m_pending.empty()) ScheduleBatch(); // the rest after a rest
}

// Lines beyond the scroll-back (and characters beyond the bound) go from the
// top in one cut: many times cheaper than letting the document drop them one
// block at a time as they overflow.
int CScrollEdit::TrimDocument() {
    QTextDocument* d = document();
    int end = 0;
    const int extra = d->blockCount() - m_scrollBack;
    if (extra > 0) end = d->findBlockByNumber(extra).position();
    const int count = d->characterCount();
    if (count - end > m_maxChars) {
        const QTextBlock b = d->findBlock(count - static_cast<int>(m_maxChars));
        end = std::max(end, std::min(b.position() + b.length(), count - 1));
    }
    if (end <= 0) return 0;
    const int blocksBefore = d->blockCount();
    QTextCursor c(d);
    c.setPosition(0);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    return blocksBefore - d->blockCount();
}

std::string CScrollEdit::Bytes() {
    FlushPending();
    return ToBytes(document()->toRawText());
}

void CScrollEdit::ClearAll() {
    m_batchTimer.stop();
    m_pending.clear();
    m_pendingChars = 0;
    m_pendingBreaks = 0;
    clear();
    m_docEndsWithCr = false;
    m_widest = 0;
    m_bFollow = true;
    DecideBars();
}

void CScrollEdit::SetScrollBackLines(int lines) {
    m_scrollBack = output_view::ClampScrollBackLines(lines);
    TrimPending();
    TrimDocument();
    DecideBars();
}

void CScrollEdit::SetMaxChars(long chars) {
    m_maxChars = std::max(chars, static_cast<long>(output_view::kMinViewChars));
    TrimPending();
    TrimDocument();
    DecideBars();
}

// ------------------------------------------------------------ scroll bars

void CScrollEdit::ShowBars(bool horz, bool vert) {
    if (horz != m_bHorzBarShown) {
        m_bHorzBarShown = horz;
        setHorizontalScrollBarPolicy(horz ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    if (vert != m_bVertBarShown) {
        m_bVertBarShown = vert;
        setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
}

void CScrollEdit::UpdateScrollBars(const std::string& text) {
    const QFontMetrics fm(font());
    const QSize room = maximumViewportSize(); // the room without bars: no see-saw
    const output_view::TextExtent e = output_view::Measure(
        text,
        [&fm](std::string_view piece) {
            return fm.horizontalAdvance(
                QString::fromLatin1(piece.data(), static_cast<qsizetype>(piece.size())));
        },
        room.width());
    const output_view::ScrollBars need = output_view::Needed(e, fm.height(), room.width(), room.height());
    // The text measured is what the view holds: it is what later decisions
    // (a batch, a resize) build on. Measuring stopped early only when the
    // bar was needed, so the widest stays at least that wide.
    m_widest = need.horz ? std::max(m_widest, e.widest) : e.widest;
    ShowBars(need.horz, need.vert);
}

// Keeps the widest line of what was put in: a line is measured only when it
// could be wider than the widest so far (its length times the widest
// character), so a stream of similar lines costs one multiplication each.
void CScrollEdit::MeasureBlocksFrom(int firstBlock) {
    const QFontMetrics fm(font());
    const int maxChar = std::max(1, fm.maxWidth());
    for (QTextBlock b = document()->findBlockByNumber(firstBlock); b.isValid(); b = b.next()) {
        const long bound = static_cast<long>(b.length() - 1) * maxChar;
        if (bound <= m_widest) continue;
        m_widest = std::max(m_widest, fm.horizontalAdvance(b.text()));
    }
}

void CScrollEdit::DecideBars() {
    const QFontMetrics fm(font());
    const QSize room = maximumViewportSize();
    if (room.isEmpty()) return; // not laid out yet: decided at the first resize
    output_view::TextExtent e;
    e.widest = m_widest;
    e.lines = document()->blockCount();
    const output_view::ScrollBars need = output_view::Needed(e, fm.height(), room.width(), room.height());
    ShowBars(need.horz, need.vert);
}

void CScrollEdit::OnCheckText() {
    UpdateScrollBars(ToBytes(document()->toRawText()));
}

void CScrollEdit::keyPressEvent(QKeyEvent* e) {
    // Checked after the key has done its work.
    QMetaObject::invokeMethod(
        this, [this] { OnCheckText(); }, Qt::QueuedConnection);
    QPlainTextEdit::keyPressEvent(e);
    // Ctrl+End goes to the end and follows from there: the text cursor it
    // moves may leave the last line only partly in view.
    if (e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier)) {
        m_bFollow = true;
        ScrollToEnd();
    }
}

void CScrollEdit::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    // Showing or hiding a bar resizes the viewport, which arrives here too;
    // only a change of the room without bars asks for a new decision.
    const QSize room = maximumViewportSize();
    if (room == m_room) return;
    m_room = room;
    DecideBars();
}

void CScrollEdit::showEvent(QShowEvent* e) {
    QPlainTextEdit::showEvent(e);
    if (!m_pending.empty()) ScheduleBatch(); // what came while it was hidden
}

void CScrollEdit::changeEvent(QEvent* e) {
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange) { // Grow or Shrink Font: every line measures anew
        m_widest = 0;
        MeasureBlocksFrom(0);
        DecideBars();
    }
}

// An output view of the terminal (Text or Hex): read-only, bytes shown
// through Latin-1, appended at the end.
//
// Appends are batched: they are queued and put into the document inside one
// edit block, so a fast stream costs one layout pass per batch instead of one
// per block. The terminal puts what it has taken in at the end of its own
// batch (FlushShown); other appends go in at the next turn of the event loop.
// Either way what is appended is drawn in the next frame, together with what
// came just before it when that has not been drawn yet: no timer holds a
// reply back. A batch puts at most kFlushChars characters in, and stops
// after kSliceNs of work; the rest follows after a rest as long as the batch
// took, so a flood holds the GUI thread a few milliseconds at a time (a key
// press waits for one batch at most) and costs it at most half of its time. When what is
// queued fills the whole scroll-back, the view is emptied first rather than
// cut line by line afterwards. A view that cannot be seen (its tab not shown,
// its window hidden) keeps its text queued, within its bounds, until it is
// shown.
//
// Following: the view shows its last page after every batch, unless the user
// has scrolled away from the end (the scroll bar, the wheel, a key); then it
// stays where the user put it, and follows again once the user is back at
// the end (Ctrl+End, or the bar at its bottom). What follows is decided by
// what the user did, not by where the bar stands after a batch: the bar's
// range is brought up to date by the text's layout, which may come later.
//
// The view keeps a bounded scroll-back: the last ScrollBackLines() lines and
// at most MaxChars() characters. What is queued is held to
// the same bound, so text that would only scroll out is never laid out.
//
// Scroll bars are shown only while the text needs them (UpdateScrollBars):
// after each batch, each typed character and each resize.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>

#include <deque>
#include <string>

class CScrollEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CScrollEdit(QWidget* parent = nullptr);

    // Queues bytes for the end of the view with the given character format.
    void AppendBytes(const std::string& bytes, const QTextCharFormat& format);
    // Puts everything queued into the document now.
    void FlushPending();
    // Puts a batch (at most kFlushChars, ending after `sliceNs` of work; at
    // least one piece) into the document now when the view can be seen; the
    // rest follows at the view's pace.
    void FlushShown(qint64 sliceNs = kSliceNs);
    // The whole content as bytes (line breaks as "\n"), queued appends included.
    std::string Bytes();
    // Empties the view and drops what is queued.
    void ClearAll();

    // The number of lines the view keeps (bounded to the allowed range).
    void SetScrollBackLines(int lines);
    int ScrollBackLines() const { return m_scrollBack; }
    // The number of characters the view keeps at most, whatever its lines
    // (output_view::kMaxViewChars unless set; at least one line's worth).
    void SetMaxChars(long chars);
    long MaxChars() const { return m_maxChars; }

    // Shows each bar when `text` (as the view holds it) needs it and hides it
    // otherwise; a bar is touched only when that changes.
    void UpdateScrollBars(const std::string& text);
    bool HorzBarShown() const { return m_bHorzBarShown; }

    // Whether the view follows new text (see above).
    bool Following() const { return m_bFollow; }

    static constexpr qsizetype kFlushChars = 128 * 1024;
    // A batch at the view's pace also ends after kSliceNs of work; it puts
    // text in by pieces of kPieceChars to see the time.
    static constexpr qint64 kSliceNs = 3'000'000;
    static constexpr qsizetype kPieceChars = 16 * 1024;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Pending {
        QString text;
        QTextCharFormat format;
        long breaks = 0; // line breaks in text
    };
    // Puts in at most `budget` characters, and stops after `sliceNs` of work
    // when that is not 0.
    void FlushSome(qsizetype budget, qint64 sliceNs = 0);
    void ScheduleBatch();
    // Puts the view at its end (while following).
    void ScrollToEnd();
    // The user moved the vertical bar (or the text's position by a key).
    void OnUserScroll(int value);
    void TrimPending();
    // Cuts the top beyond the bounds; returns the lines cut.
    int TrimDocument();
    void OnCheckText();
    void MeasureBlocksFrom(int firstBlock);
    void ShowBars(bool horz, bool vert);
    void DecideBars();

    std::deque<Pending> m_pending;
    qsizetype m_pendingChars = 0;
    long m_pendingBreaks = 0;
    bool m_docEndsWithCr = false; // the last character put in was a CR
    QTimer m_batchTimer;
    QElapsedTimer m_sinceBatch; // since the last batch ended
    qint64 m_batchCost = 0;     // how long the last batch took, ms
    int m_scrollBack;
    long m_maxChars;
    bool m_bFollow = true;     // show the last page after each batch
    bool m_bScrolling = false; // the view moves its own bar

    bool m_bHorzBarShown = true; // both shown until the first decision
    bool m_bVertBarShown = true;
    int m_widest = 0; // widest line put in since the view was last emptied
    QSize m_room;     // the room without bars at the last decision on resize
};

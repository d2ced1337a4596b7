// An output view of the terminal (Text or Hex): read-only, bytes shown
// through Latin-1, appended at the end.
//
// Appends are batched: they are queued and put into the document by a
// single-shot timer inside one edit block, so a fast stream costs one layout
// pass per batch instead of one per block. A batch puts at most kFlushChars
// characters in and leaves the rest to the next turn of the event loop, so a
// flood never holds the GUI thread for long. A view that shows its last line
// follows the new text; one that the user scrolled up stays where it is.
//
// The view keeps a bounded scroll-back: the last ScrollBackLines() lines and
// at most output_view::kMaxViewChars characters. What is queued is held to
// the same bound, so text that would only scroll out is never laid out.
//
// Scroll bars are shown only while the text needs them (UpdateScrollBars):
// after each batch, each typed character and each resize.
#pragma once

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
    // The whole content as bytes (line breaks as "\n"), queued appends included.
    std::string Bytes();
    // Empties the view and drops what is queued.
    void ClearAll();

    // The number of lines the view keeps (bounded to the allowed range).
    void SetScrollBackLines(int lines);
    int ScrollBackLines() const { return m_scrollBack; }

    // Shows each bar when `text` (as the view holds it) needs it and hides it
    // otherwise; a bar is touched only when that changes.
    void UpdateScrollBars(const std::string& text);
    bool HorzBarShown() const { return m_bHorzBarShown; }
    bool VertBarShown() const { return m_bVertBarShown; }

    static constexpr int kBatchMs = 40;
    static constexpr qsizetype kFlushChars = 128 * 1024;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Pending {
        QString text;
        QTextCharFormat format;
        long breaks = 0; // line breaks in text
    };
    void FlushSome(qsizetype budget);
    void TrimPending();
    void TrimDocument();
    void OnCheckText();
    void MeasureBlocksFrom(int firstBlock);
    void ShowBars(bool horz, bool vert);
    void DecideBars();

    std::deque<Pending> m_pending;
    qsizetype m_pendingChars = 0;
    long m_pendingBreaks = 0;
    bool m_docEndsWithCr = false; // the last character put in was a CR
    QTimer m_batchTimer;
    int m_scrollBack;

    bool m_bHorzBarShown = true; // both shown until the first decision
    bool m_bVertBarShown = true;
    int m_widest = 0; // widest line put in since the view was last emptied
    QSize m_room;     // the room without bars at the last decision on resize
};

// An output view of the terminal (Text or Hex): read-only, bytes shown
// through Latin-1, appended at the end.
//
// Appends are batched: they are queued and put into the document by one
// single-shot timer inside one edit block, so a fast stream costs one layout
// pass per batch instead of one per block. A view that shows its last line
// follows the new text; one that the user scrolled up stays where it is.
#pragma once

#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>

#include <string>
#include <vector>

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

    static constexpr int kBatchMs = 40;

private:
    struct Pending {
        QString text;
        QTextCharFormat format;
    };
    std::vector<Pending> m_pending;
    QTimer m_batchTimer;
};

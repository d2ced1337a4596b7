// One pane of the terminal's status bar: an optional 8 x 8 LED icon and a
// text. A double click is reported, so the RTS and DTR panes can toggle.
#pragma once

#include <QLabel>
#include <QStatusBar>

class CStatusPane : public QLabel {
    Q_OBJECT
public:
    CStatusPane(const QString& text, int width, QWidget* parent = nullptr);
    // Shows the LED of that number (0: none).
    void SetIcon(int iconId);
    int IconId() const { return m_iconId; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int m_iconId = 0;
    QPixmap m_icon;
};

// The status bar's passing text (QStatusBar::showMessage): a line of its own
// over the bar, as wide as the window and always one text line high, whether
// a text shows or not, so that nothing around it moves when texts come and
// go (a click meant for the input line lands there). A text wider than the
// line ends in an ellipsis where it is cut; its tool tip holds it whole.
class CStatusNote : public QLabel {
    Q_OBJECT
public:
    explicit CStatusNote(QWidget* parent = nullptr);
    // The whole text ("" for none).
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // Whether the line shows less than the whole text.
    bool Cut() const { return QLabel::text() != m_shown; }
    // One text line, whatever the text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Fit();
    QString m_text;  // the whole text
    QString m_shown; // the text on one line (line breaks as blanks)
};

// A status bar that keeps its passing text (showMessage, currentMessage, the
// time-out) but draws none of it: CStatusNote shows it. All its panes are
// permanent, so a passing text hides none of them.
class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    using QStatusBar::QStatusBar;

protected:
    void paintEvent(QPaintEvent* e) override;
};

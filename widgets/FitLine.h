// A one-line text field that keeps its height whatever it shows: a text too
// wide for the line is drawn in a smaller size of the field's font (down to
// a floor), and only past that ends in an ellipsis; the tool tip holds the
// text whole. Line breaks show as blanks. Its height is one line of the
// field's own font, so nothing around it moves when a long text comes.
#pragma once

#include <QLabel>
#include <QString>

class CFitLine : public QLabel {
    Q_OBJECT
public:
    explicit CFitLine(QWidget* parent = nullptr);
    // The whole text ("" for none).
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // The pixel size the text is drawn in now.
    int ShownPixelSize() const;
    // Whether the line shows less than the whole text.
    bool Cut() const { return QLabel::text() != m_shown; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The smallest size a text is drawn in, in pixels.
    static constexpr int kFloorPixels = 11;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Fit();
    QFont m_base;     // the field's own font (setFont)
    QString m_text;   // the whole text
    QString m_shown;  // on one line
    bool m_fitting = false;
};

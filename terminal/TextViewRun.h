// Running a line again from the Text view.
//
// A double click in the Text view selects the line under the caret and hands
// it on; Enter in the view hands on the current selection as it is. The
// terminal then puts the text into the input line and, while connected,
// runs it (a leading time-stamp column is removed by Send/Execute).
//
// Installed as an event filter, so the view class itself stays a plain
// output view.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

class QPlainTextEdit;

class CTextViewRun : public QObject {
    Q_OBJECT
public:
    // `onLine(text, fromDoubleClick)` receives the bytes of the line or selection.
    CTextViewRun(QPlainTextEdit* view, std::function<void(const std::string&, bool)> onLine);

    // The line under the caret, selected in the view.
    std::string SelectCaretLine();
    // The view's current selection.
    std::string Selection() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPlainTextEdit* m_view;
    QPointer<QWidget> m_viewport; // kept, so events during teardown need no call on the view
    std::function<void(const std::string&, bool)> m_onLine;
};

// The Text view follows its output under a real window manager (Xvfb with
// openbox, started by run_under_wm.sh), where the view is framed, laid out
// and painted by the X server as a user's would be: each short reply typed
// one at a time shows at the end, so does the end of a bulk of lines; a view
// scrolled up stays, and Ctrl+End makes it follow again. Each step waits for
// what it looks for (never for a time).
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectedTerminal.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/ViewEnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string ViewText(CScrollEdit* view) {
    return view->document()->toPlainText().toStdString();
}

class ViewFollowingUnderWindowManager : public TypedTerminalFixture {
protected:
    ViewFollowingUnderWindowManager() { terminalSize = QSize(900, 600); }
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "run through run_under_wm.sh";
        TypedTerminalFixture::SetUp();
    }
};

TEST_F(ViewFollowingUnderWindowManager, RepliesAndBulkShowAtTheEndUnlessScrolledUp) {
    CScrollEdit* view = t->m_editText;
    ASSERT_TRUE(PumpEventsUntil([&] { return view->isVisible() && view->viewport()->height() > 50; }));

    // Short replies, one at a time: many more than a page holds.
    for (int i = 0; i < 60; ++i) {
        const std::size_t before = Count(ViewText(view), "OK\n");
        t->SetInputLineBytes("AT");
        t->m_btnSendExecute->click();
        ASSERT_TRUE(PumpEventsUntil([&] { return Count(ViewText(view), "OK\n") > before; }))
            << "reply " << i + 1;
        ASSERT_TRUE(PumpEventsUntil([&] { return EndVisible(*view); }))
            << "reply " << i + 1 << " not on screen";
    }
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // A bulk of lines in one write: its last line shows.
    std::string bulk;
    for (int i = 0; i < 3000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "+BULK: %04d\r\n", i);
        bulk += line;
    }
    ASSERT_TRUE(fm.WriteRaw(bulk.data(), bulk.size()));
    ASSERT_TRUE(PumpEventsUntil([&] { return ViewText(view).find("+BULK: 2999") != std::string::npos; }));
    ASSERT_TRUE(PumpEventsUntil([&] { return EndVisible(*view); })) << "the bulk's end is not on screen";

    // Scrolled up by the user: a new reply leaves the view where it is.
    bar->setValue(0);
    const std::size_t before = Count(ViewText(view), "OK\n");
    t->SetInputLineBytes("AT");
    t->m_btnSendExecute->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return Count(ViewText(view), "OK\n") > before; }));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(EndVisible(*view));

    // Ctrl+End in the view: it follows again.
    view->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_TRUE(PumpEventsUntil([&] { return EndVisible(*view); }));
    const std::size_t again = Count(ViewText(view), "OK\n");
    t->SetInputLineBytes("AT");
    t->m_btnSendExecute->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return Count(ViewText(view), "OK\n") > again; }));
    EXPECT_TRUE(PumpEventsUntil([&] { return EndVisible(*view) && bar->value() == bar->maximum(); }));

    t->hide();
    dlg.OnDisconnect();
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0];
}

} // namespace

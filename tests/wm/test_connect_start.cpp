// A start with CONNECT on the command line under a real window manager (Xvfb
// with openbox, started by run_under_wm.sh): the terminal opens while the
// connect runs, the keyboard focus ends in its input line, and the input
// line holds still while the status texts of the connect come and go, so a
// click meant for it lands on it. Each step waits for what it looks for.
#include "app/ChildDocking.h"
#include "app/KestrixHalyardApp.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/EnterEdit.h"
#include "terminal/StatusPane.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

std::string DescribeWindow(QWidget* w) {
    return w != nullptr ? w->metaObject()->className() + std::string(" ") + w->objectName().toStdString()
                        : "none";
}

} // namespace

TEST(ConnectStartUnderWindowManager, TheFocusEndsInAnInputLineThatHoldsStill) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "run through run_under_wm.sh";
    TempHome home;
    msg::Recorder rec;
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    ASSERT_TRUE(fm.Start());
    CKestrixHalyardApp app;
    ASSERT_TRUE(app.ParseCommandLine({fm.PtyPath(), "115200", "CONNECT"}));
    CKestrixHalyardDlg dlg;
    dlg.m_pApp = &app;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    ASSERT_NE(t, nullptr);

    // Where the input line and its buttons are in the terminal, whenever it
    // is framed on the screen, and the status texts seen meanwhile.
    std::set<std::pair<int, int>> inputAt, escAt;
    std::set<std::string> texts;
    auto look = [&] {
        if (!CDockWatch::Framed(t)) return;
        const QPoint input = t->m_editInput->mapTo(t, QPoint(0, 0));
        const QPoint esc = t->m_btnInsEsc->mapTo(t, QPoint(0, 0));
        inputAt.insert({input.x(), input.y()});
        escAt.insert({esc.x(), esc.y()});
        texts.insert(t->m_statusNote->Text().toStdString());
    };
    ASSERT_TRUE(PumpEventsUntil([&] {
        look();
        return dlg.m_bConnected.load() == 1 && t->isVisible() && !dlg.m_pDockWatch->PlacementPending() &&
               QApplication::activeWindow() == t && QApplication::focusWidget() == t->m_editInput;
    })) << "connected "
        << dlg.m_bConnected.load() << ", active " << DescribeWindow(QApplication::activeWindow())
        << ", focus " << DescribeWindow(QApplication::focusWidget())
        << "; first box: " << (rec.Count() != 0 ? rec.Texts()[0] : std::string("(none)"));
    EXPECT_EQ(t->m_statusNote->Text().toStdString(), "Connected: " + fm.PtyPath());

    // The text goes (as its time-out lets it), a long one comes and goes.
    for (const QString& text : {QString(),
                                QString("Waiting for the module's reply to AT#BND=5,0,1 on ") +
                                    QString::fromStdString(fm.PtyPath()) + QString(64, QLatin1Char('.')),
                                QString()}) {
        if (text.isEmpty())
            t->m_wndStatusBar->clearMessage();
        else
            t->m_wndStatusBar->showMessage(text);
        Pump();
        look();
    }
    EXPECT_GE(texts.size(), 3u); // texts came and went while the terminal was on the screen
    EXPECT_EQ(inputAt.size(), 1u) << "the input line moved";
    EXPECT_EQ(escAt.size(), 1u) << "the insert buttons moved";
    EXPECT_EQ(QApplication::focusWidget(), t->m_editInput) << DescribeWindow(QApplication::focusWidget());
    dlg.OnDisconnect();
    dlg.Connection().Controller().WaitDisconnectDone();
}

// Window placement under a real window manager (Xvfb with openbox, started
// by run_under_wm.sh): the window manager frames a window only after it is
// shown, so what the offscreen tests cannot see happens here. A child lands
// on its docked place by its frame (title bar included), the dock toggle
// then takes it away and back; the consumption window docks beside the main
// window on a 1600-pixel screen; a window that disables its owners stays
// above them. Each step waits for the window manager (never for a time).
#include "app/ChildDocking.h"
#include "app/KestrixHalyardDlg.h"
#include "app/SettingsDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/core/Handover.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "tools/BandSelectionDlg.h"
#include "tools/StrataDlg.h"
#include "widgets/MessagePresenter.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

std::string Describe(const QWidget* w) {
    const QRect f = w->frameGeometry(), g = w->geometry();
    return w->objectName().toStdString() + " frame " + std::to_string(f.x()) + "," + std::to_string(f.y()) +
           " client " + std::to_string(g.x()) + "," + std::to_string(g.y());
}

class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "run through run_under_wm.sh";
    }
    void Start() {
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
    }
    // The child sits with its frame on the docked place, and nothing waits.
    bool AtDockedPlace(const QWidget* w) {
        if (!CDockWatch::Framed(w) || !CDockWatch::Framed(&dlg) || dlg.m_pDockWatch->PlacementPending())
            return false;
        const dock::Rect c = CDockWatch::RectOf(w), m = CDockWatch::RectOf(&dlg);
        return c.left == m.right && c.top == m.top;
    }
    // Docked frame to frame, as the window manager drew the frames: the
    // child's frame begins just right of the main window's, at its top, and
    // covers none of it (its title bar and buttons included).
    void ExpectFrameToFrame(const QWidget* w) {
        const QRect c = w->frameGeometry(), m = dlg.frameGeometry();
        EXPECT_EQ(c.left(), m.right() + 1) << Where(w);
        EXPECT_EQ(c.top(), m.top()) << Where(w);
        EXPECT_FALSE(c.intersects(m)) << Where(w);
        // The window manager's frame: a title bar above the client area.
        EXPECT_GT(w->geometry().top(), c.top()) << Where(w);
        EXPECT_GT(dlg.geometry().top(), m.top()) << Where(w);
    }
    std::string Where(const QWidget* w) { return Describe(w) + "; main " + Describe(&dlg); }
    void Toggle(QWidget* w, int slot) { dlg.DockChildDialog(w, &dlg, slot, true); }
    // Starts the main window connected to `fm`, started on `profile`.
    void StartConnected(FakeModule& fm, const char* profile) {
        ASSERT_TRUE(fm.UseProfile(profile));
        ASSERT_TRUE(fm.Start());
        Start();
        UseFakePort(dlg, fm);
        ASSERT_TRUE(ConnectByButton(dlg, rec));
    }

    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

} // namespace

// A start with CONNECT clicks the terminal open as soon as the start-up is
// done, before the window manager has framed anything: the terminal still
// lands on its docked place, and the dock toggle then undocks it (and docks
// it again).
TEST_F(UnderWindowManager, TerminalOpenedAtStartLandsOnItsDockedPlace) {
    Start();
    QTimer::singleShot(0, &dlg, [this] { dlg.m_btnTerminal->click(); });
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(t); })) << Where(t);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t);
    ExpectFrameToFrame(t);

    Toggle(t, CHILD_SLOT_TERMINAL);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], nullptr);
    // Beyond the snap distance (right of the main window, or below where
    // the screen has no room on the right).
    ASSERT_TRUE(PumpEventsUntil([&] {
        return CDockWatch::Framed(t) && !dlg.m_pDockWatch->PlacementPending() &&
               !dock::WithinSnap(CDockWatch::RectOf(t), CDockWatch::RectOf(&dlg));
    })) << Where(t);
    Toggle(t, CHILD_SLOT_TERMINAL);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t);
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(t); })) << Where(t);
    ExpectFrameToFrame(t);
}

// A terminal docked against the screen's right edge (its first opening moves
// the main window left for it) and undocked by its keys, Ctrl+Shift+D: it
// stays on the screen, title bar and buttons included, beyond the snap
// distance; docked again and undocked again, it goes back to that place.
TEST_F(UnderWindowManager, ATerminalUndockedAtTheScreensEdgeStaysOnTheScreen) {
    Start();
    dlg.m_btnTerminal->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(t); })) << Where(t);
    const QRect screen = dlg.screen()->availableGeometry();
    // Right against the screen's edge, as a wide terminal ends up.
    if (t->frameGeometry().right() != screen.right()) {
        const int shift = screen.right() - t->frameGeometry().right();
        dlg.move(dlg.frameGeometry().topLeft() + QPoint(shift, 0));
        ASSERT_TRUE(PumpEventsUntil([&] {
            return AtDockedPlace(t) && t->frameGeometry().right() == screen.right();
        })) << Where(t);
    }
    QShortcut* keys = t->findChild<QShortcut*>("dockToggle");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->key(), QKeySequence("Ctrl+Shift+D"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        emit keys->activated();
        EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], nullptr);
        ASSERT_TRUE(PumpEventsUntil([&] {
            return CDockWatch::Framed(t) && !dlg.m_pDockWatch->PlacementPending() && !AtDockedPlace(t);
        })) << Where(t);
        EXPECT_TRUE(screen.contains(t->frameGeometry()))
            << Where(t) << " screen " << screen.width() << "x" << screen.height();
        EXPECT_FALSE(dock::WithinSnap(CDockWatch::RectOf(t), CDockWatch::RectOf(&dlg))) << Where(t);
        emit keys->activated();
        ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(t); })) << Where(t);
    }
}

// An instance started by a restart directive opens the terminal inside its
// start-up, before the main window is even framed.
TEST_F(UnderWindowManager, TerminalOpenedByTheRestartHandOverLandsOnItsDockedPlace) {
    TempHome::Write(home.DataDir() + handover::kRestart, "");
    Start();
    ASSERT_TRUE(t->isVisible());
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(t); })) << Where(t);
    Toggle(t, CHILD_SLOT_TERMINAL);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], nullptr);
    ASSERT_TRUE(PumpEventsUntil([&] { return !dlg.m_pDockWatch->PlacementPending() && !AtDockedPlace(t); }))
        << Where(t);
}

// Settings docked, a connect from it (the terminal opens, Settings hides),
// then Settings again: it comes back on its docked place, and the toggle
// undocks it.
TEST_F(UnderWindowManager, SettingsReopenedAfterConnectingFromItLandsOnItsDockedPlace) {
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    ASSERT_TRUE(fm.Start());
    Start();
    UseFakePort(dlg, fm);
    dlg.m_btnSettings->click();
    CSettingsDlg* s = dlg.m_pSettingsDlg;
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(s); })) << Where(s);
    ExpectFrameToFrame(s);

    s->m_btnConnect->click();
    ASSERT_TRUE(PumpEventsUntil([&] {
        return dlg.m_bConnected.load() == 1 && t->isVisible() && !s->isVisible();
    })) << (rec.Count() ? rec.Texts()[0] : "");
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(t); })) << Where(t);

    dlg.m_btnSettings->click();
    ASSERT_TRUE(s->isVisible());
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(s); })) << Where(s);
    Toggle(s, CHILD_SLOT_SETTINGS);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_SETTINGS], nullptr);
    ASSERT_TRUE(PumpEventsUntil([&] { return !dlg.m_pDockWatch->PlacementPending() && !AtDockedPlace(s); }))
        << Where(s);
    dlg.OnDisconnect();
}

// The consumption (IoT) window docks like the others, inside a 1600-pixel
// screen, and covers none of the main window's buttons.
TEST_F(UnderWindowManager, ConsumptionWindowDocksBesideTheMainWindow) {
    Start();
    ASSERT_EQ(dlg.screen()->geometry().width(), 1600);
    dlg.m_btnConsume->click();
    CStrataDlg* c = dlg.m_pStrataDlg;
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(c); })) << Where(c);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_CONSUME], c);
    ExpectFrameToFrame(c);
    const QRect screen = dlg.screen()->availableGeometry();
    EXPECT_LE(c->frameGeometry().right(), screen.right()) << Where(c);
    // The main window's right-hand buttons stay in sight: the docked window
    // covers no more than the main window's edge.
    for (QWidget* b : {static_cast<QWidget*>(dlg.m_btnPhonebook), static_cast<QWidget*>(dlg.m_btnDisconnect),
                       static_cast<QWidget*>(dlg.m_btnTerminal)}) {
        const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_GT(c->frameGeometry().left(), button.center().x())
            << Where(c) << " over " << b->objectName().toStdString();
    }
}

// The consumption window's first read fails at once: its box comes up over
// that window, also when it came before the window manager had framed the
// window and it was moved to its docked place.
TEST_F(UnderWindowManager, TheBoxOfTheConsumptionWindowsFirstReadStandsOverIt) {
    FakeModule fm;
    StartConnected(fm, "consume-unreadable");
    if (HasFatalFailure()) return;
    msg::Presenter recorder = msg::SetPresenter(nullptr);
    InstallQtMessagePresenter();
    // Looks from the event loop (the box blocks in its own): the box is
    // answered once it stands over the docked window (or, as a last resort
    // that fails the test, after a long while).
    bool seen = false, over = false;
    std::string where;
    QElapsedTimer shown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            if (!seen) shown.start();
            seen = true;
            const CStrataDlg* c = dlg.m_pStrataDlg;
            const QPoint middle = box->frameGeometry().center();
            over = c != nullptr && AtDockedPlace(c) && CDockWatch::Framed(box) &&
                   c->frameGeometry().contains(middle) && !dlg.frameGeometry().contains(middle);
            where = Describe(box) + "; " + (c != nullptr ? Where(c) : std::string());
            if (over || shown.elapsed() > 30000) box->buttons().first()->click();
        }
    });
    look.start(10);
    dlg.m_btnConsume->click();
    const bool answered = PumpEventsUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) return false;
            return seen;
        },
        std::chrono::seconds(60));
    look.stop();
    msg::SetPresenter(std::move(recorder));
    ASSERT_TRUE(answered);
    EXPECT_TRUE(over) << where;
    dlg.OnDisconnect();
}

// Band Selection disables the terminal and the main window: a click on
// either (the window manager activates it) brings the dialog back on top.
TEST_F(UnderWindowManager, BandSelectionStaysAboveTheWindowsItDisables) {
    FakeModule fm;
    StartConnected(fm, "bands-hex");
    if (HasFatalFailure()) return;
    dlg.m_btnTerminal->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return AtDockedPlace(t); })) << Where(t);
    t->m_actBandSelection->trigger();
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return t->m_pBandSelection != nullptr && CDockWatch::Framed(t->m_pBandSelection); }));
    CBandSelection* d = t->m_pBandSelection;
    ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::activeWindow() == d; }));
    for (QWidget* owner : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(t)}) {
        owner->raise();
        owner->activateWindow();
        ASSERT_TRUE(PumpEventsUntil([&] {
            // On top of the window manager's stacking list, and active.
            QProcess xprop;
            xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
            if (!xprop.waitForFinished(5000)) return false;
            const QString stack = QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
            const QString top = stack.section(' ', -1);
            return QApplication::activeWindow() == d &&
                   top.toULongLong(nullptr, 0) == static_cast<qulonglong>(d->winId());
        })) << owner->objectName().toStdString();
    }
    d->close();
    dlg.OnDisconnect();
}

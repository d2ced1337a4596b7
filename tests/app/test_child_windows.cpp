// The main window's buttons open one child at a time, and the children dock
// to the main window's right edge: snapping at the end of a move, following
// the main window, the dock toggle.
#include "app/ChildDocking.h"
#include "app/KestrixHalyardDlg.h"
#include "app/SettingsDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

dock::Rect RectOf(const QWidget* w) {
    return CDockWatch::RectOf(w);
}

class ChildWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        dlg.m_strComPort.clear(); // no port saved: the Settings dialog opens without a box
        dlg.move(100, 100);
        Pump();
    }
    // The user drags `w` so that its top-left corner is (dx, dy) from the
    // main window's top-right corner, and lets go.
    void DragTo(QWidget* w, int dx, int dy) {
        const dock::Rect m = RectOf(&dlg);
        w->move(m.right + dx, m.top + dy);
        Pump();
        dlg.m_pDockWatch->FinishMoves();
        Pump();
    }
    QPoint DockedPlace() {
        const dock::Rect m = RectOf(&dlg);
        return {m.right, m.top}; // frame to frame
    }

    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

} // namespace

TEST_F(ChildWindows, EachButtonClosesTheOtherChildrenFirst) {
    dlg.m_btnTerminal->click();
    ASSERT_TRUE(t->isVisible());
    dlg.m_btnSettings->click();
    CSettingsDlg* s = dlg.m_pSettingsDlg;
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_TERMINAL], nullptr);
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], s);
    EXPECT_TRUE(dlg.m_btnSettings->isEnabled());

    dlg.m_btnTerminal->click();
    EXPECT_TRUE(t->isVisible());
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], nullptr);
    EXPECT_EQ(dlg.m_pSettingsDlg, s); // kept for the next opening

    // A script wants the terminal shown: it stays, but counts as closed.
    dlg.m_bScriptShowAlways = 1;
    dlg.m_btnSettings->click();
    EXPECT_TRUE(t->isVisible());
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_TERMINAL], nullptr);
    dlg.m_bScriptShowAlways = 0;

    // Data coming in: nothing opens, the button stays usable.
    dlg.m_btnTerminal->click();
    dlg.m_fnTerminalIdle = [] { return false; };
    dlg.m_btnSettings->click();
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], nullptr);
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_TERMINAL], t);
    EXPECT_TRUE(t->isVisible());
    EXPECT_TRUE(dlg.m_btnSettings->isEnabled());
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(ChildWindows, ARunningCallIsEndedBeforeAnotherChildOpensButNotWaitedForEver) {
    QWidget phonebook;
    phonebook.show();
    bool hungUp = false;
    int waitedMs = 0;
    bool ends = true;
    dlg.m_callControl[CHILD_SLOT_PHONEBOOK] = {[] { return true; }, [&] { hungUp = true; },
                                               [&](int ms) {
                                                   waitedMs = ms;
                                                   return ends;
                                               }};
    dlg.m_pChildDlg[CHILD_SLOT_PHONEBOOK] = &phonebook;
    dlg.m_btnTerminal->click();
    EXPECT_TRUE(hungUp);
    EXPECT_EQ(waitedMs, CKestrixHalyardDlg::kCallEndLimitMs);
    EXPECT_FALSE(phonebook.isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_PHONEBOOK], nullptr);
    EXPECT_TRUE(t->isVisible());

    // A worker that does not end in time: a box, and nothing else opens.
    t->close();
    phonebook.show();
    dlg.m_pChildDlg[CHILD_SLOT_PHONEBOOK] = &phonebook;
    ends = false;
    dlg.m_btnTerminal->click();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(
        rec.Texts()[0],
        "The call of the Phonebook dialog did not end within 10 seconds.\nEnd it there, then try again.");
    EXPECT_FALSE(t->isVisible());
    EXPECT_TRUE(phonebook.isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_PHONEBOOK], &phonebook);
    EXPECT_TRUE(dlg.m_btnTerminal->isEnabled());
    dlg.m_pChildDlg[CHILD_SLOT_PHONEBOOK] = nullptr;
}

TEST_F(ChildWindows, AChildDraggedWithinTheSnapDistanceSnapsAndOnlyThen) {
    dlg.m_btnTerminal->click();
    struct {
        int dx, dy;
        bool snaps;
    } cases[] = {
        {49, 49, true}, {50, 0, false}, {-49, -49, true}, {0, 50, false}, {49, -10, true}, {120, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        const dock::Rect m = RectOf(&dlg);
        DragTo(t, c.dx, c.dy);
        if (c.snaps) {
            EXPECT_EQ(t->pos(), DockedPlace());
            EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t);
        } else {
            EXPECT_EQ(t->pos(), QPoint(m.right + c.dx, m.top + c.dy));
            EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], nullptr);
        }
    }
}

TEST_F(ChildWindows, MovingTheMainWindowTakesTheDockedChildrenAlong) {
    dlg.m_btnTerminal->click();
    DragTo(t, 20, 20);
    ASSERT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t);
    // A second open child, undocked, far to the right.
    QWidget other;
    other.resize(200, 150);
    other.show();
    dlg.m_pChildDlg[CHILD_SLOT_CONSUME] = &other;
    dlg.m_pDockWatch->Watch(&other, CHILD_SLOT_CONSUME);
    DragTo(&other, 150, 200); // undocked, within reach on the screen
    const QPoint otherAt = other.pos();

    for (const QPoint by : {QPoint(40, 30), QPoint(-70, 15), QPoint(5, -60)}) {
        dlg.move(dlg.pos() + by);
        Pump();
        EXPECT_EQ(t->pos(), DockedPlace());
        EXPECT_EQ(other.pos(), otherAt);
    }
    dlg.m_pDockWatch->FinishMoves();
    Pump();
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t); // its own move ends changed nothing
    EXPECT_EQ(other.pos(), otherAt);

    // The end of a move of the main window that brought a child near docks it.
    const dock::Rect o = RectOf(&other);
    dlg.move(o.left - dlg.frameGeometry().width() - 30, o.top + 20);
    Pump();
    dlg.m_pDockWatch->FinishMoves();
    Pump();
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_CONSUME], &other);
    EXPECT_EQ(other.pos(), DockedPlace());
    dlg.m_pChildDlg[CHILD_SLOT_CONSUME] = nullptr;
    dlg.m_pDockedDlg[CHILD_SLOT_CONSUME] = nullptr;
}

TEST_F(ChildWindows, TheDockToggleReturnsADockedChildToWhereItWas) {
    dlg.m_btnTerminal->click();
    DragTo(t, 200, 100);
    const QPoint away = t->pos();
    QShortcut* toggle = t->findChild<QShortcut*>("dockToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->key(), QKeySequence("Ctrl+Shift+D"));
    emit toggle->activated();
    Pump();
    EXPECT_EQ(t->pos(), DockedPlace());
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t);
    emit toggle->activated();
    Pump();
    EXPECT_EQ(t->pos(), away);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], nullptr);

    // A double click on an empty spot of a child toggles too; on a control it does not.
    dlg.m_btnSettings->click();
    CSettingsDlg* s = dlg.m_pSettingsDlg;
    DragTo(s, 300, 0);
    auto doubleClick = [s](QPoint at) {
        QMouseEvent e(QEvent::MouseButtonDblClick, at, s->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(s, &e);
        Pump();
    };
    doubleClick(s->m_btnOk->geometry().center());
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_SETTINGS], nullptr);
    const QPoint empty(s->m_btnOk->x() + 20, (s->m_btnDisconnect->geometry().bottom() + s->m_btnOk->y()) / 2);
    ASSERT_EQ(s->childAt(empty), nullptr);
    doubleClick(empty);
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_SETTINGS], s);
    EXPECT_EQ(s->pos(), DockedPlace());

    // Closed while docked, it opens again at the docked place after the
    // main window moved.
    s->m_btnCancel->click();
    dlg.move(dlg.pos() + QPoint(-30, 40));
    Pump();
    dlg.m_btnSettings->click();
    Pump();
    EXPECT_EQ(s->pos(), DockedPlace());
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(ChildWindows, TheConsumptionSlotIsOnlyMarkedUndocked) {
    QWidget consume;
    consume.resize(200, 150);
    consume.show();
    dlg.m_pChildDlg[CHILD_SLOT_CONSUME] = &consume;
    dlg.DockChildDialog(&consume, &dlg, CHILD_SLOT_CONSUME, true);
    Pump();
    EXPECT_EQ(consume.pos(), DockedPlace());
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_CONSUME], &consume);
    dlg.DockChildDialog(&consume, &dlg, CHILD_SLOT_CONSUME, true);
    Pump();
    EXPECT_EQ(consume.pos(), DockedPlace());
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_CONSUME], nullptr);
    dlg.m_pChildDlg[CHILD_SLOT_CONSUME] = nullptr;
}

// Run on an offscreen screen of a given size (the test "docked_child_on_a_
// given_screen" starts this program so): a main window moved beyond the
// screen's right edge keeps its docked terminal on the screen, still docked,
// and Ctrl+Shift+D brings it back to where it was.
TEST_F(ChildWindows, DISABLED_ADockedTerminalStaysOnAScreenOfAGivenSize) {
    const char* given = std::getenv("QUVA_GIVEN_SCREEN");
    ASSERT_NE(given, nullptr) << "run by the test docked_child_on_a_given_screen";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(std::to_string(screen.width()) + "x" + std::to_string(screen.height()), given);
    auto onScreen = [&](const QWidget* w) { return screen.contains(w->frameGeometry()); };

    dlg.m_btnTerminal->click();
    Pump();
    ASSERT_LE(t->frameGeometry().width(), screen.width());
    ASSERT_LE(t->frameGeometry().height(), screen.height());
    const QPoint away = DockedPlace() + QPoint(20, 20); // where the user left it
    DragTo(t, 20, 20);
    ASSERT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t);
    const QPoint before = DockedPlace();
    ASSERT_EQ(t->pos(), before);
    QShortcut* toggle = t->findChild<QShortcut*>("dockToggle");
    ASSERT_NE(toggle, nullptr);

    for (const QPoint to : {QPoint(screen.right() - 100, 100), QPoint(screen.right() + 200, 50),
                            QPoint(100, screen.bottom() - 50)}) {
        SCOPED_TRACE(testing::Message() << to.x() << "," << to.y());
        dlg.move(to);
        Pump();
        dlg.m_pDockWatch->FinishMoves();
        Pump();
        EXPECT_TRUE(onScreen(t)) << t->frameGeometry().x() << "," << t->frameGeometry().y();
        EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t); // still docked
    }
    // The toggle undocks it to where the user left it; again, it docks on
    // the screen.
    emit toggle->activated();
    Pump();
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], nullptr);
    EXPECT_EQ(t->pos(), away);
    emit toggle->activated();
    Pump();
    EXPECT_EQ(dlg.m_pDockedDlg[CHILD_SLOT_TERMINAL], t);
    EXPECT_TRUE(onScreen(t)) << t->frameGeometry().x() << "," << t->frameGeometry().y();
}

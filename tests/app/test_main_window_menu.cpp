// The main window's keys and its window menu: Escape leaves the tool running,
// the menu (right click or menu key) holds the About entry.
#include "app/AboutDlg.h"
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void PressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

TEST(MainWindow, EscapeDoesNotEndTheTool) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.m_bConnected = 1; // as in the middle of a session
    // On the window itself and on a control that has the focus (the key
    // travels up to the window when the control leaves it).
    for (QWidget* target : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(dlg.m_btnTerminal)}) {
        PressKey(target, Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), 0);
    }
    dlg.m_bConnected = 0;
    // The close button still ends it.
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(MainWindow, WindowMenuHoldsAboutWhichNamesTheProduct) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());

    // A right click anywhere in the window (a button passes it on) opens the menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(200, 200), dlg.mapToGlobal(QPoint(200, 200)));
    QApplication::sendEvent(dlg.m_btnConnect, &click);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    auto* about = popup->findChild<QAction*>("actAbout");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "&About QUVA...");
    popup->close();

    // Its About entry opens the modal About box over the main window.
    struct {
        bool seen = false;
        QWidget* parent = nullptr;
        QString name, maker;
    } box;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible()) return;
        box.seen = true;
        box.parent = d->parentWidget();
        box.name = d->findChild<QLabel*>("aboutName")->text();
        box.maker = d->findChild<QLabel*>("aboutMaker")->text();
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    watch.start(5);
    QMenu* menu = dlg.CreateWindowMenu(&dlg);
    menu->findChild<QAction*>("actAbout")->trigger(); // returns when the box is answered
    delete menu;
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.parent, &dlg);
    EXPECT_EQ(box.name, "QUVA, Version 1.0");
    EXPECT_EQ(box.maker, "Copyright (C) Kestrix");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(rec.Count(), 0u);
}

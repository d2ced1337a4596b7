// Both windows grabbed offscreen: their size, their key controls, and that
// they show pictures rather than an empty grey box.
#include "CustomDlg.h"
#include "KestrixHalyardDlg.h"
#include "MessageBox.h"
#include "ScrollEdit.h"
#include "StatusPane.h"
#include "TempHome.h"
#include "TransparentControls.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Samples every third pixel in both directions, which for a 400 x 400 picture is 134 x 134 = 17956
// samples. A flat area adds one colour however large it is, so a low count means that no pictures
// were drawn. An empty image gives 0.
int DistinctColours(const QImage& img) {
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            seen.insert(img.pixel(x, y));
    return static_cast<int>(seen.size());
}

// Writes nothing unless QUVA_SHOT_DIR is set. The directory must already exist, since save() does
// not create it, and a failed save does not fail the test.
void Keep(const QImage& img, const char* name) {
    if (const char* dir = std::getenv("QUVA_SHOT_DIR")) img.save(QString("%1/%2.png").arg(dir, name));
}

} // namespace

TEST(MainWindow, GrabShowsButtonsAndLabelsOnTheBackground) {
    // The order of these locals matters: the temporary home and the recorder are in place before
    // the dialog is built and, destroyed in reverse order, outlive it.
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    // No show() follows, yet the buttons are expected to be visible below, so OnInitDialog()
    // itself has to bring the window up.
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.size(), QSize(400, 400)); // the background's size
    QImage shot = dlg.grab().toImage();
    Keep(shot, "main");
    EXPECT_EQ(shot.size(), QSize(400, 400));
    EXPECT_GT(DistinctColours(shot), 50);

    // btnConsume and btnExit share the rectangle at 148,278, so just one of them may be visible at
    // a time; at start it is btnConsume. btnDisconnect is shown but disabled, as there is no
    // connection yet.
    struct {
        const char* name;
        QRect geometry;
        const char* tip;
        bool enabled, visible;
    } buttons[] = {
        {"btnSms", {10, 10, 120, 120}, "SMS Messaging", true, true},
        {"btnSettings", {148, 18, 104, 104}, "Settings", true, true},
        {"btnPhonebook", {270, 10, 120, 120}, "SIM phonebook", true, true},
        {"btnConnect", {18, 148, 104, 104}, "Connect", true, true},
        {"btnDisconnect", {278, 148, 104, 104}, "Disconnect", false, true},
        {"btnCallList", {10, 270, 120, 120}, "Calls", true, true},
        {"btnConsume", {148, 278, 104, 104}, "IoT Connectivity", true, true},
        {"btnTerminal", {270, 270, 120, 120}, "AT Terminal", true, true},
        {"btnExit", {148, 278, 104, 104}, "Exit", true, false},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        // The lookup goes by object name and type, so renaming a button object in the dialog
        // breaks this test even if the window looks the same.
        auto* w = dlg.findChild<CImageButton*>(b.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), b.geometry);
        EXPECT_EQ(w->toolTip().toStdString(), b.tip);
        EXPECT_EQ(w->isEnabled(), b.enabled);
        EXPECT_EQ(w->isVisible(), b.visible);
        EXPECT_TRUE(w->text().isEmpty()); // the picture speaks; the text is the tooltip
    }
    // Before any connect the captions read as after a disconnect: greyed, with their colons.
    const std::pair<QLabel*, const char*> captions[] = {{dlg.m_stcImeiCaption, "IMEI:"},
                                                        {dlg.m_stcManufacturerCaption, "Manufacturer:"},
                                                        {dlg.m_stcModelCaption, "Model:"},
                                                        {dlg.m_stcFwReleaseCaption, "Fw Release:"}};
    for (const auto& [label, text] : captions) {
        EXPECT_EQ(label->text().toStdString(), text);
        EXPECT_FALSE(label->isEnabled()) << text;
        // A disabled label looks no different if its palette has one colour for both states, so
        // the colours are compared as well as the flag.
        EXPECT_NE(label->palette().color(QPalette::Disabled, QPalette::WindowText),
                  label->palette().color(QPalette::Active, QPalette::WindowText))
            << text << " does not look greyed";
    }
    EXPECT_EQ(dlg.m_stcModelCaption->geometry(), QRect(140, 200, 110, 15));
    EXPECT_EQ(dlg.m_stcFwRelease->geometry(), QRect(146, 245, 118, 15)); // room for a 15-digit IMEI
    EXPECT_TRUE(dlg.m_stcImei->text().isEmpty());
    EXPECT_EQ(dlg.m_stcManufacturer->font().weight(), QFont::Black);
    // A normal start must not raise any message box.
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(MainWindow, TerminalButtonShowsTheTerminalAndCloseOnlyHidesIt) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->isVisible());
    // Written while the window is still hidden, so the text has to survive both the first show and
    // the later close.
    t->AppendToTerminal("kept across close\r\n");
    dlg.m_btnTerminal->click();
    EXPECT_TRUE(t->isVisible());
    // The slot follows visibility: it points to the terminal while that is open and is null after
    // the close. m_pTerminalDlg keeps the window throughout, which is how the second click finds
    // it again.
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_TERMINAL], t);
    t->close();
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_TERMINAL], nullptr);
    dlg.m_btnTerminal->click();
    EXPECT_EQ(dlg.m_pTerminalDlg, t); // the same window, contents kept
    // The carriage return is not kept: "\r\n" went in and a single "\n" is stored.
    EXPECT_EQ(t->m_editText->Bytes(), "kept across close\n");
}

TEST(TerminalWindow, GrabShowsTreeViewsInputToolbarsAndStatusBar) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    EXPECT_EQ(t->windowTitle().toStdString(), "AT Terminal");
    EXPECT_TRUE(t->isWindow());
    // Lower bounds rather than exact values, because the fonts in use can push the minimum higher.
    EXPECT_GE(t->minimumSize().width(), 650);
    EXPECT_GE(t->minimumSize().height(), 450);
    EXPECT_EQ(t->maximumSize(), QSize(3840, 2048));
    // The size asked for, unless some font makes the window need more.
    const QSize size = QSize(900, 600).expandedTo(t->minimumSize());
    t->resize(size);
    t->show();
    t->AppendToTerminal("AT\r\r\nOK\r\n");
    // Flushed before the grab, so that the picture does not depend on when the appended text would
    // otherwise reach the views.
    t->FlushOutput();
    QImage shot = t->grab().toImage();
    Keep(shot, "terminal");
    EXPECT_EQ(shot.size(), size);
    EXPECT_GT(DistinctColours(shot), 30);

    // tree on the left, Text and Hex on the right, both at least 100 x 100
    ASSERT_NE(t->m_splitter, nullptr);
    // The count is asserted first because the next checks rely on both positions: index 0 is the
    // left side, index 1 the right.
    ASSERT_EQ(t->m_splitter->count(), 2);
    EXPECT_EQ(t->m_splitter->widget(0), t->m_treeCommands);
    EXPECT_EQ(t->m_splitter->widget(1), t->m_tabOutput);
    EXPECT_EQ(t->m_treeCommands->minimumSize(), QSize(100, 100));
    EXPECT_EQ(t->m_tabOutput->minimumSize(), QSize(100, 100));
    EXPECT_EQ(t->m_tabOutput->tabText(0).toStdString(), "Text");
    EXPECT_EQ(t->m_tabOutput->tabText(1).toStdString(), "Hex");
    EXPECT_TRUE(t->m_editText->isReadOnly());
    // the tree keeps its width when the window grows
    const int treeWidth = t->m_treeCommands->width();
    t->resize(1200, 700);
    // Lets pending layout work finish before the width is read again. Growing from 900 to 1200
    // adds 300 pixels, and all of them must go to the output side.
    QCoreApplication::processEvents();
    EXPECT_EQ(t->m_treeCommands->width(), treeWidth);

    // The text and hex input lines are alternatives, and the terminal starts with the text one.
    EXPECT_TRUE(t->m_editInput->isVisible());
    EXPECT_FALSE(t->m_editHexInput->isVisible());
    EXPECT_EQ(t->m_btnSendExecute->text().toStdString(), "Send/Execute");
    EXPECT_FALSE(t->m_btnSendExecute->isEnabled()); // not connected
    EXPECT_FALSE(t->m_btnStopLoop->isEnabled());
    EXPECT_FALSE(t->m_chkTextVsHex->isVisible());
    for (auto* c : {t->m_chkHexView, t->m_chkTimeStamp, t->m_chkLocEchoTs, t->m_chkLocalEcho})
        EXPECT_TRUE(c->isVisible());

    std::vector<int> ids;
    for (QAction* a : t->m_wndToolBarCommands->actions())
        if (!a->isSeparator()) ids.push_back(a->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{32792, 32793, 32794, 32803, 32804, 32805, 32806, 32808, 32815, 32850}));
    EXPECT_TRUE(t->m_actLogging->isCheckable());
    EXPECT_FALSE(t->m_actStop->isEnabled());

    // Listed in pane index order. The loop runs to kPaneCount, so a new pane needs a new text here
    // or the loop reads past the end of the array.
    const char* paneTexts[] = {"No Log", "No port", "115200", "DSR", "RI", "DCD", "CTS", "RTS", "DTR"};
    for (int i = 0; i < CCustomDlg::kPaneCount; ++i) {
        EXPECT_EQ(t->m_panes[i]->text().toStdString(), paneTexts[i]);
        EXPECT_TRUE(t->m_panes[i]->isVisible());
    }
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneCts]->IconId(), 209); // no port
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneDtr]->IconId(), 220);
    t->hide();
}

// At its smallest the terminal still shows every button and check box whole:
// a caption cut to "ustom Or" or "Hex Vi" is no use to anybody. That holds too
// when "Text <-> Hex" is shown after start.
TEST(TerminalWindow, SmallestSizeClipsNoButtonOrCheckBox) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    t->show();
    // Events are processed first so that a box shown just before is already part of the layout and
    // counts towards the minimum size. The second round, after the resize, settles the positions
    // before anything is measured.
    auto checkSmallest = [t](int expected) {
        QCoreApplication::processEvents();
        t->resize(1, 1); // clamped to the minimum
        QCoreApplication::processEvents();
        EXPECT_EQ(t->size(), t->minimumSize());
        EXPECT_GE(t->minimumSize().width(), 650);
        EXPECT_GE(t->minimumSize().height(), 450);
        int checked = 0;
        for (QAbstractButton* b : t->findChildren<QAbstractButton*>()) {
            // Hidden buttons have no settled place in the layout, and tool buttons belong to the
            // toolbars, so neither is measured or counted.
            if (!b->isVisible() || qobject_cast<QToolButton*>(b) != nullptr) continue;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_GE(b->width(), b->minimumSizeHint().width());
            EXPECT_GE(b->height(), b->minimumSizeHint().height());
            ++checked;
        }
        // Without the count the loop would also pass if no button were visible. Adding or removing
        // a button or check box means changing the numbers passed below.
        EXPECT_EQ(checked, expected);
    };
    checkSmallest(13); // nine push buttons and four check boxes
    t->m_chkTextVsHex->show();
    // One more than before, for the box just shown; the minimum size must have made room for it.
    checkSmallest(14);
    t->hide();
}

TEST(Widgets, TriStateBoxIgnoresTheUser) {
    CTriStateCheckBox box("state");
    box.resize(100, 20);
    box.show();
    // The middle state is a telling start: a click on an ordinary three-state box would move it on
    // to checked.
    box.setCheckState(Qt::PartiallyChecked);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 10), QPointF(5, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A click takes both a press and a release inside the box. The release lists no held buttons
    // because the left one is already up by then.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 10), QPointF(5, 10), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &press);
    QCoreApplication::sendEvent(&box, &release);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(&box, &space);
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
    // Ignoring the user must not block the program: states set from code still take effect, in
    // both directions.
    box.setCheckState(Qt::Checked);
    EXPECT_EQ(box.checkState(), Qt::Checked);
    box.setCheckState(Qt::Unchecked);
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
}

// The terminal's layout: rows that wrap instead of widening the window, so
// its smallest width does not depend on how wide the fonts make the
// captions, and the theme colour of both output tabs.
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "tests/support/TempHome.h"
#include "widgets/FlowLayout.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// Five boxes of 100 x 20 with 10 pixels between them and 5 between lines;
// the last one is right-aligned.
TEST(FlowLayout, ItemsWrapToTheWidthAndTheRightOneStaysRight) {
    struct Case {
        int width;
        std::vector<QPoint> at; // top-left of each box
        int height;
    } cases[] = {
        {600, {{0, 0}, {110, 0}, {220, 0}, {330, 0}, {500, 0}}, 20},
        {330, {{0, 0}, {110, 0}, {220, 0}, {0, 25}, {230, 25}}, 45},
        {250, {{0, 0}, {110, 0}, {0, 25}, {110, 25}, {150, 50}}, 70},
        {80, {{0, 0}, {0, 25}, {0, 50}, {0, 75}, {0, 100}}, 120}, // narrower than a box: one per line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        QWidget host;
        auto* flow = new CFlowLayout(&host, 10, 5);
        std::vector<QWidget*> boxes;
        for (int i = 0; i < 5; ++i) {
            auto* w = new QWidget(&host);
            w->setFixedSize(100, 20);
            boxes.push_back(w);
            flow->AddWidget(w, i == 4 ? Qt::AlignRight : Qt::Alignment());
        }
        EXPECT_EQ(flow->minimumSize(), QSize(100, 20)); // the widest box, not the row
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i]->geometry(), QRect(c.at[i], QSize(100, 20))) << i;
    }
    // A hidden box takes no room.
    QWidget host;
    auto* flow = new CFlowLayout(&host, 10, 5);
    auto* a = new QWidget(&host);
    auto* b = new QWidget(&host);
    a->setFixedSize(100, 20);
    b->setFixedSize(300, 20);
    flow->AddWidget(a);
    flow->AddWidget(b);
    b->hide();
    EXPECT_EQ(flow->minimumSize(), QSize(100, 20));
    EXPECT_EQ(flow->heightForWidth(150), 20);
}

namespace {

struct Terminal {
    TempHome home;
    msg::Recorder rec;
    std::unique_ptr<CKestrixHalyardDlg> dlg;
    CCustomDlg* t = nullptr;
    explicit Terminal(const char* ini = nullptr) {
        if (ini != nullptr) TempHome::Write(home.Ini(), ini);
        dlg = std::make_unique<CKestrixHalyardDlg>();
        EXPECT_TRUE(dlg->OnInitDialog());
        t = dlg->m_pTerminalDlg;
    }
};

QRect InWindow(QWidget* w, QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

} // namespace

// However wide the captions come out (here the buttons and check boxes get
// a font three times as large), the smallest window is as wide as its widest
// group of controls allows (or 650), and at that width the controls stand
// whole, inside the window and apart from each other.
TEST(TerminalLayout, TheSmallestWidthFollowsTheWidestGroupNotARow) {
    for (int px : {0, 14, 42}) {
        SCOPED_TRACE(px);
        Terminal term;
        CCustomDlg* t = term.t;
        t->m_chkTextVsHex->show();
        if (px > 0)
            for (QWidget* w : t->findChildren<QAbstractButton*>()) {
                QFont f = w->font();
                f.setPixelSize(px);
                w->setFont(f);
            }
        t->show();
        QApplication::processEvents();
        int widestGroup = 0, rowSum = 0;
        for (const char* name : {"insertButtons", "treeButtons"}) {
            auto* g = t->findChild<QWidget*>(name);
            ASSERT_NE(g, nullptr);
            widestGroup = std::max(widestGroup, g->minimumSizeHint().width());
            rowSum += g->minimumSizeHint().width();
        }
        for (const char* name : {"toolBars", "viewOptions"})
            widestGroup = std::max(widestGroup, t->findChild<QWidget*>(name)->minimumSizeHint().width());
        const int bound = std::max({650, widestGroup + 16, t->m_wndStatusBar->minimumSizeHint().width()});
        EXPECT_LE(t->minimumSize().width(), bound);
        if (rowSum + 16 > 650) {
            EXPECT_LT(t->minimumSize().width(), rowSum + 16); // the row wrapped
        }
        t->resize(1, 1);
        QApplication::processEvents();
        ASSERT_EQ(t->size(), t->minimumSize());
        std::vector<std::pair<QRect, QString>> placed;
        for (QWidget* w : t->findChildren<QWidget*>()) {
            const bool control =
                qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QToolBar*>(w) != nullptr;
            if (!control || !w->isVisible() || qobject_cast<QToolBar*>(w->parentWidget()) != nullptr)
                continue;
            const QRect r = InWindow(w, t);
            EXPECT_TRUE(t->rect().contains(r)) << w->objectName().toStdString();
            EXPECT_GE(r.width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            for (const auto& [other, name] : placed)
                EXPECT_FALSE(r.intersects(other))
                    << w->objectName().toStdString() << " over " << name.toStdString();
            placed.emplace_back(r, w->objectName());
        }
        EXPECT_GE(placed.size(), 16u); // 9 buttons, 5 check boxes, 2 tool bars
        t->hide();
    }
}

// Both tabs carry the theme's colour, the selected one and the other.
TEST(TerminalLayout, BothOutputTabsHaveTheThemeColour) {
    struct Case {
        const char* ini;
        QColor colour;
    } cases[] = {
        {nullptr, QColor(0xca, 0xd9, 0xf1)},
        {"[General]\nItsAGirl=1\n", QColor(0xff, 0xaa, 0xe1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "default");
        Terminal term(c.ini);
        CCustomDlg* t = term.t;
        t->resize(900, 600);
        t->show();
        QApplication::processEvents();
        QTabBar* bar = t->m_tabOutput->tabBar();
        const QImage img = bar->grab().toImage();
        ASSERT_EQ(bar->count(), 2);
        for (int i = 0; i < 2; ++i) {
            const QRect r = bar->tabRect(i);
            EXPECT_EQ(img.pixelColor(r.left() + 3, r.top() + 3), c.colour) << i;
        }
        t->hide();
    }
}

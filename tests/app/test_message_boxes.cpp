// The real message boxes: each belongs to a window the user can see and
// comes up in front of it, so no window waits on a box hidden behind it.
#include "CommandFileFormat.h"
#include "CustomDlg.h"
#include "KestrixHalyardDlg.h"
#include "MessageBox.h"
#include "MessagePresenter.h"
#include "ScrollEdit.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The Qt presenter for the life of the object (the tests' recorder is put
// back afterwards).
class RealBoxes {
public:
    RealBoxes() : m_old(msg::SetPresenter(nullptr)) { InstallQtMessagePresenter(); }
    ~RealBoxes() { msg::SetPresenter(std::move(m_old)); }

private:
    msg::Presenter m_old;
};

struct SeenBox {
    std::string text;
    QWidget* parent = nullptr;
    bool parentVisible = false;
    bool visible = false;
    bool modal = false;
};

// Answers every box that comes up (with its first button) and notes what it
// saw. It looks from the event loop, so it also sees boxes that block in
// their own modal loop.
class BoxWatcher {
public:
    BoxWatcher() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
    }
    void Poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            SeenBox s;
            s.text = box->text().toStdString();
            s.parent = box->parentWidget();
            s.parentVisible = s.parent != nullptr && s.parent->isVisible();
            s.visible = box->isVisible();
            s.modal = box->isModal();
            seen.push_back(s);
            box->buttons().first()->click();
        }
    }
    std::vector<SeenBox> seen;

private:
    QTimer m_timer;
};

template <class P> bool PumpUntil(P pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

} // namespace

// The first start on a machine without the base command file: the box comes
// up over the main window (the terminal is still hidden) and says where the
// file belongs and how to put it there.
TEST(MessageBoxes, MissingBaseFileAtStartUpComesUpOverTheMainWindow) {
    TempHome home;
    std::remove((home.DataDir() + cmdfile::kBaseFileName).c_str());
    RealBoxes real;
    BoxWatcher watcher;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_EQ(watcher.seen.size(), 1u);
    const SeenBox& box = watcher.seen[0];
    EXPECT_EQ(box.parent, &dlg);
    EXPECT_TRUE(box.parentVisible);
    EXPECT_TRUE(box.visible);
    EXPECT_TRUE(box.modal);
    EXPECT_FALSE(dlg.m_pTerminalDlg->isVisible());
    EXPECT_NE(box.text.find(home.DataDir() + cmdfile::kBaseFileName), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("./run.sh"), std::string::npos) << box.text;
    // Answered, the main window takes its close button again.
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

// Which window a box belongs to, as windows come and go.
TEST(MessageBoxes, ParentIsTheWindowInFrontOrTheMainWindow) {
    TempHome home;
    msg::Recorder quiet; // start-up boxes, if any, are not the subject here
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;

    // Terminal hidden, nothing active: the main window.
    EXPECT_EQ(MessageBoxParent(), &dlg);

    // A modal dialog in front takes the box.
    QDialog question(&dlg);
    question.setModal(true);
    question.show();
    EXPECT_EQ(MessageBoxParent(), &question);
    question.hide();

    // The terminal, shown and active, takes it.
    t->show();
    t->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == t; }));
    EXPECT_EQ(MessageBoxParent(), t);

    // Hidden windows never do; with the main window hidden too, any visible
    // top-level window will do, and with none there is no parent.
    t->hide();
    dlg.hide();
    QWidget other;
    other.show();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() != t; }));
    EXPECT_EQ(MessageBoxParent(), &other);
    other.hide();
    EXPECT_EQ(MessageBoxParent(), nullptr);
}

// A box that names the window that asked comes up over that window, whichever
// window is active by then (a box that follows an exchange or a transfer);
// a window that is hidden or gone by then is no parent.
TEST(MessageBoxes, ABoxComesUpOverTheWindowThatAsked) {
    TempHome home;
    msg::Recorder quiet;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    t->show();
    dlg.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &dlg; }));
    EXPECT_EQ(MessageBoxParent(), &dlg);
    EXPECT_EQ(MessageBoxParent(static_cast<const QWidget*>(t)), t);
    // A widget inside the terminal names the terminal's window.
    EXPECT_EQ(MessageBoxParent(static_cast<const QWidget*>(t->m_editText)), t);
    t->hide();
    EXPECT_EQ(MessageBoxParent(static_cast<const QWidget*>(t)), &dlg);
    {
        QWidget gone;
        gone.show();
        const void* stale = static_cast<const QWidget*>(&gone);
        gone.hide();
        EXPECT_EQ(MessageBoxParent(stale), &dlg);
    }

    // The real box, asked for with its owner.
    t->show();
    dlg.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &dlg; }));
    RealBoxes real;
    BoxWatcher watcher;
    EXPECT_EQ(BoxOver(t, "download of File name:x cancelled", "Transfer Data", msg::MB_OK), msg::IDOK);
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].parent, t);
}

// A box asked for by a worker thread does not wait, and still comes up over
// the main window while the terminal is hidden.
TEST(MessageBoxes, BoxFromAWorkerComesUpOverTheMainWindow) {
    TempHome home;
    msg::Recorder quiet;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    RealBoxes real;
    BoxWatcher watcher;
    int answer = 0;
    std::thread worker([&] { answer = msg::Box("Port lost", "", msg::MB_OKCANCEL); });
    worker.join(); // it did not wait for anybody
    EXPECT_EQ(answer, msg::IDCANCEL);
    ASSERT_TRUE(PumpUntil([&] { return !watcher.seen.empty(); }));
    EXPECT_EQ(watcher.seen[0].text, "Port lost");
    EXPECT_EQ(watcher.seen[0].parent, &dlg);
    EXPECT_TRUE(watcher.seen[0].parentVisible);
}

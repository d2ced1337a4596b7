// The Band Selection command and dialog against the fake module: the bands
// printed, the windows it disables while open, and what OK and Cancel do.
#include "tests/tools/ToolsFixture.h"
#include "tools/BandCommands.h"
#include "tools/BandSelectionDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QWindow>

namespace {

using Commands = std::vector<std::string>;

class BandSelection : public ToolsOnFake {
protected:
    // Runs the command and waits for the dialog.
    CBandSelection* Open() {
        t->m_actBandSelection->trigger();
        if (!PumpUntil([&] { return t->m_pBandSelection != nullptr; })) return nullptr;
        return t->m_pBandSelection;
    }
    bool WindowsEnabled() const { return t->isEnabled() && dlg.isEnabled(); }
    bool WindowsDisabled() const { return !t->isEnabled() && !dlg.isEnabled(); }
};

TEST_F(BandSelection, DisablesBothWindowsUntilOk) {
    CBandSelection* d = Open();
    ASSERT_NE(d, nullptr) << Shown();
    EXPECT_TRUE(WindowsDisabled());
    EXPECT_TRUE(d->isEnabled());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), "Band Selection");
    // The bands were printed first, and each box shows its band's state.
    EXPECT_TRUE(Shows("Available LTE Bands: B1, B3, B7, B8, B20\r\n")) << Shown();
    EXPECT_EQ(d->TickedBands(), (std::vector<int>{1, 3, 7, 8, 20}));
    ASSERT_TRUE(Settle());
    fm.ClearLog();

    // Unchanged: OK sends nothing and gives the windows back.
    QTest::mouseClick(d->m_btnOk, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return t->m_pBandSelection == nullptr; }));
    EXPECT_TRUE(WindowsEnabled());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fm.Commands().empty());
}

TEST_F(BandSelection, OkSetsTheTickedBands) {
    CBandSelection* d = Open();
    ASSERT_NE(d, nullptr) << Shown();
    ASSERT_TRUE(Settle());
    d->BandBox(20)->setChecked(false);
    QTest::mouseClick(d->m_btnOk, Qt::LeftButton);
    EXPECT_TRUE(WindowsEnabled());
    ASSERT_TRUE(WaitCommand("AT#BND=5,0,C5")) << Shown();
}

TEST_F(BandSelection, CancelEscapeAndTheCloseBoxChangeNothing) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        CBandSelection* d = Open();
        ASSERT_NE(d, nullptr) << Shown();
        ASSERT_TRUE(Settle());
        fm.ClearLog();
        d->BandBox(1)->setChecked(false);
        if (way == 0) QTest::mouseClick(d->m_btnCancel, Qt::LeftButton);
        if (way == 1) QTest::keyClick(d, Qt::Key_Escape);
        if (way == 2) d->close();
        ASSERT_TRUE(PumpUntil([&] { return t->m_pBandSelection == nullptr; }));
        EXPECT_TRUE(WindowsEnabled());
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(fm.Commands().empty());
    }
}

TEST_F(BandSelection, ASecondCommandPrintsAgainButOpensNoSecondDialog) {
    CBandSelection* d = Open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Settle());
    fm.ClearLog();
    t->m_pBands->OpenBandSelection(); // the window is disabled; the command still comes (a test calls it)
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), (Commands{"AT#BND=?", "AT#BND?"}));
    EXPECT_EQ(t->m_pBandSelection, d);
    d->close();
}

TEST_F(BandSelection, NoBandSelectionOnTheModule) {
    fm.SetReply("AT#BND=?", "\r\nERROR\r\n");
    t->m_actBandSelection->trigger();
    ASSERT_TRUE(WaitBox("Band Selection command not defined"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(t->m_pBandSelection, nullptr);
    EXPECT_TRUE(WindowsEnabled());
}

// "not defined" only when the module refuses the command: no answer, or an
// answer cut short, says so (the module may have band selection).
TEST_F(BandSelection, OnlyARefusalIsNotDefined) {
    struct {
        const char* name;
        const char* reply; // nullptr: nothing at all
        const char* box;
    } cases[] = {
        {"refused", "\r\n+CME ERROR: 4\r\n", lte::kNotDefinedText},
        {"not answered", nullptr, CBandCommands::kTestNotAnsweredText},
        {"cut short", "\r\n#BND: (0-5),(0-2", CBandCommands::kTestCutText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        const std::string reply = c.reply != nullptr ? c.reply : "";
        fm.SetHandler("AT#BND=?", [reply](FakeModule&, const std::string&) { return reply; });
        t->m_actBandSelection->trigger();
        ASSERT_TRUE(WaitBox(c.box)) << Shown();
        ASSERT_TRUE(Settle());
        ASSERT_EQ(rec.Count(), 1u);
        // Over the terminal, whose tool bar asked, when the reply came.
        EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(t)));
        EXPECT_EQ(t->m_pBandSelection, nullptr);
        EXPECT_TRUE(WindowsEnabled());
    }
}

// A lost port while the dialog is open: it cannot set anything any more, and
// says why instead of an OK that does nothing.
TEST_F(BandSelection, ALostPortDisablesItsOkAndSaysWhy) {
    CBandSelection* d = Open();
    ASSERT_NE(d, nullptr) << Shown();
    ASSERT_TRUE(Settle());
    const std::string port = fm.PtyPath();
    fm.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 0; }));
    ASSERT_EQ(t->m_pBandSelection, d);
    EXPECT_FALSE(d->m_btnOk->isEnabled());
    EXPECT_FALSE(d->BandBox(1)->isEnabled());
    EXPECT_EQ(d->Hint()->text().toStdString(),
              "Port " + port + " lost: hang-up: the bands cannot be set from this window any more.");
    QTest::mouseClick(d->m_btnCancel, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return t->m_pBandSelection == nullptr; }));
    EXPECT_TRUE(WindowsEnabled());
}

// Without the bands in use (AT#BND? refused or not answered) the dialog
// cannot show them: a box says which, instead of nothing at all.
TEST_F(BandSelection, CurrentBandsNotGivenSaySoInsteadOfOpeningNothing) {
    struct {
        const char* name;
        bool silent;
        const char* box;
    } cases[] = {
        {"ERROR", false, CBandCommands::kCurrentRefusedText},
        {"no answer", true, CBandCommands::kCurrentNotAnsweredText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        if (c.silent)
            fm.SetHandler("AT#BND?", [](FakeModule&, const std::string&) { return std::string(); });
        else
            fm.SetReply("AT#BND?", "\r\nERROR\r\n");
        t->m_actBandSelection->trigger();
        ASSERT_TRUE(WaitBox(c.box)) << Shown();
        EXPECT_EQ(t->m_pBandSelection, nullptr);
        EXPECT_TRUE(WindowsEnabled());
        ASSERT_TRUE(Settle());
    }
}

// A band reply in neither form (a range with hexadecimal digits, a mask
// that is no mask) is never read in the other: the box quotes it, no dialog
// opens, so no box is ticked from it and OK cannot write it back.
TEST_F(BandSelection, ABandReplyInNeitherFormOpensNoDialogAndIsQuoted) {
    struct {
        const char* name;
        const char* test;    // the AT#BND=? line
        const char* current; // the AT#BND? line
        std::string box;
    } cases[] = {
        {"a range with hexadecimal digits", "#BND: (0-5),(0-22),(1-800C5)", "#BND: 5,0,80005",
         CBandCommands::NotReadText("the module's band list \"#BND: (0-5),(0-22),(1-800C5)\" gives the LTE "
                                    "bands as \"(1-800C5)\": neither a hexadecimal mask of bands 1 to 128 nor "
                                    "a decimal range of bands 1 to 64")},
        {"a hexadecimal value that is no mask", "#BND: (0-5),(0-22),(800C5)", "#BND: 5,0,800K5",
         CBandCommands::NotReadText("the module's current bands \"#BND: 5,0,800K5\" give the LTE value "
                                    "\"800K5\": no hexadecimal mask of bands 1 to 128")},
        {"a decimal value with hexadecimal digits", "#BND: (0-5),(0-22),(1-252)", "#BND: 5,0,800C5",
         CBandCommands::NotReadText("the module's current bands \"#BND: 5,0,800C5\" give the LTE value "
                                    "\"800C5\": no decimal mask of bands 1 to 64")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        fm.ClearLog();
        fm.SetReply("AT#BND=?", std::string("\r\n") + c.test + "\r\n\r\nOK\r\n");
        fm.SetReply("AT#BND?", std::string("\r\n") + c.current + "\r\n\r\nOK\r\n");
        const size_t start = Shown().size();
        t->m_actBandSelection->trigger();
        ASSERT_TRUE(WaitBox(c.box)) << Shown();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(rec.Count(), 1u);
        EXPECT_EQ(t->m_pBandSelection, nullptr);
        EXPECT_TRUE(WindowsEnabled());
        EXPECT_EQ(fm.Commands(), (Commands{"AT#BND=?", "AT#BND?"}));
        // The terminal says it too, after the reply it is about; a band list
        // in neither form names no band ("800" of "800C5" read as decimal).
        EXPECT_NE(At("LTE bands not read: ", At(c.test, start)), std::string::npos) << Shown();
        if (std::string(c.name) == "a range with hexadecimal digits") {
            EXPECT_EQ(At("Available LTE Bands", start), std::string::npos) << Shown();
        }
    }
}

// The dialog disables the terminal and the main window: it is transient for
// the terminal, and a click on either (it activates it) brings the dialog
// back on top with the keyboard.
TEST_F(BandSelection, StaysAboveTheWindowsItDisables) {
    CBandSelection* d = Open();
    ASSERT_NE(d, nullptr) << Shown();
    ASSERT_NE(d->windowHandle(), nullptr);
    EXPECT_EQ(d->windowHandle()->transientParent(), t->windowHandle());
    for (QWidget* owner : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(t)}) {
        owner->activateWindow();
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == d; }))
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    }
    d->close();
}

TEST_F(BandSelection, RefusedWhileSequencing) {
    t->m_fnIsSequencing = [] { return true; };
    t->m_actBandSelection->trigger();
    ASSERT_TRUE(WaitBox("not possible to push this button while sequencing/looping"));
    t->m_fnIsSequencing = nullptr;
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fm.Commands().empty());
    EXPECT_EQ(t->m_pBandSelection, nullptr);
}

class BandSelectionNotConnected : public ToolsOnFake {
protected:
    bool ConnectAtStart() const override { return false; }
};

TEST_F(BandSelectionNotConnected, SaysSo) {
    t->m_actBandSelection->trigger();
    ASSERT_TRUE(WaitBox("Module Not Connected"));
    EXPECT_EQ(t->m_pBandSelection, nullptr);
    EXPECT_TRUE(fm.Commands().empty());
}

} // namespace

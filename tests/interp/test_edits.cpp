#include "terminal/DtrPulseRunner.h"
#include "terminal/EnterEdit.h"
#include "terminal/TextViewRun.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(EnterEdit, EnterRunsTheLineAndKeepsControlBytes) {
    CEnterEdit edit;
    QSignalSpy spy(&edit, &CEnterEdit::editComplete);
    QTest::keyClicks(&edit, "at+cgmr");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(edit.Bytes(), "at+cgmr");

    edit.SetBytes(std::string("hello\x1A\r\n\xE9", 9));
    EXPECT_EQ(edit.Bytes(), std::string("hello\x1A\r\n\xE9", 9));
    edit.end(false);
    edit.insert(QString::fromLatin1("\x03\r\n"));
    EXPECT_EQ(edit.Bytes().substr(edit.Bytes().size() - 3), "\x03\r\n");
}

// Characters beyond Latin-1 never get in, whichever way they come; the
// refusal names them, and what was typed around them stays.
TEST(EnterEdit, CharactersBeyondLatin1AreRefusedWithANoteThatNamesThem) {
    CEnterEdit edit;
    std::vector<std::string> notes;
    edit.m_fnRefused = [&](const std::string& n) { notes.push_back(n); };
    QTest::keyClicks(&edit, "AT+CMGS=");
    const std::string before = edit.Bytes();

    QKeyEvent euro(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)));
    QApplication::sendEvent(&edit, &euro);
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf8("\xCF\x80")); // an input method's commit
    QApplication::sendEvent(&edit, &ime);
    QGuiApplication::clipboard()->setText(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xCE\xA9"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Bytes(), before);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], "Not typed: U+20AC cannot be sent to the module. The input line takes 8-bit (Latin-1) "
                        "characters only.");
    EXPECT_EQ(notes[1].substr(0, 18), "Not typed: U+03C0 ");
    EXPECT_EQ(notes[2], "Not pasted: the text holds U+20AC and U+03A9, which cannot be sent to the module. "
                        "The input line takes 8-bit (Latin-1) characters only, and keeps what it held.");

    // Latin-1 itself is welcome, typed or pasted: é is the byte 0xE9.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\"caf\xC3\xA9\""));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Bytes(), before + "\"caf\xE9\"");
    EXPECT_EQ(notes.size(), 3u);

    // Typed among other characters, only the refused one is missing.
    edit.clear();
    notes.clear();
    for (QChar c : QString::fromUtf8("\xCE\xA9mega \xE2\x82\xAC")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &key);
    }
    EXPECT_EQ(edit.Bytes(), "mega ");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("U+03A9"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("U+20AC"), std::string::npos) << notes[1];
}

// A paste with line ends is handed over as lines, by the keys and by the
// edit menu alike; one without is typed in at the caret.
TEST(EnterEdit, PasteWithLineEndsIsHandedOverAsLines) {
    CEnterEdit edit;
    std::vector<inputline::Paste> pastes;
    edit.m_fnLinesPasted = [&](const inputline::Paste& p) { pastes.push_back(p); };
    edit.SetBytes("AT+CS|ATI");
    edit.setCursorPosition(5);
    edit.setSelection(5, 1); // the '|' is replaced
    QGuiApplication::clipboard()->setText("Q\r\nAT+CGMR\nAT");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(pastes.size(), 1u);
    ASSERT_EQ(pastes[0].entered.size(), 2u);
    EXPECT_EQ(pastes[0].entered[0].View(), "AT+CSQ");
    EXPECT_EQ(pastes[0].entered[1].View(), "AT+CGMR");
    EXPECT_EQ(pastes[0].rest.View(), "ATATI");
    EXPECT_EQ(pastes[0].caret, 2u);
    EXPECT_EQ(edit.Bytes(), "AT+CS|ATI"); // the lines run from the queue, not here

    QMenu* menu = edit.CreateInputMenu();
    QAction* paste = menu->findChild<QAction*>("edit-paste");
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    delete menu;
    EXPECT_EQ(pastes.size(), 2u);

    QGuiApplication::clipboard()->setText("+X");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes.size(), 2u);
    EXPECT_EQ(edit.Bytes(), "AT+CS+XATI");
}

// A line that holds a PIN, PUK or password field shows it masked; its bytes
// are the typed ones. Backspace, Delete, typing over a selection and pasting
// edit them; the toolkit's own edits (cut, undo) are not taken; after the
// line has run it is empty with nothing to undo. A line without a secret
// keeps the toolkit's undo.
TEST(EnterEdit, ASecretFieldIsShownMaskedAndEditedAsBytes) {
    CEnterEdit edit;
    QTest::keyClicks(&edit, "AT+CPIN=\"1235");
    EXPECT_EQ(edit.text(), "AT+CPIN=\"****");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClicks(&edit, "4\"");
    EXPECT_EQ(edit.Bytes(), "AT+CPIN=\"1234\"");
    EXPECT_EQ(std::string(edit.Line().View()), "AT+CPIN=\"1234\"");
    EXPECT_EQ(edit.text(), "AT+CPIN=\"****\"");
    EXPECT_FALSE(edit.isUndoAvailable());

    // Into the middle: Home, past "AT+CPIN=\"1", Delete the '2', type '9'.
    edit.home(false);
    edit.setCursorPosition(10);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, '9');
    EXPECT_EQ(edit.Bytes(), "AT+CPIN=\"1934\"");
    EXPECT_EQ(edit.cursorPosition(), 11);
    // Typed over a selection, and pasted.
    edit.setSelection(9, 4);
    QTest::keyClick(&edit, '5');
    EXPECT_EQ(edit.Bytes(), "AT+CPIN=\"5\"");
    edit.PasteText("678");
    EXPECT_EQ(edit.Bytes(), "AT+CPIN=\"5678\"");
    EXPECT_EQ(edit.text(), "AT+CPIN=\"****\"");

    // Cut and undo would change only the masked text: not taken.
    edit.setSelection(9, 2);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit.Bytes(), "AT+CPIN=\"5678\"");
    EXPECT_EQ(edit.text(), "AT+CPIN=\"****\"");

    // Deleting the field's value leaves a line without a secret.
    edit.setSelection(9, 4);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "AT+CPIN=\"\"");
    EXPECT_EQ(edit.Bytes(), "AT+CPIN=\"\"");

    edit.SetBytes("AT+CLCK=\"SC\",1,\"0000\"");
    EXPECT_EQ(edit.text(), "AT+CLCK=\"SC\",1,\"****\"");
    EXPECT_EQ(edit.Bytes(), "AT+CLCK=\"SC\",1,\"0000\"");
    EXPECT_TRUE(edit.HoldsSecret());
    edit.end(false);
    edit.InsertBytes("\x1A"); // an Ins button's byte
    EXPECT_EQ(edit.Bytes(), "AT+CLCK=\"SC\",1,\"0000\"\x1A");
    edit.Forget();
    EXPECT_FALSE(edit.HoldsSecret());
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(edit.Bytes().empty());
    EXPECT_FALSE(edit.isUndoAvailable());

    QTest::keyClicks(&edit, "AT+CSQ");
    EXPECT_EQ(edit.text(), "AT+CSQ");
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(edit.text(), "AT+CSQ"); // the toolkit's undo, as ever
}

TEST(HexEdit, KeyFilterAndBackspaceMark) {
    CHexEdit edit;
    QSignalSpy spy(&edit, &CHexEdit::hexEditComplete);
    QTest::keyClicks(&edit, "4G1:z 5a");
    EXPECT_EQ(edit.Bytes(), "41 5a");
    EXPECT_FALSE(edit.m_bBackspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_TRUE(edit.m_bBackspace);
    EXPECT_EQ(edit.Bytes(), "41 5");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier); // paste is dropped
    QTest::keyClick(&edit, Qt::Key_Enter);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(edit.Bytes(), "41 5");
}

TEST(TextViewRun, DoubleClickSelectsTheLineAndEnterTakesTheSelection) {
    QPlainTextEdit view;
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    view.setReadOnly(true);
    view.setPlainText("12:03:44.123- OK\n12:03:45.000- AT+CSQ\nlast");
    view.resize(400, 200);
    view.show();
    std::vector<std::pair<std::string, bool>> got;
    CTextViewRun run(&view, [&](const std::string& s, bool dbl) { got.emplace_back(s, dbl); });

    QTextCursor c = view.textCursor();
    c.setPosition(25); // inside the second line
    view.setTextCursor(c);
    const QPoint p = view.cursorRect().center();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, p);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "12:03:45.000- AT+CSQ");
    EXPECT_TRUE(got[0].second);
    EXPECT_EQ(view.textCursor().selectedText(), "12:03:45.000- AT+CSQ");

    c.setPosition(0);
    view.setTextCursor(c);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, ""); // nothing selected: nothing to run
    EXPECT_FALSE(got[1].second);
}

struct ScriptedLines : IModemLines {
    std::vector<int> cts;
    size_t i = 0;
    std::vector<bool> dtr;
    int GetCts() override { return cts[std::min(i++, cts.size() - 1)]; }
    void SetDtr(bool high) override { dtr.push_back(high); }
};

TEST(DtrPulseRunner, WaitsOnTheEventLoopAndDisconnectCancelsIt) {
    std::atomic<bool> cancel{false};
    CDtrPulseRunner runner([] { return nullptr; }, &cancel);
    ScriptedLines lines;
    lines.cts = {0, 0, 1};
    runner.SetLinesOverride(&lines);
    QSignalSpy done(&runner, &CDtrPulseRunner::finished);
    runner.Start();
    EXPECT_TRUE(runner.Running()); // returned at once, the wait goes on
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(done.at(0).at(0).value<DtrPulseWait::State>(), DtrPulseWait::State::Pulsed);
    EXPECT_EQ(lines.dtr, (std::vector<bool>{false, true}));

    ScriptedLines low;
    low.cts = {0};
    runner.SetLinesOverride(&low);
    runner.Start();
    QTest::qWait(250);
    cancel = true; // Disconnect
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(done.at(1).at(0).value<DtrPulseWait::State>(), DtrPulseWait::State::Cancelled);
    EXPECT_TRUE(low.dtr.empty());
    EXPECT_FALSE(cancel.load());

    // Without a port the wait ends at its first poll.
    runner.SetLinesOverride(nullptr);
    runner.Start();
    EXPECT_FALSE(runner.Running());
}

} // namespace

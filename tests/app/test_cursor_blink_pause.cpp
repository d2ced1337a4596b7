// The input line's cursor stops blinking while nobody types or clicks, and
// blinks again at the next key: an idle window does not wake the program.
#include "widgets/CursorBlinkPause.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
template <class P> bool PumpUntilDone(P done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
} // namespace

TEST(CursorBlinkPause, PausesWhenIdleAndBlinksAgainAtTheNextKey) {
    const int platform = QApplication::cursorFlashTime();
    ASSERT_GT(platform, 0);
    QLineEdit input;
    {
        CCursorBlinkPause pause(20);
        ASSERT_TRUE(PumpUntilDone([&] { return pause.Paused(); }));
        EXPECT_EQ(QApplication::cursorFlashTime(), 0);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(&input, &key);
        EXPECT_FALSE(pause.Paused());
        EXPECT_EQ(QApplication::cursorFlashTime(), platform);
        EXPECT_EQ(input.text(), "a"); // the key itself goes where it went
        ASSERT_TRUE(PumpUntilDone([&] { return pause.Paused(); })); // and pauses again
    }
    EXPECT_EQ(QApplication::cursorFlashTime(), platform); // given back at the end
}

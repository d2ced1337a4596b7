// Event pumping for the window tests: a few rounds of posted events (Pump),
// events served until a condition holds (PumpEventsUntil), a widget's text as
// the tool's bytes (Latin1), and the terminal's queued output let through
// until a condition holds (PumpTerminalUntil).
#pragma once

#include "terminal/CustomDlg.h"

#include <QApplication>
#include <QString>

#include <chrono>
#include <string>
#include <thread>

// Runs what the last steps posted (a few rounds: a handler may post again).
inline void Pump() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Serves events until `pred` holds, or the limit is up; returns whether it
// held. It flushes nothing: what a window shows comes by its own posted work
// and the window manager's, as for a user. The limit is generous: the machine
// may be loaded, and a pass never depends on how fast the window manager is.
template <class P>
bool PumpEventsUntil(P pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

inline std::string Latin1(const QString& s) {
    return s.toLatin1().toStdString();
}

// `s` as the terminal's Text view shows it: CR LF is LF, a lone CR is not
// shown.
inline std::string InTextView(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n') out += '\n', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Lets queued output reach the terminal's views until `pred` holds, or the
// (generous) limit is up; returns whether it held.
template <class P>
bool PumpTerminalUntil(CCustomDlg* t, P pred,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        t->FlushOutput();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

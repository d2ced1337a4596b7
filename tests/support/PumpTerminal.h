// Lets queued output reach the terminal's views until `pred` holds, or the
// (generous) limit is up; returns whether it held.
#pragma once

#include "CustomDlg.h"

#include <QApplication>

#include <chrono>
#include <thread>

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

// What the GUI benchmarks measure with: how late the GUI thread serves a
// repeating timer (LatencyProbe), the event loop run until a condition holds
// (PumpUntil), an engineer's mouse moving while waiting (MouseMover), and
// figures over several runs with their median and worst.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace benchgui {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Processes events until `done` holds, or `limit` passed (a guard); returns
// whether it held. Between events the thread sleeps, as the tool's event loop
// does (a loop that never slept would take a core from the threads being
// measured); a 1 ms timer wakes it to look at `done`, which other threads
// may make true.
template <class P> bool PumpUntil(P done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.start(1);
    while (!done()) {
        if (Clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lateness of a repeating timer on the GUI thread: how much later than asked
// each tick came. The worst between Start and Stop is the latency an
// engineer would feel.
class LatencyProbe {
public:
    static constexpr int kIntervalMs = 2;
    LatencyProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (m_last) m_worst = std::max(m_worst, Ms(now - *m_last) - kIntervalMs);
            m_last = now;
            ++m_ticks;
        });
    }
    void Start() {
        m_worst = 0;
        m_ticks = 0;
        m_last.reset();
        m_timer.start();
    }
    // The worst lateness since Start, in ms.
    double Stop() {
        m_timer.stop();
        return m_worst;
    }
    long Ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    std::optional<Clock::time_point> m_last;
    double m_worst = 0;
    long m_ticks = 0;
};

// An engineer moving the mouse while waiting: every 30 ms, between Start
// and Stop, a move over `area` (a step further along it each time) and a
// repaint of `window`.
class MouseMover {
public:
    MouseMover(QWidget* area, QWidget* window) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, area, window] {
            QMouseEvent move(QEvent::MouseMove, QPointF(10 + (m_step++ % 40) * 5, 20), QPointF(),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(area, &move);
            window->update();
        });
    }
    void Start() { m_timer.start(30); }
    void Stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    int m_step = 0;
};

struct Figures {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double Worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double Median() const {
        if (values.empty()) return 0;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// "  <what>  median <m> ms   worst <w> ms", `what` padded to `width`.
inline void Report(const char* what, const Figures& f, int width = 58) {
    std::printf("  %-*s median %8.1f ms   worst %8.1f ms\n", width, what, f.Median(), f.Worst());
}

} // namespace benchgui

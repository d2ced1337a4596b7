// The wait for a module restart with its DTR pulse, on a GUI-thread timer.
//
// Each 100 ms tick runs one poll of DtrPulseWait on the channel the main
// window holds at that moment, so the window stays responsive for the up to
// four minutes the wait may take, and Disconnect (which raises the cancel
// mark before it deletes the channel) ends it at the next tick.
#pragma once

#include "terminal/core/DtrPulseWait.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class CChannel;

class CDtrPulseRunner : public QObject {
    Q_OBJECT
public:
    // `channel` returns the open channel or null; `cancel` is the Disconnect mark.
    CDtrPulseRunner(std::function<CChannel*()> channel, std::atomic<bool>* cancel, QObject* parent = nullptr);

    // Starts a wait; a wait already running goes on (a second start is ignored).
    void Start();
    bool Running() const { return m_wait != nullptr; }
    // For tests: poll with other lines than the channel's.
    void SetLinesOverride(IModemLines* lines) { m_override = lines; }

signals:
    void finished(DtrPulseWait::State state);

private:
    void Tick();

    std::function<CChannel*()> m_channel;
    std::atomic<bool>* m_cancel;
    IModemLines* m_override = nullptr;
    std::unique_ptr<DtrPulseWait> m_wait;
    QTimer m_timer;
};

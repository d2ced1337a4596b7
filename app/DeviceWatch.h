// Device arrival and removal on the GUI thread: a udev monitor (or a test's
// event source) behind a QSocketNotifier.
#pragma once

#include "platform/DeviceEvents.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

class CDeviceWatch : public QObject {
    Q_OBJECT

public:
    CDeviceWatch(std::unique_ptr<ports::DeviceEventSource> source, QObject* parent);
    ~CDeviceWatch() override;

    // Each event as it comes; return true when it changes the ports.
    std::function<bool(const ports::DeviceEvent&)> m_fnEvent;
    // Once after a burst of events that changed the ports (a plugged modem
    // brings a device, its interfaces and several ttys within a few ms).
    std::function<void()> m_fnSettled;
    int m_nSettleMs = 150;

private:
    void ReadEvents();

    std::unique_ptr<ports::DeviceEventSource> m_source;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_settle = nullptr;
};

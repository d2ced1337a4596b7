/*
 * Hands device events to m_fnEvent as they arrive and lets m_fnSettled run once the changes have
 * paused.
 */
#include "app/DeviceWatch.h"

#include <QSocketNotifier>
#include <QTimer>

CDeviceWatch::CDeviceWatch(std::unique_ptr<ports::DeviceEventSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    connect(m_settle, &QTimer::timeout, this, [this] {
        if (m_fnSettled) m_fnSettled();
    });
    m_notifier = new QSocketNotifier(m_source->Fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CDeviceWatch::ReadEvents);
}

CDeviceWatch::~CDeviceWatch() {
    // The notifier goes before the source that owns its descriptor.
    delete m_notifier;
    m_notifier = nullptr;
}

void CDeviceWatch::ReadEvents() {
    bool changed = false;
    for (const ports::DeviceEvent& e : m_source->Read())
        if (m_fnEvent && m_fnEvent(e)) changed = true;
    // Starting a running timer begins its wait again: at 150 ms, changes at 0 and 100 ms settle
    // once, at 250.
    if (changed) m_settle->start(m_nSettleMs);
}

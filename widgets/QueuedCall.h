// Hands a call to the GUI thread from any thread: it runs later, on the
// thread of `target`, in the order of the calls, and not at all when
// `target` is gone by then.
//
// The hand-over is a happens-before edge that ThreadSanitizer sees: the
// call is built and handed over under a small mutex that the GUI thread
// takes again before it runs or drops the call (the event queue's own locks
// are inside Qt, where the sanitizer does not look). Use this for every call
// a worker, the receive thread or the timer thread hands to the GUI thread.
#pragma once

#include <QObject>

#include <functional>

void PostToGui(QObject* target, std::function<void()> call);

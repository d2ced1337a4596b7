// The signals that ask a program to end: SIGTERM (a shutdown, a logout,
// `kill`), SIGINT (Ctrl-C in the terminal that started it) and SIGHUP (that
// terminal closed). Each ends the program as its close box does, on the GUI
// thread: a running call is hung up, what the messaging windows changed on
// the module is given back, the settings are saved and the log is flushed
// and closed.
//
// The handler only writes the signal's number into a pipe (a self-pipe: the
// one thing a signal handler may safely do); a socket notifier on the pipe's
// other end hands it to the event loop, where `end` runs for the first one.
// A second signal while the program is ending ends it at once, with the
// signal's default action (an end that hangs can still be stopped).
#pragma once

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

class CEndOnSignal : public QObject {
    Q_OBJECT
public:
    // Takes the three signals while it lives (one at a time in the process);
    // `end` gets the signal's number, on the thread that made this object.
    explicit CEndOnSignal(std::function<void(int)> end, QObject* parent = nullptr);
    // The signals get back the handling they had before.
    ~CEndOnSignal() override;
    CEndOnSignal(const CEndOnSignal&) = delete;
    CEndOnSignal& operator=(const CEndOnSignal&) = delete;

    // False when the pipe or a handler could not be set up (the signals then
    // keep their default action).
    bool Installed() const { return m_installed; }

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    void OnReadable();

    std::function<void(int)> m_end;
    QSocketNotifier* m_notifier = nullptr;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_old[3] = {};
    bool m_installed = false;
    bool m_ended = false;
};

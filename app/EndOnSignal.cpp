/*
 * Carries a signal out of its handler into the event loop. OnEndSignal writes the number to the
 * pipe, the notifier wakes OnReadable, and that calls m_end once. The handler sees only g_writeFd
 * and g_taken, never the object.
 */
#include "EndOnSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

// The handler's state: plain values a handler may touch.
volatile int g_writeFd = -1;
volatile sig_atomic_t g_taken = 0;

extern "C" void OnEndSignal(int sig) {
    const int savedErrno = errno;
    if (g_taken != 0) {
        // The end is under way and another signal came: end now.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        // The signal is blocked while its handler runs, so the raised one takes its default action
        // only after this returns.
        errno = savedErrno;
        return;
    }
    g_taken = 1;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_writeFd >= 0) {
        ssize_t n;
        do {
            n = ::write(g_writeFd, &b, 1);
        } while (n < 0 && errno == EINTR);
    }
    errno = savedErrno;
}

} // namespace

CEndOnSignal::CEndOnSignal(std::function<void(int)> end, QObject* parent)
    : QObject(parent), m_end(std::move(end)) {
    // Non-blocking, so OnReadable's loop stops at an empty pipe and the handler cannot hang on a
    // full one.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    g_taken = 0;
    // Set before sigaction, so the first signal already finds the pipe.
    g_writeFd = m_pipe[1];
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaddset(&sa.sa_mask, s); // one handler at a time
    sa.sa_flags = SA_RESTART;      // the program's own reads and writes go on
    m_installed = true;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (::sigaction(kSignals[i], &sa, &m_old[i]) != 0) m_installed = false;
}

CEndOnSignal::~CEndOnSignal() {
    if (m_pipe[1] >= 0) {
        // The old handling returns before the pipe closes: a late write could otherwise reach a
        // reused descriptor.
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_old[i], nullptr);
        g_writeFd = -1;
    }
    delete m_notifier;
    for (int fd : m_pipe)
        if (fd >= 0) ::close(fd);
}

void CEndOnSignal::OnReadable() {
    unsigned char b = 0;
    int sig = 0;
    while (::read(m_pipe[0], &b, 1) == 1)
        sig = b;
    if (sig == 0 || m_ended) return;
    m_ended = true;
    if (m_end) m_end(sig);
}

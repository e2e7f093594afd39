/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal. The handler writes a byte to a non-blocking
 * pipe, and a socket notifier on the read end drains the pipe and emits received from the event
 * loop. On Windows nothing is set up.
 */
#include "updater/stop_signals.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The handler only writes a byte; the rest happens in the event loop.
int g_pipe[2] = {-1, -1};

void onStopSignal(int)
{
    // errno is saved and restored, because the write inside the handler may change it under the
    // interrupted code.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    // The pipe is process-wide, so a second instance reuses it. If the pipe cannot be made, no
    // handler is installed.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[64];
        // The pipe is drained fully, so several signals that arrive before the loop runs give a
        // single received.
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        emit received();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kStopSignals)
        ::sigaction(sig, &action, nullptr);
}

StopSignals::~StopSignals()
{
    // A signal after this ends the process the default way.
    for (int sig : kStopSignals)
        ::signal(sig, SIG_DFL);
}

#else

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}
StopSignals::~StopSignals() = default;

#endif

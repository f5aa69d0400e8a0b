/*
 * Carries a signal into the event loop: the handler writes one byte to a socket pair, the notifier
 * wakes on the other end, and readSignal quits. The pair is static because a signal handler
 * receives no object pointer.
 */
#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The handler may only write to a descriptor; the event loop reads the other end.
int s_pipe[2] = {-1, -1};
const int Signals[] = {SIGTERM, SIGINT, SIGHUP};
#endif

} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_pipe) != 0) {
        qWarning("Cannot watch for termination signals; a kill loses unsaved edits.");
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::readSignal);
    // Handlers go in last, once the pair and notifier are ready to take a byte.
    struct sigaction action = {};
    action.sa_handler = &QuitOnSignal::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
        ::sigaction(signal, &action, nullptr);
#endif
}

QuitOnSignal::~QuitOnSignal()
{
#ifdef Q_OS_UNIX
    if (s_pipe[0] < 0)
        return;
    // Default handling returns before the descriptors close, so onSignal cannot write to a closed
    // one.
    for (int signal : Signals)
        ::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    // -1 marks the pair as absent, which the destructor tests for.
    s_pipe[0] = s_pipe[1] = -1;
#endif
}

void QuitOnSignal::onSignal(int signal)
{
#ifdef Q_OS_UNIX
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
#else
    Q_UNUSED(signal);
#endif
}

void QuitOnSignal::readSignal()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(s_pipe[1], &byte, 1);
    QCoreApplication::quit();
#endif
}

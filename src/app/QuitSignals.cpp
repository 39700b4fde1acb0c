/*
 * Routes SIGTERM, SIGINT and SIGHUP to a callback on the main thread through a self-pipe. The
 * handler only writes the signal number as one byte into a non-blocking socket pair. A socket
 * notifier on the read end wakes the event loop, reads that byte and calls the stored function. A
 * second signal restores the default action and raises it again, so the process ends at once. The
 * destructor puts the default actions back.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may do nothing but write one byte; the main thread reads it.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalled = 0;

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signal)
{
    // signalled is never cleared, so every signal after the first takes this path.
    if (signalled) {
        // Asked twice: the orderly exit is taking too long for whoever asks.
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    signalled = 1;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignalCall, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignalCall))
{
    // If the socket pair cannot be made, no handler is installed and all three signals keep their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1 && m_onSignal)
            m_onSignal(int(byte));
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls that the handler interrupts instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    for (int signal : quitSignals)
        std::signal(signal, SIG_DFL);
}

QString QuitSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(signal);
}

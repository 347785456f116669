/*
 * Carries SIGTERM and SIGINT from an asynchronous handler to the event loop. onSignal writes the
 * signal's number as one byte into a non-blocking pipe, and a QSocketNotifier on the read end
 * calls readPipe, which emits received once per byte. The pipe and the owning instance are
 * file-scope globals, so only the first object whose pipe was made owns them. Any later object
 * stays invalid, and its destructor leaves the handlers and the pipe alone.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
TerminationSignals* g_instance = nullptr;

void onSignal(int signalNumber)
{
    // errno is saved and put back because write may change it, and the handler can interrupt code
    // that is about to read errno.
    const int saved = errno;
    const char byte = char(signalNumber);
    // A full pipe already holds a wake-up; nothing more to do.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void setHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupted resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_instance || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_instance = this;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    // The handlers go in last, once the pipe and its notifier exist to take what they write.
    reinstall();
}

TerminationSignals::~TerminationSignals()
{
    if (g_instance != this)
        return;
    // The default handlers come back before the pipe is closed, so a later signal cannot write
    // into a closed or reused descriptor.
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
    g_instance = nullptr;
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool TerminationSignals::isValid() const
{
    return g_instance == this;
}

void TerminationSignals::reinstall()
{
    if (!g_instance)
        return;
    setHandler(SIGTERM, onSignal);
    setHandler(SIGINT, onSignal);
}

void TerminationSignals::readPipe()
{
    char bytes[16];
    ssize_t count;
    // Reads until the non-blocking pipe is empty and read returns -1, so several signals that
    // arrived before one notification each get their own emit.
    while ((count = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(static_cast<unsigned char>(bytes[i])));
    }
}

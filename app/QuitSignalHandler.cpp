/*
 * Moves signals from the asynchronous handler into the event loop through one process-wide pipe.
 * The handler writes a byte, the notifier reports the read end readable, and readSignal empties it
 * and emits quitRequested. Both ends are non-blocking, so a full pipe cannot stall the handler.
 */
#include "QuitSignalHandler.h"

#include <QSocketNotifier>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void onQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] ssize_t written = write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void QuitSignalHandler::installSignalHandlers()
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kQuitSignals)
        sigaction(signalNumber, &action, nullptr);
}

QuitSignalHandler::QuitSignalHandler(QObject *parent)
    : QObject(parent)
{
    installSignalHandlers();
    if (g_pipe[0] < 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalHandler::readSignal);
}

QuitSignalHandler::~QuitSignalHandler()
{
    if (!m_notifier)
        return;
    // The default actions return before the pipe closes; otherwise a late signal would write to a
    // closed or reused descriptor.
    for (int signalNumber : kQuitSignals)
        signal(signalNumber, SIG_DFL);
    delete m_notifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignalHandler::readSignal()
{
    char bytes[16];
    // Several waiting bytes end in one quitRequested; the loop stops when the empty pipe makes
    // read return -1.
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) { }
    emit quitRequested();
}

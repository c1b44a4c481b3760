#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a quit of the application on the GUI
// thread (the same graceful sign-out as the menu's quit; a second signal
// forces it), so that a session end or Ctrl-C leaves the core stopped and the
// databases closed. The signal handler only writes a byte to a pipe; signals
// that arrive before the handler object exists wait in the pipe.
//
// Threads: installSignalHandlers on the main thread first; the object is
// constructed and destroyed on the GUI thread, one at a time.
class QuitSignalHandler : public QObject
{
    Q_OBJECT

public:
    // Catches the signals from now on; before the application object exists.
    static void installSignalHandlers();

    explicit QuitSignalHandler(QObject *parent = nullptr);
    ~QuitSignalHandler() override;

signals:
    void quitRequested();

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

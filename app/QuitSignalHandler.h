#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a quit of the application on the GUI
// thread (the same graceful sign-out as the menu's quit; a second signal
// forces it), so that a session end or Ctrl-C leaves the core stopped and the
// databases closed. The signal handler only writes a byte to a pipe.
//
// Threads: constructed and destroyed on the GUI thread; one instance at a time.
class QuitSignalHandler : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignalHandler(QObject *parent = nullptr);
    ~QuitSignalHandler() override;

signals:
    void quitRequested();

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

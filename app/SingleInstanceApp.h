#pragma once

#include "CLStatusCode.h"

#include <QApplication>

class SingleInstanceAppImpl;

// The QApplication that keeps one instance per user. Its constructor decides
// whether this process is the first instance: a later one hands its
// "Contacts=" argument to the first through a shared-memory segment, knocks on
// the first instance's local socket and is then secondary (the program ends
// with code 2). The first instance answers each knock with contactSelected or
// newInstanceLaunched.
//
// The segment and the socket are named per user and per data folder: a user
// who runs the program with another home (its own settings and databases)
// runs an instance of its own. The socket is reachable by the same user only.
// A first instance that died without cleaning up (killed) leaves a segment and
// a socket file behind; the next start finds nobody listening and becomes the
// first instance at once.
//
// The first instance also installs the crash handler (start), whose callback
// starts the program anew to write the crash report.
//
// Threads: GUI thread only.
class SingleInstanceApp : public QApplication
{
    Q_OBJECT

public:
    SingleInstanceApp(int &argc, char **argv);
    ~SingleInstanceApp() override;

    // True when another instance runs (this process handed over and must end).
    bool isSecondary() const;

    // In the first instance: installs the crash handler, then runs initialize().
    // In a secondary one: "SC_ALREADY_EXISTS" without calling it.
    CLStatusCode start();

    // The option with which the crash handler starts the program to write the
    // report of a dump: <program> --crash-report <dump path>.
    static const char CrashReportOption[];

signals:
    void newInstanceLaunched();
    void contactSelected(QString contactUri);

public slots:
    void instanceConnected();

protected:
    // The start hook of the first instance.
    virtual CLStatusCode initialize() = 0;

private:
    SingleInstanceAppImpl *d;
};

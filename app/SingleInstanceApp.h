#pragma once

#include "CLStatusCode.h"

#include <QApplication>

class SingleInstanceAppImpl;

// The QApplication that keeps one instance per user. Its constructor decides
// whether this process is the first instance: a later one connects to the
// first instance's local socket, sends the first URI of its "Contacts="
// argument over it (nothing for a plain launch) and waits for the first
// instance's answer that it took it; it is then secondary (the program ends
// with code 2). The first instance answers each hand-over, in the order the
// later instances connected, with contactSelected or newInstanceLaunched.
//
// A first instance that is ending (its quit, or an end without it) refuses
// hand-overs: it closes their connections without the answer and holds the
// decision lock until it has gone, so that a refused start, and any start
// meanwhile, waits for that end and then becomes first: it opens its own
// window over the settings the end left.
//
// The socket lives in the user's private folder (PrivateFolder), one per data
// folder: a user who runs the program with another home (its own settings and
// databases) runs an instance of its own. Both ends check that the peer is the
// same user (SO_PEERCRED). A socket path too long for a socket address (a
// deep home) is reached through its folder's descriptor (SocketPathAlias). A
// lock file beside the socket makes the decision one start at a time, so two
// starts cannot both become first; a first instance that died (killed)
// leaves a socket file that nobody answers, and the next start takes it over
// at once.
//
// The first instance also installs the crash handler (start), whose callback
// closes the channel, starts the program anew to write the crash report, waits
// for it a bounded time and ends the process with 128 + the signal.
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

    // The channel's socket for this user and data folder (from the
    // environment); empty when the user has no private folder.
    static QString channelPath();

    // The longest contact URI handed over, in UTF-8 bytes; longer ones are cut.
    static constexpr int MaxContactBytes = 511;

    // The process ends now without the quit: the channel takes no hand-over any
    // more, and later starts wait (a bounded time) until the process has ended,
    // then become first. Only right before the process's end; any thread, any
    // moment, also while the object goes.
    static void refuseHandOvers();

    // The program's end has begun (the quit, or a loop that ended without it):
    // hand-overs not answered yet and later ones are refused, and later starts
    // wait until this object has gone, then become first. GUI thread; once is
    // enough, a second call does nothing.
    void refuseHandOversUntilGone();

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

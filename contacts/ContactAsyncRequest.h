#pragma once

#include "CLStatusCode.h"

#include <QMetaType>
#include <QObject>

class ContactAsyncRequestPrivate;
class ContactManagerBackend;
class ContactRequestTracker;

// Contact work that a back-end runs in the background and reports
// through Qt signals. The user creates it, the contact manager attaches the
// back-end that runs it, the user starts it and owns and deletes it. Deleting
// it while its work runs is safe: the work then delivers nothing.
//
// Threads: every public operation may be called from any thread and locks the
// request's mutex, which is never held while a back-end runs or a signal is
// emitted. The signals come from the thread that finishes the work (a thread
// of Qt's pool for searches): receivers on the GUI thread hear them through
// ContactRequestReceiver, which hands them over where race checkers see it.
class ContactAsyncRequest : public QObject
{
    Q_OBJECT
public:
    enum State {
        STATE_INACTIVE = 0, // created, not started or not finished
        STATE_ACTIVE = 1, // running
        STATE_CANCELED = 2,
        STATE_FINISHED = 3, // results delivered
    };
    Q_ENUM(State)

    enum Type {
        TYPE_INVALID = 0,
        TYPE_SEARCH = 1,
    };
    Q_ENUM(Type)

    ~ContactAsyncRequest() override;

    State state() const;
    // The outcome of the back-end's work; success until it is known.
    CLStatusCode error() const;
    Type type() const;

public slots:
    // Hands the request to its back-end; false without one or while it runs.
    bool start();
    // Asks the back-end to stop a running request; false when it does not run.
    bool cancel();

signals:
    void stateChanged(ContactAsyncRequest::State newState);
    void resultsAvailable();

protected:
    ContactAsyncRequest(ContactAsyncRequestPrivate *d, QObject *parent);
    // Tells the back-end, then waits until a delivery running on another thread has ended.
    void detachFromBackend();

    ContactAsyncRequestPrivate *const d_ptr;

private:
    friend class ContactManagerBackend;
};

Q_DECLARE_METATYPE(ContactAsyncRequest::State)

#pragma once

#include "OcpCall.h"
#include "OcpQueue.h"
#include "OcpSessionConfig.h"

#include <QMap>
#include <QSet>
#include <QString>

namespace ocp {

class OcpSessionBackend;

// A queue-management session with the call server: the agent logs in, learns
// its queues, switches their monitoring and follows the calls waiting in
// them. A thin facade over a backend chosen by the factory (the constructor):
// the offline mock for the test account's name, the call server otherwise.
//
// Int results: 0 success (for the call server: the request was sent, the
// outcome comes through the listeners), 1 arguments refused, 2 not allowed in
// the current state.
//
// Threads: a session and its listeners live on the thread that made the
// session; nothing is locked. Listeners are called synchronously, also from
// inside open, close, changePassword and monitorQueues. Owners clear the
// listeners before they delete the session.
class OcpSession
{
public:
    enum State {
        STATE_CLOSED = 0,
        STATE_OPENING = 1,
        STATE_AUTHENTICATING = 2,
        STATE_WAITING_PASSWORD_CHANGE = 3,
        STATE_AUTHENTICATED = 4,
        STATE_OPEN = 5,
        STATE_CLOSING = 6,
    };

    enum Error {
        ERR_NONE = 0,
        ERR_VERSION = 1,
        ERR_UNAUTHORIZED = 2,
        ERR_PASSWORD_EXPIRED = 3,
        ERR_SOCKET = 4,
        ERR_SESSION_EXPIRED = 5,
        ERR_CONNECTED_ELSEWHERE = 6,
        ERR_NETWORK_TIMEOUT = 7,
        ERR_OTHER = 8,
    };

    class StateListener
    {
    public:
        virtual ~StateListener() = default;
        virtual void stateChanged(State state) = 0;
    };

    class QueuesListener
    {
    public:
        virtual ~QueuesListener() = default;
        // previous: the cached value before, null when the queue was not cached.
        virtual void queueUpdated(const OcpQueue &queue, const OcpQueue &previous) = 0;
    };

    class CallsListener
    {
    public:
        virtual ~CallsListener() = default;
        virtual void callAdded(const QString &serviceNumber, const OcpCall &call) = 0;
        virtual void callUpdated(const QString &serviceNumber, const OcpCall &call) = 0;
        // reason: the call server's code; 0 missing from a full list; 4 dropped with its queue's update.
        virtual void callRemoved(const QString &serviceNumber, const QString &callReference, int reason) = 0;
    };

    // type: the test account's name (letter case ignored) makes the mock
    // session; ":raw:" (letter case ignored) takes the connection keys from
    // params as they are; any other type reads them from the configuration
    // file that params name first. A session whose backend cannot be made is
    // not valid and serves only isValid.
    OcpSession(const QString &type, const QMap<QString, QString> &params);
    ~OcpSession();
    OcpSession(const OcpSession &) = delete;
    OcpSession &operator=(const OcpSession &) = delete;

    bool isValid() const;

    int setCredentials(const QString &user, const QString &password);
    OcpSessionConfig config() const;
    int open();
    int close();
    int changePassword(const QString &newPassword);
    State state() const;
    QString stateToString() const;
    Error lastError() const;
    QString errorToString() const;
    void setStateListener(StateListener *listener);
    void setCallsListener(CallsListener *listener);
    void setQueuesListener(QueuesListener *listener);
    int queues(QSet<OcpQueue> &out) const;
    OcpQueue queue(const QString &serviceNumber) const;
    int monitorQueue(const QString &serviceNumber, bool monitor);
    int monitorQueues(const QSet<QString> &serviceNumbers, bool monitor);
    int calls(const QString &serviceNumber, QSet<OcpCall> &out) const;
    OcpCall call(const QString &serviceNumber, const QString &callReference) const;

private:
    OcpSessionBackend *m_backend;
};

} // namespace ocp

/*
 * Defines the interface through which OcpSession reaches whichever backend its constructor chose.
 * The methods mirror those of the facade, apart from isValid, so a changed signature has to be
 * changed in both and in the backends. The facade passes arguments and results through untouched;
 * the result codes, listener calls and thread rules it documents must therefore be kept by the
 * implementations.
 */
#pragma once

#include "OcpSession.h"

namespace ocp {

// What a session backend offers the facade; see OcpSession for the results.
class OcpSessionBackend
{
public:
    // Virtual because the facade deletes its backend through this base type.
    virtual ~OcpSessionBackend() = default;

    virtual int setCredentials(const QString &user, const QString &password) = 0;
    virtual OcpSessionConfig config() const = 0;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual int changePassword(const QString &newPassword) = 0;
    virtual OcpSession::State state() const = 0;
    virtual QString stateToString() const = 0;
    virtual OcpSession::Error lastError() const = 0;
    virtual QString errorToString() const = 0;
    virtual void setStateListener(OcpSession::StateListener *listener) = 0;
    virtual void setCallsListener(OcpSession::CallsListener *listener) = 0;
    virtual void setQueuesListener(OcpSession::QueuesListener *listener) = 0;
    virtual int queues(QSet<OcpQueue> &out) const = 0;
    virtual OcpQueue queue(const QString &serviceNumber) const = 0;
    virtual int monitorQueue(const QString &serviceNumber, bool monitor) = 0;
    virtual int monitorQueues(const QSet<QString> &serviceNumbers, bool monitor) = 0;
    virtual int calls(const QString &serviceNumber, QSet<OcpCall> &out) const = 0;
    virtual OcpCall call(const QString &serviceNumber, const QString &callReference) const = 0;
};

} // namespace ocp

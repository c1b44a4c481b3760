/*
 * Keeps a session's state, last error and credentials and, by service number, its queues, their
 * calls and the last delta id. Updates that notify write these caches first and then tell the
 * listeners, which may be absent, so a listener that asks back sees the new data. Updating a
 * single queue discards its calls and delta id, and later call updates build them up again.
 * Closing the session empties all three caches.
 */
#include "AbstractOcpSession.h"

#include "OcpLog.h"
#include "OcpLogTag.h"

namespace ocp {

namespace {

// Stored by the call-server backend for authentication errors other than 503.
constexpr int kServerUnavailable = 9;

} // namespace

AbstractOcpSession::AbstractOcpSession() = default;
AbstractOcpSession::~AbstractOcpSession() = default;

QString AbstractOcpSession::stateName(int state)
{
    switch (state) {
    case OcpSession::STATE_CLOSED:
        return QStringLiteral("OcpSession::STATE_CLOSED");
    case OcpSession::STATE_OPENING:
        return QStringLiteral("OcpSession::STATE_OPENING");
    case OcpSession::STATE_AUTHENTICATING:
        return QStringLiteral("OcpSession::STATE_AUTHENTICATING");
    case OcpSession::STATE_WAITING_PASSWORD_CHANGE:
        return QStringLiteral("OcpSession::STATE_WAITING_PASSWORD_CHANGE");
    case OcpSession::STATE_AUTHENTICATED:
        return QStringLiteral("OcpSession::STATE_AUTHENTICATED");
    case OcpSession::STATE_OPEN:
        return QStringLiteral("OcpSession::STATE_OPEN");
    case OcpSession::STATE_CLOSING:
        return QStringLiteral("OcpSession::STATE_CLOSING");
    default:
        return QString();
    }
}

QString AbstractOcpSession::errorName(int error)
{
    switch (error) {
    case OcpSession::ERR_NONE:
        return QStringLiteral("OcpSession::ERR_NONE");
    case OcpSession::ERR_VERSION:
        return QStringLiteral("OcpSession::ERR_VERSION");
    case OcpSession::ERR_UNAUTHORIZED:
        return QStringLiteral("OcpSession::ERR_UNAUTHORIZED");
    case OcpSession::ERR_PASSWORD_EXPIRED:
        return QStringLiteral("OcpSession::ERR_PASSWORD_EXPIRED");
    case OcpSession::ERR_SOCKET:
        return QStringLiteral("OcpSession::ERR_SOCKET");
    case OcpSession::ERR_SESSION_EXPIRED:
        return QStringLiteral("OcpSession::ERR_SESSION_EXPIRED");
    case OcpSession::ERR_CONNECTED_ELSEWHERE:
        return QStringLiteral("OcpSession::ERR_CONNECTED_ELSEWHERE");
    case OcpSession::ERR_NETWORK_TIMEOUT:
        return QStringLiteral("OcpSession::ERR_NETWORK_TIMEOUT");
    case OcpSession::ERR_OTHER:
        return QStringLiteral("OcpSession::ERR_OTHER");
    case kServerUnavailable:
        return QStringLiteral("OcpSession::ERR_SERVER_UNAVAILABLE");
    default:
        return QString();
    }
}

QString AbstractOcpSession::stateToString() const
{
    return stateName(m_state);
}

QString AbstractOcpSession::errorToString() const
{
    const QString name = errorName(m_lastError);
    // The two-argument arg() fills both places in one pass, so a %1 inside the error text stays as
    // it is. ERR_SOCKET with the text "refused" gives "OcpSession::ERR_SOCKET: refused".
    return m_errorText.isEmpty() ? name : QStringLiteral("%1: %2").arg(name, m_errorText);
}

// Adds to out without clearing it; the result counts the cached queues, not the size of out.
int AbstractOcpSession::queues(QSet<OcpQueue> &out) const
{
    for (const OcpQueue &queue : m_queues)
        out.insert(queue);
    return m_queues.size();
}

OcpQueue AbstractOcpSession::queue(const QString &serviceNumber) const
{
    return m_queues.value(serviceNumber);
}

int AbstractOcpSession::monitorQueue(const QString &serviceNumber, bool monitor)
{
    return monitorQueues(QSet<QString> {serviceNumber}, monitor);
}

int AbstractOcpSession::calls(const QString &serviceNumber, QSet<OcpCall> &out) const
{
    const auto found = m_calls.constFind(serviceNumber);
    if (found == m_calls.constEnd())
        return 0;
    for (const OcpCall &call : *found)
        out.insert(call);
    return found->size();
}

// An unknown service number or reference yields a default-built OcpCall, not an error.
OcpCall AbstractOcpSession::call(const QString &serviceNumber, const QString &callReference) const
{
    return m_calls.value(serviceNumber).value(callReference);
}

// Gives 2 when the session is not closed, 1 for invalid credentials and 0 once they are stored. A
// rejected candidate leaves the old configuration in place.
int AbstractOcpSession::acceptCredentials(const OcpSessionConfig &candidate)
{
    if (m_state != OcpSession::STATE_CLOSED)
        return 2;
    if (!candidate.hasValidCredentials())
        return 1;
    m_config = candidate;
    return 0;
}

// Uses the same codes as acceptCredentials(). The password goes into a copy that replaces m_config
// only if it passes, so a refused one changes nothing.
int AbstractOcpSession::acceptNewPassword(const QString &newPassword)
{
    if (m_state != OcpSession::STATE_WAITING_PASSWORD_CHANGE && m_state != OcpSession::STATE_OPEN)
        return 2;
    const OcpSessionConfig changed = m_config.withPassword(newPassword);
    if (!changed.hasValidCredentials())
        return 1;
    m_config = changed;
    return 0;
}

// On closing, the caches are emptied before the listener is called, so it finds no queues or
// calls, and no callRemoved() is sent for them. Setting the current state again still notifies.
void AbstractOcpSession::setState(OcpSession::State newState, bool notify)
{
    const QString before = stateToString();
    m_state = newState;
    debug(sessionLogTag(), "State changed [%s -> %s]", qUtf8Printable(before), qUtf8Printable(stateToString()));
    if (newState == OcpSession::STATE_CLOSED) {
        m_queues.clear();
        m_deltas.clear();
        m_calls.clear();
    }
    if (notify && m_stateListener)
        m_stateListener->stateChanged(m_state);
}

// Error and text are stored before the state changes, so a state listener can already read them.
void AbstractOcpSession::setError(int error, const QString &errorText, OcpSession::State newState, bool notify)
{
    m_lastError = error;
    m_errorText = errorText;
    setState(newState, notify);
}

// The old queue and calls are copied before the caches change, because the listeners are told of
// them afterwards. Dropping the delta id makes the next updateCalls() return -1. Outside
// STATE_OPEN the caches change silently.
void AbstractOcpSession::updateQueue(const OcpQueue &queue)
{
    const QString serviceNumber = queue.serviceNumber();
    const OcpQueue previous = this->queue(serviceNumber);
    const QHash<QString, OcpCall> oldCalls = m_calls.value(serviceNumber);
    m_deltas.remove(serviceNumber);
    m_calls.remove(serviceNumber);
    m_queues.insert(serviceNumber, queue);
    if (m_state != OcpSession::STATE_OPEN)
        return;
    if (m_queuesListener)
        m_queuesListener->queueUpdated(queue, previous);
    if (m_callsListener) {
        for (const OcpCall &call : oldCalls)
            m_callsListener->callRemoved(serviceNumber, call.callReference(), 4);
    }
}

// With 100 and 200 cached and both found in a list of 100, 200 and 300, only 300 is added. If the
// list lacks 200, the cached 100 is overwritten as well. No listener is told.
void AbstractOcpSession::updateQueues(const QSet<OcpQueue> &listed)
{
    bool everyCachedIsListed = true;
    for (const OcpQueue &cached : m_queues) {
        if (!listed.contains(cached)) {
            everyCachedIsListed = false;
            break;
        }
    }
    for (const OcpQueue &queue : listed) {
        if (everyCachedIsListed && m_queues.contains(queue.serviceNumber()))
            continue; // the cached state, monitoring flag and result survive
        m_queues.insert(queue.serviceNumber(), queue);
    }
}

// Returns the delta id stored before this call, or -1 when there was none. Whether a call is
// reported as added or updated is judged by the snapshot in current, since the merged cache
// already holds the new ones.
int AbstractOcpSession::updateCalls(
    const QString &serviceNumber, int deltaId, const QSet<OcpCall> &calls, const QHash<QString, int> &removed)
{
    const int previousDelta = m_deltas.value(serviceNumber, -1);
    const QHash<QString, OcpCall> current = m_calls.value(serviceNumber);
    QHash<QString, OcpCall> merged = current;
    for (const OcpCall &call : calls)
        merged.insert(call.callReference(), call);
    for (auto it = removed.constBegin(); it != removed.constEnd(); ++it)
        merged.remove(it.key());
    m_calls.insert(serviceNumber, merged);
    m_deltas.insert(serviceNumber, deltaId);

    if (m_callsListener) {
        for (auto it = removed.constBegin(); it != removed.constEnd(); ++it)
            m_callsListener->callRemoved(serviceNumber, it.key(), it.value());
        for (const OcpCall &call : calls) {
            if (current.contains(call.callReference()))
                m_callsListener->callUpdated(serviceNumber, call);
            else
                m_callsListener->callAdded(serviceNumber, call);
        }
    }
    return previousDelta;
}

// Turns a full list into a delta: with a and b cached, and the same b plus a new c listed, a is
// reported removed with 0, b updated and c added.
void AbstractOcpSession::replaceCalls(const QString &serviceNumber, int deltaId, const QSet<OcpCall> &calls)
{
    QHash<QString, int> removed;
    for (const OcpCall &cached : m_calls.value(serviceNumber)) {
        if (!calls.contains(cached))
            removed.insert(cached.callReference(), 0);
    }
    updateCalls(serviceNumber, deltaId, calls, removed);
}

} // namespace ocp

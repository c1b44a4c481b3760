// The call server's session: the agent's queues, their monitoring and calls,
// and the password change.
#include "AluOcpSession.h"

#include "OcpLog.h"
#include "OcpRequestBuilder.h"

namespace ocp {

// Keeps the session's cached queues and calls in step with the server, and opens the session once
// the queues are known or their monitoring has been restarted. Queues are changed by taking a copy
// with queue(), altering it and handing it to updateQueue(). Calls arrive as deltas in monitoring
// responses, change notifications and GetCalls responses, and applyCallsDelta merges them all.
// When a delta does not follow the one held, it requests the queue's calls again, and
// onGetCallsResponse brings the answer back to it.
const OcpLogTag &aluSessionLogTag();
#define TAG aluSessionLogTag()

namespace {

// A queue holds at most this many calls: more from a server are dropped.
constexpr int kMaxCallsPerQueue = 5000;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

// Sends one request for the queues whose monitoring differs from what is wanted; unknown queues
// are left out silently. With "100" already monitored, asking to monitor "100" and "200" requests
// only "200". Returns 0 without sending when nothing has to change, otherwise the result of
// sendRequest.
int AluOcpSession::monitorQueues(const QSet<QString> &serviceNumbers, bool monitor)
{
    QStringList collected;
    for (const QString &number : serviceNumbers) {
        const OcpQueue cached = queue(number);
        if (!cached.isNull() && cached.isMonitored() != monitor)
            collected << number;
    }
    if (collected.isEmpty())
        return 0;
    // A QSet has no defined order; sorting makes the request the same for the same queues.
    collected.sort();
    return sendRequest(OcpRequestBuilder::queuesMonitoring(collected, monitor), Handler::QueuesMonitoring);
}

// Returns 2 when the state does not allow a change, 1 when the new password is empty or equal to
// the current one, otherwise the result of sendRequest.
int AluOcpSession::changePassword(const QString &newPassword)
{
    if (state() != OcpSession::STATE_WAITING_PASSWORD_CHANGE && state() != OcpSession::STATE_OPEN)
        return 2;
    if (newPassword.isEmpty() || newPassword == m_config.password())
        return 1;
    const int result = sendRequest(
        OcpRequestBuilder::changePassword(m_config.user(), m_digest, passwordHash(m_config.user(), newPassword)),
        Handler::ChangePassword);
    // Kept aside only if the request went out. The configuration takes it over in
    // onChangePasswordResponse, once the server has accepted it.
    if (result == 0)
        m_pendingPassword = newPassword;
    return result;
}

// Picks the way back to an open session from what is cached. With no queues the list is requested
// and its response opens the session; with monitored queues the response to the restarted
// monitoring does.
void AluOcpSession::restoreQueues()
{
    QSet<OcpQueue> cached;
    if (queues(cached) == 0) {
        sendRequest(OcpRequestBuilder::getServiceNumbers(), Handler::GetQueues);
        return;
    }
    QStringList monitored;
    for (const OcpQueue &queue : qAsConst(cached))
        if (queue.isMonitored())
            monitored << queue.serviceNumber();
    if (monitored.isEmpty()) {
        // Nothing to restart: the session is usable as it is.
        setState(OcpSession::STATE_OPEN, true);
        return;
    }
    monitored.sort();
    sendRequest(OcpRequestBuilder::queuesMonitoring(monitored, true), Handler::QueuesMonitoring);
}

void AluOcpSession::onGetQueuesResponse(QXmlStreamReader &reader)
{
    if (!m_read.expect(reader, QStringLiteral("serviceNumbers")))
        return;
    QSet<OcpQueue> listed;
    while (reader.readNextStartElement()) {
        // The limit is part of the condition, so once MaxQueues are listed, further ServiceNumber
        // elements are skipped like unknown ones and the reader still reaches the end.
        if (OcpDocumentReader::matches(reader, QStringLiteral("ServiceNumber"))
            && listed.size() < OcpDocumentReader::MaxQueues) {
            const QString number = OcpDocumentReader::readText(reader);
            if (!number.isEmpty())
                listed.insert(OcpQueue(number));
        } else {
            m_read.skip(reader);
        }
    }
    m_read.skipRest(reader);
    // Must come before the update: a list cut short by a read error would otherwise replace the
    // cached queues and open the session.
    if (reader.hasError())
        return;
    updateQueues(listed);
    setState(OcpSession::STATE_OPEN, true);
}

void AluOcpSession::onChangePasswordResponse(QXmlStreamReader &reader)
{
    if (!m_read.expect(reader, QStringLiteral("result")))
        return;
    const std::optional<int> result = OcpDocumentReader::readInt(reader);
    if (!result) {
        reader.raiseError(QStringLiteral("Invalid 'result' value"));
        return;
    }
    // An accepted change puts the session back to authenticated even if it was open. It opens
    // again when the queue list requested below arrives.
    if (*result == 0) {
        // A later re-authentication uses the password the server now holds.
        if (!m_pendingPassword.isEmpty())
            m_config.setPassword(m_pendingPassword);
        m_pendingPassword.clear();
        setState(OcpSession::STATE_AUTHENTICATED, true);
    } else if (*result == 1 || *result == 2) {
        // Refused: the pending password is dropped so that it cannot reach the configuration
        // later, and the session closes as unauthorized.
        m_pendingPassword.clear();
        m_sessionId.clear();
        setError(OcpSession::ERR_UNAUTHORIZED, QStringLiteral("AgentDN and/or password are not valid"),
            OcpSession::STATE_CLOSED, true);
    } else {
        reader.raiseError(QStringLiteral("Unsupported 'result' value"));
        return;
    }
    m_read.skipRest(reader);
    // Only an accepted change gets here in the authenticated state, since a refusal has set it to
    // closed.
    if (state() == OcpSession::STATE_AUTHENTICATED)
        sendRequest(OcpRequestBuilder::getServiceNumbers(), Handler::GetQueues);
}

// Handles the answers to both starting and stopping; the message type tells which. Each result
// element is judged on its own, so one bad entry does not stop the others.
void AluOcpSession::onMonitoringResponse(QXmlStreamReader &reader)
{
    const bool start = OcpDocumentReader::messageType(reader) == QLatin1String("StartMonitoringResponse");
    // Opens the session before the results are read, so a queue that fails to start does not hold
    // it back.
    if (start && state() == OcpSession::STATE_AUTHENTICATED)
        setState(OcpSession::STATE_OPEN, true);
    while (reader.readNextStartElement()) {
        if (!OcpDocumentReader::matches(reader, QStringLiteral("result"))) {
            m_read.skip(reader);
            continue;
        }
        // serviceNumber, the code, then for a start the error text and the calls.
        QString number;
        std::optional<int> code;
        OcpQueue copy;
        bool bad = false;
        bool updated = false;
        // Children are recognised by position as well as name: the service number must be first
        // and the code second. If the code is missing there or unreadable, the entry turns bad and
        // its remaining children are skipped.
        int child = 0;
        while (reader.readNextStartElement()) {
            const int position = child++;
            if (position == 0 && OcpDocumentReader::matches(reader, QStringLiteral("serviceNumber"))) {
                number = OcpDocumentReader::readText(reader);
                continue;
            }
            if (position == 1 && !bad
                && OcpDocumentReader::matches(
                    reader, start ? QStringLiteral("resultCode") : QStringLiteral("result"))) {
                code = OcpDocumentReader::readInt(reader);
                copy = code ? queue(number) : OcpQueue();
                if (code && copy.isNull() && start)
                    error(TAG, "Received monitoring response for unknown queue: %s", utf8(number).constData());
                // An unreadable code and an unknown queue both leave copy null. For a stop this
                // passes without a log entry.
                bad = copy.isNull();
                if (bad)
                    continue;
                copy.setMonitoringResult(*code);
                if (*code == 0) {
                    copy.setMonitored(start);
                    if (!start)
                        copy.setState(0);
                }
                // A failed start is not stored yet, because an error text may follow. With code 0
                // the queue is updated here; with code 5 on a start it is updated at the next
                // child, or after the loop if there is none.
                if (!start || *code == 0) {
                    updateQueue(copy);
                    updated = true;
                }
                continue;
            }
            if (position < 2 || bad) {
                bad = true;
                m_read.skip(reader);
                continue;
            }
            // First child after a failed start's code: an error text is logged and used up, while
            // any other child stores the queue and is then handled below.
            if (!updated) {
                updated = true;
                if (OcpDocumentReader::matches(reader, QStringLiteral("errorDescription"))) {
                    error(TAG, "Queue '%s' monitoring failed: %s", utf8(number).constData(),
                        utf8(OcpDocumentReader::readText(reader)).constData());
                    updateQueue(copy);
                    continue;
                }
                updateQueue(copy);
            }
            if (start && OcpDocumentReader::matches(reader, QStringLiteral("calls"))) {
                if (const std::optional<OcpCallsDelta> delta = m_read.readCallsDelta(reader))
                    applyCallsDelta(number, *delta, true);
                continue;
            }
            m_read.skip(reader);
        }
        // Stores a failed start whose entry ended right after the code.
        if (!bad && !updated && !copy.isNull())
            updateQueue(copy);
    }
}

void AluOcpSession::onMonitoringError(int requestResult, const QString &errorDescription, QXmlStreamReader *reader)
{
    if (reader)
        m_read.skip(*reader);
    // While still authenticated, the session was waiting for this answer to open, so it is closed.
    // A 408 closes it in any state.
    if (state() == OcpSession::STATE_AUTHENTICATED || requestResult == 408) {
        error(TAG, "Closing session due to queues Monitoring failure %d: %s", requestResult,
            utf8(errorDescription).constData());
        close();
    } else {
        error(
            TAG, "TODO: Deal with queues Monitoring failure %d: %s", requestResult, utf8(errorDescription).constData());
    }
}

// Expects the service number, the result and the calls in that order. Unless the result is 0 and
// the calls can be read, the cached calls stay as they are.
void AluOcpSession::onGetCallsResponse(QXmlStreamReader &reader)
{
    if (!reader.readNextStartElement())
        return;
    if (!OcpDocumentReader::matches(reader, QStringLiteral("serviceNumber"))) {
        m_read.skip(reader);
        m_read.skipRest(reader);
        return;
    }
    const QString number = OcpDocumentReader::readText(reader);
    if (!m_read.expect(reader, QStringLiteral("result")))
        return;
    const std::optional<int> result = OcpDocumentReader::readInt(reader);
    if (!result) {
        m_read.skipRest(reader);
        return;
    }
    if (*result != 0) {
        error(TAG, "Could not sync queue '%s': %d", utf8(number).constData(), *result);
        m_read.skipRest(reader);
        return;
    }
    if (!m_read.expect(reader, QStringLiteral("numberStatus")))
        return;
    // Passing false keeps a refresh from asking for another one, so a lasting mismatch cannot turn
    // into an endless exchange of requests.
    if (const std::optional<OcpCallsDelta> delta = m_read.readCallsDelta(reader))
        applyCallsDelta(number, *delta, false);
    m_read.skipRest(reader);
}

void AluOcpSession::applyCallsDelta(const QString &serviceNumber, const OcpCallsDelta &delta, bool refresh)
{
    // Only the agent's own queues are followed: the bound per queue then bounds the session.
    if (queue(serviceNumber).isNull()) {
        // The flag limits this to one warning, however many deltas for foreign queues follow while
        // it is set.
        if (!m_unknownQueueLogged)
            warning(TAG, "Ignored calls of queue '%s', which is not one of the agent's queues",
                utf8(serviceNumber).constData());
        m_unknownQueueLogged = true;
        return;
    }
    QSet<OcpCall> held;
    calls(serviceNumber, held);
    QSet<OcpCall> accepted;
    // Room for new calls only: with 4998 held, two new ones fit and a third is dropped. If the
    // result is zero or negative, no new call is let in.
    int room = kMaxCallsPerQueue - held.size();
    for (const OcpCall &call : delta.calls) {
        // A held call is an update and does not make the queue grow, and one that the same delta
        // also removes passes too. Neither uses up room.
        if (held.contains(call) || delta.removed.contains(call.callReference()))
            accepted.insert(call);
        else if (room-- > 0)
            accepted.insert(call);
    }
    if (accepted.size() < delta.calls.size())
        warning(TAG, "Queue '%s' holds too many calls: %d dropped", utf8(serviceNumber).constData(),
            int(delta.calls.size() - accepted.size()));
    // A negative previous id means there is no earlier delta to follow, so the calls are replaced
    // and no gap can be detected.
    if (delta.previousDeltaId < 0) {
        replaceCalls(serviceNumber, delta.deltaId, accepted);
        return;
    }
    // The delta is applied before the ids are compared. If the cache was at 7 and the delta says
    // it follows 8, one was missed, and the queue's calls are requested again where refresh allows
    // it.
    const int previous = updateCalls(serviceNumber, delta.deltaId, accepted, delta.removed);
    if (previous == delta.previousDeltaId)
        return;
    if (!refresh) {
        error(TAG, "Could not send sync queue '%s'", utf8(serviceNumber).constData());
        return;
    }
    if (sendRequest(OcpRequestBuilder::getCalls(serviceNumber), Handler::GetCalls) == 0)
        debug(TAG, "Queue '%s' out of sync, refreshing", utf8(serviceNumber).constData());
    else
        error(TAG, "Could not send request to sync queues");
}

// The result tells whether the type was recognised, not whether the content could be read. It is
// true even after a failed read, so the caller does not go on to answer 501.
bool AluOcpSession::handleQueueChange(const QString &type, QXmlStreamReader &reader, int &, QString &)
{
    if (type.compare(QLatin1String("QueueChangeNotificationIndication"), Qt::CaseInsensitive) != 0)
        return false;
    if (!m_read.expect(reader, QStringLiteral("serviceNumber")))
        return true;
    const QString number = OcpDocumentReader::readText(reader);
    if (!m_read.expect(reader, QStringLiteral("changes")))
        return true;
    if (const std::optional<OcpCallsDelta> delta = m_read.readCallsDelta(reader))
        applyCallsDelta(number, *delta, true);
    m_read.skipRest(reader);
    return true;
}

// Expects the service number, an optional oldState and then newState. Malformed content sets 400
// and an unknown queue 404; the caller sends the response, so nothing is sent from here.
bool AluOcpSession::handleQueueStateChange(
    const QString &type, QXmlStreamReader &reader, int &status, QString &statusText)
{
    if (type.compare(QLatin1String("QueueStateChangeNotificationIndication"), Qt::CaseInsensitive) != 0)
        return false;
    const QString unexpectedEnd = QStringLiteral("Unexpected end of message");
    if (!m_read.expect(reader, QStringLiteral("serviceNumber"))) {
        status = 400;
        statusText = reader.errorString();
        return true;
    }
    const QString number = OcpDocumentReader::readText(reader);
    // Stands for an absent oldState.
    int oldState = -1;
    if (!reader.readNextStartElement()) {
        status = 400;
        statusText = unexpectedEnd;
        return true;
    }
    if (OcpDocumentReader::matches(reader, QStringLiteral("oldState"))) {
        const std::optional<int> value = OcpDocumentReader::readInt(reader);
        if (!value) {
            status = 400;
            statusText = QStringLiteral("Invalid 'oldState' value");
            return true;
        }
        oldState = *value;
        // Moves on to newState. Without an oldState the reader already stands on that element, so
        // the check below serves both cases.
        if (!reader.readNextStartElement()) {
            status = 400;
            statusText = unexpectedEnd;
            return true;
        }
    }
    if (!OcpDocumentReader::matches(reader, QStringLiteral("newState"))) {
        status = 400;
        statusText = unexpectedEnd;
        m_read.skip(reader);
        return true;
    }
    const std::optional<int> newState = OcpDocumentReader::readInt(reader);
    if (!newState) {
        status = 400;
        statusText = QStringLiteral("Invalid 'newState' value");
        return true;
    }
    // Equal values only cause a warning; the new state is still applied. With oldState 2 and
    // newState 2, the queue is updated to 2 all the same.
    if (oldState == *newState)
        warning(TAG, "'oldState' and 'newState' values are equal");
    OcpQueue copy = queue(number);
    if (copy.isNull()) {
        status = 404;
        statusText = QStringLiteral("Not found");
    } else {
        copy.setState(*newState);
        updateQueue(copy);
    }
    m_read.skipRest(reader);
    return true;
}

} // namespace ocp

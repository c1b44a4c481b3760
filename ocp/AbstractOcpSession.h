#pragma once

#include "OcpSessionBackend.h"

#include <QHash>

namespace ocp {

// What both backends share: the configuration, the state and last error, the
// listeners and the caches of queues and calls, with the rules by which cache
// changes become listener calls. Same thread rules as OcpSession.
class AbstractOcpSession : public OcpSessionBackend
{
public:
    AbstractOcpSession();
    ~AbstractOcpSession() override;

    OcpSessionConfig config() const override { return m_config; }
    OcpSession::State state() const override { return m_state; }
    QString stateToString() const override;
    OcpSession::Error lastError() const override { return static_cast<OcpSession::Error>(m_lastError); }
    QString errorToString() const override;
    void setStateListener(OcpSession::StateListener *listener) override { m_stateListener = listener; }
    void setCallsListener(OcpSession::CallsListener *listener) override { m_callsListener = listener; }
    void setQueuesListener(OcpSession::QueuesListener *listener) override { m_queuesListener = listener; }
    int queues(QSet<OcpQueue> &out) const override;
    OcpQueue queue(const QString &serviceNumber) const override;
    int monitorQueue(const QString &serviceNumber, bool monitor) override;
    int calls(const QString &serviceNumber, QSet<OcpCall> &out) const override;
    OcpCall call(const QString &serviceNumber, const QString &callReference) const override;

    static QString stateName(int state);
    static QString errorName(int error);

protected:
    // Stores candidate when the session is closed (else 2) and its
    // credentials are valid (else 1); 0.
    int acceptCredentials(const OcpSessionConfig &candidate);
    // 2 outside waiting-for-password-change and open; 0 when the configuration
    // now holds the new password; 1 when it is refused.
    int acceptNewPassword(const QString &newPassword);

    // Entering STATE_CLOSED empties the caches. The state listener is told
    // when notify is set, even when the state did not change.
    void setState(OcpSession::State newState, bool notify);
    void setError(int error, const QString &errorText, OcpSession::State newState, bool notify);

    // One queue's new value; in STATE_OPEN the queues listener hears of it and
    // the calls listener of every call the old value held (reason 4).
    void updateQueue(const OcpQueue &queue);
    // A list of queues: no listener is called.
    void updateQueues(const QSet<OcpQueue> &listed);
    // A delta of one queue's calls; returns the previous delta id (-1 when none).
    int updateCalls(
        const QString &serviceNumber, int deltaId, const QSet<OcpCall> &calls, const QHash<QString, int> &removed);
    // The full list of one queue's calls.
    void replaceCalls(const QString &serviceNumber, int deltaId, const QSet<OcpCall> &calls);

    OcpSessionConfig m_config;

private:
    OcpSession::State m_state = OcpSession::STATE_CLOSED;
    int m_lastError = OcpSession::ERR_NONE; // 9 (no name) is the call server's other authentication failures
    QString m_errorText;
    OcpSession::StateListener *m_stateListener = nullptr;
    OcpSession::QueuesListener *m_queuesListener = nullptr;
    OcpSession::CallsListener *m_callsListener = nullptr;
    QHash<QString, OcpQueue> m_queues;
    QHash<QString, int> m_deltas;
    QHash<QString, QHash<QString, OcpCall>> m_calls;
};

} // namespace ocp

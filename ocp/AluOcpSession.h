#pragma once

#include "AbstractOcpSession.h"
#include "OcpDocumentReader.h"
#include "OcpHeader.h"
#include "TlvSocket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

namespace ocp {

class AbstractTlv;
class OcpRequestBuilder;

// The call server's session: one TLV connection carrying OCAPI documents.
// It logs the agent in with a challenge, keeps the connection alive (its
// keep-alive goes out well within the inactivity limit), notices silence,
// reconnects after a loss (five attempts within the maximum
// reconnection time) and re-authenticates, lists and monitors the agent's
// queues and follows their calls. With TLS the server's certificate is checked
// against the host name; over plain TCP a warning is logged once per session.
// Opening is bounded, and a request left unanswered expires: its handler
// hears 408.
//
// Threads: the thread that made it, in that thread's Qt event loop; listener
// calls are synchronous (see OcpSession). Only the host lookup runs on a
// thread of its own; its result is guarded by its lock and collected here.
class AluOcpSession : public QObject, public AbstractOcpSession
{
    Q_OBJECT

public:
    // What answers a request.
    enum class Handler { None, Authentication, ChangePassword, GetQueues, QueuesMonitoring, GetCalls, EndSession };

    AluOcpSession(const QString &hostId, const QString &host, quint16 port, bool tls);
    ~AluOcpSession() override;

    void setKeepAliveInterval(int ms);
    void setMaxIdleTime(int ms);
    void setMaxReconnectionTime(int ms);
    void setMessagesCompression(int flags) { m_compression = flags; }
    // Without TLS (whose certificate check needs the name), each connection
    // first looks the host up with the program's resolver, which asks the
    // operator's name servers and may wait seconds for each: on a thread of
    // its own, bounded by the opening time. A session deleted meanwhile does
    // not wait for it: it cancels it, and the lookup's thread ends by itself
    // within a fraction of a second (its result unused). The program's end
    // stops and waits for those still running (HostLookupThreads).
    void setResolveHost(bool resolve) { m_resolveHost = resolve; }
    // Host lookups of any session whose thread has not yet ended.
    static int hostLookupsUnderWay();
    // Shortened by tests: the first reconnect delay (doubled for each next
    // attempt), the bound on opening, and the life of an unanswered request.
    void setReconnectDelay(int ms) { m_reconnectDelay = ms; }
    void setOpeningTimeout(int ms) { m_openingTimer.setInterval(ms); }
    void setTransactionTimeout(int ms) { m_transactionTimeout = ms; }

    QString hostId() const { return m_hostId; }
    int keepAliveInterval() const { return m_keepAliveInterval; }
    int maxIdleTime() const { return m_inactivityTimer.interval(); }
    int maxReconnectionTime() const { return m_reconnectionTimer.interval(); }
    int messagesCompression() const { return m_compression; }

    int setCredentials(const QString &user, const QString &password) override;
    int open() override;
    int close() override;
    int changePassword(const QString &newPassword) override;
    int monitorQueues(const QSet<QString> &serviceNumbers, bool monitor) override;

    // The realm words of the call server's digest.
    static QString passwordHash(const QString &user, const QString &password);
    static QString authenticationDigest(const QString &passwordHash, const QString &nonce);

protected:
    // Sends a request (2 in STATE_CLOSED) and waits for its answer with the handler.
    int sendRequest(const OcpRequestBuilder &builder, Handler handler);
    // One received frame.
    void processFrame(const AbstractTlv &frame);

private slots:
    void socketStateChanged(ocp::TlvSocket::State state);
    void readTlv();
    void sendKeepAlive();
    void inactivityTimeout();
    void reconnectionTimeout();
    void reconnectSession();
    void openingTimeout();
    void expireTransactions();
    void hostResolved();

private:
    struct Transaction
    {
        int invokeId = 0;
        Handler handler = Handler::None;
        qint64 sentAt = 0;
    };

    // Documents (AluOcpSessionDocuments.cpp).
    void readDocument(QXmlStreamReader &reader);
    void handleResponse(const Transaction &transaction, QXmlStreamReader &reader);
    void handleRequest(const OcpHeader &header, QXmlStreamReader &reader);
    void sendResponse(
        const OcpHeader &header, const QString &messageType, int requestResult, const QString &errorDescription);
    void dispatch(Handler handler, int requestResult, const QString &errorDescription, QXmlStreamReader *reader);
    void defaultError(int requestResult, const QString &errorDescription, QXmlStreamReader *reader);
    bool handleQueueChange(const QString &type, QXmlStreamReader &reader, int &status, QString &statusText);
    bool handleQueueStateChange(const QString &type, QXmlStreamReader &reader, int &status, QString &statusText);

    // Connection and login (AluOcpSession.cpp).
    void connectSocket();
    int startAuthentication();
    void answerChallenge(const QString &nonce);
    void onAuthenticationResponse(QXmlStreamReader &reader);
    void onAuthenticationError(int requestResult, const QString &errorDescription, QXmlStreamReader *reader);
    void onEndSessionResponse(QXmlStreamReader &reader);
    void onEndSessionIndication();
    void restartKeepAlive(bool running);
    void dropTransactions();

    // Queues and calls (AluOcpSessionQueues.cpp).
    void restoreQueues();
    void onGetQueuesResponse(QXmlStreamReader &reader);
    void onChangePasswordResponse(QXmlStreamReader &reader);
    void onMonitoringResponse(QXmlStreamReader &reader);
    void onMonitoringError(int requestResult, const QString &errorDescription, QXmlStreamReader *reader);
    void onGetCallsResponse(QXmlStreamReader &reader);
    // Applies a delta of one of the agent's queues (others are ignored); a gap asks
    // for the queue's full list when refresh is set.
    void applyCallsDelta(const QString &serviceNumber, const OcpCallsDelta &delta, bool refresh);

    QString m_hostId;
    QTimer m_keepAliveTimer;
    int m_keepAliveInterval = 20000; // as configured: a shorter inactivity limit brings it forward
    QTimer m_inactivityTimer;
    QTimer m_reconnectionTimer;
    int m_reconnectAttempt = 0;
    TlvSocket *m_socket;
    QTimer m_reconnectTimer;
    QTimer m_openingTimer;
    QTimer m_transactionTimer;
    int m_reconnectDelay = 500;
    int m_transactionTimeout = 30000;
    int m_compression = 0;
    QString m_sessionId;
    QString m_digest;
    QString m_pendingPassword; // a new password until the server takes it
    int m_invokeCounter = 0;
    bool m_plainWarningGiven = false;
    bool m_unknownQueueLogged = false; // once per opening
    QHash<int, Transaction> m_transactions;
    QElapsedTimer m_clock;
    struct HostLookup;
    bool m_resolveHost = false;
    // Set while a lookup is under way or not yet collected; written by the
    // lookup's thread under its lock.
    std::shared_ptr<HostLookup> m_lookupResult;
    QTimer m_lookupTimer; // looks for the lookup's end: Qt's queue hands over nothing race checkers see
    OcpDocumentReader m_read;
};

} // namespace ocp

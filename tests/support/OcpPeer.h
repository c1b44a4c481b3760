#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A scripted call server on 127.0.0.1 for the OCP session: it speaks the TLV
// framing (its own reader, not the program's) and OCAPI documents, answers the
// challenge login, keep-alives, the queue list, monitoring, call refreshes, the
// password change and the end of session by its settings, and lets a test send
// raw bytes, indications or drop the connection. Lives on the test's thread:
// its work happens while the test waits in waitUntil.
class OcpPeer : public QObject
{
    Q_OBJECT

public:
    static const QString Namespace;

    struct Request
    {
        QString type; // the message type without prefix
        int invokeId = -1;
        QString sessionId;
        QByteArray document;
        // The text of the first element of that local name; empty when none.
        QString field(const QString &name) const;
        QStringList fields(const QString &name) const;
    };

    // Login settings: the agent accepted and the answer given to it.
    QString user = QStringLiteral("390212345");
    QString password = QStringLiteral("secret");
    QString nonce = QStringLiteral("n0nce-4711");
    QString sessionId = QStringLiteral("S-1");
    int authenticationResult = 0; // 0, 1 or 2; a wrong digest always gets 1
    int authenticationStatus = 200; // another value answers the login with it (503...)
    QStringList queues; // the service numbers listed
    // Per service number, the "calls" delta put into a start-monitoring result.
    QMap<QString, QString> monitoringCalls;
    QMap<QString, int> monitoringCodes; // resultCode per number; 0 when absent
    bool answerEndSession = true;
    bool silent = false; // nothing is answered at all

    OcpPeer();
    ~OcpPeer() override;

    bool listen();
    // New connections are refused; the current one stays.
    void stopListening();
    quint16 port() const;
    // Every accepted connection so far.
    int connections() const { return m_connections; }
    bool connected() const;

    // Every request received, in order; those of one type.
    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsOf(const QString &type) const;

    void sendRaw(const QByteArray &bytes);
    void sendDocument(const QString &xml);
    // A server request (indication) with its own invoke id and the session id.
    void sendIndication(const QString &type, const QString &body, int invokeId = 0);
    void sendResponse(
        int invokeId, int status, const QString &type, const QString &body, const QString &extraStatus = {});
    void dropConnection();
    // A custom answer replaces the scripted one for a type; true when handled.
    std::function<bool(OcpPeer &, const Request &)> script;

    // The program's digest, computed here on its own.
    static QString passwordHash(const QString &user, const QString &password);
    static QString digest(const QString &passwordHash, const QString &nonce);

    // Runs the event loop until the condition holds (bounded); its last value.
    // Waits for events rather than sleeping, so it adds nothing to a round trip.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

private:
    void onNewConnection();
    void onReadyRead();
    void handle(const Request &request);

    QTcpServer *m_server;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    int m_connections = 0;
    int m_invokeId = 1000;
    QList<Request> m_requests;
};

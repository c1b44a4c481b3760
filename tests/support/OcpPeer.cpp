/*
 * Plays the server side of an OCAPI session on Qt's event loop. Bytes from the newest connection
 * collect in a buffer, are cut into frames, parsed into a Request and recorded; then the test's
 * script may answer, and otherwise handle() does from the public settings. Answers and indications
 * are built as XML text and leave through sendDocument and sendRaw. A test calls listen() before
 * it reads port(), and has to run the event loop, as waitUntil does, for anything to be received.
 */
#include "OcpPeer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamReader>

const QString OcpPeer::Namespace = QStringLiteral("urn:orbiline:ocapi:1.0");

namespace {

// Reads the header fields and the message type in one pass. Outputs whose element is missing keep
// the caller's value, which is how onReadyRead tells a response (status set) from a request
// (status still -1).
QString readMessageType(const QByteArray &document, QString *sessionId, int *invokeId, int *status)
{
    QXmlStreamReader reader(document);
    QString type;
    // readNextStartElement also returns false at each closing tag, so atEnd decides when to stop;
    // this way the walk covers elements at every depth, not just the children of the root.
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (!reader.isStartElement())
            continue;
        const QStringRef name = reader.name();
        if (name == QLatin1String("invokeId"))
            *invokeId = reader.readElementText().toInt();
        else if (name == QLatin1String("sessionId"))
            *sessionId = reader.readElementText();
        else if (name == QLatin1String("requestResult"))
            *status = reader.readElementText().toInt();
        else if (name == QLatin1String("message")) {
            type = reader.attributes()
                       .value(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("type"))
                       .toString();
            // "oc:KeepAliveRequest" becomes "KeepAliveRequest". Without a colon indexOf gives -1,
            // so mid(0) keeps the whole text.
            type = type.mid(type.indexOf(QLatin1Char(':')) + 1);
        }
    }
    return type;
}

// The text goes in unescaped, because callers nest elements by passing the result of one call as
// the text of another. A plain value must therefore be valid XML already.
QString element(const QString &name, const QString &text)
{
    return QStringLiteral("<oc:%1>%2</oc:%1>").arg(name, text);
}

} // namespace

QStringList OcpPeer::Request::fields(const QString &name) const
{
    QStringList found;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        // Matches the local name at any depth, whatever the prefix. Reading the text consumes the
        // whole element, so a match nested in another match is not listed separately; its text is
        // part of the outer one's.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            found << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return found;
}

QString OcpPeer::Request::field(const QString &name) const
{
    const QStringList found = fields(name);
    return found.isEmpty() ? QString() : found.first();
}

OcpPeer::OcpPeer()
    : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &OcpPeer::onNewConnection);
}

OcpPeer::~OcpPeer() = default;

bool OcpPeer::listen()
{
    // Port 0 lets the system choose, so listening again after stopListening() may give another
    // port.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void OcpPeer::stopListening()
{
    m_server->close();
}

quint16 OcpPeer::port() const
{
    // This is 0 while the server is not listening, so a test that needs the number after
    // stopListening() has to read it before.
    return m_server->serverPort();
}

bool OcpPeer::connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QList<OcpPeer::Request> OcpPeer::requestsOf(const QString &type) const
{
    QList<Request> found;
    for (const Request &request : m_requests)
        if (request.type == type)
            found << request;
    return found;
}

QString OcpPeer::passwordHash(const QString &user, const QString &password)
{
    // For user "u" and password "p" the hashed text is "+u:p:aui". The result is the Base64 form
    // of the raw MD5 bytes, not of their hex digits.
    const QByteArray text
        = (QStringLiteral("+") + user + QLatin1Char(':') + password + QStringLiteral(":aui")).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toBase64());
}

QString OcpPeer::digest(const QString &passwordHash, const QString &nonce)
{
    // The first part is the Base64 text from passwordHash, not the password itself. That text is
    // plain ASCII, so Latin-1 loses nothing of it.
    const QByteArray text = (passwordHash + QLatin1Char(':') + nonce + QStringLiteral(":ocp")).toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toBase64());
}

bool OcpPeer::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Blocks in the event loop until something happens: a sleep between two
    // rounds would add to every round trip of the session and the peer. The
    // timer wakes it for conditions that change without an event here.
    QTimer wake;
    wake.start(5);
    while (!condition()) {
        // The condition is asked once more at the deadline, so a change since the loop's own check
        // still counts.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void OcpPeer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Only the newest connection is served. The older socket is deleted later, from the event
        // loop, as one of its signals may still be under way.
        if (m_socket)
            m_socket->deleteLater();
        m_socket = socket;
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Half a frame left from the previous connection would otherwise be read as the start of
        // the new one's first frame. The recorded requests are kept across connections.
        m_buffer.clear();
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, &OcpPeer::onReadyRead);
    }
}

void OcpPeer::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    // A replaced socket can still signal before its deletion; its bytes must not mix into the new
    // connection's buffer.
    if (socket != m_socket)
        return;
    m_buffer.append(socket->readAll());
    while (m_buffer.size() >= 4) {
        // The length is big-endian and counts the four header bytes: 0x01 0x2C is 300, a document
        // of 296 bytes. The casts to quint8 keep bytes from 0x80 up from turning negative.
        const int length = (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
        // An incomplete frame stays in the buffer until more bytes arrive; several frames in one
        // read are handled in turn by the loop.
        if (length < 4 || m_buffer.size() < length)
            break;
        Request request;
        request.document = m_buffer.mid(4, length - 4);
        m_buffer.remove(0, length);
        int status = -1;
        request.type = readMessageType(request.document, &request.sessionId, &request.invokeId, &status);
        // The client's answer to an indication is recorded as "response 200 SomeType", or
        // "response 200" without a message. No branch of handle() matches such a type, so it is
        // never answered.
        if (status >= 0)
            request.type = QStringLiteral("response %1 %2").arg(status).arg(request.type).trimmed();
        // Recorded before anything answers, since sendResponse looks up the session id here by
        // invoke id. Silent requests are recorded too, but do not reach the script.
        m_requests << request;
        if (!silent && !(script && script(*this, request)))
            handle(request);
    }
}

void OcpPeer::sendRaw(const QByteArray &bytes)
{
    if (m_socket) {
        m_socket->write(bytes);
        // Hands the bytes to the system at once where it can, rather than when the event loop next
        // runs.
        m_socket->flush();
    }
}

void OcpPeer::sendDocument(const QString &xml)
{
    const QByteArray value = xml.toUtf8();
    QByteArray frame;
    // Counts UTF-8 bytes, not characters, plus the header: a document of 300 bytes gives 304, sent
    // as 0x01 0x30.
    const int length = value.size() + 4;
    frame.append(char(0)).append(char(2)).append(char(length >> 8)).append(char(length & 0xFF)).append(value);
    sendRaw(frame);
}

void OcpPeer::sendResponse(
    int invokeId, int status, const QString &type, const QString &body, const QString &extraStatus)
{
    // The loop runs on to the last match, so when a later connection reuses an invoke id, the
    // latest request supplies the session id.
    const Request *request = nullptr;
    for (const Request &sent : qAsConst(m_requests))
        if (sent.invokeId == invokeId)
            request = &sent;
    const QString session = request ? request->sessionId : QString();
    QString xml
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                         "<oc:OCDocument xmlns:oc=\"%1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                         "<oc:header><oc:version>1.0</oc:version>")
              .arg(Namespace);
    xml += element(QStringLiteral("invokeId"), QString::number(invokeId));
    // Echoes the session id the request carried, not the one in the settings; a request without
    // one gets a header without one.
    if (!session.isEmpty())
        xml += element(QStringLiteral("sessionId"), session);
    xml += QStringLiteral("</oc:header><oc:body><oc:response><oc:status>");
    xml += element(QStringLiteral("requestResult"), QString::number(status)) + extraStatus;
    xml += QStringLiteral("</oc:status>");
    // Without a type there is no message element and body is not sent; details of a failure then
    // travel in extraStatus, inside the status element.
    if (!type.isEmpty())
        xml += QStringLiteral("<oc:message xsi:type=\"oc:%1\">%2</oc:message>").arg(type, body);
    xml += QStringLiteral("</oc:response></oc:body></oc:OCDocument>");
    sendDocument(xml);
}

void OcpPeer::sendIndication(const QString &type, const QString &body, int invokeId)
{
    QString xml
        = QStringLiteral("<?xml version=\"1.0\"?>"
                         "<oc:OCDocument xmlns:oc=\"%1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                         "<oc:header><oc:version>1.0</oc:version>")
              .arg(Namespace);
    // An invoke id of 0 takes the next number of the peer's own, starting at 1001; another value
    // is sent as given and leaves the counter alone.
    xml += element(QStringLiteral("invokeId"), QString::number(invokeId ? invokeId : ++m_invokeId));
    xml += element(QStringLiteral("sessionId"), sessionId);
    xml += QStringLiteral("</oc:header><oc:body><oc:request><oc:message xsi:type=\"oc:%1\">%2</oc:message>"
                          "</oc:request></oc:body></oc:OCDocument>")
               .arg(type, body);
    sendDocument(xml);
}

void OcpPeer::dropConnection()
{
    // abort() closes at once and discards unsent data. The pointer stays set, so connected() goes
    // by the socket's state.
    if (m_socket)
        m_socket->abort();
}

void OcpPeer::handle(const Request &request)
{
    const QString &type = request.type;
    if (type == QLatin1String("ObtainTokenRequest")) {
        // The challenge is a 401 whose status carries the nonce that the login's digest must be
        // built with.
        sendResponse(request.invokeId, 401, QString(), QString(),
            element(QStringLiteral("encryptionMethod"), QStringLiteral("0"))
                + element(QStringLiteral("encryptionMethodInfo"), element(QStringLiteral("nonce"), nonce)));
    } else if (type == QLatin1String("OCAuthenticationRequest") || type == QLatin1String("OCReAuthenticationRequest")) {
        // Such a status is answered before the credentials are looked at, so even a correct login
        // gets it.
        if (authenticationStatus != 200) {
            sendResponse(request.invokeId, authenticationStatus, QString(), QString(),
                element(QStringLiteral("errorDescription"), QStringLiteral("Service unavailable")));
            return;
        }
        const bool valid = request.field(QStringLiteral("agentDN")) == user
            && request.field(QStringLiteral("password")) == digest(passwordHash(user, password), nonce);
        // Wrong credentials override the configured result with 1. Results 0 and 2 both open a
        // session, so only they carry the new session id.
        const int result = valid ? authenticationResult : 1;
        QString body = element(QStringLiteral("AuthenticationResult"), QString::number(result));
        if (result != 1)
            body += element(QStringLiteral("agentLoggedInStatus"), QStringLiteral("1"))
                + element(QStringLiteral("newSessionId"), sessionId);
        sendResponse(request.invokeId, 200, QStringLiteral("OCAuthenticationResponse"), body);
    } else if (type == QLatin1String("GetServiceNumbersRequest")) {
        QString numbers;
        for (const QString &number : qAsConst(queues))
            numbers += element(QStringLiteral("ServiceNumber"), number);
        sendResponse(request.invokeId, 200, QStringLiteral("GetServiceNumbersResponse"),
            element(QStringLiteral("serviceNumbers"), numbers));
    } else if (type == QLatin1String("StartMonitoringRequest") || type == QLatin1String("StopMonitoringRequest")) {
        const bool start = type.startsWith(QLatin1String("Start"));
        QString body;
        for (const QString &number : request.fields(QStringLiteral("ServiceNumber"))) {
            // A number without an entry gives 0, which is success. Each number gets its own result
            // element, so one can fail while the response as a whole stays 200.
            const int code = monitoringCodes.value(number);
            QString result = element(QStringLiteral("serviceNumber"), number);
            if (start) {
                result += element(QStringLiteral("resultCode"), QString::number(code));
                if (code != 0)
                    result += element(QStringLiteral("errorDescription"), QStringLiteral("Queue busy"));
                else if (monitoringCalls.contains(number))
                    result += element(QStringLiteral("calls"), monitoringCalls.value(number));
            } else {
                result += element(QStringLiteral("result"), QStringLiteral("0"));
            }
            body += element(QStringLiteral("result"), result);
        }
        sendResponse(request.invokeId, 200,
            start ? QStringLiteral("StartMonitoringResponse") : QStringLiteral("StopMonitoringResponse"), body);
    } else if (type == QLatin1String("GetCallsForServiceNumberRequest")) {
        const QString number = request.field(QStringLiteral("serviceNumber"));
        sendResponse(request.invokeId, 200, QStringLiteral("GetCallsForServiceNumberResponse"),
            element(QStringLiteral("serviceNumber"), number) + element(QStringLiteral("result"), QStringLiteral("0"))
                + element(QStringLiteral("numberStatus"), monitoringCalls.value(number)));
    } else if (type == QLatin1String("ChangePasswordRequest")) {
        // Only the current password is checked. The password setting stays as it is, so later
        // logins are still compared with the old one.
        const bool valid
            = request.field(QStringLiteral("currentPassword")) == digest(passwordHash(user, password), nonce);
        sendResponse(request.invokeId, 200, QStringLiteral("ChangePasswordResponse"),
            element(QStringLiteral("result"), valid ? QStringLiteral("0") : QStringLiteral("1")));
    } else if (type == QLatin1String("KeepAliveRequest")) {
        sendResponse(request.invokeId, 200, QStringLiteral("KeepAliveResponse"), QString());
    } else if (type == QLatin1String("EndSessionRequest") && answerEndSession) {
        // With answerEndSession off the request falls through all branches, like an unknown type:
        // recorded but unanswered.
        sendResponse(request.invokeId, 200, QStringLiteral("EndSessionResponse"), QString());
    }
}

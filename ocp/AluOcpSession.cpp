/*
 * Runs the agent's login and connection life cycle over one TLV socket. open() leads through
 * connectSocket, and hostResolved when the name is looked up first, to socketStateChanged, which
 * starts authentication once the socket is connected. Received frames pass through processFrame to
 * the document reader, and the handlers here turn authentication and end-session answers into
 * state changes. A lost connection comes back to socketStateChanged, which either closes the
 * session or schedules another open(), keeping the session id so that the server can resume the
 * session. m_reconnectAttempt ties these steps together: 0 means that a loss ends the session, 1
 * that a frame has arrived, and 2 to 6 number the five reconnects.
 */
#include "AluOcpSession.h"

#include "HostLookupThreads.h"
#include "OcpDocumentWriter.h"
#include "OcpLog.h"
#include "OcpLogTag.h"
#include "OcpRequestBuilder.h"

#include "DNSResolver.h"

#include <QCryptographicHash>

#include <atomic>
#include <mutex>

namespace ocp {

const OcpLogTag &aluSessionLogTag()
{
    static const OcpLogTag tag("OcpSession");
    return tag;
}

namespace {

constexpr int kMaxHostIdLength = 32;
constexpr int kDefaultMaxIdle = 10000;
constexpr int kDefaultMaxReconnection = 30000;
constexpr int kDefaultOpeningTimeout = 15000;
// Compared with m_reconnectAttempt at the moment of a loss: at 5 one more reconnect is still
// scheduled and runs as 6, and a loss at 6 gives up.
constexpr int kLastReconnectAttempt = 5;
constexpr int kServerUnavailable = 9;
constexpr int kLookupPollInterval = 20; // ms between looks for the end of a host lookup
// The call server's realm words of its digest.
const char kPasswordRealm[] = "aui";
const char kNonceRealm[] = "ocp";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

#define TAG aluSessionLogTag()

// Shared by the session and the lookup's thread, each holding a reference, so it outlives
// whichever ends first. The lock guards address, found and done; cancelled is atomic because it is
// set without the lock.
struct AluOcpSession::HostLookup
{
    std::mutex lock;
    QString address;
    bool found = false;
    bool done = false;
    // Set when its session no longer waits for it; ends the lookup soon after.
    std::atomic<bool> cancelled {false};
};

int AluOcpSession::hostLookupsUnderWay()
{
    return HostLookupThreads::Running();
}

AluOcpSession::AluOcpSession(const QString &hostId, const QString &host, quint16 port, bool tls)
    : m_hostId(hostId)
    , m_socket(new TlvSocket(this))
    , m_read(aluSessionLogTag())
{
    if (m_hostId.size() > kMaxHostIdLength) {
        m_hostId.truncate(kMaxHostIdLength);
        warning(TAG, "Given GUID exceeds maximum allowed length!! Value truncated...");
    }
    m_config = OcpSessionConfig(host, port, tls);
    m_socket->setTls(tls);
    // m_lookupTimer is left out on purpose: it has to repeat until hostResolved finds the lookup
    // done.
    for (QTimer *timer : {&m_keepAliveTimer, &m_inactivityTimer, &m_reconnectionTimer, &m_reconnectTimer,
             &m_openingTimer, &m_transactionTimer})
        timer->setSingleShot(true);
    m_inactivityTimer.setInterval(kDefaultMaxIdle);
    m_reconnectionTimer.setInterval(kDefaultMaxReconnection);
    m_openingTimer.setInterval(kDefaultOpeningTimeout);
    m_clock.start();
    // Direct connections run these slots inside the socket's own signal, so a call such as
    // disconnectFromHost() may already have changed the session's state when it returns. Callers
    // therefore look at state() again afterwards.
    connect(m_socket, &TlvSocket::readyRead, this, &AluOcpSession::readTlv, Qt::DirectConnection);
    connect(m_socket, &TlvSocket::stateChanged, this, &AluOcpSession::socketStateChanged, Qt::DirectConnection);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &AluOcpSession::sendKeepAlive);
    connect(&m_inactivityTimer, &QTimer::timeout, this, &AluOcpSession::inactivityTimeout);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &AluOcpSession::reconnectSession);
    connect(&m_reconnectionTimer, &QTimer::timeout, this, &AluOcpSession::reconnectionTimeout);
    connect(&m_openingTimer, &QTimer::timeout, this, &AluOcpSession::openingTimeout);
    connect(&m_transactionTimer, &QTimer::timeout, this, &AluOcpSession::expireTransactions);
    m_lookupTimer.setInterval(kLookupPollInterval);
    connect(&m_lookupTimer, &QTimer::timeout, this, &AluOcpSession::hostResolved);
}

AluOcpSession::~AluOcpSession()
{
    m_reconnectAttempt = 0;
    m_reconnectTimer.stop();
    // The owner cleared its listeners; the loss reports to nobody.
    m_socket->disconnect(this);
    m_socket->disconnectFromHost();
    m_lookupTimer.stop();
    // Never waited for here (the session's thread may be the GUI's): the lookup
    // holds nothing of the session and ends by itself soon after it is cancelled.
    if (m_lookupResult)
        m_lookupResult->cancelled = true;
}

// Stops a running timer; the new interval counts from the next request sent. Zero or less turns
// keep-alives off.
void AluOcpSession::setKeepAliveInterval(int ms)
{
    m_keepAliveTimer.stop();
    m_keepAliveInterval = ms;
}

// The limit starts counting again with the next frame received while a session id is held. Zero
// turns the check off, and then restartKeepAlive uses the configured keep-alive interval
// unchanged.
void AluOcpSession::setMaxIdleTime(int ms)
{
    m_inactivityTimer.stop();
    m_inactivityTimer.setInterval(ms);
}

void AluOcpSession::setMaxReconnectionTime(int ms)
{
    m_reconnectionTimer.setInterval(ms);
}

// Base64 of the MD5 of "+user:password:aui" in UTF-8. User 1001 with password abc, for example,
// hashes the text "+1001:abc:aui". The 16 hash bytes give 24 characters.
QString AluOcpSession::passwordHash(const QString &user, const QString &password)
{
    const QByteArray text = utf8(
        QStringLiteral("+") + user + QLatin1Char(':') + password + QLatin1Char(':') + QLatin1String(kPasswordRealm));
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toBase64());
}

// Hashes "passwordHash:nonce:ocp" the same way, taking the Base64 text of passwordHash and not its
// raw bytes. The nonce is converted as Latin-1, so it is expected to hold no characters outside
// that set.
QString AluOcpSession::authenticationDigest(const QString &passwordHash, const QString &nonce)
{
    const QByteArray text
        = (passwordHash + QLatin1Char(':') + nonce + QLatin1Char(':') + QLatin1String(kNonceRealm)).toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toBase64());
}

// Builds a fresh configuration with the present host, port and TLS choice, so a refused candidate
// leaves m_config as it was.
int AluOcpSession::setCredentials(const QString &user, const QString &password)
{
    OcpSessionConfig candidate(m_config.host(), m_config.port(), m_config.tls());
    candidate.setUser(user);
    candidate.setPassword(password);
    return acceptCredentials(candidate);
}

// Serves both the caller and reconnectSession. From STATE_CLOSED it starts afresh; in
// STATE_OPENING it goes on only for a reconnect (attempt 2 or more), so a repeated call during the
// first opening does nothing and returns 0. Other states return 2.
int AluOcpSession::open()
{
    switch (state()) {
    case OcpSession::STATE_CLOSED:
        m_sessionId.clear();
        m_digest.clear();
        m_pendingPassword.clear();
        m_reconnectAttempt = 0;
        m_invokeCounter = 0;
        m_unknownQueueLogged = false;
        // Invoke ids start again from 1, so an entry left from an earlier opening could be taken
        // for a new request with the same id.
        dropTransactions();
        if (!m_config.tls() && !m_plainWarningGiven) {
            m_plainWarningGiven = true;
            warning(TAG,
                "The call server connection is not encrypted: the agent's password hash travels in the "
                "clear. Ask the operator for TLS.");
        }
        setError(OcpSession::ERR_NONE, QString(), OcpSession::STATE_OPENING, true);
        if (state() != OcpSession::STATE_OPENING)
            return 0; // the listener changed course
        break;
    case OcpSession::STATE_OPENING:
        if (m_reconnectAttempt < 2)
            return 0;
        debug(TAG, "Reconnect attempt #%d", m_reconnectAttempt - 1);
        break;
    default:
        return 2;
    }
    // Restarted for each attempt; it covers the host lookup, the connection and the login
    // together.
    m_openingTimer.start();
    // A refused login closes the session but leaves the socket connected. No new signal would come
    // for such a socket, so its present state is handed on directly and authentication starts at
    // once.
    if (m_socket->state() != TlvSocket::STATE_DISCONNECTED)
        socketStateChanged(m_socket->state());
    else
        connectSocket();
    return 0;
}

void AluOcpSession::connectSocket()
{
    if (!m_resolveHost || m_config.tls()) {
        m_socket->connectToHost(m_config.host(), m_config.port());
        return;
    }
    if (m_lookupResult)
        return; // the lookup under way serves this attempt as well
    auto result = std::make_shared<HostLookup>();
    QString host = m_config.host();
    m_lookupResult = result;
    // Holds only its result in common with the session.
    auto lookup = [result, host] {
        CLString address;
        CLStatusCode status;
        {
            DNSResolver resolver;
            resolver.setStopFlag(&result->cancelled);
            status = resolver.Lookup(CLString(host), address);
        }
        std::lock_guard<std::mutex> locker(result->lock);
        result->found = status.code() == 0 || status.isSuccess();
        result->address = result->found ? address.toQString() : host;
        result->done = true;
    };
    // The pointer to the flag shares ownership of the whole HostLookup, so the flag stays valid as
    // long as the thread registry holds it.
    if (!HostLookupThreads::Run(std::shared_ptr<std::atomic<bool>>(result, &result->cancelled), std::move(lookup))) {
        // Without a thread of its own the name goes to the connection as it is.
        std::lock_guard<std::mutex> locker(result->lock);
        result->address = host;
        result->done = true;
    }
    // Also started when no thread could be had: the result is already done and the next tick
    // collects it, so both cases go on through hostResolved.
    m_lookupTimer.start();
}

// Polled every 20 ms. A failed lookup still leads to a connection attempt, because address then
// holds the original host name.
void AluOcpSession::hostResolved()
{
    if (!m_lookupResult)
        return;
    QString address;
    bool found = false;
    {
        // The inner scope releases the lock before m_lookupResult is reset; dropping the last
        // reference with the lock held would destroy a locked mutex.
        std::lock_guard<std::mutex> locker(m_lookupResult->lock);
        if (!m_lookupResult->done)
            return;
        address = m_lookupResult->address;
        found = m_lookupResult->found;
    }
    m_lookupTimer.stop();
    m_lookupResult.reset();
    if (found)
        debug(TAG, "OCP host resolved to '%s'", utf8(address).constData());
    else
        error(TAG, "Failed to resolve OCP host: '%s'", utf8(address).constData());
    // Closed, given up by the opening bound or waiting for its next attempt meanwhile.
    if (state() != OcpSession::STATE_OPENING || m_socket->state() != TlvSocket::STATE_DISCONNECTED
        || m_reconnectTimer.isActive())
        return;
    m_socket->connectToHost(address, m_config.port());
}

// Bounds both the connection and the login. With the socket disconnected, as during a host lookup,
// no signal would report the failure, so the loss is passed on by hand; otherwise abort() brings
// it about.
void AluOcpSession::openingTimeout()
{
    if (state() != OcpSession::STATE_OPENING && state() != OcpSession::STATE_AUTHENTICATING)
        return;
    warning(TAG, "The call server did not complete the opening in %d ms", m_openingTimer.interval());
    // The loss then runs the reconnection rules (or ends a first opening).
    if (m_socket->state() == TlvSocket::STATE_DISCONNECTED)
        socketStateChanged(TlvSocket::STATE_DISCONNECTED);
    else
        m_socket->abort();
}

void AluOcpSession::socketStateChanged(TlvSocket::State socketState)
{
    debug(TAG, "TlvSocket changed state to '%s' (session state is '%s')", TlvSocket::stateName(socketState),
        stateToString().toUtf8().constData());
    if (socketState == TlvSocket::STATE_CONNECTED) {
        if (state() == OcpSession::STATE_OPENING) {
            m_reconnectionTimer.stop();
            startAuthentication();
        } else {
            error(TAG, "BUG!!!! --- socket connected without OcpSession::STATE_OPENING ---");
        }
        return;
    }
    if (socketState != TlvSocket::STATE_DISCONNECTED)
        return;
    // Both timers belong to the lost connection: left running, they would send a keep-alive or
    // disconnect in the middle of the next attempt.
    m_keepAliveTimer.stop();
    m_inactivityTimer.stop();
    // Answers of a lost connection never come.
    dropTransactions();
    // A loss while closing is the expected end, so it is reported without an error and no
    // reconnect follows.
    if (state() == OcpSession::STATE_CLOSING) {
        setError(OcpSession::ERR_NONE, QString(), OcpSession::STATE_CLOSED, true);
        return;
    }
    if (state() == OcpSession::STATE_CLOSED)
        return;
    OcpSession::State next = OcpSession::STATE_OPENING;
    // Zero means that no frame has arrived since open(), or that reconnectionTimeout has given up.
    // A server that cannot be reached at first is therefore not retried.
    if (m_reconnectAttempt == 0) {
        debug(TAG, "Could not connect to OCP ...");
        next = OcpSession::STATE_CLOSED;
    } else if (m_reconnectAttempt > kLastReconnectAttempt) {
        m_reconnectAttempt = 0;
        m_reconnectionTimer.stop();
        warning(TAG, "Reconnect attempts exausted...");
        next = OcpSession::STATE_CLOSED;
    } else {
        debug(TAG, "Connection to OCP was lost ...");
        // The overall limit starts with the first loss after a received frame and is not restarted
        // by later failed attempts; a successful connection stops it.
        if (m_reconnectAttempt == 1)
            m_reconnectionTimer.start();
        // The delay doubles with each attempt: with the default 500 ms, attempts 1 to 5 wait 500,
        // 1000, 2000, 4000 and 8000 ms.
        m_reconnectTimer.start(m_reconnectDelay << (m_reconnectAttempt - 1));
    }
    if (next == OcpSession::STATE_CLOSED)
        m_openingTimer.stop();
    // Going back to STATE_OPENING rather than STATE_CLOSED keeps the caches of queues and calls
    // during a reconnect. The listener hears of each loss.
    setError(OcpSession::ERR_SESSION_EXPIRED, m_socket->errorString(), next, true);
}

void AluOcpSession::reconnectSession()
{
    ++m_reconnectAttempt;
    open();
}

// Setting the attempt to 0 makes a connection attempt still under way the last one: if it fails,
// socketStateChanged closes the session. A host lookup counts as disconnected here, so the session
// closes at once and hostResolved later drops the result.
void AluOcpSession::reconnectionTimeout()
{
    if (state() != OcpSession::STATE_OPENING)
        return;
    warning(TAG, "Maximum reconnection timeout!!!");
    m_reconnectAttempt = 0;
    if (m_socket->state() == TlvSocket::STATE_DISCONNECTED) {
        // No attempt under way: waiting for the next one would wait for ever.
        m_reconnectTimer.stop();
        m_openingTimer.stop();
        setError(OcpSession::ERR_SESSION_EXPIRED, m_socket->errorString(), OcpSession::STATE_CLOSED, true);
    }
}

int AluOcpSession::startAuthentication()
{
    if (state() != OcpSession::STATE_OPENING || m_socket->state() != TlvSocket::STATE_CONNECTED)
        return 2;
    info(TAG, "Starting socket authentication...");
    // No handler waits for this answer; if it stays away, the opening timer ends the attempt.
    return sendRequest(OcpRequestBuilder::token(), Handler::None);
}

// Answers with the digest for this nonce. The last argument tells the server whether a session id
// from before a loss is still held. The change to STATE_AUTHENTICATING is not announced to the
// listener.
void AluOcpSession::answerChallenge(const QString &nonce)
{
    m_digest = authenticationDigest(passwordHash(m_config.user(), m_config.password()), nonce);
    if (state() == OcpSession::STATE_OPENING)
        setState(OcpSession::STATE_AUTHENTICATING, false);
    sendRequest(OcpRequestBuilder::authentication(m_config.user(), m_digest, m_hostId, !m_sessionId.isEmpty()),
        Handler::Authentication);
}

// Result 0 is a login, 2 a login that first needs a new password, 1 a refusal. Any other value
// raises a reader error, which processFrame logs. A success without a session id changes no state,
// so the opening timer keeps running and ends the attempt.
void AluOcpSession::onAuthenticationResponse(QXmlStreamReader &reader)
{
    if (!m_read.expect(reader, QStringLiteral("AuthenticationResult")))
        return;
    const std::optional<int> result = OcpDocumentReader::readInt(reader);
    if (!result) {
        reader.raiseError(QStringLiteral("Invalid 'AuthenticationResult' value"));
        return;
    }
    if (*result == 0 || *result == 2) {
        if (!m_read.expect(reader, QStringLiteral("agentLoggedInStatus")))
            return;
        m_read.skip(reader);
        if (!m_read.expect(reader, QStringLiteral("newSessionId")))
            return;
        const QString sessionId = OcpDocumentReader::readText(reader);
        if (!sessionId.isEmpty()) {
            // Compared before the new id is stored. The same id means that the server resumed the
            // session, which goes straight to STATE_OPEN; a different one, as on a first login,
            // goes to STATE_AUTHENTICATED so that the queues are restored.
            const bool changed = sessionId != m_sessionId;
            m_sessionId = sessionId;
            m_openingTimer.stop();
            setState(*result == 2 ? OcpSession::STATE_WAITING_PASSWORD_CHANGE
                    : changed     ? OcpSession::STATE_AUTHENTICATED
                                  : OcpSession::STATE_OPEN,
                true);
        }
    } else if (*result == 1) {
        m_sessionId.clear();
        m_openingTimer.stop();
        setError(OcpSession::ERR_UNAUTHORIZED, QStringLiteral("AgentDN and/or password are not valid"),
            OcpSession::STATE_CLOSED, true);
    } else {
        reader.raiseError(QStringLiteral("Unsupported 'AuthenticationResult' value"));
        return;
    }
    m_read.skipRest(reader);
    // The state is read again because the listener called above may have closed the session.
    // Restoring waits until the rest of the answer has been read.
    if (state() == OcpSession::STATE_AUTHENTICATED)
        restoreQueues();
}

// An expired request arrives here with 408 and no reader. A 503 with a session id held keeps that
// id and drops the connection to try again; without one the session closes with ERR_SOCKET. Every
// other result forgets the id and closes with error 9.
void AluOcpSession::onAuthenticationError(int requestResult, const QString &errorDescription, QXmlStreamReader *reader)
{
    if (reader)
        m_read.skip(*reader);
    debug(TAG, "Authentication failed with server error '%d %s'", requestResult, utf8(errorDescription).constData());
    if (requestResult == 503 && !m_sessionId.isEmpty()) {
        // One more reconnect, after the longest delay.
        m_reconnectAttempt = kLastReconnectAttempt;
        m_socket->disconnectFromHost();
        return;
    }
    m_openingTimer.stop();
    if (requestResult == 503) {
        setError(OcpSession::ERR_SOCKET, QStringLiteral("Service unavailable"), OcpSession::STATE_CLOSED, true);
        return;
    }
    m_sessionId.clear();
    setError(kServerUnavailable, QStringLiteral("Server unavailable"), OcpSession::STATE_CLOSED, true);
}

// One readyRead may stand for several frames, so they are taken until none is left.
void AluOcpSession::readTlv()
{
    while (std::unique_ptr<AbstractTlv> frame = m_socket->takeTlv())
        processFrame(*frame);
}

void AluOcpSession::processFrame(const AbstractTlv &frame)
{
    // Any frame counts as a sign of life, even one of an unknown type that is dropped below.
    if (!m_sessionId.isEmpty() && m_inactivityTimer.interval() > 0)
        m_inactivityTimer.start();
    if (frame.type() != 2) {
        debug(TAG, "Dropping TLV packet of unknown type 0x%x", unsigned(frame.type()));
        return;
    }
    debug(TAG, "Processing TLV packet:\n%s\n--end msg--", frame.value());
    // Set before the document is read, because onAuthenticationError may raise it to 5 while
    // handling this very frame; setting it afterwards would undo that. From here on a loss leads
    // to reconnects, with delays starting from the shortest.
    m_reconnectAttempt = 1;
    QXmlStreamReader reader(frame.bytes());
    if (!reader.readNextStartElement()) {
        warning(TAG, "Dropped TLV packet due to bad content");
        return;
    }
    if (!OcpDocumentReader::matches(reader, QStringLiteral("OCDocument"))) {
        warning(TAG, "Received packet with bad XML root [name='%s'; namespaceUri='%s']",
            utf8(reader.name().toString()).constData(), utf8(reader.namespaceUri().toString()).constData());
        return;
    }
    readDocument(reader);
    if (reader.hasError())
        warning(TAG, "Failure parsing OcDocument: %s", utf8(reader.errorString()).constData());
}

void AluOcpSession::sendKeepAlive()
{
    const OcpSession::State current = state();
    if (current == OcpSession::STATE_WAITING_PASSWORD_CHANGE || current == OcpSession::STATE_AUTHENTICATED
        || current == OcpSession::STATE_OPEN)
        sendRequest(OcpRequestBuilder::keepAlive(), Handler::None);
    else
        error(TAG, "BUG!!!! --- trying to send keep-alive in bad state ---");
}

// The disconnection comes back through socketStateChanged as a loss, so the usual reconnect rules
// apply.
void AluOcpSession::inactivityTimeout()
{
    warning(TAG, "Session inactivity detected...");
    m_socket->disconnectFromHost();
}

void AluOcpSession::restartKeepAlive(bool running)
{
    if (!running || m_keepAliveInterval <= 0) {
        m_keepAliveTimer.stop();
        return;
    }
    // Only received frames hold off the inactivity limit: a keep-alive due
    // later than that limit would come too late for a server that sends none
    // of its own, so it goes out halfway to the limit, leaving its answer time.
    const int idle = m_inactivityTimer.interval();
    // With the defaults, 20000 ms configured and a limit of 10000 ms, the keep-alive goes out
    // after 5000 ms. qMax keeps a limit of 1 ms from giving a zero interval.
    m_keepAliveTimer.start(idle > 0 && m_keepAliveInterval >= idle ? qMax(1, idle / 2) : m_keepAliveInterval);
}

// Numbers the request, sends it and records it under its id until it is answered, expires or the
// connection is lost. Each request also restarts the keep-alive timer, so keep-alives fill only
// the silences between requests.
int AluOcpSession::sendRequest(const OcpRequestBuilder &builder, Handler handler)
{
    if (state() == OcpSession::STATE_CLOSED)
        return 2;
    const int invokeId = ++m_invokeCounter;
    m_socket->writeTlv(2, OcpDocumentWriter::request(m_compression, invokeId, m_sessionId, builder));
    m_transactions.insert(invokeId, Transaction {invokeId, handler, m_clock.elapsed()});
    // One timer serves every request. It is already set for the oldest, and starting it again here
    // would put off that one's expiry.
    if (!m_transactionTimer.isActive())
        m_transactionTimer.start(m_transactionTimeout);
    const OcpSession::State current = state();
    // The range test relies on the order in which OcpSession declares its states.
    restartKeepAlive(current >= OcpSession::STATE_AUTHENTICATING && current <= OcpSession::STATE_OPEN);
    return 0;
}

void AluOcpSession::dropTransactions()
{
    m_transactions.clear();
    m_transactionTimer.stop();
}

// Expired requests are first moved to a list, since their handlers may send new requests or clear
// m_transactions, which would upset the iteration.
void AluOcpSession::expireTransactions()
{
    const qint64 now = m_clock.elapsed();
    QList<Transaction> expired;
    qint64 oldestLeft = -1;
    for (auto it = m_transactions.begin(); it != m_transactions.end();) {
        if (now - it->sentAt >= m_transactionTimeout) {
            expired << *it;
            it = m_transactions.erase(it);
        } else {
            oldestLeft = oldestLeft < 0 ? it->sentAt : qMin(oldestLeft, it->sentAt);
            ++it;
        }
    }
    // Set again for the oldest request left, before any handler runs, so that a handler that
    // closes the session can still stop it. With requests sent at 0 and 10000 ms and a life of
    // 30000 ms, the timer fires at 30000 and is then set for another 10000 ms.
    if (oldestLeft >= 0)
        m_transactionTimer.start(int(qMax<qint64>(1, oldestLeft + m_transactionTimeout - now)));
    for (const Transaction &transaction : qAsConst(expired)) {
        warning(TAG, "No answer to request %d in %d ms", transaction.invokeId, m_transactionTimeout);
        if (transaction.handler != Handler::None)
            dispatch(transaction.handler, 408, QStringLiteral("Request timed out"), nullptr);
    }
}

// An open session asks the server to end it and keeps the connection until the answer; other
// states disconnect at once. A second call while closing changes nothing and returns 0.
int AluOcpSession::close()
{
    // Kept because setState below changes the state, while the way of closing depends on the one
    // before.
    const OcpSession::State previous = state();
    debug(TAG, "Closing OcpSession [old state: %s]", stateToString().toUtf8().constData());
    if (previous == OcpSession::STATE_CLOSED)
        return 0;
    if (previous != OcpSession::STATE_CLOSING) {
        m_reconnectTimer.stop();
        m_keepAliveTimer.stop();
        m_inactivityTimer.stop();
        m_openingTimer.stop();
        setState(OcpSession::STATE_CLOSING, true);
    }
    if (previous == OcpSession::STATE_OPEN)
        return sendRequest(OcpRequestBuilder::endSession(), Handler::EndSession);
    if (previous != OcpSession::STATE_CLOSING) {
        m_reconnectAttempt = 0;
        // Usually the socket's signal completes the closing; when disconnectFromHost() returns
        // false and the session is still closing, it is completed here.
        if (!m_socket->disconnectFromHost() && state() == OcpSession::STATE_CLOSING)
            setState(OcpSession::STATE_CLOSED, true);
    }
    return 0;
}

void AluOcpSession::onEndSessionResponse(QXmlStreamReader &reader)
{
    m_read.skip(reader);
    // The session id stays out of the log.
    info(TAG, "Session destroyed");
    m_sessionId.clear();
    // Closed before disconnecting, so socketStateChanged finds STATE_CLOSED and does not report
    // the end a second time.
    setState(OcpSession::STATE_CLOSED, true);
    m_socket->disconnectFromHost();
}

void AluOcpSession::onEndSessionIndication()
{
    // The server ended the session: its id is of no further use.
    m_sessionId.clear();
    // Entering STATE_CLOSING first makes the following disconnection count as an expected end and
    // not as a loss to recover from.
    setState(OcpSession::STATE_CLOSING, true);
    if (!m_socket->disconnectFromHost() && state() == OcpSession::STATE_CLOSING)
        setState(OcpSession::STATE_CLOSED, true);
}

} // namespace ocp

#include "SingleInstanceApp.h"

#include "CLString.h"
#include "CrashHandler.h"
#include "LogTag.h"
#include "PrivateFolder.h"
#include "SocketPathAlias.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const LogTag kTag(u"QB_GUI");

const char kServerName[] = "C44D1ABF-8A9A-4D33-ABBD-CCCE1FECC0A1";
constexpr int kConnectTimeoutMs = 30000;
constexpr int kLockTimeoutMs = 30000;
constexpr int kMaxPendingConnections = 5;
constexpr int kReportTimeoutMs = 30000;
// The hand-over: two bytes of length (big-endian), then the contact's UTF-8 bytes.
constexpr int kLengthBytes = 2;

// How long an end waits for a start that is deciding (it is handing over to this process).
constexpr int kEndingLockTimeoutMs = 1000;
// The first instance's answer once it has taken a hand-over. One that is ending
// closes the connection without it, and the later instance then waits for its
// end under the decision lock and decides again.
constexpr char kTaken = 'T';
constexpr int kAnswerTimeoutMs = 30000;
// Rounds of a later instance whose hand-over the running instance refused (it was ending).
constexpr int kHandOverRounds = 3;

const QString kContactsPrefix = QStringLiteral("Contacts=");
const QString kUserPrefix = QStringLiteral("User=");

} // namespace

QString SingleInstanceApp::channelPath()
{
    char folder[PATH_MAX];
    if (!PrivateFolder::find(folder, sizeof folder))
        return QString();
    const QByteArray dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toUtf8();
    const QByteArray folderHash = QCryptographicHash::hash(dataFolder, QCryptographicHash::Sha256).toHex().left(12);
    return QFile::decodeName(folder)
        + QStringLiteral("%1-%2").arg(QLatin1String(kServerName), QLatin1String(folderHash));
}

namespace {

// The first contact of a "Contacts=" list, in braces ("{a,b}") or bare ("a,b"):
// "a". A list with a brace anywhere else is refused (logged, empty), never cut.
QString firstContact(const QString &list)
{
    QString text = list;
    if (text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')) && text.size() >= 2)
        text = text.mid(1, text.size() - 2);
    if (text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('}'))) {
        kTag.warning(u"SingleInstanceApp::SingleInstanceApp",
            CLString(QStringLiteral("Refused a malformed contacts argument: %1").arg(list.left(80))));
        return QString();
    }
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text.truncate(comma);
    return text;
}

// True when the process at the other end of the local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    return descriptor >= 0 && getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && length == sizeof credentials && credentials.uid == geteuid();
}

// The exclusive lock under which one start at a time decides whether it is
// first; released when the object goes.
class DecisionLock
{
public:
    explicit DecisionLock(const QString &path)
    {
        m_fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        QElapsedTimer elapsed;
        elapsed.start();
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (elapsed.elapsed() > kLockTimeoutMs) {
                close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~DecisionLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool isHeld() const { return m_fd >= 0; }
    void release()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Takes the decision lock on behalf of an end, waiting at most timeoutMs for a
// start that is deciding; the descriptor (-1 when not locked) stays open as long
// as the lock is to be held.
int takeLockForTheEnd(const char *path, int timeoutMs)
{
    const int lock = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return -1;
    for (int waitedMs = 0; flock(lock, LOCK_EX | LOCK_NB) != 0; waitedMs += 10) {
        if (waitedMs >= timeoutMs) {
            close(lock);
            return -1;
        }
        usleep(10000);
    }
    return lock;
}

// The channel as an end finds it, kept apart from the object, which may be
// going then (an end without the quit comes on any thread); set while the first
// instance listens.
struct EndingChannel
{
    std::atomic<int> listener {-1};
    char lockPath[PATH_MAX] = {};
    // The decision lock a quit holds until the object has gone; -1 when none.
    std::atomic<int> heldLock {-1};
    // Taken while a hand-over is answered, so that no answer follows the refusal.
    std::mutex answering;
    bool refusing = false; // answering
};

EndingChannel g_ending;

void keepForTheEnd(const QString &lockPath, qintptr listener)
{
    const QByteArray path = QFile::encodeName(lockPath);
    if (listener < 0 || size_t(path.size()) >= sizeof g_ending.lockPath)
        return;
    memcpy(g_ending.lockPath, path.constData(), size_t(path.size()) + 1);
    {
        std::lock_guard<std::mutex> locker(g_ending.answering);
        g_ending.refusing = false;
    }
    g_ending.listener = int(listener);
}

void refuseFromNowOn()
{
    std::lock_guard<std::mutex> locker(g_ending.answering);
    g_ending.refusing = true;
}

bool isRefusing()
{
    std::lock_guard<std::mutex> locker(g_ending.answering);
    return g_ending.refusing;
}

// Holds the decision lock until the object goes, when a quit's refusal could
// not take it at once: a refused start has left it before it waits for the answer.
void holdLockUntilGone(int timeoutMs)
{
    if (g_ending.heldLock >= 0)
        return;
    const int lock = takeLockForTheEnd(g_ending.lockPath, timeoutMs);
    if (lock >= 0)
        g_ending.heldLock = lock;
}

// Closes a hand-over's connection without the answer, once this process holds
// the decision lock (the start leaves it before it waits for the answer): its
// start then decides anew only once this process has ended.
void refuse(QLocalSocket *connection)
{
    holdLockUntilGone(0);
    if (g_ending.heldLock < 0) {
        QTimer::singleShot(10, connection, [connection] { refuse(connection); });
        return;
    }
    kTag.info(u"SingleInstanceApp::instanceConnected", u"Refused a hand-over: the program is ending");
    connection->abort();
    connection->deleteLater();
}

// Tells the later instance at the other end that its hand-over was taken; false
// (and nothing sent) once this process refuses hand-overs.
bool answerTaken(qintptr descriptor)
{
    std::lock_guard<std::mutex> locker(g_ending.answering);
    if (g_ending.refusing)
        return false;
    // One byte into an empty socket; a later instance that gave up waiting is gone.
    [[maybe_unused]] const ssize_t sent = send(int(descriptor), &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
}

} // namespace

const char SingleInstanceApp::CrashReportOption[] = "--crash-report";

class SingleInstanceAppImpl : public CrashHandler::FailureCallback
{
public:
    explicit SingleInstanceAppImpl(SingleInstanceApp *application)
        : application(application)
    { }

    void onFailure() override;
    void prepareCrashReport();
    void reportMissingPrivateFolder() const;
    bool send(QLocalSocket &socket, const QString &path);
    bool taken(QLocalSocket &socket);
    bool becomeFirst(const QString &path);
    void take(QLocalSocket *connection);
    void deliver();

    SingleInstanceApp *application;
    // The channel's name for bind and connect; kept while the server listens.
    std::unique_ptr<SocketPathAlias> channel;
    QLocalServer *server = nullptr;
    bool withoutChannel = false;
    QString contactUri;
    QString user;
    // Hand-overs in the order their instances connected; the first is delivered next.
    QList<QPointer<QLocalSocket>> pending;
    bool delivering = false;

    // Filled before the handler is installed: the crashed process allocates nothing.
    char programPath[PATH_MAX] = {};
    char socketPath[PATH_MAX] = {};
    int serverDescriptor = -1;
};

// Only once the program's log runs: before, a warning would go nowhere.
void SingleInstanceAppImpl::reportMissingPrivateFolder() const
{
    static const CLString operation(u"SingleInstanceApp::start");
    if (withoutChannel)
        kTag.warning(operation, u"No private folder for the single-instance channel: running without it");
    CLString crashFolder;
    CrashHandler::getDumpFilePath(crashFolder, nullptr, nullptr);
    if (crashFolder.isEmpty())
        kTag.warning(operation, u"No private folder for crash dumps: a crash leaves no report");
}

void SingleInstanceAppImpl::prepareCrashReport()
{
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof programPath - 1);
    programPath[length > 0 ? length : 0] = '\0';
    if (server && server->isListening()) {
        serverDescriptor = int(server->socketDescriptor());
        const QByteArray path = QFile::encodeName(server->fullServerName());
        if (size_t(path.size()) < sizeof socketPath)
            memcpy(socketPath, path.constData(), size_t(path.size()) + 1);
    }
}

void SingleInstanceAppImpl::onFailure()
{
    // Take no more hand-overs: the next start becomes first at once.
    if (serverDescriptor >= 0)
        close(serverDescriptor);
    if (socketPath[0])
        unlink(socketPath);
    // The report (symbols, system data, Qt, copies into the application data)
    // is written by the program started anew; this process only waits for it,
    // and only when the dump is this crash's own.
    const char *argv[] = {programPath, SingleInstanceApp::CrashReportOption, CrashHandler::dumpFilePath(), nullptr};
    if (programPath[0] && CrashHandler::dumpFilePath()[0])
        CrashHandler::runAndWait(programPath, argv, kReportTimeoutMs);
    CrashHandler::endProcess(128 + CrashHandler::caughtSignal());
}

// Connects to the first instance and sends the contact; false when nobody answers on path.
bool SingleInstanceAppImpl::send(QLocalSocket &socket, const QString &path)
{
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        kTag.warning(u"SingleInstanceApp::SingleInstanceApp",
            u"The program's socket is held by another user: nothing handed over");
        socket.abort();
        return false;
    }
    const QByteArray text = contactUri.toUtf8().left(SingleInstanceApp::MaxContactBytes);
    QByteArray message(kLengthBytes, '\0');
    message[0] = char(text.size() >> 8);
    message[1] = char(text.size() & 0xFF);
    message += text;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kConnectTimeoutMs)) {
            kTag.warning(u"SingleInstanceApp::SingleInstanceApp", u"The running instance took no hand-over");
            break;
        }
    }
    return true;
}

// After send: false when the first instance closed the connection without taking
// the hand-over (it is ending). One that does not answer in time while connected
// is busy: it takes the hand-over once it serves events again.
bool SingleInstanceAppImpl::taken(QLocalSocket &socket)
{
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kAnswerTimeoutMs)) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return false;
        kTag.warning(u"SingleInstanceApp::SingleInstanceApp", u"The running instance did not answer the hand-over");
        return true;
    }
    char answer = 0;
    const bool isTaken = socket.read(&answer, 1) == 1 && answer == kTaken;
    socket.disconnectFromServer();
    return isTaken;
}

bool SingleInstanceAppImpl::becomeFirst(const QString &path)
{
    delete server;
    server = new QLocalServer();
    server->setMaxPendingConnections(kMaxPendingConnections);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered on the path (checked under the decision lock), so what is
    // left of it belongs to a first instance that died.
    QLocalServer::removeServer(path);
    if (server->listen(path))
        return true;
    kTag.warning(u"SingleInstanceApp::SingleInstanceApp",
        CLString::format(u"Failed to listen for later instances: %s", CLString(server->errorString()).toUnicode()));
    return false;
}

void SingleInstanceAppImpl::take(QLocalSocket *connection)
{
    if (!peerIsThisUser(connection->socketDescriptor())) {
        kTag.warning(u"SingleInstanceApp::instanceConnected", u"Refused a connection of another user");
        connection->abort();
        connection->deleteLater();
        return;
    }
    if (isRefusing()) {
        refuse(connection);
        return;
    }
    QObject::connect(connection, &QLocalSocket::readyRead, application, [this] { deliver(); });
    QObject::connect(connection, &QLocalSocket::disconnected, application, [this] { deliver(); });
    // A later instance that stops before its hand-over holds up no other.
    QTimer::singleShot(kConnectTimeoutMs, connection, [connection] { connection->abort(); });
    pending.append(connection);
}

void SingleInstanceAppImpl::deliver()
{
    // A slot may run a nested event loop; the outer call goes on in order.
    if (delivering)
        return;
    delivering = true;
    static const CLString operation(u"SingleInstanceApp::instanceConnected");
    while (!pending.isEmpty()) {
        QLocalSocket *connection = pending.first();
        if (!connection) {
            pending.removeFirst();
            continue;
        }
        const QByteArray head = connection->peek(kLengthBytes);
        const int length = head.size() == kLengthBytes ? (uchar(head[0]) << 8) | uchar(head[1]) : -1;
        const bool complete = length >= 0 && connection->bytesAvailable() >= kLengthBytes + length;
        if (!complete && length <= SingleInstanceApp::MaxContactBytes
            && connection->state() == QLocalSocket::ConnectedState)
            break; // more to come
        pending.removeFirst();
        if (!complete || length > SingleInstanceApp::MaxContactBytes) {
            kTag.warning(operation, u"A later instance ended without a hand-over");
            connection->abort();
            connection->deleteLater();
            continue;
        }
        connection->read(kLengthBytes);
        const QString handedOver = QString::fromUtf8(connection->read(length));
        if (!answerTaken(connection->socketDescriptor())) {
            refuse(connection);
            continue;
        }
        contactUri = handedOver;
        connection->close();
        connection->deleteLater();
        if (!contactUri.isEmpty()) {
            kTag.debug(
                operation, CLString::format(u"A later instance handed over %s", CLString(contactUri).toUnicode()));
            emit application->contactSelected(contactUri);
        } else {
            kTag.debug(operation, u"A later instance was launched");
            emit application->newInstanceLaunched();
        }
    }
    delivering = false;
}

SingleInstanceApp::SingleInstanceApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , d(new SingleInstanceAppImpl(this))
{
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(kContactsPrefix))
            d->contactUri = firstContact(argument.mid(kContactsPrefix.size()));
        else if (argument.startsWith(kUserPrefix))
            d->user = argument.mid(kUserPrefix.size());
    }

    static const CLString operation(u"SingleInstanceApp::SingleInstanceApp");
    const QString path = channelPath();
    d->channel.reset(new SocketPathAlias(path));
    const QString address = d->channel->path();
    if (address.isEmpty()) {
        d->withoutChannel = true; // logged once the log runs
        d->server = new QLocalServer();
        return;
    }
    const QString lockPath = path + QStringLiteral(".lock");
    for (int round = 1;; ++round) {
        DecisionLock lock(lockPath);
        if (!lock.isHeld())
            kTag.warning(operation, u"Could not lock the single-instance channel");
        QLocalSocket socket;
        if (!d->send(socket, address)) {
            kTag.debug(operation, u"Failed to connect to second instance");
            if (d->becomeFirst(address)) {
                connect(d->server, &QLocalServer::newConnection, this, &SingleInstanceApp::instanceConnected);
                keepForTheEnd(lockPath, d->server->socketDescriptor());
            }
            return;
        }
        // Other starts may decide while this one waits for the answer.
        lock.release();
        if (d->taken(socket))
            return; // handed over: secondary
        if (round == kHandOverRounds) {
            kTag.warning(operation, u"The running instances refused the hand-over");
            return;
        }
        // The running instance is ending: it holds the lock until it has gone,
        // and the next round finds nobody and becomes first.
    }
}

SingleInstanceApp::~SingleInstanceApp()
{
    g_ending.listener = -1;
    const int lock = g_ending.heldLock.exchange(-1);
    // Refused and waiting hand-overs are cut here: their starts decide anew
    // once the lock is free, and find nobody.
    if (d->server)
        d->server->close();
    delete d->server;
    if (lock >= 0)
        close(lock);
    delete d;
}

bool SingleInstanceApp::isSecondary() const
{
    return d->server == nullptr;
}

CLStatusCode SingleInstanceApp::start()
{
    if (isSecondary())
        return makeStatusCode(SC_ALREADY_EXISTS);
    d->prepareCrashReport();
    CrashHandler::install(d);
    const CLStatusCode status = initialize();
    d->reportMissingPrivateFolder();
    return status;
}

void SingleInstanceApp::refuseHandOvers()
{
    const int listener = g_ending.listener.exchange(-1);
    if (listener < 0)
        return;
    refuseFromNowOn();
    // Starts decide under this lock: held until the process has ended (never
    // released here), they then find nobody answering and become first. A quit
    // that holds it already hands it on to this end.
    if (g_ending.heldLock.exchange(-1) < 0)
        takeLockForTheEnd(g_ending.lockPath, kEndingLockTimeoutMs);
    // Refused connections also for a start that did not get the lock; the
    // descriptor stays the server's.
    shutdown(listener, SHUT_RDWR);
}

void SingleInstanceApp::refuseHandOversUntilGone()
{
    if (g_ending.listener < 0 || isRefusing())
        return;
    // Taken first, so that a start refused below waits for this object's end.
    holdLockUntilGone(kEndingLockTimeoutMs);
    if (g_ending.heldLock < 0)
        kTag.warning(
            u"SingleInstanceApp::refuseHandOversUntilGone", u"The single-instance channel is locked: taken later");
    refuseFromNowOn();
    for (const QPointer<QLocalSocket> &connection : qAsConst(d->pending)) {
        if (connection)
            refuse(connection);
    }
    d->pending.clear();
}

void SingleInstanceApp::instanceConnected()
{
    if (!d->server)
        return;
    while (QLocalSocket *connection = d->server->nextPendingConnection())
        d->take(connection);
    d->deliver();
}

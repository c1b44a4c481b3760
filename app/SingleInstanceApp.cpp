#include "SingleInstanceApp.h"

#include "CLString.h"
#include "CrashHandler.h"
#include "LogTag.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QStandardPaths>

#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace {

const LogTag kTag(u"QB_GUI");

const char kSegmentKey[] = "7F0A8A7A-5578-4BFE-A3E7-B749C1253DB1";
const char kServerName[] = "C44D1ABF-8A9A-4D33-ABBD-CCCE1FECC0A1";
constexpr int kSegmentSize = 512;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kMaxPendingConnections = 5;
constexpr int kReportTimeoutMs = 60000;

const QString kContactsPrefix = QStringLiteral("Contacts=");
const QString kUserPrefix = QStringLiteral("User=");

// Machine-wide names made per user and per data folder.
QString perUserName(const char *name)
{
    const QByteArray dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toUtf8();
    const QByteArray folderHash = QCryptographicHash::hash(dataFolder, QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("%1-%2-%3").arg(QLatin1String(name)).arg(geteuid()).arg(QLatin1String(folderHash));
}

// "Contacts={a,b}" gives "a": the text up to and including the first ',' without
// its first and last character.
QString firstContact(const QString &list)
{
    QString text = list;
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text.truncate(comma + 1);
    return text.size() >= 2 ? text.mid(1, text.size() - 2) : QString();
}

} // namespace

const char SingleInstanceApp::CrashReportOption[] = "--crash-report";

class SingleInstanceAppImpl : public CrashHandler::FailureCallback
{
public:
    SingleInstanceAppImpl()
        : segment(perUserName(kSegmentKey))
    { }

    void onFailure() override;
    void prepareCrashReport();
    bool becomeFirst(const QString &name);
    void handOver(const QString &name);

    QLocalServer *server = nullptr;
    QSharedMemory segment;
    QString contactUri;
    QString user;

    // Filled before the handler is installed: the crashed process allocates nothing.
    char programPath[PATH_MAX] = {};
};

void SingleInstanceAppImpl::prepareCrashReport()
{
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof programPath - 1);
    programPath[length > 0 ? length : 0] = '\0';
}

void SingleInstanceAppImpl::onFailure()
{
    // The report (symbols, system data, Qt, copies into the application data)
    // is written by the program started anew; this process only waits for it.
    const char *argv[] = {programPath, SingleInstanceApp::CrashReportOption, CrashHandler::dumpFilePath(), nullptr};
    if (programPath[0] && CrashHandler::dumpFilePath()[0])
        CrashHandler::runAndWait(programPath, argv, kReportTimeoutMs);
    _exit(0);
}

void SingleInstanceAppImpl::handOver(const QString &name)
{
    kTag.debug(u"SingleInstanceApp::SingleInstanceApp",
        CLString::format(u"Error creating shared memory: %d", int(segment.error())));
    if (segment.lock()) {
        char *data = static_cast<char *>(segment.data());
        if (data && segment.size() >= kSegmentSize) {
            memset(data, 0, kSegmentSize);
            const QByteArray text = contactUri.toUtf8().left(kSegmentSize - 1);
            memcpy(data, text.constData(), size_t(text.size()));
        }
        segment.unlock();
    }
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::ReadWrite);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        socket.close();
        return;
    }
    kTag.debug(u"SingleInstanceApp::SingleInstanceApp", u"Failed to connect to second instance");
    becomeFirst(name);
}

bool SingleInstanceAppImpl::becomeFirst(const QString &name)
{
    delete server;
    server = new QLocalServer();
    server->setMaxPendingConnections(kMaxPendingConnections);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (server->listen(name))
        return true;
    // Nobody answered on the name, so what is left of it belongs to a first
    // instance that died: take the name over.
    if (server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        if (server->listen(name))
            return true;
    }
    kTag.warning(u"SingleInstanceApp::SingleInstanceApp",
        CLString::format(u"Failed to listen for later instances: %s", CLString(server->errorString()).toUnicode()));
    return false;
}

SingleInstanceApp::SingleInstanceApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , d(new SingleInstanceAppImpl)
{
    const bool created = d->segment.create(kSegmentSize, QSharedMemory::ReadWrite);
    if (!created)
        d->segment.attach(QSharedMemory::ReadWrite);

    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(kContactsPrefix))
            d->contactUri = firstContact(argument.mid(kContactsPrefix.size()));
        else if (argument.startsWith(kUserPrefix))
            d->user = argument.mid(kUserPrefix.size());
    }

    const QString name = perUserName(kServerName);
    bool listening = false;
    if (!created) {
        d->handOver(name);
        if (!d->server)
            return; // handed over: secondary
        listening = d->server->isListening();
    } else {
        listening = d->becomeFirst(name);
    }
    if (listening)
        connect(d->server, &QLocalServer::newConnection, this, &SingleInstanceApp::instanceConnected);
}

SingleInstanceApp::~SingleInstanceApp()
{
    if (d->server)
        d->server->close();
    d->segment.detach();
    delete d->server;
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
    return initialize();
}

void SingleInstanceApp::instanceConnected()
{
    QLocalSocket *connection = d->server->nextPendingConnection();
    if (!connection)
        return;
    d->contactUri.clear();
    if (d->segment.lock()) {
        const char *data = static_cast<const char *>(d->segment.constData());
        if (data)
            d->contactUri = QString::fromUtf8(data, int(qstrnlen(data, uint(qMin(d->segment.size(), kSegmentSize)))));
        d->segment.unlock();
    }
    static const CLString operation(u"SingleInstanceApp::instanceConnected");
    if (!d->contactUri.isEmpty()) {
        kTag.debug(
            operation, CLString::format(u"A later instance handed over %s", CLString(d->contactUri).toUnicode()));
        emit contactSelected(d->contactUri);
    } else {
        kTag.debug(operation, u"A later instance was launched");
        emit newInstanceLaunched();
    }
    connection->close();
}

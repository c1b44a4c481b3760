/*
 * Runs a slapd child process on loopback ports, with its configuration, data and database in one
 * temporary folder. start() writes the configuration, loads the data with slapadd while no server
 * runs, then launches slapd and polls its ports until they take connections. The configuration and
 * the loaded database are shared by all launch attempts, while each attempt picks new ports.
 * pause() and resume() act on the running child by signals, and stop() ends it. Steps that make
 * start() fail leave their reason in m_error.
 */
#include "SlapdServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kToolTimeoutMs = 30000;
const int kListenTimeoutMs = 15000;
const int kStopTimeoutMs = 10000;
// With each launch using up its listen limit, three attempts take 3 x 15 s = 45 s, not counting
// the stops between them.
const int kLaunchAttempts = 3;

// Looks in the system folders first, since the PATH of an ordinary user often lacks them, and then
// in PATH. Empty when the tool is in neither.
QString findTool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}

// True once every thread of the process is in the stopped state ("T" in its stat line).
bool allThreadsStopped(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        // A thread may end between the listing and this open; that counts as not stopped, and
        // pause() looks again.
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The state follows the command name, which is in parentheses and may hold blanks.
        const int close = line.lastIndexOf(')');
        // In "123 (slapd) T 1" the last parenthesis is at index 10, so the state is at index 12.
        if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
            return false;
    }
    return true;
}

sockaddr_in loopbackAddress(unsigned short port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the system just handed out and released; slapd takes it a moment later.
unsigned short freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Port 0 lets the kernel choose; getsockname() then overwrites the address with the chosen
    // port. The result stays 0 when either call fails.
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof(address);
    unsigned short port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The connection is closed without sending anything: completing it is enough to show that the port
// listens.
bool accepts(unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopbackAddress(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray quoted(const QString &text)
{
    return '"' + text.toUtf8() + '"';
}

} // namespace

// slapd has to end before the members go, since the temporary folder with its open database is
// removed with them.
SlapdServer::~SlapdServer()
{
    stop();
}

// The certificate path alone decides whether TLS is on: writeConfiguration() and launch() both
// test it for being empty.
void SlapdServer::setTlsCertificate(const QString &certificateFile, const QString &keyFile)
{
    m_certificateFile = certificateFile;
    m_keyFile = keyFile;
}

QString SlapdServer::path(const QString &name) const
{
    return m_folder.filePath(name);
}

QUrl SlapdServer::url() const
{
    return QUrl(QStringLiteral("ldap://127.0.0.1:%1").arg(m_port));
}

QUrl SlapdServer::tlsUrl() const
{
    return QUrl(QStringLiteral("ldaps://127.0.0.1:%1").arg(m_tlsPort));
}

bool SlapdServer::start(const QByteArray &ldif)
{
    if (m_slapd.state() != QProcess::NotRunning) {
        m_error = QStringLiteral("already running");
        return false;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The order matters: slapadd reads the slapd.conf written here and fills the db folder made
    // with it. Both run once, outside the retries, so a second launch finds the data already
    // loaded.
    if (!writeConfiguration() || !load(ldif))
        return false;
    // Another program may take a port between our probe and slapd's bind: try again with new ones.
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        if (launch())
            return true;
    }
    return false;
}

bool SlapdServer::writeConfiguration()
{
    if (!QDir(m_folder.path()).mkpath(QStringLiteral("db"))) {
        m_error = QStringLiteral("cannot make the database folder");
        return false;
    }
    QByteArray config;
    for (const char *schema : {"core", "cosine", "inetorgperson"})
        config += "include /etc/ldap/schema/" + QByteArray(schema) + ".schema\n";
    config += "modulepath /usr/lib/ldap\n"
              "moduleload back_mdb\n"
              "pidfile "
        + quoted(path(QStringLiteral("slapd.pid")))
        + "\n"
          "argsfile "
        + quoted(path(QStringLiteral("slapd.args"))) + "\n";
    // Without a certificate these lines are left out, and launch() then asks for no ldaps
    // listener.
    if (!m_certificateFile.isEmpty()) {
        config += "TLSCertificateFile " + quoted(m_certificateFile) + "\n";
        config += "TLSCertificateKeyFile " + quoted(m_keyFile) + "\n";
    }
    if (m_sizeLimit > 0)
        config += "sizelimit " + QByteArray::number(m_sizeLimit) + "\n";
    // slapd applies the first access rule that matches, so the userPassword rule must precede the
    // general one, which would otherwise let everyone read the passwords.
    config += "access to attrs=userPassword by anonymous auth by * none\n"
              "access to * by * read\n"
              "database mdb\n"
              "maxsize 268435456\n"
              "suffix "
        + quoted(suffix())
        + "\n"
          "rootdn "
        + quoted(rootDn())
        + "\n"
          "rootpw "
        + rootPassword().toUtf8()
        + "\n"
          "directory "
        + quoted(path(QStringLiteral("db"))) + "\n";
    if (!writeFile(path(QStringLiteral("slapd.conf")), config)) {
        m_error = QStringLiteral("cannot write slapd.conf");
        return false;
    }
    return true;
}

bool SlapdServer::load(const QByteArray &ldif)
{
    // The suffix entry comes first because entries below it need their parent. Its dc value must
    // match the first part of suffix(), and the blank line after it separates it from the caller's
    // first entry.
    const QByteArray content = "dn: " + suffix().toUtf8()
        + "\n"
          "objectClass: dcObject\n"
          "objectClass: organization\n"
          "dc: example\n"
          "o: Example\n\n"
        + ldif;
    if (!writeFile(path(QStringLiteral("data.ldif")), content)) {
        m_error = QStringLiteral("cannot write data.ldif");
        return false;
    }
    const QString slapadd = findTool(QStringLiteral("slapadd"));
    if (slapadd.isEmpty()) {
        m_error = QStringLiteral("slapadd not found (install slapd)");
        return false;
    }
    QProcess loader;
    // Merged so that the error text below includes what slapadd wrote to its error output.
    loader.setProcessChannelMode(QProcess::MergedChannels);
    loader.start(slapadd,
        {QStringLiteral("-q"), QStringLiteral("-f"), path(QStringLiteral("slapd.conf")), QStringLiteral("-l"),
            path(QStringLiteral("data.ldif"))});
    const bool finished = loader.waitForStarted(kToolTimeoutMs) && loader.waitForFinished(kToolTimeoutMs);
    if (!finished) {
        loader.kill();
        loader.waitForFinished(kToolTimeoutMs);
    }
    if (!finished || loader.exitStatus() != QProcess::NormalExit || loader.exitCode() != 0) {
        m_error = QStringLiteral("slapadd failed:\n") + QString::fromLocal8Bit(loader.readAll());
        return false;
    }
    return true;
}

bool SlapdServer::launch()
{
    const QString slapd = findTool(QStringLiteral("slapd"));
    if (slapd.isEmpty()) {
        m_error = QStringLiteral("slapd not found (install slapd)");
        return false;
    }
    m_port = freeLoopbackPort();
    m_tlsPort = m_certificateFile.isEmpty() ? 0 : freeLoopbackPort();
    // The first probe has released its port before the second one runs, so both may return the
    // same number, which the two listeners could not share.
    if (m_port == 0 || (!m_certificateFile.isEmpty() && (m_tlsPort == 0 || m_tlsPort == m_port))) {
        m_error = QStringLiteral("no free loopback port");
        return false;
    }
    QString listeners = url().toString() + QLatin1Char('/');
    if (m_tlsPort != 0)
        listeners += QLatin1Char(' ') + tlsUrl().toString() + QLatin1Char('/');

    m_slapd.setProcessChannelMode(QProcess::MergedChannels);
    // "-d 0" keeps slapd in the foreground, so that it stays our child.
    m_slapd.start(slapd,
        {QStringLiteral("-f"), path(QStringLiteral("slapd.conf")), QStringLiteral("-h"), listeners,
            QStringLiteral("-d"), QStringLiteral("0")});
    if (!m_slapd.waitForStarted(kToolTimeoutMs)) {
        m_error = QStringLiteral("slapd did not start: ") + m_slapd.errorString();
        return false;
    }
    if (waitUntilListening())
        return true;
    // After a timeout slapd still runs, and QProcess would refuse to start it again in the next
    // attempt. m_error keeps the reason set while waiting.
    stop();
    return false;
}

bool SlapdServer::waitUntilListening()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kListenTimeoutMs) {
        // waitForFinished(0) lets QProcess notice an exit without an event loop; state() alone
        // would go on reporting a running process.
        if (m_slapd.state() == QProcess::NotRunning || m_slapd.waitForFinished(0)) {
            m_error = QStringLiteral("slapd ended at start:\n") + QString::fromLocal8Bit(m_slapd.readAll());
            return false;
        }
        // With TLS both ports must answer, so that a caller can use either URL as soon as start()
        // returns.
        if (accepts(m_port) && (m_tlsPort == 0 || accepts(m_tlsPort)))
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("slapd did not listen within %1 ms:\n").arg(kListenTimeoutMs)
        + QString::fromLocal8Bit(m_slapd.readAll());
    return false;
}

bool SlapdServer::pause()
{
    if (m_slapd.state() != QProcess::Running)
        return false;
    const auto pid = static_cast<pid_t>(m_slapd.processId());
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    // The signal only marks the threads: one already running may still answer
    // a request unless the caller waits until every thread has stopped.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kListenTimeoutMs) {
        if (allThreadsStopped(pid))
            return true;
        QThread::msleep(2);
    }
    // The stop signal has been sent even so; resume() or stop() undoes it.
    return false;
}

bool SlapdServer::resume()
{
    return m_slapd.state() == QProcess::Running && ::kill(static_cast<pid_t>(m_slapd.processId()), SIGCONT) == 0;
}

void SlapdServer::stop()
{
    if (m_slapd.state() == QProcess::NotRunning)
        return;
    // A stopped process does not act on SIGTERM until it continues, so without this a paused
    // server would use up the whole wait and be killed.
    resume();
    m_slapd.terminate();
    if (!m_slapd.waitForFinished(kStopTimeoutMs)) {
        m_slapd.kill();
        m_slapd.waitForFinished(kStopTimeoutMs);
    }
}

#include "SocketPathAlias.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound or connected at path; -1 when that fails.
int socketAt(const QString &path, bool listening)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    const bool ok
        = listening ? bind(fd, raw, sizeof address) == 0 && listen(fd, 4) == 0 : connect(fd, raw, sizeof address) == 0;
    if (!ok && fd >= 0)
        close(fd);
    return ok ? fd : -1;
}

} // namespace

// A path that fits is used as it stands; a deeper one is reached through its
// folder: the socket lands at the real path and a second alias connects to it.
TEST(SocketPathAliasTest, DeepPathsAreBoundAndReachedThroughTheirFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString deep = root.path() + QStringLiteral("/") + QString(60, QLatin1Char('d')) + QStringLiteral("/")
        + QString(60, QLatin1Char('e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString name = QStringLiteral("C44D1ABF-8A9A-4D33-ABBD-CCCE1FECC0A1-0123456789ab");
    // A path that fits wherever the checkout lies: the temporary folder, which
    // lies under the build tree, through a descriptor of its own.
    const int rootFolder = open(QFile::encodeName(root.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFolder, 0);
    struct Case
    {
        QString path;
        bool aliased;
    } cases[] = {
        {QStringLiteral("/proc/self/fd/%1/s").arg(rootFolder), false},
        {deep + QStringLiteral("/") + name, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const SocketPathAlias server(c.path);
        ASSERT_FALSE(server.path().isEmpty());
        EXPECT_EQ(server.path() != c.path, c.aliased);
        EXPECT_LE(QFile::encodeName(server.path()).size(), SocketPathAlias::maxPathBytes());
        const int listening = socketAt(server.path(), true);
        ASSERT_GE(listening, 0) << server.path().toStdString();
        struct stat status = {};
        ASSERT_EQ(stat(QFile::encodeName(c.path).constData(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        const SocketPathAlias client(c.path);
        const int connected = socketAt(client.path(), false);
        EXPECT_GE(connected, 0);
        if (connected >= 0)
            close(connected);
        close(listening);
        EXPECT_TRUE(QFile::remove(server.path()));
    }
    close(rootFolder);
}

// Nothing to reach: no folder, no name, or a file name that is itself too long.
TEST(SocketPathAliasTest, UnreachablePathsGiveNoName)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString deep = root.path() + QStringLiteral("/") + QString(120, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString cases[] = {
        deep + QStringLiteral("/missing/socket"),
        deep + QStringLiteral("/"),
        deep + QStringLiteral("/") + QString(100, QLatin1Char('n')),
    };
    for (const QString &path : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(SocketPathAlias(path).path().isEmpty());
    }
    EXPECT_TRUE(SocketPathAlias(QString()).path().isEmpty());
}

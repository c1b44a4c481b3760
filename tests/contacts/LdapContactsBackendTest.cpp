#include "LdapDirectoryFixture.h"

#include "HangWatch.h"
#include "LdapSyncValueParser.h"
#include "SilentTcpListener.h"
#include "TestCertificateAuthority.h"

#include <QFile>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSyncTask = QStringLiteral("SyncTask {'Staff'}");

class LdapContactsBackendTest : public LdapDirectoryFixture
{
protected:
    // Asks for a refresh and waits until the task has logged its outcome.
    bool refresh(LogCapture &log, const QString &outcome)
    {
        log.clear();
        if (m_backend->synchronizeContacts(m_updater.get()) != CLStatusCode(SC_PENDING))
            return false;
        return waitFor([&] { return log.mentions(kSyncTask + QStringLiteral(" | ") + outcome); });
    }

    QStringList found(const char *text)
    {
        const ContactSearchFilter filter(QString::fromUtf8(text), ContactSearchFilter::TextSearch);
        return firstNames(&filter);
    }
};

} // namespace

// The first refresh builds the cache; a refresh that finds no change keeps it;
// a changed or removed entry gives a new cache and the old file goes; the next
// start reopens the cache, and rebuilds it when the file is gone.
TEST_F(LdapContactsBackendTest, RefreshKeepsTheCacheInStepWithTheDirectory)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    LdapContactsBackend &backend = makeBackend();
    EXPECT_EQ(firstNames(), QStringList()) << "no cache yet: an empty list";
    CLStatusCode status;
    backend.getContact(CLContactId(1, backend.uri()), &status);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));

    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    const QString first = backend.cacheLocation();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith(m_test->communicator().GetAppDataDir().toQString() + QStringLiteral("/alice/Staff_")));
    EXPECT_EQ(firstNames(), QStringList({"Ana", "Bruno", "Carla"}));

    ASSERT_TRUE(refresh(log, QStringLiteral("No updates found")));
    EXPECT_EQ(backend.cacheLocation(), first);
    EXPECT_TRUE(m_events->events().empty());

    // Timestamps count whole seconds: the change must fall in a later one.
    QThread::msleep(1100);
    ASSERT_TRUE(administer("ldapmodify",
        "dn: uid=bruno,ou=people,dc=example,dc=com\nchangetype: modify\nreplace: telephoneNumber\n"
        "telephoneNumber: 4099\n"));
    ASSERT_TRUE(administer("ldapdelete", "uid=carla,ou=people,dc=example,dc=com\n"));
    ASSERT_TRUE(refresh(log, QStringLiteral("Cache updated!")));
    const QString second = backend.cacheLocation();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(cacheFiles().size(), 1);
    EXPECT_EQ(firstNames(), QStringList({"Ana", "Bruno"}));
    const ContactSearchFilter changed(QStringLiteral("4099"), ContactSearchFilter::PhoneSearch);
    EXPECT_EQ(firstNames(&changed), QStringList({"Bruno"}));
    ASSERT_TRUE(waitFor([&] { return !m_events->events().empty(); }));
    EXPECT_TRUE(m_events->events().front().GetType() == ContactListResetEvent::Type);

    log.clear();
    LdapContactsBackend &restarted = makeBackend();
    ASSERT_TRUE(restarted.Initialize(m_updater.get()).isSuccess());
    EXPECT_TRUE(log.mentions(QStringLiteral("No updates found")));
    EXPECT_EQ(restarted.cacheLocation(), second);
    EXPECT_EQ(firstNames(), QStringList({"Ana", "Bruno"}));

    ASSERT_TRUE(QFile::remove(second));
    log.clear();
    LdapContactsBackend &rebuilt = makeBackend();
    ASSERT_TRUE(rebuilt.Initialize(m_updater.get()).isSuccess());
    EXPECT_TRUE(log.mentions(QStringLiteral("Could not read previous cache")));
    EXPECT_FALSE(rebuilt.cacheLocation().isEmpty());
    EXPECT_EQ(firstNames(), QStringList({"Ana", "Bruno"}));
}

// Timestamps of whole seconds: an entry written in the same second as the
// latest one, after a refresh read the directory, leaves the greatest value as
// it was. A later refresh still takes it in, also after a start that found the
// cache current. (The directory's own timestamps cannot be set, so an attribute
// the test writes stands in for them.)
TEST_F(LdapContactsBackendTest, AnEntryWrittenInTheSecondOfTheLatestIsTakenIn)
{
    const auto inTheSameSecond = [](const char *uid, const char *given) {
        return person(uid, given, "Same", "4100").replace("userPassword:", "departmentNumber: 7\nuserPassword:");
    };
    ASSERT_TRUE(administer("ldapmodify",
        "dn: uid=ana,ou=people,dc=example,dc=com\nchangetype: modify\nadd: departmentNumber\ndepartmentNumber: 7\n"));
    m_repository->setUpdateAttribute(CLString(u"departmentNumber"));
    m_repository->setUpdateInterval(0); // only the refreshes the test asks for
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    ASSERT_TRUE(makeBackend().Initialize(m_updater.get()).isSuccess());
    ASSERT_EQ(firstNames(), QStringList({"Ana", "Bruno", "Carla"}));

    ASSERT_TRUE(administer("ldapadd", inTheSameSecond("dora", "Dora")));
    ASSERT_TRUE(refresh(log, QStringLiteral("Cache updated!")));
    EXPECT_EQ(firstNames(), QStringList({"Ana", "Bruno", "Carla", "Dora"}));
    ASSERT_TRUE(refresh(log, QStringLiteral("No updates found")));

    log.clear();
    ASSERT_TRUE(makeBackend().Initialize(m_updater.get()).isSuccess());
    EXPECT_TRUE(log.mentions(QStringLiteral("No updates found")));
    ASSERT_TRUE(administer("ldapadd", inTheSameSecond("erik", "Erik")));
    ASSERT_TRUE(refresh(log, QStringLiteral("Cache updated!")));
    EXPECT_EQ(firstNames(), QStringList({"Ana", "Bruno", "Carla", "Dora", "Erik"}));
}

// A cache of an older build, without the entries' folded values, is brought
// up to date from its own values when it is reopened; one whose upgrade is
// cut off stays as it was and is read anew from the directory.
TEST_F(LdapContactsBackendTest, AnOlderCacheIsUpgradedInPlaceOrElseReadAnew)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    ASSERT_TRUE(makeBackend().Initialize(m_updater.get()).isSuccess());
    const QString path = m_backend->cacheLocation();
    m_backend.reset();
    // A value only the cache holds: found after the upgrade, so the upgrade read the cache.
    const char16_t *const makeOld = u"ALTER TABLE Contacts DROP COLUMN search_text; PRAGMA user_version = 0; "
                                    u"UPDATE ContactAttributes SET value = 'Gro\u00DFmann' WHERE value = 'O''Brien';";
    ASSERT_TRUE(runOnClosedFile(path, makeOld));

    log.clear();
    ASSERT_TRUE(makeBackend().Initialize(m_updater.get()).isSuccess());
    EXPECT_TRUE(log.mentions(QStringLiteral("No updates found")));
    EXPECT_EQ(m_backend->cacheLocation(), path);
    EXPECT_EQ(found("GROSSMANN"), QStringList({"Bruno"}));
    EXPECT_EQ(found("silva"), QStringList({"Ana"}));
    EXPECT_EQ(found("conceicao strasser"), QStringList({"Carla"}));
    QVariant version;
    ASSERT_TRUE(runOnClosedFile(path, u"PRAGMA user_version;", &version));
    EXPECT_EQ(version.toInt(), 1);
    m_backend.reset();

    ASSERT_TRUE(runOnClosedFile(path, makeOld));
    ASSERT_TRUE(runOnClosedFile(
        path, u"CREATE TRIGGER cut_off BEFORE UPDATE ON Contacts BEGIN SELECT RAISE(ABORT, 'cut off'); END;"));
    log.clear();
    ASSERT_TRUE(makeBackend().Initialize(m_updater.get()).isSuccess());
    EXPECT_TRUE(log.mentions(QStringLiteral("Could not read previous cache")));
    EXPECT_NE(m_backend->cacheLocation(), path);
    EXPECT_EQ(cacheFiles().size(), 1);
    EXPECT_EQ(found("grossmann"), QStringList());
    EXPECT_EQ(found("o'brien"), QStringList({"Bruno"}));
}

// The sign-in password never travels in clear, and never reaches the log.
class LdapPasswordTest : public LdapContactsBackendTest
{
protected:
    void prepareServer(SlapdServer &server) override
    {
        ASSERT_TRUE(m_files.isValid());
        const TestCertificateAuthority::Issued issued = m_authority.issue("127.0.0.1", {}, {"127.0.0.1"});
        const QString certificate = m_files.filePath(QStringLiteral("server.crt"));
        const QString key = m_files.filePath(QStringLiteral("server.key"));
        m_caFile = m_files.filePath(QStringLiteral("ca.crt"));
        ASSERT_TRUE(m_authority.writeCertificate(m_caFile.toStdString()));
        for (const auto &file :
            {std::make_pair(certificate, issued.certificatePem), std::make_pair(key, issued.keyPem)}) {
            QFile out(file.first);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.second.data(), static_cast<qint64>(file.second.size()));
        }
        server.setTlsCertificate(certificate, key);
    }

    TestCertificateAuthority m_authority;
    QTemporaryDir m_files;
    QString m_caFile;
};

TEST_F(LdapPasswordTest, SignInPasswordBindsOnlyOverVerifiedTls)
{
    struct Case
    {
        const char *name;
        bool secure;
        const char16_t *password;
        bool cached;
        const char *logged;
    };
    const Case cases[] = {
        {"the sign-in password over plain ldap is refused", false, u"${PASSWORD}", false, "only over a secure"},
        {"the sign-in password over ldaps binds", true, u"${PASSWORD}", true, "Cache updated!"},
        {"a wrong password is refused by the server", true, u"not-the-password", false, "Failed to bind account"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture &log
            = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO | LoggerInterface::LEVEL_TRACE);
        m_repository->setSecure(CLBoolean(c.secure));
        m_repository->setPort(CLInteger(c.secure ? m_slapd.tlsPort() : m_slapd.port()));
        m_repository->setUser(CLString(u"uid=ana,ou=people,dc=example,dc=com"));
        m_repository->setPassword(CLString(c.password));
        LdapContactsBackend &backend = makeBackend(m_caFile);
        ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
        EXPECT_EQ(!backend.cacheLocation().isEmpty(), c.cached);
        EXPECT_TRUE(log.mentions(QString::fromLatin1(c.logged)));
        EXPECT_FALSE(log.mentions(QStringLiteral("secret")));
        EXPECT_FALSE(log.mentions(QStringLiteral("not-the-password")));
        if (c.cached) {
            EXPECT_EQ(firstNames().size(), 3);
        }
        // The next case starts from a directory this back-end never saw.
        m_backend.reset();
        for (const QString &file : cacheFiles())
            QFile::remove(m_test->communicator().GetAppDataDir().toQString() + QStringLiteral("/alice/") + file);
        m_test->communicator().GetStorageManager()->DeleteAll(StorageManager::TABLE_SYNCHED_REPOSITORIES);
    }
}

// A manual refresh asked while a refresh runs waits for that one to end and
// then runs on its own: neither is lost, and one cache is left.
TEST_F(LdapContactsBackendTest, ManualRefreshDuringARefreshRunsAfterIt)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    m_repository->setUpdateInterval(0);
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    // Timestamps count whole seconds: the change must fall in a later one.
    QThread::msleep(1100);
    ASSERT_TRUE(administer("ldapmodify",
        "dn: uid=bruno,ou=people,dc=example,dc=com\nchangetype: modify\nreplace: telephoneNumber\n"
        "telephoneNumber: 4099\n"));

    // The directory stops answering, so the first refresh hangs in its request.
    ASSERT_TRUE(m_slapd.pause());
    log.clear();
    ASSERT_EQ(backend.synchronizeContacts(m_updater.get()), CLStatusCode(SC_PENDING));
    const bool running = waitFor([&] { return log.mentions(kSyncTask + QStringLiteral(" | Checking updates...")); });
    std::atomic<bool> answered {false};
    CLStatusCode second;
    std::thread asking([&] {
        second = backend.synchronizeContacts(m_updater.get());
        answered = true;
    });
    QThread::msleep(300);
    const bool waitedForTheFirst = !answered;
    ASSERT_TRUE(m_slapd.resume());
    asking.join();
    ASSERT_TRUE(running);
    EXPECT_TRUE(waitedForTheFirst) << "the manual request returned while the refresh ran";
    EXPECT_EQ(second, CLStatusCode(SC_PENDING));

    ASSERT_TRUE(waitFor([&] { return log.count("DEBUG", "No updates found") >= 1; }));
    EXPECT_EQ(log.count("INFO", "Cache updated!"), 1) << "the first refresh read the change";
    EXPECT_EQ(log.count("DEBUG", "Checking updates..."), 2);
    const ContactSearchFilter changed(QStringLiteral("4099"), ContactSearchFilter::PhoneSearch);
    EXPECT_EQ(firstNames(&changed), QStringList({"Bruno"}));
    EXPECT_EQ(cacheFiles(), QStringList({QFileInfo(backend.cacheLocation()).fileName()}));
}

// A search limit below the directory's size keeps the entries read within it,
// says so once, and leaves no file behind however often it refreshes.
TEST_F(LdapContactsBackendTest, SearchLimitKeepsWhatWasRead)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    m_repository->setSearchLimit(2);
    m_repository->setUpdateAttribute(CLString());
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    EXPECT_EQ(firstNames().size(), 2);
    for (int attempt = 0; attempt < 2; ++attempt)
        ASSERT_TRUE(refresh(log, QStringLiteral("Cache updated!")));
    EXPECT_EQ(firstNames().size(), 2);
    EXPECT_EQ(cacheFiles(), QStringList({QFileInfo(backend.cacheLocation()).fileName()}));
    EXPECT_FALSE(log.mentions(QStringLiteral("search limit"))) << "reported by the first refresh only";
}

// A server that is down at the first refresh is tried again within ten
// "minutes"; the back-end answers with an empty list meanwhile.
TEST_F(LdapContactsBackendTest, ServerDownAtStartIsRetried)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    // A loopback port nobody listens on stands for the server that is down.
    unsigned short closedPort = 0;
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
        closedPort = ntohs(address.sin_port);
        close(probe);
    }
    m_repository->setPort(CLInteger(closedPort));
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    EXPECT_TRUE(log.mentions(QStringLiteral("Failed to create cache")));
    EXPECT_TRUE(log.mentions(QStringLiteral("Scheduling next update in 10 minutes")));
    EXPECT_EQ(firstNames(), QStringList());

    m_repository->setPort(CLInteger(m_slapd.port()));
    ASSERT_TRUE(waitFor([&] { return log.mentions(kSyncTask + QStringLiteral(" | Cache updated!")); }));
    EXPECT_EQ(firstNames().size(), 3);
}

// Deleting a back-end takes its refresh off the updater, also while it runs.
TEST_F(LdapContactsBackendTest, DeletingTheBackendStopsItsRefresh)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    m_repository->setUpdateAttribute(CLString());
    for (int waitForRun = 0; waitForRun < 2; ++waitForRun) {
        SCOPED_TRACE(waitForRun ? "while the refresh runs" : "while it is pending");
        LdapContactsBackend &backend = makeBackend();
        ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
        log.clear();
        ASSERT_EQ(backend.synchronizeContacts(m_updater.get()), CLStatusCode(SC_PENDING));
        if (waitForRun)
            waitFor([&] { return m_updater->isBusy() || log.mentions(QStringLiteral("Checking updates")); });
        m_backend.reset();
        const int lines = log.lines().size();
        QThread::msleep(1200);
        EXPECT_EQ(log.lines().size(), lines) << "nothing of the deleted back-end runs";
    }
}

// The cache is the user's alone, in a folder only the user can open.
TEST_F(LdapContactsBackendTest, CacheIsReadableByItsOwnerOnly)
{
    const QString folder = m_test->communicator().GetAppDataDir().toQString() + QStringLiteral("/alice");
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    ASSERT_FALSE(backend.cacheLocation().isEmpty());
    struct stat file
    {
    };
    struct stat parent
    {
    };
    ASSERT_EQ(stat(QFile::encodeName(backend.cacheLocation()).constData(), &file), 0);
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &parent), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(parent.st_mode & 0777, 0700u);
}

// Signing out (deleting the back-end) ends a refresh whose server stopped
// answering, instead of waiting for that answer.
TEST_F(LdapContactsBackendTest, DeletingTheBackendEndsARefreshTheServerDoesNotAnswer)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    m_repository->setUpdateInterval(0);
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    ASSERT_TRUE(m_slapd.pause());
    log.clear();
    ASSERT_EQ(backend.synchronizeContacts(m_updater.get()), CLStatusCode(SC_PENDING));
    const bool running = waitFor([&] { return log.mentions(kSyncTask + QStringLiteral(" | Checking updates...")); });
    QThread::msleep(300); // into its request
    // Thaws the server should the deletion wait for it.
    std::atomic<bool> deleted {false};
    std::thread thaw([&] {
        waitFor([&] { return deleted.load(); }, 8000);
        if (!deleted)
            m_slapd.resume();
    });
    QElapsedTimer clock;
    clock.start();
    m_backend.reset();
    const qint64 waited = clock.elapsed();
    deleted = true;
    thaw.join();
    ASSERT_TRUE(m_slapd.resume());
    EXPECT_TRUE(running);
    EXPECT_LT(waited, 5000);
}

// Signing out also ends a refresh still connecting: to a directory that takes
// the connection and never answers TLS, or whose host drops the request.
TEST_F(LdapContactsBackendTest, DeletingTheBackendEndsARefreshStillConnecting)
{
    const HangWatch hangWatch(std::chrono::seconds(60), "deleting a back-end whose directory never answers");
    struct Case
    {
        const char *name;
        SilentTcpListener::Mode mode;
        bool secure;
    } cases[] = {
        {"ldaps that never answers TLS", SilentTcpListener::Silent, true},
        {"ldap host that drops the connection", SilentTcpListener::Dropping, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
        m_repository->setUpdateInterval(0);
        m_repository->setSecure(CLBoolean(false));
        m_repository->setPort(CLInteger(m_slapd.port()));
        LdapContactsBackend &backend = makeBackend();
        ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
        const SilentTcpListener listener(c.mode);
        ASSERT_NE(listener.port(), 0);
        m_repository->setSecure(CLBoolean(c.secure));
        m_repository->setPort(CLInteger(listener.port()));
        log.clear();
        ASSERT_EQ(backend.synchronizeContacts(m_updater.get()), CLStatusCode(SC_PENDING));
        ASSERT_TRUE(waitFor([&] { return log.mentions(kSyncTask + QStringLiteral(" | Checking updates...")); }));
        QThread::msleep(300); // into its connection
        QElapsedTimer clock;
        clock.start();
        m_backend.reset();
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_FALSE(log.mentions(QStringLiteral("Cache updated!")));
    }
}

// The first download, made while the directory service starts, ends as soon
// as sign-out stops the back-end, also while its TLS handshake goes unanswered.
TEST_F(LdapContactsBackendTest, StopEndsAFirstDownloadWhoseHandshakeGoesUnanswered)
{
    const HangWatch hangWatch(std::chrono::seconds(60), "stopping a first download whose directory never answers");
    const SilentTcpListener listener;
    ASSERT_NE(listener.port(), 0);
    m_repository->setSecure(CLBoolean(true));
    m_repository->setPort(CLInteger(listener.port()));
    LdapContactsBackend &backend = makeBackend();
    std::thread signOut([&] {
        QThread::msleep(300);
        backend.stop();
    });
    QElapsedTimer clock;
    clock.start();
    backend.Initialize(m_updater.get());
    const qint64 waited = clock.elapsed();
    signOut.join();
    EXPECT_LT(waited, 1500);
    EXPECT_TRUE(backend.cacheLocation().isEmpty());
}

namespace {

// A server that answers at most two entries to a search, below the directory's three.
class LdapSizeLimitTest : public LdapContactsBackendTest
{
protected:
    void prepareServer(SlapdServer &server) override { server.setSizeLimit(2); }
};

} // namespace

// The update check reads what the server sends of a directory past its size
// limit, as the download does: the cache is built and an unchanged directory
// is seen as such.
TEST_F(LdapSizeLimitTest, DirectoryPastTheServersLimitIsCachedAndChecked)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    EXPECT_FALSE(backend.cacheLocation().isEmpty());
    EXPECT_EQ(firstNames().size(), 2);
    EXPECT_TRUE(log.mentions(QStringLiteral("The directory holds more entries than the server answers")));
    EXPECT_TRUE(refresh(log, QStringLiteral("No updates found")));
}

// Directory change numbers and timestamps order as what they are, not as text.
TEST(LdapSyncValueTest, GreatestValueFollowsTheValuesType)
{
    struct Case
    {
        const char *a;
        const char *b;
        int sign;
    };
    const Case cases[] = {
        {"10", "9", 1},
        {"0009", "10", -1},
        {"20261215093000Z", "20261215092959Z", 1},
        {"20261215100000+0200", "20261215090000Z", -1},
        {"20261215090000.5Z", "20261215090000Z", 1},
        {"b", "a", 1},
        {"12", "12", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int order = LdapSyncValueParser::compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((order > 0) - (order < 0), c.sign);
    }
    QString greatest;
    LdapSyncValueParser parser(&greatest);
    for (const char *value : {"9", "10", "8", "0010", "10"})
        parser.onAttributeValue(QStringLiteral("uSNChanged"), QByteArray(value));
    EXPECT_EQ(greatest, QStringLiteral("10"));
    EXPECT_EQ(parser.greatestCount(), 3) << "the values equal to the greatest";
}

// A login that looks like a path still keeps the cache inside the application data.
class LdapPathLoginTest : public LdapContactsBackendTest
{
protected:
    CLString login() const override { return CLString(u"../x"); }
};

TEST_F(LdapPathLoginTest, CacheStaysInsideTheApplicationData)
{
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    const QString appData = QFileInfo(m_test->communicator().GetAppDataDir().toQString()).canonicalFilePath();
    const QFileInfo cache(backend.cacheLocation());
    ASSERT_TRUE(cache.exists());
    EXPECT_EQ(QFileInfo(cache.canonicalPath()).canonicalPath(), appData);
    EXPECT_EQ(firstNames().size(), 3);
}

// A folder an earlier version named as the login was typed, which cannot take
// the folded name (a file holds it): the cache goes to that folder, where the
// user's database is, on this sign-in and the next.
class LdapUnrenamedFolderTest : public LdapContactsBackendTest
{
protected:
    CLString login() const override { return CLString(u"Alice"); }
    void prepareAppData(const QString &appData) override
    {
        ASSERT_TRUE(QDir().mkpath(appData + QStringLiteral("/Alice")));
        QFile blocking(appData + QStringLiteral("/alice"));
        ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
        blocking.write("in the way");
    }
};

TEST_F(LdapUnrenamedFolderTest, CacheLiesInTheFolderOfTheUsersDatabase)
{
    LogCapture &log = capture(LoggerInterface::LEVEL_DEBUG | LoggerInterface::LEVEL_INFO);
    const QString appData = m_test->communicator().GetAppDataDir().toQString();
    auto *storage = m_test->communicator().GetService<StorageManager>(kStorageServiceId);
    ASSERT_EQ(storage->GetUserFolder().toQString(), appData + QStringLiteral("/Alice"));
    LdapContactsBackend &backend = makeBackend();
    ASSERT_TRUE(backend.Initialize(m_updater.get()).isSuccess());
    const QString cache = backend.cacheLocation();
    EXPECT_EQ(QFileInfo(cache).path(), appData + QStringLiteral("/Alice"));
    EXPECT_EQ(firstNames().size(), 3);

    // Signed out and in again: the same folder, the same cache.
    m_backend.reset();
    ASSERT_TRUE(storage->Stop().isSuccess());
    ASSERT_TRUE(m_test->signIn(login()).isSuccess());
    log.clear();
    LdapContactsBackend &again = makeBackend();
    ASSERT_TRUE(again.Initialize(m_updater.get()).isSuccess());
    EXPECT_TRUE(log.mentions(QStringLiteral("No updates found")));
    EXPECT_EQ(again.cacheLocation(), cache);
    EXPECT_EQ(firstNames().size(), 3);
    EXPECT_TRUE(QFileInfo(appData + QStringLiteral("/alice")).isFile()) << "no second folder of the user";
}

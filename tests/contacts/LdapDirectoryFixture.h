/*
 * Puts an LdapContactsBackend in front of a running slapd, so that tests can watch it search,
 * cache and update against real LDAP answers. SetUp works in a fixed order: communicator,
 * application data, sign-in, server, and last the repository, which needs the server's port. A
 * test then calls makeBackend() and reads results through firstNames() or polls with waitFor(),
 * while administer() changes the directory behind the back-end's back. The back-end holds plain
 * pointers to the communicator and the repository, so TearDown takes it down before them.
 */
#pragma once

#include "ContactsFixture.h"

#include "CLTimer.h"
#include "ContactBackendFactory.h"
#include "LDAPContactRepository.h"
#include "LdapContactsBackend.h"
#include "LogCapture.h"
#include "SlapdServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <functional>

// A signed-in user ("alice", password "secret") and a directory of three
// people on a private slapd, read by a repository much like an operator
// profile's: names, e-mail, the fixed number read as "fixedTelephoneNumber",
// the mobile number, and the entries' modifyTimestamp as the update attribute.
class LdapDirectoryFixture : public ::testing::Test
{
protected:
    // The contact service's directories: the fixture's repository once it exists.
    class DirectoryFactory : public ContactBackendFactory
    {
    public:
        QList<const LDAPContactRepository *> directoryRepositories(Communicator *) override
        {
            // SetUp signs in while the pointer is still null, so a caller at that time gets an
            // empty list and not a list holding a null entry.
            return repository ? QList<const LDAPContactRepository *>({repository})
                              : QList<const LDAPContactRepository *>();
        }
        // Not owned: it points at the object in m_repository.
        const LDAPContactRepository *repository = nullptr;
    };

    // Builds one LDIF record. The blank line at its end separates it from the next one, so records
    // can simply be concatenated. A null mobile leaves the attribute out altogether; of the three
    // people, just Ana has one.
    static QByteArray person(
        const char *uid, const char *given, const char *surname, const char *number, const char *mobile = nullptr)
    {
        QByteArray entry = QByteArray("dn: uid=") + uid + ",ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
            + "uid: " + uid + "\ncn: " + given + " " + surname + "\ngivenName: " + given + "\nsn: " + surname
            + "\nmail: " + uid + "@example.com\ntelephoneNumber: " + number + "\n";
        if (mobile)
            entry += QByteArray("mobile: ") + mobile + "\n";
        return entry + "userPassword: secret\n\n";
    }

    static QByteArray directory()
    {
        // The organizational unit comes first because an LDAP entry needs its parent to exist.
        return "dn: ou=people,dc=example,dc=com\nobjectClass: organizationalUnit\nou: people\n\n"
            + person("ana", "Ana", "Silva", "+351 21 123 4567", "+351912345678")
            + person("bruno", "Bruno", "O'Brien", "4021")
            + person("carla", "Carla", "Concei\u00E7\u00E3o Stra\u00DFer", "4022");
    }

    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once, but TearDown still runs; resetting pointers that
        // were never filled does nothing.
        ASSERT_TRUE(m_home.isValid());
        m_test.reset(new ContactsCommunicator(m_home.path(), &m_directories));
        ASSERT_TRUE(m_test->isInitialized());
        // The path comes from the initialized communicator, and the files have to be there before
        // the sign-in reads the directory.
        prepareAppData(m_test->communicator().GetAppDataDir().toQString());
        ASSERT_TRUE(m_test->signIn(login()).isSuccess());
        m_events.reset(new ContactEventRecorder(m_test->communicator().GetEventDispatcher()));
        prepareServer(m_slapd);
        ASSERT_TRUE(m_slapd.start(directory())) << m_slapd.errorText().toStdString();

        LDAPConfig server;
        server.setServerAddress(CLString(u"127.0.0.1"));
        server.setPort(CLInteger(m_slapd.port()));
        m_repository.reset(new LDAPContactRepository(server, &m_test->communicator()));
        m_repository->setName(CLString(u"Staff"));
        m_repository->setBaseDn(CLString(u"ou=people,dc=example,dc=com"));
        m_repository->setSearchFilter(CLString(u"(objectClass=inetOrgPerson)"));
        m_repository->setUpdateAttribute(CLString(u"modifyTimestamp"));
        // The phone entry has three parts: the second is the name the value is read under, the
        // third the attribute that person() writes.
        const std::pair<const char16_t *, int> attributes[] = {{u"givenName", ContactAttribute::TypeString},
            {u"sn", ContactAttribute::TypeString}, {u"mail", ContactAttribute::TypeEmail},
            {u"~;fixedTelephoneNumber;telephoneNumber", ContactAttribute::TypePhone},
            {u"mobile", ContactAttribute::TypePhone}};
        for (const auto &attribute : attributes)
            m_repository->addAttribute(CLString(attribute.first), attribute.second);
        // Published last, so that the factory hands out a repository with its base, filter and
        // attributes already set.
        m_directories.repository = m_repository.get();
    }

    void TearDown() override
    {
        // The back-end goes first, since it uses the repository, the communicator and the updater.
        // The log follows once both possible loggers are gone, and the recorder goes before the
        // communicator whose dispatcher it was built on.
        m_backend.reset();
        m_updater.reset();
        m_log.reset();
        m_events.reset();
        m_test.reset();
    }

    // The test's log, kept until its back-end and updater have stopped: a
    // LogCapture may come and go only while no other thread logs.
    LogCapture &capture(int levels)
    {
        m_log.reset(); // the levels it switched on go back first
        m_log.reset(new LogCapture(levels));
        return *m_log;
    }

    // An override changes who signs in, but cacheFiles() still looks in the folder "alice".
    virtual CLString login() const { return CLString(u"alice"); }
    // Runs before start(), the last moment to change how the server is set up.
    virtual void prepareServer(SlapdServer &) { }
    // Before the sign-in: what an earlier version left in the application data.
    virtual void prepareAppData(const QString &) { }

    // A back-end whose "minutes" last 50 ms, on a fresh updater.
    LdapContactsBackend &makeBackend(const QString &caFile = QString())
    {
        // The old back-end is destroyed before its successor exists, so two never share the
        // repository and updater. An updater left from an earlier call is kept; a new one is made
        // if there is none.
        m_backend.reset();
        if (!m_updater)
            m_updater.reset(new CLTimer(CLString(u"LdapUpdater")));
        m_backend.reset(new LdapContactsBackend(&m_test->communicator(), m_repository.get(), caFile));
        // An interval of 10 minutes, for example, passes in 500 ms.
        m_backend->setMinuteLength(50);
        return *m_backend;
    }

    // Tests the condition first, so one that already holds returns true at once. It then polls
    // every 10 ms by sleeping, without running an event loop: a condition that waits for events
    // queued to this thread would time out.
    static bool waitFor(const std::function<bool()> &condition, int milliseconds = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > milliseconds)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    // Runs one of the directory's own tools as its administrator.
    bool administer(const char *tool, const QByteArray &input)
    {
        QProcess process;
        process.start(QString::fromLatin1(tool),
            {QStringLiteral("-x"), QStringLiteral("-H"), m_slapd.url().toString(), QStringLiteral("-D"),
                SlapdServer::rootDn(), QStringLiteral("-w"), SlapdServer::rootPassword()});
        if (!process.waitForStarted(5000))
            return false;
        process.write(input);
        // Ends the tool's standard input; without it the tool would wait for more records until
        // the timeout.
        process.closeWriteChannel();
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    // Needs a prior makeBackend(). The names are sorted so that expectations don't depend on the
    // order in which the directory answers. A failed listing is recorded as a test failure, yet
    // the names found so far are still returned.
    QStringList firstNames(const ContactSearchFilter *filter = nullptr)
    {
        QList<CLContact> found;
        const CLStatusCode status = filter ? m_backend->listContacts(found, *filter) : m_backend->listContacts(found);
        EXPECT_TRUE(status.isSuccess()) << status.message().toStdString();
        QStringList names;
        for (const CLContact &contact : found)
            names.append(contact.value(NAME_FIRST));
        names.sort();
        return names;
    }

    QStringList cacheFiles() const
    {
        // "Staff" is the repository name given in SetUp; other databases in the user's folder are
        // filtered out.
        return QDir(m_test->communicator().GetAppDataDir().toQString() + QStringLiteral("/alice"))
            .entryList({QStringLiteral("*.db3")}, QDir::Files)
            .filter(QStringLiteral("Staff_"));
    }

    // Members are destroyed in reverse order, so the temporary directory outlives everything that
    // keeps files in it, and the repository outlives the back-end.
    QTemporaryDir m_home;
    DirectoryFactory m_directories;
    std::unique_ptr<ContactsCommunicator> m_test;
    std::unique_ptr<ContactEventRecorder> m_events;
    SlapdServer m_slapd;
    std::unique_ptr<LDAPContactRepository> m_repository;
    std::unique_ptr<CLTimer> m_updater;
    std::unique_ptr<LdapContactsBackend> m_backend;
    std::unique_ptr<LogCapture> m_log;
};

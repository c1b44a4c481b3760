/*
 * Checks how ContactRepositoryManager fixes the server of each LDAP directory at registration and
 * then keeps the directories by name. makeDirectory() builds a directory with known profile
 * values, a test passes it in a list to registerRepositories(), and the directory object itself is
 * then read to see which address, port and secure flag won. The values come from the profile, from
 * local configuration or from the signed-in account. Since one manager serves a whole test, loops
 * must unregister a name before using it again.
 */
#include "ContactsFixture.h"
#include "ServiceId.h"

#include "AccountInfo.h"
#include "ContactRepositoryManager.h"
#include "DNSResolver.h"
#include "LDAPContactRepository.h"
#include "ResolverFixture.h"
#include "SipCoordinator.h"

#include <gtest/gtest.h>

namespace {

// With local true the directory uses the profile's server, which local settings may override; with
// false its server has to come from the account. Address and port are fixed so that a test can
// tell a kept value from a replaced one.
LDAPContactRepository *makeDirectory(Communicator *communicator, const char16_t *name, bool local)
{
    LDAPConfig server;
    server.setServerAddress(CLString(u"ldap.profile.example"));
    server.setPort(CLInteger(3890));
    server.setLocalConfig(CLBoolean(local));
    auto *directory = new LDAPContactRepository(server, communicator);
    directory->setName(CLString(name));
    directory->addAttribute(CLString(u"mail"), ContactAttribute::TypeEmail);
    return directory;
}

class ContactRepositoryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_test.reset(new ContactsCommunicator(m_home.path()));
        ASSERT_TRUE(m_test->isInitialized());
        ASSERT_TRUE(m_test->signIn().isSuccess());
    }

    // Hands out the same service on each call, so registrations carry over from one loop round to
    // the next.
    ContactRepositoryManager &repositories()
    {
        return *m_test->communicator().GetService<ContactRepositoryManager>(kContactRepositoriesServiceId);
    }

    // Declared before m_test so that the communicator is destroyed first, while its storage folder
    // still exists.
    QTemporaryDir m_home;
    std::unique_ptr<ContactsCommunicator> m_test;
};

} // namespace

// Local settings override the profile's server only where they hold a usable value.
TEST_F(ContactRepositoryManagerTest, LocalSettingsCompleteTheServer)
{
    struct Case
    {
        const char *name;
        const char16_t *address; // null: not set
        const char16_t *port;
        const char16_t *secure;
        const char16_t *expectedAddress;
        int expectedPort;
        bool expectedSecure;
    };
    // An unusable value counts as absent: in the third case port "0" leaves 3890 and the empty
    // address leaves the profile's host.
    const Case cases[] = {
        {"nothing set keeps the profile's server", nullptr, nullptr, nullptr, u"ldap.profile.example", 3890, false},
        {"address, port and secure", u"127.0.0.1", u"3891", u"TRUE", u"127.0.0.1", 3891, true},
        {"port 0 and an empty address are ignored", u"", u"0", nullptr, u"ldap.profile.example", 3890, false},
        {"a secure flag that is no boolean is ignored", nullptr, nullptr, u"maybe", u"ldap.profile.example", 3890,
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationManager &configuration = m_test->configuration();
        const std::pair<int, const char16_t *> values[] = {{CM_PROP_LDAP_SERVER_ADDRESS, c.address},
            {CM_PROP_LDAP_SERVER_PORT, c.port}, {CM_PROP_LDAP_SERVER_SECURE, c.secure}};
        // Unset values are removed explicitly because the configuration lives through all rounds.
        // Without this the third case would still see the "TRUE" set by the second and expect
        // false in vain.
        for (const auto &value : values) {
            if (value.second)
                configuration.SetStringValue(value.first, CLString(value.second), false);
            else
                configuration.UnsetValue(value.first, false);
        }
        ContactRepositoryManager &manager = repositories();
        // Frees the name used by the previous round, since a taken name is refused. The first
        // round has nothing to remove, so the result is not checked.
        manager.unregisterContactRepository(CLString(u"Staff"), false);
        CLList<ContactRepository> profile;
        // Registration changes the directory's own server settings, so each round needs a fresh
        // one with the profile's values.
        LDAPContactRepository *directory = makeDirectory(&m_test->communicator(), u"Staff", true);
        profile.add(directory);
        manager.registerRepositories(profile);
        EXPECT_EQ(manager.findRepository(CLString(u"Staff")), directory);
        EXPECT_EQ(directory->getServerAddress().toQString(), QString::fromUtf16(c.expectedAddress));
        EXPECT_EQ(directory->getPort().intValue(), c.expectedPort);
        EXPECT_EQ(directory->isSecure().booleanValue(), c.expectedSecure);
    }
}

// A directory whose server comes from the account is left out without one;
// a name registers once, and a later sign-in leaves it as it is.
TEST_F(ContactRepositoryManagerTest, RegistryKeepsUsableDirectoriesByName)
{
    ContactRepositoryManager &manager = repositories();
    CLList<ContactRepository> profile;
    LDAPContactRepository *staff = makeDirectory(&m_test->communicator(), u"Staff", true);
    LDAPContactRepository *remote = makeDirectory(&m_test->communicator(), u"Remote", false);
    // Shares its name with the first directory and comes after it in the list, so the first one is
    // expected to stay.
    LDAPContactRepository *twin = makeDirectory(&m_test->communicator(), u"Staff", true);
    profile.add(staff);
    profile.add(remote);
    profile.add(twin);

    manager.registerRepositories(profile);
    EXPECT_TRUE(manager.hasRepositories());
    EXPECT_EQ(manager.findRepository(CLString(u"Staff")), staff);
    EXPECT_EQ(manager.findRepository(CLString(u"Remote")), nullptr) << "no account, no corporate directory";
    // The directory that was left out is not modified and keeps the address it was made with.
    EXPECT_EQ(remote->getServerAddress().toQString(), QStringLiteral("ldap.profile.example"));
    // Direct registration follows the same rule as the list: "Staff" is taken, so the answer is
    // false.
    EXPECT_FALSE(manager.registerContactRepository(twin));

    EXPECT_TRUE(manager.Stop().isSuccess());
    EXPECT_EQ(manager.findRepository(CLString(u"Staff")), staff) << "the registry outlives a sign-out";
    // Removal works by object or by name. Once the object is out, removal by name finds nothing,
    // and as "Staff" was the only entry the registry is empty.
    EXPECT_TRUE(manager.unregisterContactRepository(staff, false));
    EXPECT_FALSE(manager.unregisterContactRepository(CLString(u"Staff"), false));
    EXPECT_FALSE(manager.hasRepositories());
}

// A directory from the account keeps its host by name when it is secure (its
// certificate names the host), and takes the resolved address otherwise.
TEST_F(ContactRepositoryManagerTest, SecureDirectoryFromTheAccountKeepsItsHostName)
{
    ASSERT_NE(SipCoordinator::Initialize(true, nullptr), nullptr);
    // Turns the system's resolver off so that the test name is looked up only on the loopback
    // server below. The setting is not tied to this test's objects, so it is put back at the end.
    DNSResolver::SetUseSystemResolver(0);
    LoopbackDnsServer dns;
    dns.addAnswer(LoopbackDnsServer::a("dir.lumadesk.test", "127.0.0.9"));
    ASSERT_TRUE(dns.start());
    CLStringList servers;
    servers.append(CLString(u"127.0.0.1"));
    CLList<CLInteger> ports;
    // Ports pair with the servers by position; the loopback server's port is read only after it
    // has started.
    ports.add(new CLInteger(portOf(dns)));
    ASSERT_TRUE(DNSResolver::SetNameServers(servers, ports));

    struct Case
    {
        const char *name;
        bool secure;
        const char *expected;
    } cases[] = {
        {"secure", true, "dir.lumadesk.test"},
        {"plain", false, "127.0.0.9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct Account : Orbiline::AccountInfo
        {
        } account;
        account.directoryHost = CLString(u"dir.lumadesk.test");
        account.directoryPort = 636;
        account.directorySecure = c.secure;
        auto *login = m_test->communicator().GetService<TestCommunicator::LoginService>(kLoginServiceId);
        // The login service keeps only a pointer to this round's local account, so it is cleared
        // after registration, before the account goes out of scope.
        login->account = &account;
        ContactRepositoryManager &manager = repositories();
        CLList<ContactRepository> profile;
        LDAPContactRepository *remote = makeDirectory(&m_test->communicator(), u"Remote", false);
        profile.add(remote);
        manager.registerRepositories(profile);
        login->account = nullptr;
        ASSERT_EQ(manager.findRepository(CLString(u"Remote")), remote);
        EXPECT_EQ(remote->getServerAddress().toQString(), QLatin1String(c.expected));
        EXPECT_EQ(remote->isSecure().booleanValue(), c.secure);
        // Gives the name "Remote" back so that the next round can register its own directory.
        EXPECT_TRUE(manager.unregisterContactRepository(remote, false));
    }
    DNSResolver::SetUseSystemResolver(1);
    SipCoordinator::DeleteInstance();
}

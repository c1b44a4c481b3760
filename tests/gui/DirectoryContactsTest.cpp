#include "SignedInCore.h"

#include "AddressBookModel.h"
#include "ContactBackendFactory.h"
#include "ContactsSearchModel.h"
#include "PhoneNumberInfo.h"
#include "PhoneNumberResolver.h"
#include "SlapdServer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The directories of the signed-in profile, whoever signed in: the built-in
// test account reads none of its own, so the test hands it the profile's.
class ProfileDirectoriesFactory : public ContactBackendFactory
{
public:
    ProfileDirectoriesFactory() { ContactBackendFactory::install(this); }
    ~ProfileDirectoriesFactory() override { ContactBackendFactory::install(nullptr); }
    QList<const LDAPContactRepository *> directoryRepositories(Communicator *communicator) override
    {
        return profileDirectories(communicator);
    }
};

} // namespace

// The built-in test account stays on its mock back-ends even under a profile
// that names a company directory: it never dials the profile's server.
TEST(DirectoryContactsTest, TheTestAccountReadsNoDirectoryOfItsProfile)
{
    SignedInCore core("KS-PT");
    ASSERT_TRUE(core.signIn());
    ContactBackendFactory *factory = ContactBackendFactory::installed();
    EXPECT_EQ(factory->profileDirectories(core.communicator()).size(), 1) << "the profile names one";
    EXPECT_TRUE(factory->directoryRepositories(core.communicator()).isEmpty());
}

// A user signed in under "KS-PT", whose profile names the test company
// directory, finds its people in the search and sees their names on calls.
// The directory runs on a free loopback port, given as the local setting
// that overrides the profile's port.
TEST(DirectoryContactsTest, SearchAndCallerNamesComeFromTheDirectory)
{
    QFile ldif(QStringLiteral(LUMADESK_TEST_DIRECTORY));
    ASSERT_TRUE(ldif.open(QIODevice::ReadOnly));
    SlapdServer slapd;
    ASSERT_TRUE(slapd.start(ldif.readAll())) << slapd.errorText().toStdString();

    ProfileDirectoriesFactory directories;
    SignedInCore core("KS-PT");
    core.configuration().SetIntValue(CM_PROP_LDAP_SERVER_PORT, slapd.port(), false);
    ASSERT_TRUE(core.signIn());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return core.contacts().listBackendUris().contains(QStringLiteral("qb:ldap:Kestrane")); }, 20000));

    ContactsSearchModel search(core.communicator());
    search.search(QStringLiteral("o'bri"));
    ASSERT_TRUE(RunEventsUntil([&] { return !search.isSearching(); }, 20000));
    QStringList rows;
    for (int row = 0; row < search.rowCount(); ++row)
        rows << search.index(row, 0).data().toString();
    EXPECT_EQ(rows, QStringList({"Sean O'Brien"}));

    // As in the window, the address-book model names the contacts the resolver finds.
    AddressBookModel book(core.communicator());
    PhoneNumberResolver resolver(core.communicator());
    resolver.setAddressBookModel(&book);
    EXPECT_EQ(resolver.resolve(QStringLiteral("+351912345678"))->name(), QStringLiteral("Ana Silva"));
}

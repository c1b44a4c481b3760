#include "SignedInCore.h"

#include "AddressBookModel.h"
#include "ContactsSearchModel.h"
#include "PhoneNumberInfo.h"
#include "PhoneNumberResolver.h"
#include "SlapdServer.h"

#include <QFile>

#include <gtest/gtest.h>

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

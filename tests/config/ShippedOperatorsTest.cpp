/*
 * Loads the operators file named by the build, selects its four profiles in turn and compares what
 * the profile and the configuration then hold. SetCurrentOperator() carries a profile's values
 * into the configuration, so the configuration checks have to follow the selection. The last part
 * looks at the LDAP directory of the KS-PT profile without selecting it again.
 */
#include "ConfigurationProperties.h"
#include "LDAPContactRepository.h"
#include "Operator.h"
#include "OperatorManager.h"

#include "ConfigurationFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

// The operators.cfg that the build enciphered from the readable source runs
// through both services in the Communicator's setup sequence.
TEST(ShippedOperatorsTest, EveryProfileLoadsAndCanBeSelected)
{
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    // Checked on its own, so that a file the build did not produce is told apart from one that
    // fails to load.
    ASSERT_TRUE(QFileInfo(QStringLiteral(LUMADESK_OPERATORS_FILE)).isFile());
    ConfigurationFixture fixture({"-config", LUMADESK_OPERATORS_FILE, "-opCo", "KS-PT"}, true);
    ASSERT_TRUE(fixture.Initialize().isSuccess());
    OperatorManager *operators = fixture.operators();
    ASSERT_EQ(operators->GetOperatorCount(), 4);

    // Holds what differs between the profiles, plus the first codec, which is checked by position
    // because the list is ordered. Values that all four share are written out in the loop.
    struct Expected
    {
        int index;
        const char *country;
        const char *language;
        bool remote;
        const char *firstCodec;
    } expected[] = {
        {OperatorManager::OPCO_KS_PT, "351", "pt_PT", false, "PCMA"},
        {OperatorManager::OPCO_KS_UK, "44", "en_GB", false, "PCMA"},
        {OperatorManager::OPCO_KS_ES, "34", "es_ES", true, "PCMA"},
        {OperatorManager::OPCO_DI_DI, "39", "it_IT", false, "PCMA"},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.index);
        // A failed selection has to end the test, or the checks below would read the profile
        // selected before.
        ASSERT_TRUE(operators->SetCurrentOperator(e.index));
        Operator *profile = operators->GetCurrentOperator();
        EXPECT_EQ(profile->GetDiallingCodes().countryCode.toQString(), e.country);
        EXPECT_EQ(profile->GetLanguage()->toQString(), e.language);
        EXPECT_EQ(profile->IsRemoteConfig(), e.remote);
        ASSERT_FALSE(profile->GetAudioCodecs().isEmpty());
        EXPECT_EQ(profile->GetAudioCodecs().get(0)->toQString(), e.firstCodec);
        EXPECT_EQ(fixture.value(CM_PROP_SIP_CONFIG_DOMAIN), "127.0.0.1");
        // The same country code as in the profile above, now read from the configuration, which
        // shows that the selection was carried over.
        EXPECT_EQ(fixture.value(CM_PROP_SIP_CONFIG_COUNTRYCODE), e.country);
        EXPECT_EQ(fixture.value(CM_PROP_REMOTE_SETTINGS_REQUIRED), "false");
        // Every profile has the address book that the contacts tab offers.
        EXPECT_EQ(fixture.value(CM_PROP_CONTACTLIST_LOCAL), "true");
    }
    // Looked up by index, as the loop has left OPCO_DI_DI as the current operator.
    Operator *pt = operators->GetOperatorByOpCoIndex(OperatorManager::OPCO_KS_PT);
    ASSERT_EQ(pt->GetLdapRepositories().count(), 1);
    auto *directory = dynamic_cast<LDAPContactRepository *>(pt->GetLdapRepositories().get(0));
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->getServerAddress().toQString(), "127.0.0.1");
    EXPECT_TRUE(directory->isValid());
    // The test directory on loopback, read anonymously: no password travels in clear.
    EXPECT_EQ(directory->getPort().intValue(), 3890);
    EXPECT_TRUE(directory->getUser().isEmpty());
    EXPECT_TRUE(directory->getPassword().isEmpty());
    EXPECT_EQ(directory->getBaseDn().toQString(), "ou=people,dc=example,dc=com");
    // Every value lands under a key that becomes a contact detail.
    QStringList keys;
    for (const ContactAttribute *attribute : directory->attributes())
        keys.append(attribute->name.toQString());
    // The comparison includes the order, so moving an attribute in the source document fails here
    // too.
    EXPECT_EQ(keys, QStringList({"givenName", "sn", "title", "department", "mail", "fixedTelephoneNumber", "mobile"}));
    EXPECT_TRUE(
        directory->isPhoneCapable(CLString(u"fixedTelephoneNumber"), ContactAttributeManager::CapabilityPresence));
    // Holds while another profile is selected, so being the default does not depend on the current
    // selection.
    EXPECT_TRUE(pt->IsDefault());
}

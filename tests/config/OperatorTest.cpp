/*
 * Checks a single Operator without any XML, by calling SetProperty() with ids and texts in the
 * order in which a parser would deliver them. Ordinary values land in a map, codecs in a list, and
 * LDAP values build up a repository step by step. That part depends on order: server settings
 * first, then the repository name, which starts a repository, then its details, then
 * CM_PROP_LDAP_REPOSITORY to close it and CM_PROP_LDAP to end the section. The remaining tests
 * cover dialling codes and the lists that are set as a whole.
 */
#include "Operator.h"
#include "ConfigurationProperties.h"
#include "LDAPContactRepository.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps a missing text apart from an empty one, and spares the tests a null check of their own.
QString q(const CLString *text)
{
    return text ? text->toQString() : QStringLiteral("<none>");
}

// Builds a profile with fixed name and language; only the OpCo id and the default text matter to
// the tests that pass their own.
std::unique_ptr<Operator> localOperator(const char16_t *opCoId = u"KS-PT", const char16_t *defaultText = u"")
{
    return std::make_unique<Operator>(CLString(u"Kestrane"), CLString(defaultText), CLString(u"pt_PT"),
        CLString(opCoId), Operator::ConfigLocal, nullptr);
}

// Looks a repository up by name, so the tests do not depend on the order of the list. The result
// is null when the name is missing or when the entry is not an LDAP repository.
const LDAPContactRepository *repositoryNamed(const Operator &profile, const char16_t *name)
{
    for (ContactRepository *repository : profile.GetLdapRepositories()) {
        if (*repository->getName() == name)
            return dynamic_cast<LDAPContactRepository *>(repository);
    }
    return nullptr;
}

// The values of a local "ldap" section with one server, as the parser hands them over.
void giveServer(Operator &profile)
{
    profile.SetProperty(CM_PROP_LDAP_CONFIG_SOURCE, u"local");
    profile.SetProperty(CM_PROP_LDAP_SERVER_ADDRESS, u"127.0.0.1");
    profile.SetProperty(CM_PROP_LDAP_SERVER_PORT, u"3890");
    // Written in capitals on purpose: the flag is expected to be read without regard to case.
    profile.SetProperty(CM_PROP_LDAP_SERVER_SECURE, u"TRUE");
    profile.SetProperty(CM_PROP_LDAP_SERVER_USER_DN, u"cn=reader");
    profile.SetProperty(CM_PROP_LDAP_SERVER_PASSWD, u"s3cret-bind");
}

} // namespace

TEST(OperatorTest, ConstructorsStoreTheProfileIds)
{
    Operator remote(CLString(u"Kestrane ES"), CLString(u"TRUE"), CLString(u"es_ES"), CLString(u"KS-ES"),
        Operator::ConfigRemote, CLString(u"http://127.0.0.1:8080/login"), nullptr);
    EXPECT_EQ(q(remote.GetName()), "Kestrane ES");
    EXPECT_EQ(q(remote.GetId()), "KS-ES");
    EXPECT_EQ(q(remote.GetLanguage()), "es_ES");
    EXPECT_EQ(q(remote.GetConfigUrl()), "http://127.0.0.1:8080/login");
    EXPECT_TRUE(remote.IsRemoteConfig());
    EXPECT_TRUE(remote.IsDefault());
    // Name, default, language, id and the configuration address. A local profile has no address,
    // and GetConfigUrl() then gives null and not an empty text.
    EXPECT_EQ(remote.GetProperties().count(), 5);

    auto local = localOperator();
    EXPECT_EQ(local->GetConfigUrl(), nullptr);
    EXPECT_FALSE(local->IsRemoteConfig());
    // No "default" attribute: an empty text is stored, which is no "true".
    ASSERT_NE(local->GetProperties().get(CLInteger(OP_PROP_DEFAULT)), nullptr);
    EXPECT_FALSE(local->IsDefault());
    // Only the word "true" marks a default profile, in whatever case, as "TRUE" above shows. Other
    // words of agreement do not count.
    EXPECT_FALSE(localOperator(u"KS-PT", u"yes")->IsDefault());
}

TEST(OperatorTest, CodecsAndLdapValuesStayOutOfThePropertyMap)
{
    auto profile = localOperator();
    profile->SetProperty(CM_PROP_SIP_CONFIG_DOMAIN, u"first");
    // The same id a second time replaces the first value; the check below expects only this one.
    profile->SetProperty(CM_PROP_SIP_CONFIG_DOMAIN, u"sip.127.0.0.1.example");
    profile->SetProperty(CM_PROP_SIP_AUDIO_CODECS_CODEC, u"PCMA");
    profile->SetProperty(CM_PROP_SIP_AUDIO_CODECS_CODEC, u"G722");
    // These two ids are exceptions among the LDAP values: they are expected in the map, while the
    // server settings from giveServer() must not appear there.
    profile->SetProperty(CM_PROP_LDAP_SERVER, u"\n");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_CAPS_MUHG_VOICEMAIL, u"x");
    giveServer(*profile);
    profile->SetProperty(CM_PROP_LDAP, u"\n");

    const Operator::PropertyMap &map = profile->GetProperties();
    EXPECT_EQ(q(map.get(CLInteger(CM_PROP_SIP_CONFIG_DOMAIN))), "sip.127.0.0.1.example");
    EXPECT_NE(map.get(CLInteger(CM_PROP_LDAP_SERVER)), nullptr);
    EXPECT_NE(map.get(CLInteger(CM_PROP_LDAP_REPOSITORY_CAPS_MUHG_VOICEMAIL)), nullptr);
    for (int id : {CM_PROP_SIP_AUDIO_CODECS_CODEC, CM_PROP_LDAP, CM_PROP_LDAP_CONFIG_SOURCE,
             CM_PROP_LDAP_SERVER_ADDRESS, CM_PROP_LDAP_SERVER_PORT, CM_PROP_LDAP_SERVER_SECURE,
             CM_PROP_LDAP_SERVER_USER_DN, CM_PROP_LDAP_SERVER_PASSWD, CM_PROP_LDAP_REPOSITORY,
             CM_PROP_LDAP_REPOSITORY_NAME, CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(map.get(CLInteger(id)), nullptr);
    }
    ASSERT_EQ(profile->GetAudioCodecs().count(), 2);
    // For codecs a repeated id adds an entry instead of replacing one, and the order of the calls
    // is kept.
    EXPECT_EQ(*profile->GetAudioCodecs().get(0), CLString(u"PCMA"));
    EXPECT_EQ(*profile->GetAudioCodecs().get(1), CLString(u"G722"));
}

TEST(OperatorTest, ARepositoryCopiesTheServerSettingsWhenItStarts)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    auto profile = localOperator();
    giveServer(*profile);
    // The name starts the repository, and at this moment the server settings collected so far are
    // copied into it.
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_NAME, u"Company");
    // Too late for the repository that has started.
    profile->SetProperty(CM_PROP_LDAP_SERVER_ADDRESS, u"127.0.0.2");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_BASE_DN, u"dc=example");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_SEARCH_FILTER, u"(objectClass=person)");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_SEARCH_LIMIT, u"500");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_UPDATE_INTERVAL, u"15");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_CACHE, u"True");
    // Attributes come before capabilities, because a capability refers to an attribute by its
    // name. The sms capability fits a phone attribute, but "cn" was declared as a plain string, so
    // the voicemail capability is refused with the warning counted below.
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_ATTR_KEY, u"uid");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_ATTR_STRING, u"cn");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_ATTR_PHONE, u"telephoneNumber");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_CAPS_SMS, u"telephoneNumber");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL, u"cn");
    // Closing puts the finished repository into the list. The text itself has no meaning; the line
    // break is what stands before an end tag in a document.
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY, u"\n");
    // A second repository of the same section starts from the same (now changed) settings.
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_NAME, u"Second");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_ATTR_EMAIL, u"mail");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY, u"\n");
    profile->SetProperty(CM_PROP_LDAP, u"\n");

    ASSERT_EQ(profile->GetLdapRepositories().count(), 2);
    const LDAPContactRepository *company = repositoryNamed(*profile, u"Company");
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->getServerAddress(), CLString(u"127.0.0.1"));
    EXPECT_EQ(company->getPort().intValue(), 3890);
    EXPECT_TRUE(company->isSecure().booleanValue());
    EXPECT_EQ(company->getUser(), CLString(u"cn=reader"));
    EXPECT_EQ(company->getPassword(), CLString(u"s3cret-bind"));
    EXPECT_EQ(company->getBaseDn(), CLString(u"dc=example"));
    EXPECT_EQ(company->getSearchFilter(), CLString(u"(objectClass=person)"));
    EXPECT_EQ(company->getSearchLimit(), 500);
    EXPECT_EQ(company->getUpdateInterval(), 15);
    EXPECT_TRUE(company->isCacheEnabled());
    EXPECT_EQ(company->getKeyAttribute(), CLString(u"uid"));
    // Counts "cn" and "telephoneNumber". The key attribute "uid" is kept separately and does not
    // add to the number.
    EXPECT_EQ(company->attributeCount(), 2);
    EXPECT_TRUE(company->isPhoneCapable(CLString(u"telephoneNumber"), ContactAttributeManager::CapabilitySms));
    EXPECT_EQ(log.count("WARNING", "Unable to set cn Phone capability!"), 1);

    const LDAPContactRepository *second = repositoryNamed(*profile, u"Second");
    ASSERT_NE(second, nullptr);
    // The changed address reached the second repository, while the first one kept 127.0.0.1. Both
    // are needed to show that the copy is made at the start of a repository.
    EXPECT_EQ(second->getServerAddress(), CLString(u"127.0.0.2"));
    // The second repository was given neither filter nor interval, so these are the values a new
    // repository begins with.
    EXPECT_EQ(second->getSearchFilter(), CLString(u"ObjectClass=*"));
    EXPECT_EQ(second->getUpdateInterval(), 60);

    EXPECT_TRUE(log.contains("TRACE | Operator | Operator::SetProperty | LDAP server ecure attr: TRUE"));
    EXPECT_TRUE(log.contains("TRACE | Operator | Operator::SetProperty | LDAP Repository name attr: Company"));
    // The address, the name and other values may be traced, but the password must not appear in
    // any captured message. The capture starts before giveServer() for this reason.
    EXPECT_FALSE(log.mentions("s3cret-bind"));
}

TEST(OperatorTest, RepositoryValuesWithoutServerSettingsAreRefusedOneByOne)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    auto profile = localOperator();
    // Without server settings no repository can start, not even by its name. The values that
    // follow then have nothing to be written to, and each reports its own error.
    const struct
    {
        int id;
        const char *error;
    } refused[] = {
        {CM_PROP_LDAP_REPOSITORY_NAME, "Invalid config for LDAP Repository name"},
        {CM_PROP_LDAP_REPOSITORY_BASE_DN, "Invalid config for LDAP base dn"},
        {CM_PROP_LDAP_REPOSITORY_SEARCH_FILTER, "Invalid config for LDAP search filter"},
        {CM_PROP_LDAP_REPOSITORY_SEARCH_LIMIT, "Invalid config for LDAP search limit"},
        {CM_PROP_LDAP_REPOSITORY_UPDATE_ATTRIBUTE, "Invalid config for LDAP Repository update attribute"},
        {CM_PROP_LDAP_REPOSITORY_UPDATE_INTERVAL, "Invalid config for LDAP update interval"},
        {CM_PROP_LDAP_REPOSITORY_CACHE, "Invalid config for LDAP Repository cache"},
    };
    for (const auto &value : refused) {
        SCOPED_TRACE(value.id);
        profile->SetProperty(value.id, u"1");
        EXPECT_EQ(log.count("ERROR", value.error), 1);
    }
    // Walks over the ids by number, so it depends on the attribute and capability ids standing in
    // one unbroken run. A new id inside that range would be included here.
    for (int id = CM_PROP_LDAP_REPOSITORY_ATTR_KEY; id <= CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL; ++id)
        profile->SetProperty(id, u"cn");
    // Seven of these errors come from the table above; the loop adds two more.
    EXPECT_EQ(log.count("ERROR", "Invalid config"), 9);
    // A closing call without a started repository must leave the list empty and must not fail.
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY, u"\n");
    EXPECT_EQ(profile->GetLdapRepositories().count(), 0);
}

TEST(OperatorTest, ClosingARepositoryKeepsOnlyUsableNewNames)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    auto profile = localOperator();
    giveServer(*profile);
    // The second entry repeats a name with another base DN, and the third has no attribute. The
    // base DN shows afterwards which of the two equal names was kept.
    const struct
    {
        const char16_t *name;
        const char16_t *attribute; // null: none
        const char16_t *baseDn;
    } repositories[] = {
        {u"Company", u"cn", u"dc=first"},
        {u"Company", u"cn", u"dc=second"},
        {u"Empty", nullptr, u"dc=empty"},
    };
    for (const auto &repository : repositories) {
        profile->SetProperty(CM_PROP_LDAP_REPOSITORY_NAME, repository.name);
        profile->SetProperty(CM_PROP_LDAP_REPOSITORY_BASE_DN, repository.baseDn);
        if (repository.attribute)
            profile->SetProperty(CM_PROP_LDAP_REPOSITORY_ATTR_STRING, repository.attribute);
        // The decision falls here and not at the name: the repeated name and the repository
        // without attributes are built up normally and dropped on closing.
        profile->SetProperty(CM_PROP_LDAP_REPOSITORY, u"\n");
    }
    ASSERT_EQ(profile->GetLdapRepositories().count(), 1);
    // The earlier repository wins; a later one of the same name neither replaces nor changes it.
    EXPECT_EQ(repositoryNamed(*profile, u"Company")->getBaseDn(), CLString(u"dc=first"));
    EXPECT_EQ(log.count("WARNING", "Repository reference already exists!"), 1);
    EXPECT_EQ(log.count("WARNING", "Invalid LDAP Repository config!"), 1);

    // Server settings from the signed-in account: kept without address or attributes.
    profile->SetProperty(CM_PROP_LDAP, u"\n");
    // A remote source loosens the rule just tested: this repository has no attribute and still
    // enters the list.
    profile->SetProperty(CM_PROP_LDAP_CONFIG_SOURCE, u"REMOTE");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY_NAME, u"Corporate");
    profile->SetProperty(CM_PROP_LDAP_REPOSITORY, u"\n");
    const LDAPContactRepository *corporate = repositoryNamed(*profile, u"Corporate");
    ASSERT_NE(corporate, nullptr);
    EXPECT_FALSE(corporate->isLocalConfig().booleanValue());
    // Empty although giveServer() had set an address for the section before, so nothing was
    // carried over from there.
    EXPECT_TRUE(corporate->getServerAddress().isEmpty());
}

TEST(OperatorTest, NumbersAndTheUpdateAttributeAreReadAsWritten)
{
    // The update attribute is divided at the first blank followed by a parenthesis, and the rest
    // goes to the filter even if it has further groups. Without a parenthesis the whole text is
    // the attribute, including a leading blank. A port with a blank or a letter in it is no number
    // and gives 0, not 389.
    const struct
    {
        const char16_t *updateAttribute;
        const char16_t *port;
        const char *attribute;
        const char *filter;
        int portValue;
    } cases[] = {
        {u"modifyTimestamp (objectClass=person) (x)", u"636", "modifyTimestamp", "(objectClass=person) (x)", 636},
        {u" modifyTimestamp filter", u" 389", " modifyTimestamp filter", "", 0},
        {u"modifyTimestamp", u"389x", "modifyTimestamp", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.updateAttribute).toStdString());
        auto profile = localOperator();
        // Address and port must be set before the name, since the repository copies them when it
        // starts.
        profile->SetProperty(CM_PROP_LDAP_SERVER_ADDRESS, u"127.0.0.1");
        profile->SetProperty(CM_PROP_LDAP_SERVER_PORT, c.port);
        profile->SetProperty(CM_PROP_LDAP_REPOSITORY_NAME, u"Company");
        profile->SetProperty(CM_PROP_LDAP_REPOSITORY_UPDATE_ATTRIBUTE, c.updateAttribute);
        // The repository needs at least one attribute, or closing would drop it and the lookup
        // below would find nothing.
        profile->SetProperty(CM_PROP_LDAP_REPOSITORY_ATTR_STRING, u"cn");
        profile->SetProperty(CM_PROP_LDAP_REPOSITORY, u"\n");
        const LDAPContactRepository *company = repositoryNamed(*profile, u"Company");
        ASSERT_NE(company, nullptr);
        EXPECT_EQ(company->getUpdateAttribute().toQString(), QString::fromUtf8(c.attribute));
        EXPECT_EQ(company->getUpdateFilter().toQString(), QString::fromUtf8(c.filter));
        EXPECT_EQ(company->getPort().intValue(), c.portValue);
    }
}

TEST(OperatorTest, DiallingCodesFollowTheExactOpCoId)
{
    // The comparison is exact here, unlike the search for an OpCo index: "ks-pt" is treated like
    // an unknown id and gets 990. Only KS-UK has a trunk prefix.
    const struct
    {
        const char16_t *opCoId;
        const char *country;
        const char *trunk;
    } cases[] = {
        {u"KS-PT", "351", ""},
        {u"KS-UK", "44", "0"},
        {u"DI-DI", "39", ""},
        {u"KS-ES", "34", ""},
        {u"ks-pt", "990", ""},
        {u"XX-XX", "990", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.opCoId).toStdString());
        DiallingCodes codes = localOperator(c.opCoId)->GetDiallingCodes();
        EXPECT_EQ(codes.countryCode.toQString(), QString::fromLatin1(c.country));
        EXPECT_EQ(codes.trunkPrefix.toQString(), QString::fromLatin1(c.trunk));
        // The international prefix does not depend on the OpCo; unknown ids get it too.
        EXPECT_EQ(codes.internationalPrefix, CLString(u"00"));
    }
}

TEST(OperatorTest, ListsAreReplacedByCopiesAndTheAccessCodeIsFound)
{
    auto profile = localOperator();
    EXPECT_TRUE(profile->GetDialPlan().isEmpty());
    EXPECT_TRUE(profile->GetCalledIdsMapping().isEmpty());
    EXPECT_FALSE(profile->DialPlanUsesAccessCode());

    CLList<DialPlanEntry> plan;
    // Neither of these two entries makes use of an access code: one blocks the number, the other
    // only removes the leading 9.
    plan.add(new DialPlanEntry {CLString(u"^0"), CLString(), DialPlanEntry::OptionBlocked});
    plan.add(new DialPlanEntry {CLString(u"^9(.*)"), CLString(u"\\1"), 0});
    profile->SetDialPlan(plan);
    // Emptying the caller's list right after the call shows that the profile holds entries of its
    // own.
    plan.clear();
    ASSERT_EQ(profile->GetDialPlan().count(), 2);
    EXPECT_EQ(profile->GetDialPlan().get(1)->replacement, CLString(u"\\1"));
    EXPECT_FALSE(profile->DialPlanUsesAccessCode());

    // The replacement contains \e and the entry is marked OptionAccessCodeOnly. One such entry in
    // the plan is enough for the answer to become true.
    plan.add(new DialPlanEntry {CLString(u"^(00.*)"), CLString(u"\\e\\1"), DialPlanEntry::OptionAccessCodeOnly});
    profile->SetDialPlan(plan);
    // One entry and not three: a new plan takes the place of the old one.
    EXPECT_EQ(profile->GetDialPlan().count(), 1);
    EXPECT_TRUE(profile->DialPlanUsesAccessCode());

    CLList<CalledIdsMappingEntry> mapping;
    auto *voicemail = new CalledIdsMappingEntry;
    voicemail->match = u"^45050$";
    voicemail->displayText = u"Voicemail";
    mapping.add(voicemail);
    profile->SetCalledIdsMapping(mapping);
    // The profile is given its own list. Clearing the old entries before copying the new ones
    // would lose the mapping here, so the copy must come first.
    profile->SetCalledIdsMapping(profile->GetCalledIdsMapping());
    ASSERT_EQ(profile->GetCalledIdsMapping().count(), 1);
    EXPECT_EQ(profile->GetCalledIdsMapping().get(0)->displayText, CLString(u"Voicemail"));

    CLList<CLString> codecs;
    codecs.add(new CLString(u"PCMU"));
    // Added one by one as the parser would do it, only to show that SetAudioCodecs() replaces such
    // entries: PCMU remains and G729 is gone.
    profile->SetProperty(CM_PROP_SIP_AUDIO_CODECS_CODEC, u"G729");
    profile->SetAudioCodecs(codecs);
    ASSERT_EQ(profile->GetAudioCodecs().count(), 1);
    EXPECT_EQ(*profile->GetAudioCodecs().get(0), CLString(u"PCMU"));
}

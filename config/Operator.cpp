/*
 * Keeps the values of one operator profile and builds its LDAP repositories from a sequence of
 * property ids. SetProperty sends codecs to a list, LDAP ids to setLdapProperty and the rest to a
 * map that the getters read. LDAP values depend on their order: server settings collect in a
 * pending config, the first repository setting starts a repository with a copy of them, later ids
 * fill it, and the repository id closes it and files it under its name.
 */
#include "Operator.h"

#include "CLHashMap.h"
#include "ConfigurationProperties.h"
#include "LDAPConfig.h"
#include "LDAPContactRepository.h"
#include "LogTag.h"

namespace {
const LogTag kTag(u"Operator");
const char16_t kSetProperty[] = u"Operator::SetProperty";

// The format needs one "%s" for the value. The value ends up in the trace, so secrets must not be
// passed here.
void trace(const char16_t *format, const CLString &value)
{
    kTag.trace(kSetProperty, CLString::format(format, value));
}
} // namespace

// The state behind a profile. Two pointers carry the LDAP reading from one call to the next: the
// pending server settings and the repository not yet closed. Both are owned here and either may be
// null.
class OperatorPrivate
{
public:
    OperatorPrivate(Communicator *communicator, int configType)
        : communicator(communicator)
        , properties(16, 0.75f)
        , configType(configType)
        , repositories(16, 0.75f)
    { }

    ~OperatorPrivate()
    {
        repositories.clear();
        // Both pointers can still be set here, for example when no closing id came for the last
        // repository. Deleting a null pointer does nothing.
        delete repositoryInProgress;
        delete pendingLdapConfig;
    }

    void store(int id, const CLString &value) { properties.put(CLInteger(id), CLItemTraits<CLString>::copy(value)); }
    const CLString *value(int id) const { return properties.get(CLInteger(id)); }

    // Creates the config on first need, so the server ids may come in any order. What is never set
    // keeps the LDAPConfig defaults, such as port 389.
    LDAPConfig *pendingSettings()
    {
        if (!pendingLdapConfig)
            pendingLdapConfig = new LDAPConfig;
        return pendingLdapConfig;
    }

    // The repository being read, started from the pending server settings
    // when there is none yet; null without pending settings.
    LDAPContactRepository *repositoryForSetting()
    {
        // The repository copies the settings as they stand now. A server id that comes later no
        // longer changes this repository, only the next one started from the same pending config.
        if (!repositoryInProgress && pendingLdapConfig)
            repositoryInProgress = new LDAPContactRepository(*pendingLdapConfig, communicator);
        return repositoryInProgress;
    }

    void closeRepository();
    void setLdapProperty(int id, const CLString &value);

    // Only handed on to new repositories; not deleted here.
    Communicator *communicator;
    Operator::PropertyMap properties;
    int configType;
    CLList<CLString> codecs;
    CLList<DialPlanEntry> dialPlan;
    CLList<CalledIdsMappingEntry> calledIdsMapping;
    LDAPConfig *pendingLdapConfig = nullptr;
    LDAPContactRepository *repositoryInProgress = nullptr;
    // The closed repositories that passed the checks, by name.
    CLHashMap<ContactRepository> repositories;
};

// Ends the repository in progress, which is either moved into the map or deleted. Without one the
// call does nothing.
void OperatorPrivate::closeRepository()
{
    LDAPContactRepository *repository = repositoryInProgress;
    if (!repository)
        return;
    // Cleared before the checks, so that no way out of this method leaves a pointer to a
    // repository that was deleted or handed over. The next repository setting then starts a new
    // one.
    repositoryInProgress = nullptr;
    // A repository whose server comes from the signed-in account is completed at sign-in.
    const bool accepted = repository->isValid() || !repository->isLocalConfig().booleanValue();
    if (!accepted) {
        kTag.warning(kSetProperty, u"Invalid LDAP Repository config!");
        delete repository;
        return;
    }
    const CLString name = *repository->getName();
    // The first repository of a name stays; a later one with the same name is dropped.
    if (repositories.get(name)) {
        kTag.warning(kSetProperty, u"Repository reference already exists!");
        delete repository;
        return;
    }
    // When the map refuses the entry, the repository still belongs to this method and has to be
    // deleted.
    if (!repositories.put(name, repository))
        delete repository;
}

// Handles the ids in three groups: the server settings and the two tags, then the settings that
// may start a repository, then the attributes and capabilities that need one already started. The
// order of the tests matters, because the last group takes whatever the first two let through.
void OperatorPrivate::setLdapProperty(int id, const CLString &value)
{
    switch (id) {
    case CM_PROP_LDAP:
        kTag.trace(kSetProperty, u"LDAP tag");
        // Dropping the pending settings makes the next server value start from the defaults. A
        // repository already started has its own copy and is not affected.
        delete pendingLdapConfig;
        pendingLdapConfig = nullptr;
        return;
    case CM_PROP_LDAP_CONFIG_SOURCE:
        trace(u"LDAP config source attr: %s", value);
        // Anything but "remote", letter case ignored, counts as local.
        if (LDAPConfig *config = pendingSettings())
            config->setLocalConfig(CLBoolean(!value.equals(u"remote", true)));
        return;
    case CM_PROP_LDAP_SERVER_ADDRESS:
        trace(u"LDAP server address attr: %s", value);
        if (LDAPConfig *config = pendingSettings())
            config->setServerAddress(value);
        return;
    case CM_PROP_LDAP_SERVER_PORT:
        trace(u"LDAP server port attr: %s", value);
        if (LDAPConfig *config = pendingSettings())
            config->setPort(CLInteger(value.toInteger(10)));
        return;
    case CM_PROP_LDAP_SERVER_SECURE:
        trace(u"LDAP server ecure attr: %s", value);
        // Only "true", in any letter case, turns it on; "1" or "yes" gives false.
        if (LDAPConfig *config = pendingSettings())
            config->setSecure(CLBoolean(value.equals(u"true", true)));
        return;
    case CM_PROP_LDAP_SERVER_USER_DN:
        trace(u"LDAP server user attr: %s", value);
        if (LDAPConfig *config = pendingSettings())
            config->setUser(value);
        return;
    case CM_PROP_LDAP_SERVER_PASSWD:
        // A secret: not logged.
        if (LDAPConfig *config = pendingSettings())
            config->setPassword(value);
        return;
    case CM_PROP_LDAP_REPOSITORY:
        kTag.trace(kSetProperty, u"LDAP repository tag");
        // The pending server settings stay, so several repositories in a row can share one server.
        closeRepository();
        return;
    default:
        break;
    }

    // The ids from name to cache follow each other without a gap. The table is indexed by the
    // distance from the name id, 0 for the name and 6 for the cache, so its texts must keep the
    // order of the ids.
    if (id >= CM_PROP_LDAP_REPOSITORY_NAME && id <= CM_PROP_LDAP_REPOSITORY_CACHE) {
        static const char16_t *const refusals[] = {
            u"Invalid config for LDAP Repository name",
            u"Invalid config for LDAP base dn",
            u"Invalid config for LDAP search filter",
            u"Invalid config for LDAP search limit",
            u"Invalid config for LDAP Repository update attribute",
            u"Invalid config for LDAP update interval",
            u"Invalid config for LDAP Repository cache",
        };
        LDAPContactRepository *repository = repositoryForSetting();
        // Null when no repository is open and no server value has come since the last LDAP tag.
        // The error is logged and the value dropped.
        if (!repository) {
            kTag.error(kSetProperty, refusals[id - CM_PROP_LDAP_REPOSITORY_NAME]);
            return;
        }
        switch (id) {
        case CM_PROP_LDAP_REPOSITORY_NAME:
            repository->setName(value);
            trace(u"LDAP Repository name attr: %s", value);
            break;
        case CM_PROP_LDAP_REPOSITORY_BASE_DN:
            repository->setBaseDn(value);
            trace(u"LDAP base dn attr: %s", value);
            break;
        case CM_PROP_LDAP_REPOSITORY_SEARCH_FILTER:
            repository->setSearchFilter(value);
            trace(u"LDAP search filter attr: %s", value);
            break;
        case CM_PROP_LDAP_REPOSITORY_SEARCH_LIMIT:
            repository->setSearchLimit(value.toInteger(10));
            trace(u"LDAP search limit attr: %s", value);
            break;
        case CM_PROP_LDAP_REPOSITORY_UPDATE_ATTRIBUTE: {
            // A filter may follow the attribute after the first blank. For "stamp (a=1)" the blank
            // is at 5 and the length is 11, so the attribute is "stamp" and the filter the 5
            // characters from position 6. With no blank, or one at the very start, the whole text
            // becomes the attribute and the filter stays as it was.
            const int blank = value.indexOf(u' ');
            if (blank > 0) {
                repository->setUpdateAttribute(value.getSubstring(0, blank));
                repository->setUpdateFilter(value.getSubstring(blank + 1, value.length() - blank - 1));
            } else {
                repository->setUpdateAttribute(value);
            }
            trace(u"LDAP Repository update attribute attr: %s", value);
            break;
        }
        case CM_PROP_LDAP_REPOSITORY_UPDATE_INTERVAL:
            repository->setUpdateInterval(value.toInteger(10));
            trace(u"LDAP Repository update interval attr: %s", value);
            break;
        default: // CM_PROP_LDAP_REPOSITORY_CACHE
            repository->setCacheEnabled(value.equals(u"true", true));
            trace(u"LDAP Repository cache: %s", value);
            break;
        }
        return;
    }

    // 175-183 belong to a repository that has already started.
    LDAPContactRepository *repository = repositoryInProgress;
    // This group never starts a repository, even when server settings are pending, so a value that
    // comes too early is dropped.
    if (!repository) {
        kTag.error(kSetProperty, u"Invalid config");
        return;
    }
    switch (id) {
    case CM_PROP_LDAP_REPOSITORY_ATTR_KEY:
        trace(u"LDAP key attribute tag: %s", value);
        repository->setKeyAttribute(value);
        break;
    case CM_PROP_LDAP_REPOSITORY_ATTR_IMAGE:
        trace(u"LDAP image tag: %s", value);
        repository->addAttribute(value, ContactAttribute::TypeImage);
        break;
    case CM_PROP_LDAP_REPOSITORY_ATTR_STRING:
        trace(u"LDAP string tag: %s", value);
        repository->addAttribute(value, ContactAttribute::TypeString);
        break;
    case CM_PROP_LDAP_REPOSITORY_ATTR_PHONE:
        trace(u"LDAP phone tag: %s", value);
        repository->addAttribute(value, ContactAttribute::TypePhone);
        break;
    case CM_PROP_LDAP_REPOSITORY_ATTR_EMAIL:
        trace(u"LDAP email tag: %s", value);
        repository->addAttribute(value, ContactAttribute::TypeEmail);
        break;
    case CM_PROP_LDAP_REPOSITORY_ATTR_INTEGER:
        trace(u"LDAP integer tag: %s", value);
        repository->addAttribute(value, ContactAttribute::TypeInteger);
        break;
    case CM_PROP_LDAP_REPOSITORY_CAPS_SMS:
        trace(u"LDAP SMS capable attribute: %s", value);
        repository->addPhoneCapability(value, ContactAttributeManager::CapabilitySms);
        break;
    case CM_PROP_LDAP_REPOSITORY_CAPS_PRESENCE:
        trace(u"LDAP Presence capable attribute: %s", value);
        repository->addPhoneCapability(value, ContactAttributeManager::CapabilityPresence);
        break;
    // This branch relies on SetProperty passing LDAP ids only; any other id would be taken for a
    // voicemail capability.
    default: // CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL
        trace(u"LDAP Voicemail capable attribute: %s", value);
        repository->addPhoneCapability(value, ContactAttributeManager::CapabilityVoicemail);
        break;
    }
}

Operator::Operator(const CLString &name, const CLString &defaultText, const CLString &language, const CLString &opCoId,
    int configType, const CLString &configUrl, Communicator *communicator)
    : Operator(name, defaultText, language, opCoId, configType, communicator)
{
    // The constructor delegated to has already created the private part and stored the common
    // values.
    d->store(OP_PROP_CONFIG_URL, configUrl);
}

Operator::Operator(const CLString &name, const CLString &defaultText, const CLString &language, const CLString &opCoId,
    int configType, Communicator *communicator)
    : d(new OperatorPrivate(communicator, configType))
{
    d->store(OP_PROP_NAME, name);
    // The flag is kept as text and read as a yes or no only in IsDefault.
    d->store(OP_PROP_DEFAULT, defaultText);
    d->store(OP_PROP_LANGUAGE, language);
    d->store(OP_PROP_OPCO_ID, opCoId);
}

Operator::~Operator()
{
    delete d;
}

void Operator::SetProperty(int id, const CLString &value)
{
    // The same id comes once per codec, and the map has one value per id, so codecs are collected
    // in a list.
    if (id == CM_PROP_SIP_AUDIO_CODECS_CODEC) {
        d->codecs.add(CLItemTraits<CLString>::copy(value));
        return;
    }
    // The first two ids are tested one by one because 161, just below the server address, is not
    // an LDAP id and must reach the map.
    const bool ldapValue = id == CM_PROP_LDAP || id == CM_PROP_LDAP_CONFIG_SOURCE
        || (id >= CM_PROP_LDAP_SERVER_ADDRESS && id <= CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL);
    if (ldapValue) {
        d->setLdapProperty(id, value);
        return;
    }
    d->store(id, value);
}

const Operator::PropertyMap &Operator::GetProperties() const
{
    return d->properties;
}

const CLString *Operator::GetName() const
{
    return d->value(OP_PROP_NAME);
}

const CLString *Operator::GetId() const
{
    return d->value(OP_PROP_OPCO_ID);
}

const CLString *Operator::GetLanguage() const
{
    return d->value(OP_PROP_LANGUAGE);
}

const CLString *Operator::GetConfigUrl() const
{
    return d->value(OP_PROP_CONFIG_URL);
}

bool Operator::IsDefault() const
{
    const CLString *flag = d->value(OP_PROP_DEFAULT);
    // A missing flag means the profile is not the default.
    return flag && flag->equals(u"true", true);
}

bool Operator::IsRemoteConfig() const
{
    // Only the type given at construction decides; a stored configuration URL plays no part.
    return d->configType == ConfigRemote;
}

const CLList<CLString> &Operator::GetAudioCodecs() const
{
    return d->codecs;
}

void Operator::SetAudioCodecs(const CLList<CLString> &codecs)
{
    // Handing back the list got from GetAudioCodecs changes nothing and avoids assigning the list
    // to itself. The two setters below do the same.
    if (&codecs != &d->codecs)
        d->codecs = codecs;
}

const CLList<DialPlanEntry> &Operator::GetDialPlan() const
{
    return d->dialPlan;
}

void Operator::SetDialPlan(const CLList<DialPlanEntry> &entries)
{
    if (&entries != &d->dialPlan)
        d->dialPlan = entries;
}

const CLList<CalledIdsMappingEntry> &Operator::GetCalledIdsMapping() const
{
    return d->calledIdsMapping;
}

void Operator::SetCalledIdsMapping(const CLList<CalledIdsMappingEntry> &entries)
{
    if (&entries != &d->calledIdsMapping)
        d->calledIdsMapping = entries;
}

// Starts from the fallback codes and replaces the country code and trunk prefix when the id is in
// the table; the international prefix stays the same. "KS-UK" gives "44" with trunk prefix "0",
// "KS-PT" gives "351" without one.
DiallingCodes Operator::GetDiallingCodes() const
{
    struct Country
    {
        const char16_t *opCoId;
        const char16_t *countryCode;
        const char16_t *trunkPrefix;
    };
    static const Country countries[] = {
        {u"KS-PT", u"351", u""},
        {u"KS-UK", u"44", u"0"},
        {u"DI-DI", u"39", u""},
        {u"KS-ES", u"34", u""},
    };
    DiallingCodes codes;
    codes.countryCode = u"990";
    codes.internationalPrefix = u"00";
    const CLString *id = GetId();
    for (const Country &country : countries) {
        // A profile without an id matches no row and keeps the fallback.
        if (id && *id == country.opCoId) {
            codes.countryCode = country.countryCode;
            codes.trunkPrefix = country.trunkPrefix;
            break;
        }
    }
    return codes;
}

const CLList<ContactRepository> &Operator::GetLdapRepositories() const
{
    // A repository still being read is not in this list; it appears once its closing id has come
    // and it was accepted.
    return d->repositories.values();
}

bool Operator::DialPlanUsesAccessCode() const
{
    for (const DialPlanEntry *entry : d->dialPlan) {
        // The literal stands for two characters, a backslash and an "e". They may be anywhere in
        // the replacement, and at the very start the index is 0, hence the test for 0 or more.
        if (!entry->replacement.isEmpty() && entry->replacement.indexOf(u"\\e") >= 0)
            return true;
    }
    return false;
}

/*
 * Keeps the properties as text in one map, in global, operator and user scopes, and the stored
 * logins with their passwords. Setup fills in defaults and then stored rows over them, Start adds
 * the user scope, and Stop applies a requested reset before it drops that scope. Getters and
 * setters use the map under one mutex; events are posted once it is released. A password goes to
 * the keyring if that takes it, otherwise enciphered into the login table. The keyring is asked
 * without the mutex, and an operator-wide removal it left unanswered is noted for the next start.
 */
#include "ConfigurationManager.h"

#include "BoundedSecretStore.h"
#include "CLBuffer.h"
#include "CLDateTime.h"
#include "CLInt64.h"
#include "CLMutex.h"
#include "CLMutexLocker.h"
#include "Communicator.h"
#include "ConfigurationManagerEvent.h"
#include "ConfigurationProperties.h"
#include "ConfigurationStorage.h"
#include "EventDispatcher.h"
#include "InstallSettings.h"
#include "KeyMaterial.h"
#include "LogTag.h"
#include "QuitBudget.h"
#include "SecretStore.h"
#include "ServiceConfigurationStorage.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "StringCipher.h"

#include <set>
#include <vector>

namespace {

const LogTag kTag(u"ConfigurationManager");

// Both encryptString and decryptString are given this length, so a changed value would no longer
// fit the passwords already stored.
constexpr int kSaltLength = 16;
// The installer's locale is read into 14 bytes: six UTF-16 characters and the terminator.
constexpr int kInstallLocaleMaxLength = 6;

// Column names of the login history table. Login and operator id together pick out one stored
// login; the date orders the list.
const char16_t kOperatorId[] = u"operator_id";
const char16_t kLogin[] = u"login";
const char16_t kPassword[] = u"password";
const char16_t kLoginDate[] = u"login_date";
// An operator's settings row, no property: the keyring did not answer when that
// operator's secrets were to be forgotten, and the next start asks it again.
const char16_t kKeyringRemovalOwed[] = u"KeyringRemovalOwed";

std::shared_ptr<BoundedSecretStore> bounded(std::shared_ptr<SecretStore> keyring)
{
    // No keyring stays a null pointer instead of a wrapper around nothing, so callers need only
    // test the pointer.
    return keyring ? std::make_shared<BoundedSecretStore>(std::move(keyring)) : nullptr;
}

// The keyring's wait, within what is left of a quit's budget.
int keyringWaitMs()
{
    return QuitBudget::Bound(ConfigurationManager::KeyringWaitMs);
}

int64_t systemClock()
{
    return CLDateTime::currentTimeSeconds();
}

// Base-10 digits with an optional sign, blanks around them ignored, within the
// int range. Blanks are trimmed before the text is read, so " 7" is 7 and not
// an integer that reads as 0.
bool readInteger(const CLString &text, int *out)
{
    CLString trimmed(text);
    trimmed.trim();
    bool ok = false;
    int value = trimmed.toQString().toInt(&ok, 10);
    // On failure the caller's number stays as it was; GetInt relies on this to keep its default.
    if (ok)
        *out = value;
    return ok;
}

void putText(ConfigurationStorage::Row &row, const char16_t *column, const CLString &value)
{
    row.put(CLString(column), new CLString(value));
}

Service *createConfigurationManager(int id, ServiceManager *manager, CLStatusCode *result)
{
    // A failed allocation gives a null service with SC_NO_MEMORY instead of an exception.
    auto *service = new (std::nothrow) ConfigurationManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the configuration entry of the service table whenever the store is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kConfigurationServiceId, &createConfigurationManager);

} // namespace

// The Communicator's accessor lives beside the class, in the layer above the core.
ConfigurationManager *Communicator::GetConfigurationManager() const
{
    return GetService<ConfigurationManager>(kConfigurationServiceId);
}

// The manager's state. All scopes share one map keyed by property id, and a missing key means the
// property has no value, which is not the same as an empty text.
class ConfigurationManagerPrivate
{
public:
    // A storage or install settings passed in take the place of the built-in ones; null selects
    // the service's own storage and the default settings.
    ConfigurationManagerPrivate(
        const CommunicatorService *service, ConfigurationStorage *given, const InstallSettings *install)
        : services(service)
        , storage(given ? given : &services)
        , install(install ? install : InstallSettings::Default())
        , properties(16, 0.75f)
    { }

    // All of these run with the mutex held.
    void store(int id, const CLString &value) { properties.put(CLInteger(id), new CLString(value)); }
    // Null without a value. The pointer leads into the map, so callers copy the text before they
    // release the mutex.
    const CLString *value(int id) const { return properties.get(CLInteger(id)); }
    void applyDefaults(int scope);
    void dropValues(int scope);
    bool loadSettings(int mode);

    ServiceConfigurationStorage services;
    ConfigurationStorage *storage;
    const InstallSettings *install;
    ConfigurationManager::PropertyMap properties;
    CLMutex mutex;
    // Between Start and Stop (mutex).
    bool userValuesLoaded = false;
    // Serialises the resets of Stop and of the program's end (ApplyResetOnShutdown); taken before mutex.
    CLMutex resetMutex;
    // Gives the login_date of a stored login, by which the list of logins is ordered.
    ConfigurationManager::Clock clock = &systemClock;
    // The operators whose secrets the keyring still owes a removal (kKeyringRemovalOwed): no new one goes there.
    std::set<QString> keyringRemovalsOwed; // mutex
    // Callers work on a copy of this pointer, which keeps the keyring wrapper alive through their
    // call even if SetSecretStore replaces it meanwhile.
    std::shared_ptr<BoundedSecretStore> secrets = bounded(SecretStore::System()); // mutex
};

// Overwrites what the map holds for the scope, so it has to run before stored rows are loaded. A
// property whose default is null or empty gets no entry and keeps counting as missing.
void ConfigurationManagerPrivate::applyDefaults(int scope)
{
    for (int id : PropertyIdsOfScope(scope)) {
        const char16_t *defaultValue = PropertyDefaultValue(id);
        if (defaultValue && *defaultValue)
            store(id, CLString(defaultValue));
    }
}

// Empties the scope in memory only; the stored rows stay for the next load.
void ConfigurationManagerPrivate::dropValues(int scope)
{
    for (int id : PropertyIdsOfScope(scope))
        properties.removeAndDelete(CLInteger(id));
}

// Lays the stored rows of one scope over what the map holds. False means the rows could not be
// read, and the map is then unchanged, so defaults put there before remain in force.
bool ConfigurationManagerPrivate::loadSettings(int mode)
{
    if (!storage)
        return false;
    ConfigurationStorage::Values rows(16, 0.75f);
    if (mode == CM_SCOPE_OPERATOR) {
        const CLString *operatorId = value(CM_PROP_CURRENT_OPERATOR);
        // Without a current operator there are no rows to look for, which is no failure.
        if (!operatorId)
            return true;
        if (!storage->LoadOperatorValues(CM_SCOPE_OPERATOR, rows, *operatorId))
            return false;
    } else if (!storage->LoadValues(mode, rows)) {
        return false;
    }
    for (CLString *key : rows.keys()) {
        const int id = PropertyIdFromName(*key);
        // Names that are no property are skipped; the keyring's removal marker sits among the
        // operator's rows and is passed over here.
        if (id != CM_PROP_NONE)
            store(id, *rows.get(*key));
    }
    return true;
}

ConfigurationManager::ConfigurationManager(
    ServiceManager *owner, ConfigurationStorage *storage, const InstallSettings *install)
    : CommunicatorService(kConfigurationServiceId, owner, -1)
    , d(new ConfigurationManagerPrivate(this, storage, install))
{ }

ConfigurationManager::~ConfigurationManager()
{
    // The private part is owned by this object alone and goes with it.
    delete d;
}

ConfigurationStorage *ConfigurationManager::Storage()
{
    return d->storage;
}

// A null clock brings back the system clock.
void ConfigurationManager::SetClock(Clock clock)
{
    d->clock = clock ? clock : &systemClock;
}

// Without a communicator or a dispatcher the change goes unannounced. Callers release the mutex
// before they come here.
void ConfigurationManager::Post(int changeType, int id, const PropertyChange *change)
{
    Communicator *communicator = GetCommunicator();
    EventDispatcher *dispatcher = communicator ? communicator->GetEventDispatcher() : nullptr;
    if (!dispatcher)
        return;
    if (change)
        dispatcher->Post(ConfigurationManagerEvent(changeType, id, *change));
    else
        dispatcher->Post(ConfigurationManagerEvent(changeType, id));
}

// --- life cycle ---

CLStatusCode ConfigurationManager::Setup()
{
    CLStatusCode result;
    CLMutexLocker locker(&d->mutex);
    // Starts from an empty map, then defaults, then the stored global rows, each step overriding
    // the one before. A failed load is reported in the result, but Setup still goes on with the
    // defaults.
    d->properties.clear();
    d->applyDefaults(CM_SCOPE_GLOBAL);
    d->applyDefaults(CM_SCOPE_OPERATOR);
    if (!d->loadSettings(CM_SCOPE_GLOBAL))
        result = CLStatusCode(SC_UNKNOWN);
    const bool hasLanguage = d->value(CM_PROP_CURRENT_LANGUAGE) != nullptr;
    // The steps below lock the mutex themselves, and the first may wait for the keyring, so the
    // lock ends here. Whether a language is set was noted while it was held.
    locker.unlock();
    FinishOwedKeyringRemoval();
    if (hasLanguage)
        return result;

    CLString localeText;
    // A language is chosen only if none is set yet. An installer value that is absent or longer
    // than six characters leaves the language unset.
    if (!d->install->ReadValue(CLString(InstallSettings::ProductKey), CLString(u"InstallLocale"), localeText)
        || localeText.length() > kInstallLocaleMaxLength)
        return result;
    const char16_t *operation = u"Setup language";
    const int locale = localeText.trim().toInteger(10);
    // Stands for each locale without a case of its own; 1033 keeps it too, only without the
    // warning. For example, 1040 gives it_IT, while 1031 is logged as unmatched and gives en_GB.
    const char16_t *language = u"en_GB";
    switch (locale) {
    case 1034:
        language = u"es_ES";
        break;
    case 1040:
        language = u"it_IT";
        break;
    case 2070:
        language = u"pt_PT";
        break;
    case 1033:
        kTag.debug(operation, u"Ignoring matched language 'en_US'");
        break;
    default:
        kTag.warning(operation, CLString::format(u"Could not match InstallLocale: '%d'", locale));
        break;
    }
    kTag.debug(operation, CLString::format(u"Matched: '%s'", language));
    // Persisted, so a later Setup that reads it back finds a language and skips the installer's
    // value.
    SetStringValue(CM_PROP_CURRENT_LANGUAGE, CLString(language), true);
    return result;
}

CLStatusCode ConfigurationManager::Start()
{
    CLMutexLocker locker(&d->mutex);
    // Defaults go first, so that the user's stored rows override them.
    d->applyDefaults(CM_SCOPE_USER);
    // An unreadable user table leaves the defaults; the sign-in goes on.
    d->loadSettings(CM_SCOPE_USER);
    // Set even when the table could not be read: it marks the time between Start and Stop, in
    // which a reset may touch the user's rows.
    d->userValuesLoaded = true;
    return CLStatusCode();
}

CLStatusCode ConfigurationManager::Stop()
{
    // The reset has to come before the values are dropped: it still reads properties from the map,
    // and it clears userValuesLoaded only after it has dealt with the user's rows.
    ResetOnShutdown(true, keyringWaitMs());
    CLMutexLocker locker(&d->mutex);
    d->dropValues(CM_SCOPE_USER);
    return CLStatusCode();
}

void ConfigurationManager::ApplyResetOnShutdown(int keyringWaitMs)
{
    // Not a sign-out, so userValuesLoaded stays as it is and a Stop that follows still handles the
    // user's rows.
    ResetOnShutdown(false, keyringWaitMs);
}

// Forgets logins and sign-in settings if the reset property is true, in three stages: database
// rows and properties under resetMutex, then the events, then the keyring. With signOut it also
// ends the time in which user rows may be touched, whether or not a reset was asked for.
void ConfigurationManager::ResetOnShutdown(bool signOut, int keyringWaitMs)
{
    static const int kGlobalIds[] = {CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, CM_PROP_LOGIN_WINDOWS_STARTUP};
    static const int kUserIds[]
        = {CM_PROP_LOGIN_LAST_QUEUE_USER, CM_PROP_LOGIN_STORE_QUEUE_PASSWORD, CM_PROP_LOGIN_LAST_QUEUE_PASSWORD};
    std::vector<int> unset;
    CLString keyringOperator; // whose secrets the keyring is to forget, once the database has
    {
        // Held over the writes, so that a sign-out on another thread (and the user database's close after it)
        // waits for a reset the program's end runs; never over the keyring's wait.
        CLMutexLocker reset(&d->resetMutex);
        bool resetCredentials = false;
        // A missing value or one that is no boolean counts as no reset.
        if (GetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, &resetCredentials) == ValueFound && resetCredentials) {
            // Deletes only the database rows and hands back the operator, as the keyring must not
            // be waited for while resetMutex is held. The operator stays empty if none is set.
            DeleteAllStoredRows(keyringOperator);
            for (int id : kGlobalIds) {
                if (Unset(id, true))
                    unset.push_back(id);
            }
            CLMutexLocker locker(&d->mutex);
            const bool userValues = d->userValuesLoaded;
            // Unset takes the mutex itself, so only the copied flag is used from here on.
            // resetMutex is still held, which keeps a sign-out from clearing the flag in between.
            locker.unlock();
            // The user's rows only while the user's database is open.
            for (int id : kUserIds) {
                if (userValues && Unset(id, true))
                    unset.push_back(id);
            }
        }
        if (signOut) {
            CLMutexLocker locker(&d->mutex);
            d->userValuesLoaded = false;
        }
    }
    // Announced only now, with both mutexes released.
    for (int id : unset)
        Post(ConfigurationManagerEvent::PropertyUnset, id, nullptr);
    // The keyring comes last, so that one which does not answer cannot hold up the database's
    // part.
    if (!keyringOperator.isEmpty())
        ForgetOperatorSecrets(keyringOperator, keyringWaitMs);
}

bool ConfigurationManager::ReloadOperatorProperties(const PropertyMap &operatorProperties)
{
    CLMutexLocker locker(&d->mutex);
    // Rebuilds the operator scope in rising order of precedence: defaults, the properties passed
    // in, the stored rows. If a property has the default "a", is passed in as "b" and is stored as
    // "c", it ends as "c".
    d->dropValues(CM_SCOPE_OPERATOR);
    d->applyDefaults(CM_SCOPE_OPERATOR);
    for (CLInteger *id : operatorProperties.keys()) {
        // Ids above the last known property are ignored.
        if (id->intValue() <= CM_PROP_LAST)
            d->store(id->intValue(), *operatorProperties.get(*id));
    }
    return d->loadSettings(CM_SCOPE_OPERATOR);
}

// --- getters ---

int ConfigurationManager::GetStringValue(int id, CLString &out)
{
    // Copies the text under the mutex and logs after releasing it. When the value is missing, out
    // keeps what it held.
    CLMutexLocker locker(&d->mutex);
    const CLString *value = d->value(id);
    if (value)
        out = *value;
    locker.unlock();
    if (!value) {
        kTag.debug(u"GetStringValue", CLString::format(u"Property '%d' has no value", id));
        return ValueMissing;
    }
    return ValueFound;
}

// Tells a missing value from one that is no integer: "12x" gives ValueNotConvertible and an error
// in the log. The number is written to out only with ValueFound.
int ConfigurationManager::GetIntValue(int id, int *out)
{
    CLMutexLocker locker(&d->mutex);
    const CLString *value = d->value(id);
    const bool found = value != nullptr;
    int number = 0;
    const bool converted = found && readInteger(*value, &number);
    locker.unlock();
    if (!found) {
        kTag.debug(u"GetIntValue", CLString::format(u"Property '%d' has no value", id));
        return ValueMissing;
    }
    if (!converted) {
        kTag.error(u"GetIntValue", CLString::format(u"Can't convert value of property '%d'", id));
        return ValueNotConvertible;
    }
    *out = number;
    return ValueFound;
}

// Follows GetIntValue's pattern: out is written only with ValueFound, and a text that is no
// boolean is an error, not false.
int ConfigurationManager::GetBoolValue(int id, bool *out)
{
    CLMutexLocker locker(&d->mutex);
    const CLString *value = d->value(id);
    const bool found = value != nullptr;
    const bool converted = found && value->isBoolean();
    const bool flag = converted && value->toBool();
    locker.unlock();
    if (!found) {
        kTag.debug(u"GetBoolValue", CLString::format(u"Property '%d' has no value", id));
        return ValueMissing;
    }
    if (!converted) {
        kTag.error(u"GetBoolValue", CLString::format(u"Can't convert value of property '%d'", id));
        return ValueNotConvertible;
    }
    *out = flag;
    return ValueFound;
}

// Returns the default both for a missing value and for one that is no boolean; the optional status
// tells them apart. Unlike GetBoolValue it logs nothing.
bool ConfigurationManager::GetBool(int id, bool defaultValue, CLStatusCode *status)
{
    CLMutexLocker locker(&d->mutex);
    const CLString *value = d->value(id);
    CLStatusCode result;
    bool flag = defaultValue;
    if (!value)
        result = CLStatusCode(SC_NOT_FOUND);
    else if (!value->isBoolean())
        result = CLStatusCode(SC_INVALID_ARGUMENT);
    else
        flag = value->toBool();
    locker.unlock();
    if (status)
        *status = result;
    return flag;
}

int ConfigurationManager::GetInt(int id, int defaultValue, CLStatusCode *status)
{
    CLMutexLocker locker(&d->mutex);
    const CLString *value = d->value(id);
    CLStatusCode result;
    // Starts as the default, and readInteger changes it only on success. With a default of 5, the
    // text "12x" gives 5 and SC_INVALID_ARGUMENT, while " 12" gives 12.
    int number = defaultValue;
    if (!value)
        result = CLStatusCode(SC_NOT_FOUND);
    else if (!readInteger(*value, &number))
        result = CLStatusCode(SC_INVALID_ARGUMENT);
    locker.unlock();
    if (status)
        *status = result;
    return number;
}

QString ConfigurationManager::GetQString(int id, const QString &defaultValue, CLStatusCode *status)
{
    CLMutexLocker locker(&d->mutex);
    const CLString *value = d->value(id);
    QString text = value ? value->toQString() : defaultValue;
    locker.unlock();
    // The mutex is already released, so the pointer is only compared with null here and no longer
    // followed.
    if (status)
        *status = value ? CLStatusCode() : CLStatusCode(SC_NOT_FOUND);
    return text;
}

QString ConfigurationManager::GetQString(int id, CLStatusCode *status)
{
    // A missing value gives a null string.
    return GetQString(id, QString(), status);
}

// --- setters ---

void ConfigurationManager::SetStringValue(int id, const CLString &value, bool persist)
{
    PropertyChange change;
    CLMutexLocker locker(&d->mutex);
    // The previous text is copied before store replaces it, because the event carries both the old
    // and the new value.
    if (const CLString *previous = d->value(id)) {
        change.hadPreviousValue = true;
        change.previousValue = *previous;
    }
    change.newValue = value;
    d->store(id, value);
    const int scope = PropertyScope(id);
    // A property without a scope (negative) lives in memory only, even with persist. The row is
    // written under the mutex, so that map and storage take concurrent changes in the same order.
    if (persist && scope >= 0 && d->storage) {
        const CLString key = PropertyNameFromId(id);
        if (scope == CM_SCOPE_OPERATOR) {
            const CLString *operatorId = d->value(CM_PROP_CURRENT_OPERATOR);
            // Without an operator there is no row to write, and nothing is announced.
            if (!operatorId)
                return;
            d->storage->SetOperatorValue(CM_SCOPE_OPERATOR, key, *operatorId, value);
        } else {
            d->storage->SetValue(scope, key, value);
        }
    }
    locker.unlock();
    // Announces only a real change: setting "true" over "true" still writes the row but posts
    // nothing, while a first value is announced even if it is empty.
    if (!change.hadPreviousValue || change.previousValue != change.newValue)
        Post(ConfigurationManagerEvent::PropertySet, id, &change);
}

void ConfigurationManager::SetIntValue(int id, int value, bool persist)
{
    // Written in base 10, the form readInteger reads back. Storage and event follow
    // SetStringValue's rules.
    SetStringValue(id, CLString().append(value, 10), persist);
}

void ConfigurationManager::SetBoolValue(int id, bool value, bool persist)
{
    SetStringValue(id, CLString().append(value), persist);
}

void ConfigurationManager::UnsetValue(int id, bool persist)
{
    // Unlike a set, this is announced even if the property had no value.
    if (Unset(id, persist))
        Post(ConfigurationManagerEvent::PropertyUnset, id, nullptr);
}

// Removes the value from the map and, with persist, its stored row. It posts nothing itself, so
// that ResetOnShutdown can hold its events back until its locks are free; true tells the caller to
// announce the change.
bool ConfigurationManager::Unset(int id, bool persist)
{
    CLMutexLocker locker(&d->mutex);
    d->properties.removeAndDelete(CLInteger(id));
    const int scope = PropertyScope(id);
    if (persist && scope >= 0 && d->storage) {
        const CLString key = PropertyNameFromId(id);
        if (scope == CM_SCOPE_OPERATOR) {
            const CLString *operatorId = d->value(CM_PROP_CURRENT_OPERATOR);
            // No operator means no row to remove; false keeps the caller from announcing it.
            if (!operatorId)
                return false;
            d->storage->RemoveOperatorValue(CM_SCOPE_OPERATOR, key, *operatorId);
        } else {
            d->storage->RemoveValue(scope, key);
        }
    }
    return true;
}

// --- stored credentials ---

void ConfigurationManager::SetSecretStore(std::shared_ptr<SecretStore> secrets)
{
    std::shared_ptr<BoundedSecretStore> keyring = bounded(std::move(secrets));
    CLMutexLocker locker(&d->mutex);
    // The replaced keyring leaves through the local pointer. That was declared before the locker
    // and so is destroyed after it, which lets go of the old keyring once the mutex is free.
    d->secrets.swap(keyring);
}

std::shared_ptr<BoundedSecretStore> ConfigurationManager::Secrets()
{
    // Locks only for the copy; the callers then wait for the keyring without holding up other
    // users of the properties.
    CLMutexLocker locker(&d->mutex);
    return d->secrets;
}

// Stores the login for the current operator, replacing its earlier row. The password ends up in
// one of two places: in the keyring with an empty blob in the row, or enciphered in the row. An
// empty password is stored nowhere, and the keyring is asked to remove any earlier one.
int ConfigurationManager::StoreLoginCredentials(const CLString &login, const CLString &password)
{
    CLString operatorId;
    if (GetStringValue(CM_PROP_CURRENT_OPERATOR, operatorId) != ValueFound || operatorId.isEmpty())
        return CredentialsNoOperator;
    ConfigurationStorage *storage = Storage();
    if (!storage)
        return CredentialsStorageFailed;

    // The keyring keeps the password where it can; the database then holds none.
    // Without a keyring (or when it refuses) the database keeps it enciphered.
    // While the keyring owes a removal of the operator's secrets, a new one would go with them.
    const std::shared_ptr<BoundedSecretStore> secrets = OwesKeyringRemoval(operatorId) ? nullptr : Secrets();
    bool inKeyring = false;
    if (secrets) {
        if (password.isEmpty())
            secrets->Remove(operatorId, login, keyringWaitMs());
        else
            inKeyring = secrets->Store(operatorId, login, password, keyringWaitMs());
    }
    // Left empty when the keyring took the password or there is none; GetStoredLoginCredentials
    // takes an empty blob as the sign to ask the keyring.
    CLBuffer *blob = new CLBuffer();
    // A fresh salt for every store; without a usable key nothing is stored.
    if (!blob
        || (!password.isEmpty() && !inKeyring
            && !encryptString(KeyMaterial::CredentialsKey(d->install), kSaltLength, password, *blob))) {
        // The blob is not in a row yet, so it has to be freed here.
        delete blob;
        return CredentialsStorageFailed;
    }
    ConfigurationStorage::Row row(16, 0.75f);
    putText(row, kLogin, login);
    row.put(CLString(kPassword), blob);
    row.put(CLString(kLoginDate), new CLInt64(d->clock()));
    putText(row, kOperatorId, operatorId);

    bool stored;
    // A known login is updated by login and operator, which gives it the new password and date; an
    // unknown one is inserted.
    if (HasStoredLogin(login, operatorId)) {
        CLStringList keys;
        keys.append(CLString(kLogin));
        keys.append(CLString(kOperatorId));
        stored = storage->UpdateWhere(ConfigurationStorage::LoginHistoryTable, keys, row);
    } else {
        stored = storage->InsertOrReplace(ConfigurationStorage::LoginHistoryTable, row);
    }
    return stored ? CredentialsDone : CredentialsStorageFailed;
}

// Lists the current operator's logins, latest login date first, with their passwords. An error
// code is returned before anything is added to out.
int ConfigurationManager::GetStoredLoginCredentials(CLList<StoredCredential> &out, int limit)
{
    CLString operatorId;
    if (GetStringValue(CM_PROP_CURRENT_OPERATOR, operatorId) != ValueFound || operatorId.isEmpty())
        return CredentialsNoOperator;
    ConfigurationStorage *storage = Storage();
    if (!storage)
        return CredentialsStorageFailed;

    CLStringList columns;
    columns.append(CLString(kLogin));
    columns.append(CLString(kPassword));
    ConfigurationStorage::Row conditions(16, 0.75f);
    putText(conditions, kOperatorId, operatorId);
    CLList<ConfigurationStorage::Row> rows;
    // A negative limit is passed on as 0.
    if (!storage->SelectOrdered(ConfigurationStorage::LoginHistoryTable, columns, rows, CLString(kLoginDate),
            CLString(u"DESC"), conditions, limit > 0 ? limit : 0))
        return CredentialsStorageFailed;

    const CLString key = KeyMaterial::CredentialsKey(d->install);
    const std::shared_ptr<BoundedSecretStore> secrets = Secrets();
    for (ConfigurationStorage::Row *row : rows) {
        auto *credential = new (std::nothrow) StoredCredential;
        if (!credential)
            break;
        if (auto *login = dynamic_cast<CLString *>(row->get(CLString(kLogin))))
            credential->login = *login;
        // A filled blob holds the enciphered password; an empty or absent one means the keyring is
        // asked. Once a lookup goes unanswered, BoundedSecretStore refuses further calls at once
        // until that one returns, so a hung keyring does not cost a full wait for every row.
        auto *blob = dynamic_cast<CLBuffer *>(row->get(CLString(kPassword)));
        if (blob && blob->length() > 0)
            decryptString(key, kSaltLength, *blob, credential->password);
        else if (secrets)
            secrets->Lookup(operatorId, credential->login, credential->password, keyringWaitMs());
        // The list takes the credential over only if add succeeds, otherwise it is freed here. The
        // entries added so far stay valid and the result is still CredentialsDone.
        if (!out.add(credential)) {
            delete credential;
            break;
        }
    }
    return CredentialsDone;
}

int ConfigurationManager::DeleteLoginCredentials(const CLString &login)
{
    CLString operatorId;
    if (GetStringValue(CM_PROP_CURRENT_OPERATOR, operatorId) != ValueFound || operatorId.isEmpty())
        return CredentialsNoOperator;
    // The keyring's answer does not enter the result, which speaks of the database row alone.
    if (const std::shared_ptr<BoundedSecretStore> secrets = Secrets())
        secrets->Remove(operatorId, login, keyringWaitMs());
    ConfigurationStorage *storage = Storage();
    ConfigurationStorage::Row conditions(16, 0.75f);
    putText(conditions, kLogin, login);
    putText(conditions, kOperatorId, operatorId);
    return storage && storage->DeleteWhere(ConfigurationStorage::LoginHistoryTable, conditions)
        ? CredentialsDone
        : CredentialsStorageFailed;
}

int ConfigurationManager::DeleteAllLoginCredentials()
{
    CLString operatorId;
    const int result = DeleteAllStoredRows(operatorId);
    // Filled whenever there is a current operator, even if deleting the rows failed, so the
    // keyring is still asked. The result covers only the rows; a keyring that stays silent is
    // noted by ForgetOperatorSecrets.
    if (!operatorId.isEmpty())
        ForgetOperatorSecrets(operatorId, keyringWaitMs());
    return result;
}

// The database half of forgetting all logins, kept apart from the keyring so that ResetOnShutdown
// can run it under its lock. The operator goes back to the caller for the keyring half.
int ConfigurationManager::DeleteAllStoredRows(CLString &operatorId)
{
    if (GetStringValue(CM_PROP_CURRENT_OPERATOR, operatorId) != ValueFound || operatorId.isEmpty())
        return CredentialsNoOperator;
    ConfigurationStorage *storage = Storage();
    ConfigurationStorage::Row conditions(16, 0.75f);
    putText(conditions, kOperatorId, operatorId);
    return storage && storage->DeleteWhere(ConfigurationStorage::LoginHistoryTable, conditions)
        ? CredentialsDone
        : CredentialsStorageFailed;
}

// Forgets the password but keeps the login in the list, with its date unchanged. A login that was
// never stored gives CredentialsNoStoredLogin, before keyring or table is touched.
int ConfigurationManager::ClearStoredPassword(const CLString &login)
{
    CLString operatorId;
    if (GetStringValue(CM_PROP_CURRENT_OPERATOR, operatorId) != ValueFound || operatorId.isEmpty())
        return CredentialsNoOperator;
    if (!HasStoredLogin(login, operatorId))
        return CredentialsNoStoredLogin;
    if (const std::shared_ptr<BoundedSecretStore> secrets = Secrets())
        secrets->Remove(operatorId, login, keyringWaitMs());
    ConfigurationStorage *storage = Storage();
    ConfigurationStorage::Row row(16, 0.75f);
    putText(row, kLogin, login);
    putText(row, kOperatorId, operatorId);
    // An empty blob overwrites an enciphered password; leaving the column out of the row would not
    // clear it.
    row.put(CLString(kPassword), new CLBuffer());
    CLStringList keys;
    keys.append(CLString(kLogin));
    keys.append(CLString(kOperatorId));
    return storage && storage->UpdateWhere(ConfigurationStorage::LoginHistoryTable, keys, row)
        ? CredentialsDone
        : CredentialsStorageFailed;
}

bool ConfigurationManager::HasStoredLogin(const CLString &login, const CLString &operatorId)
{
    ConfigurationStorage *storage = Storage();
    if (!storage)
        return false;
    CLStringList columns;
    // The date serves as proof of the row, as StoreLoginCredentials writes one with every login.
    columns.append(CLString(kLoginDate));
    ConfigurationStorage::Row conditions(16, 0.75f);
    putText(conditions, kLogin, login);
    putText(conditions, kOperatorId, operatorId);
    ConfigurationStorage::Row row(16, 0.75f);
    return storage->SelectRow(ConfigurationStorage::LoginHistoryTable, columns, row, conditions)
        && row.get(CLString(kLoginDate)) != nullptr;
}

// --- the keyring's removals ---

void ConfigurationManager::ForgetOperatorSecrets(const CLString &operatorId, int keyringWaitMs)
{
    const std::shared_ptr<BoundedSecretStore> secrets = Secrets();
    if (!secrets)
        return;
    // The empty login stands for all secrets of the operator. The call may take the whole wait, so
    // the mutex is taken only afterwards.
    const bool removed = secrets->Remove(operatorId, CLString(), keyringWaitMs);
    CLMutexLocker locker(&d->mutex);
    // Only a removal noted before has a marker row, so the usual case spares the storage a write.
    const bool wasOwed = d->keyringRemovalsOwed.count(operatorId.toQString()) != 0;
    if (removed) {
        d->keyringRemovalsOwed.erase(operatorId.toQString());
        if (wasOwed && d->storage)
            d->storage->RemoveOperatorValue(CM_SCOPE_OPERATOR, CLString(kKeyringRemovalOwed), operatorId);
        return;
    }
    // Noted twice: the set stops new secrets from going to the keyring during this run, and the
    // row carries the debt over to the next start.
    d->keyringRemovalsOwed.insert(operatorId.toQString());
    if (d->storage)
        d->storage->SetOperatorValue(CM_SCOPE_OPERATOR, CLString(kKeyringRemovalOwed), operatorId, CLString(u"true"));
    locker.unlock();
    kTag.warning(u"ForgetOperatorSecrets",
        u"The keyring did not answer: the next start asks it again to forget the stored passwords");
}

void ConfigurationManager::FinishOwedKeyringRemoval()
{
    CLMutexLocker locker(&d->mutex);
    // Only the operator current at Setup is looked at; the marker of another one stays in its rows
    // until a Setup finds that operator current.
    const CLString *current = d->value(CM_PROP_CURRENT_OPERATOR);
    const CLString operatorId = current ? *current : CLString();
    ConfigurationStorage::Values rows(16, 0.75f);
    const bool owed = !operatorId.isEmpty() && d->storage
        && d->storage->LoadOperatorValues(CM_SCOPE_OPERATOR, rows, operatorId)
        && rows.get(CLString(kKeyringRemovalOwed)) != nullptr;
    if (!owed)
        return;
    // Entered before the keyring is asked, so that ForgetOperatorSecrets sees the removal as owed
    // and deletes the marker row once it is done.
    d->keyringRemovalsOwed.insert(operatorId.toQString());
    locker.unlock();
    // Without a keyring ForgetOperatorSecrets returns at once and the marker stays, so a later
    // start tries again.
    if (!Secrets())
        kTag.warning(u"Setup", u"No keyring to forget the stored passwords an earlier run left to forget");
    ForgetOperatorSecrets(operatorId, KeyringWaitMs);
    // The entry is gone only if the keyring answered, so this check stands in for a result.
    if (!OwesKeyringRemoval(operatorId))
        kTag.info(u"Setup", u"The keyring forgot the stored passwords an earlier run left to forget");
}

bool ConfigurationManager::OwesKeyringRemoval(const CLString &operatorId)
{
    CLMutexLocker locker(&d->mutex);
    // Answers from memory, without reading the storage: the set is filled by Setup and by removals
    // that failed in this run.
    return d->keyringRemovalsOwed.count(operatorId.toQString()) != 0;
}

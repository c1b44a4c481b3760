#pragma once

#include <memory>

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CommunicatorService.h"
#include "ConfigurationValues.h"
#include "PropertyChange.h"
#include "StoredCredential.h"

#include <QString>

#include <cstdint>

class BoundedSecretStore;
class ConfigurationManagerPrivate;
class SecretStore;
class ConfigurationStorage;
class InstallSettings;

// The store of configuration properties (kConfigurationServiceId): one text per property id,
// layered from the built-in defaults, the stored settings rows, the selected
// operator's profile and the values set at run time; persisted on request into
// the settings table of the property's scope. Every change is announced with a
// ConfigurationManagerEvent. Also remembers the logins of the current operator
// with their enciphered passwords.
//
// Threads: the getters, setters and credential operations may be called from
// any thread. One mutex (not re-entrant) guards the property map; it is held
// for the map access and a persisted write, never while an event is posted or
// a line is logged. Setup runs on the thread that sets the services up, Start
// and Stop on the thread of the service sequence.
class ConfigurationManager : public CommunicatorService, public ConfigurationValues
{
public:
    typedef CLGenericHashMap<CLInteger, CLString> PropertyMap;

    // Results of the raw getters.
    enum ValueResult {
        ValueFound = 0,
        ValueMissing = 1,
        ValueNotConvertible = 2,
    };

    // Results of the credential operations.
    enum CredentialsResult {
        CredentialsDone = 0,
        CredentialsNoStoredLogin = 1,
        CredentialsNoOperator = 3,
        CredentialsStorageFailed = 4,
    };

    // The longest a call waits for the keyring (SecretStore) before it goes on without it; during a quit no longer
    // than what is left of the quit's budget (QuitBudget).
    static constexpr int KeyringWaitMs = 2000;

    // storage null: the settings (1) and storage (0) services of the owner's
    // Communicator. install null: InstallSettings::Default(). Neither is owned.
    explicit ConfigurationManager(
        ServiceManager *owner, ConfigurationStorage *storage = nullptr, const InstallSettings *install = nullptr);
    ~ConfigurationManager() override;

    // Defaults and the global rows; the installer's language when no language
    // is stored. SC_UNKNOWN when the global rows cannot be read. Asks the keyring
    // again (waiting KeyringWaitMs at most) to forget the current operator's
    // secrets where an earlier run's reset got no answer.
    CLStatusCode Setup() override;
    // The user's defaults and rows; always success.
    CLStatusCode Start() override;
    // Forgets the credentials when asked to at shutdown (ApplyResetOnShutdown), then the user's values; always
    // success.
    CLStatusCode Stop() override;

    // When CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN holds true: forgets the current operator's stored credentials,
    // unsets (persisted) the automatic sign-in and the start with the desktop and, while a user's values are
    // loaded (between Start and Stop), the queue login; each unset is announced once the reset is done. Then,
    // waiting for it at most keyringWaitMs, the keyring forgets the operator's secrets; where it does not answer
    // in time the next start asks it again (Setup). Stop applies it at every sign-out (its wait within the
    // quit's budget); the program applies it again as it ends, since a quit does not wait for a sign-out
    // without end. Any thread; one reset's database writes at a time, so that a Stop on the sequence's thread
    // (and the user database's close after it) waits for those of one the program's end runs.
    void ApplyResetOnShutdown(int keyringWaitMs);

    // 0 with out written, 1 without a value, 2 when the text has not the asked form.
    int GetStringValue(int id, CLString &out) override;
    // An integer is base-10 digits with an optional sign; blanks around it are ignored.
    int GetIntValue(int id, int *out) override;
    // "true" or "false" in any letter case.
    int GetBoolValue(int id, bool *out);

    // The default when the id has no value (SC_NOT_FOUND) or its text has not
    // the asked form (SC_INVALID_ARGUMENT); status may be null.
    bool GetBool(int id, bool defaultValue, CLStatusCode *status);
    int GetInt(int id, int defaultValue, CLStatusCode *status);
    QString GetQString(int id, const QString &defaultValue, CLStatusCode *status);
    QString GetQString(int id, CLStatusCode *status);

    // Stores the text; with persist also in the table of the id's scope (an
    // operator-scope id only while an operator is current, and without one no
    // event either). A set event follows unless the text is unchanged.
    void SetStringValue(int id, const CLString &value, bool persist);
    void SetIntValue(int id, int value, bool persist);
    void SetBoolValue(int id, bool value, bool persist);
    // Removes the value (and with persist the stored row); an unset event follows.
    void UnsetValue(int id, bool persist);

    // The operator layer: operator defaults, the profile's values (ids up to
    // 256) and the stored rows of the current operator (CM_PROP_CURRENT_OPERATOR). No events.
    // False only when those rows cannot be read.
    bool ReloadOperatorProperties(const PropertyMap &operatorProperties);

    // Stored credentials of the current operator (CM_PROP_CURRENT_OPERATOR); see CredentialsResult.
    int StoreLoginCredentials(const CLString &login, const CLString &password);
    // Newest first; at most limit (all for limit <= 0). The caller owns the entries.
    int GetStoredLoginCredentials(CLList<StoredCredential> &out, int limit);
    int DeleteLoginCredentials(const CLString &login);
    int DeleteAllLoginCredentials();
    // Keeps the login, forgets its password.
    int ClearStoredPassword(const CLString &login);
    bool HasStoredLogin(const CLString &login, const CLString &operatorId);

    // Where stored passwords go first: the desktop's keyring (SecretStore::System,
    // the default) or another keeper; null keeps them in the settings database only,
    // enciphered, as when the keyring refuses one or does not answer within
    // KeyringWaitMs. The keyring is asked on threads of its own (BoundedSecretStore).
    void SetSecretStore(std::shared_ptr<SecretStore> secrets);

    // The time stamp of stored logins in seconds since 1970; the system clock
    // unless replaced (tests that need distinct stamps).
    typedef int64_t (*Clock)();
    void SetClock(Clock clock);

private:
    std::shared_ptr<BoundedSecretStore> Secrets();
    ConfigurationStorage *Storage();
    void Post(int changeType, int id, const PropertyChange *change);
    // ApplyResetOnShutdown; signOut: from Stop, after which the user's values are no longer loaded.
    void ResetOnShutdown(bool signOut, int keyringWaitMs);
    // DeleteAllLoginCredentials without the keyring; operatorId: the current operator's, empty without one.
    int DeleteAllStoredRows(CLString &operatorId);
    // The keyring forgets the operator's secrets, or a settings row of the operator says that it still owes it.
    void ForgetOperatorSecrets(const CLString &operatorId, int keyringWaitMs);
    // Setup's second request of a removal an earlier run left owed.
    void FinishOwedKeyringRemoval();
    bool OwesKeyringRemoval(const CLString &operatorId);
    // UnsetValue without its event: false when nothing may be announced (an operator-scope id without an operator).
    bool Unset(int id, bool persist);

    ConfigurationManagerPrivate *d;
};

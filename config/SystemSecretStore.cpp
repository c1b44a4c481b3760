// The Secret Service keyring through libsecret.

#include "SecretStore.h"

#include "LogTag.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace {

const LogTag kTag(u"SecretStore");

// The lookup attributes of an item. The names must equal those passed to the calls below, and the
// entry with a null name ends the list. With SECRET_SCHEMA_NONE libsecret also matches the
// schema's name, so changing it would hide the passwords already stored.
const SecretSchema *schema()
{
    static const SecretSchema kSchema = {"org.lumadesk.LoginPassword", SECRET_SCHEMA_NONE,
        {
            {"operator", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"login", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

// Logs the keyring's refusal (never the secret) and frees the error.
void report(const char16_t *operation, GError *error)
{
    // No error is the normal case, also for a lookup that finds nothing.
    if (!error)
        return;
    kTag.warning(CLString(operation), CLString::format(u"Keyring unavailable: %s", CLString(error->message, 2)));
    g_error_free(error);
}

class SystemSecretStore : public SecretStore
{
public:
    bool Store(const CLString &operatorId, const CLString &login, const CLString &secret) override
    {
        // The UTF-8 texts are held in named arrays because the call takes bare pointers into them,
        // which must last until it returns.
        const QByteArray op = operatorId.toQString().toUtf8();
        const QByteArray user = login.toQString().toUtf8();
        QByteArray text = secret.toQString().toUtf8();
        const QByteArray label = "Lumadesk sign-in of " + user;
        GError *error = nullptr;
        // The attribute pairs end with a null. An item with the same operator and login is
        // updated, not doubled.
        const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
            text.constData(), nullptr, &error, "operator", op.constData(), "login", user.constData(), nullptr);
        // Overwrites this UTF-8 copy as soon as the keyring has taken it; the caller's string is
        // left as it was.
        text.fill('\0');
        report(u"SecretStore::Store", error);
        return stored;
    }

    bool Lookup(const CLString &operatorId, const CLString &login, CLString &secret) override
    {
        const QByteArray op = operatorId.toQString().toUtf8();
        const QByteArray user = login.toQString().toUtf8();
        GError *error = nullptr;
        gchar *found = secret_password_lookup_sync(
            schema(), nullptr, &error, "operator", op.constData(), "login", user.constData(), nullptr);
        report(u"SecretStore::Lookup", error);
        // Null means no match or a failed call; only the latter was logged above. The caller's
        // secret stays unchanged in both cases.
        if (!found)
            return false;
        // The text is copied before libsecret's own buffer is released with the function meant for
        // passwords.
        secret = CLString(QString::fromUtf8(found));
        secret_password_free(found);
        return true;
    }

    void Remove(const CLString &operatorId, const CLString &login) override
    {
        const QByteArray op = operatorId.toQString().toUtf8();
        const QByteArray user = login.toQString().toUtf8();
        GError *error = nullptr;
        // Leaving the login attribute out makes the search match every login of the operator;
        // passing it empty would match only items stored with an empty login.
        if (login.isEmpty())
            secret_password_clear_sync(schema(), nullptr, &error, "operator", op.constData(), nullptr);
        else
            secret_password_clear_sync(
                schema(), nullptr, &error, "operator", op.constData(), "login", user.constData(), nullptr);
        report(u"SecretStore::Remove", error);
    }
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::System()
{
    // Without a session bus there is no keyring to ask (and nothing should be started
    // to find one).
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return nullptr;
    // Nothing is contacted yet, so a keyring that does not answer shows only at the first
    // operation.
    return std::make_shared<SystemSecretStore>();
}

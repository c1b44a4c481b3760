#pragma once

#include "ConnectivityManager.h"
#include "LoginManager.h"
#include "ServiceId.h"
#include "SessionManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include "ConfigurationFixture.h"
#include "OperatorsDocument.h"
#include "ScopedEnvironment.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

// A Communicator with the real connectivity, login and session services over
// the configuration fixture's settings and operator service; withStorage adds
// the real storage and settings services, with the user's folder and database.
class SignInFixture : public ConfigurationFixture
{
public:
    explicit SignInFixture(std::vector<std::string> arguments, bool withStorage = false)
        : ConfigurationFixture(std::move(arguments), true)
        , m_withStorage(withStorage)
    { }

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        if (m_withStorage && id == kSettingsServiceId)
            return new SettingsManager(manager->GetCommunicator());
        if (id == kConnectivityServiceId)
            return new ConnectivityManager(manager);
        if (id == kLoginServiceId)
            return new LoginManager(manager);
        if (id == kSessionServiceId)
            return new SessionManager(manager);
        if (id == kStorageServiceId && m_withStorage)
            return new StorageManager(manager->GetCommunicator());
        return ConfigurationFixture::CreateService(id, manager, result);
    }
    LoginManager *login() const { return communicator->GetService<LoginManager>(kLoginServiceId); }
    SessionManager *session() const { return communicator->GetService<SessionManager>(kSessionServiceId); }

private:
    bool m_withStorage;
};

// A temporary home and data folder for the length of a test, and the built-in operators key.
class SignInEnvironment
{
public:
    SignInEnvironment()
        : m_home("HOME", dir.path().toUtf8())
        , m_data("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8())
    {
        unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    }
    bool isValid() const { return dir.isValid(); }

    QTemporaryDir dir;

private:
    ScopedEnvironment m_home;
    ScopedEnvironment m_data;
};

// The enciphered operators file with the "KS-PT", "KS-ES" (form login at formUrl) and "DI-DI" profiles.
inline QByteArray signInOperators(const QByteArray &formUrl)
{
    using namespace OperatorsDocument;
    return encipher(document(profile("Portugal", "KS-PT", "pt_PT")
                        + "<operator name=\"Spain\" id=\"KS-ES\" language=\"es_ES\" config=\"remote\" configurl=\""
                        + (formUrl.isEmpty() ? QByteArray("https://localhost:1/") : formUrl) + "\"></operator>\n"
                        + profile("Italy", "DI-DI", "it_IT")),
        builtInKey());
}

#pragma once

#include "CLInteger.h"
#include "CLString.h"
#include "Communicator.h"
#include "CommunicatorEvent.h"
#include "CommunicatorEventTypes.h"
#include "CommunicatorService.h"
#include "ConfigurationValues.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "HistoryManager.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "ServiceFactory.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>

// A Communicator whose application-data folder lies under a given folder, with
// the real storage (0), settings (1), history (11) and error log (14)
// services, a configuration service that answers integers a test sets (2), a
// login service that keeps the login name (7) and services that do nothing for
// the other ids, one of which may fail its start. SignIn starts the storage
// service as the start sequence would.
class TestCommunicator
{
public:
    class NoService : public CommunicatorService
    {
    public:
        NoService(int id, ServiceManager *manager, bool failsToStart = false)
            : CommunicatorService(id, manager, -1)
            , m_failsToStart(failsToStart)
        { }
        CLStatusCode Setup() override { return CLStatusCode(); }
        CLStatusCode Start() override { return m_failsToStart ? CLStatusCode(SC_UNKNOWN) : CLStatusCode(); }
        CLStatusCode Stop() override { return CLStatusCode(); }

    private:
        bool m_failsToStart;
    };

    class LoginService : public NoService, public LoginOperations, public LoginNameSource
    {
    public:
        explicit LoginService(ServiceManager *manager)
            : NoService(kLoginServiceId, manager)
        { }
        bool SetCredentials(const CLString &login, const CLString &password) override
        {
            m_login = login;
            m_password = password;
            return !login.isEmpty() && !password.isEmpty();
        }
        CLString GetLoginName() const override { return m_login; }
        CLString GetSignInPassword() const override { return m_password; }
        Orbiline::AccountInfo *GetAccountInfo() override { return account; }

        // The web sign-in's answer a test sets; owned by the test.
        Orbiline::AccountInfo *account = nullptr;

    private:
        CLString m_login;
        CLString m_password;
    };

    // A value was set: the configuration service's change event.
    class ValueSetEvent : public CommunicatorEvent
    {
    public:
        explicit ValueSetEvent(int id)
            : CommunicatorEvent(CommunicatorEventTypes::ConfigurationManagerEvent)
        {
            Put(0, new CLInteger(0));
            Put(1, new CLInteger(id));
        }
    };

    class ConfigurationService : public NoService, public ConfigurationValues
    {
    public:
        explicit ConfigurationService(ServiceManager *manager)
            : NoService(kConfigurationServiceId, manager)
        { }
        int GetIntValue(int id, int *value) override
        {
            std::lock_guard<std::mutex> locker(m_lock);
            auto found = m_values.find(id);
            if (found == m_values.end())
                return 1;
            *value = found->second;
            return 0;
        }
        // Stores the value and posts the change, as the configuration service does.
        void SetIntValue(int id, int value)
        {
            {
                std::lock_guard<std::mutex> locker(m_lock);
                m_values[id] = value;
            }
            GetCommunicator()->GetEventDispatcher()->Post(ValueSetEvent(id));
        }

    private:
        std::mutex m_lock;
        std::map<int, int> m_values;
    };

    class Factory : public ServiceFactory
    {
    public:
        Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
        {
            *result = CLStatusCode();
            switch (id) {
            case kStorageServiceId:
                return new (std::nothrow) StorageManager(manager->GetCommunicator());
            case kSettingsServiceId:
                return new (std::nothrow) SettingsManager(manager->GetCommunicator());
            case kConfigurationServiceId:
                return new (std::nothrow) ConfigurationService(manager);
            case kLoginServiceId:
                return new (std::nothrow) LoginService(manager);
            case kHistoryServiceId:
                return new (std::nothrow) HistoryManager(manager);
            case kErrorLogServiceId:
                return new (std::nothrow) ErrorLogManager(manager);
            default:
                return new (std::nothrow) NoService(id, manager, id == failingStart);
            }
        }

        int failingStart = -1;
    };

    // XDG_DATA_HOME points under home for the life of the object. The service
    // failingStart (one without a class of its own) fails its start.
    explicit TestCommunicator(const QString &home, int failingStart = -1)
        : m_oldData(qgetenv("XDG_DATA_HOME"))
        , m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        m_factory.failingStart = failingStart;
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
        m_argv[0] = m_program;
        m_communicator.reset(
            new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &m_factory));
        m_initialized = m_communicator->Initialize().isSuccess();
    }

    ~TestCommunicator()
    {
        m_communicator.reset();
        if (m_hadData)
            qputenv("XDG_DATA_HOME", m_oldData);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    bool IsInitialized() const { return m_initialized; }
    Communicator &communicator() { return *m_communicator; }
    StorageManager &storage() { return *m_communicator->GetStorageManager(); }
    ConfigurationService &configuration()
    {
        return *m_communicator->GetService<ConfigurationService>(kConfigurationServiceId);
    }
    HistoryManager &history() { return *m_communicator->GetHistoryManager(); }
    ErrorLogManager &errorLog() { return *m_communicator->GetErrorLogManager(); }
    QString appDataDir() { return m_communicator->GetAppDataDir().toQString(); }

    // Signs login in as far as the storage: the login service keeps the name
    // and the storage service opens the per-user database.
    CLStatusCode SignIn(const CLString &login)
    {
        m_communicator->GetService<LoginService>(kLoginServiceId)->SetCredentials(login, CLString(u"secret"));
        return storage().Start();
    }

private:
    QByteArray m_oldData;
    bool m_hadData = false;
    char m_program[9] = "lumadesk";
    char *m_argv[2] = {nullptr, nullptr};
    int m_argc = 1;
    Factory m_factory;
    std::unique_ptr<Communicator> m_communicator;
    bool m_initialized = false;
};

// A TestCommunicator in a temporary folder for each test.
class StorageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_test.reset(new TestCommunicator(m_home.path()));
        ASSERT_TRUE(m_test->IsInitialized());
    }

    void TearDown() override { m_test.reset(); }

    Communicator &communicator() { return m_test->communicator(); }
    StorageManager &storage() { return m_test->storage(); }
    QString appDataDir() { return m_test->appDataDir(); }
    CLStatusCode SignIn(const CLString &login) { return m_test->SignIn(login); }
    TestCommunicator &test() { return *m_test; }
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<TestCommunicator> m_test;
};

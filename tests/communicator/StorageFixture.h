#pragma once

#include "CLString.h"
#include "Communicator.h"
#include "CommunicatorService.h"
#include "ErrorLogManager.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "ServiceFactory.h"
#include "ServiceManager.h"
#include "StorageManager.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <new>

// A Communicator whose application-data folder is a temporary folder, with the
// real storage (id 0) and error log (id 14) services, a login service that
// keeps the login name (id 7) and services that do nothing for the other ids. Tests sign a user in
// with SignIn, which starts the storage service as the start sequence would.
class StorageFixture : public ::testing::Test
{
protected:
    class NoService : public CommunicatorService
    {
    public:
        NoService(int id, ServiceManager *manager)
            : CommunicatorService(id, manager, -1)
        { }
        CLStatusCode Setup() override { return CLStatusCode(); }
        CLStatusCode Start() override { return CLStatusCode(); }
        CLStatusCode Stop() override { return CLStatusCode(); }
    };

    class LoginService : public NoService, public LoginOperations, public LoginNameSource
    {
    public:
        explicit LoginService(ServiceManager *manager)
            : NoService(7, manager)
        { }
        bool SetCredentials(const CLString &login, const CLString &password) override
        {
            m_login = login;
            return !login.isEmpty() && !password.isEmpty();
        }
        CLString GetLoginName() const override { return m_login; }

    private:
        CLString m_login;
    };

    class Factory : public ServiceFactory
    {
    public:
        Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
        {
            *result = CLStatusCode();
            if (id == 0)
                return new (std::nothrow) StorageManager(manager->GetCommunicator());
            if (id == 7)
                return new (std::nothrow) LoginService(manager);
            if (id == 14)
                return new (std::nothrow) ErrorLogManager(manager);
            return new (std::nothrow) NoService(id, manager);
        }
    };

    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_oldData = qgetenv("XDG_DATA_HOME");
        m_hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        m_argv[0] = m_program;
        m_communicator.reset(
            new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &m_factory));
        ASSERT_TRUE(m_communicator->Initialize().isSuccess());
    }

    void TearDown() override
    {
        m_communicator.reset();
        if (m_hadData)
            qputenv("XDG_DATA_HOME", m_oldData);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    Communicator &communicator() { return *m_communicator; }
    StorageManager &storage() { return *m_communicator->GetService<StorageManager>(0); }
    QString appDataDir() { return m_communicator->GetAppDataDir().toQString(); }

    // Signs login in as far as the storage: the login service keeps the name
    // and the storage service opens the per-user database.
    CLStatusCode SignIn(const CLString &login)
    {
        auto *loginService = m_communicator->GetService<LoginService>(7);
        loginService->SetCredentials(login, CLString(u"secret"));
        return storage().Start();
    }

private:
    QTemporaryDir m_home;
    QByteArray m_oldData;
    bool m_hadData = false;
    char m_program[9] = "lumadesk";
    char *m_argv[2] = {nullptr, nullptr};
    int m_argc = 1;
    Factory m_factory;
    std::unique_ptr<Communicator> m_communicator;
};

#pragma once

#include "Communicator.h"
#include "CommunicatorService.h"
#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "LoginNameSource.h"
#include "OperatorManager.h"
#include "ServiceFactory.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include "ConfigurationFixture.h"
#include "FakeInstallSettings.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

// Runs of the program over the real storage and settings services, whose
// databases live in a temporary application-data folder that outlasts each
// run: the configuration store (with its own storage of rows) and, when the
// command line names an operators file, the operator service. A run ends when
// the next one starts or the fixture goes.
class DatabaseFixture : public ServiceFactory
{
public:
    // The old value and whether it was set at all are read in the initializers, before the body
    // overwrites the variable.
    DatabaseFixture()
        : m_oldData(qgetenv("XDG_DATA_HOME"))
        , m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    }

    ~DatabaseFixture() override
    {
        // The run must end here, in the body: members are destroyed in reverse order, so the
        // folder, the arguments and argv would otherwise go before the communicator that uses
        // them.
        EndRun();
        // A variable that was absent is removed again rather than left behind as an empty one.
        if (m_hadData)
            qputenv("XDG_DATA_HOME", m_oldData);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    bool valid() const { return m_home.isValid(); }

    // A new Communicator with the given options; the result of its setup.
    CLStatusCode StartRun(std::vector<std::string> options = {})
    {
        // The previous communicator goes first, because its argv points into the strings that are
        // replaced next.
        EndRun();
        m_arguments = std::move(options);
        // The program name takes the first place, as in a real command line. Options {"-opCo",
        // "X"} give an argc of 3 and four argv entries, the last one null.
        m_arguments.insert(m_arguments.begin(), "lumadesk");
        m_argv.clear();
        // These pointers lead into the strings of m_arguments, which must not change until the run
        // has ended.
        for (std::string &argument : m_arguments)
            m_argv.push_back(&argument[0]);
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_arguments.size());
        communicator.reset(
            new Communicator(&m_argc, m_argv.data(), CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), this));
        // Subscribed before Initialize, so that events sent during setup are recorded as well.
        communicator->GetEventDispatcher()->Subscribe(&recorder, ConfigurationManagerEvent::Type);
        communicator->GetEventDispatcher()->Subscribe(&recorder, OperatorEvent::Type);
        return communicator->Initialize();
    }

    void EndRun()
    {
        if (!communicator)
            return;
        // The dispatcher is reached through the communicator, so the recorder is taken off before
        // the communicator is destroyed.
        communicator->GetEventDispatcher()->Unsubscribe(&recorder, ConfigurationManagerEvent::Type);
        communicator->GetEventDispatcher()->Unsubscribe(&recorder, OperatorEvent::Type);
        communicator.reset();
    }

    // The storage and configuration parts of a sign-in and a sign-out, in the sequence's order.
    bool SignIn(const char16_t *login)
    {
        // The name is set before the services start, so a service that asks for it while starting
        // gets the new login. If storage fails to start, the configuration is not started.
        login_->name = CLString(login);
        return storage()->Start().isSuccess() && configuration()->Start().isSuccess();
    }
    // The reverse of SignIn: the configuration stops while its storage is still running.
    bool SignOut() { return configuration()->Stop().isSuccess() && storage()->Stop().isSuccess(); }

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        switch (id) {
        case kStorageServiceId:
            return new StorageManager(manager->GetCommunicator());
        case kSettingsServiceId:
            return new SettingsManager(manager->GetCommunicator());
        case kConfigurationServiceId:
            return new ConfigurationManager(manager, nullptr, &install);
        case kOperatorServiceId:
            // Without an operators file on the command line this case falls through to the plain
            // service below.
            if (!manager->GetConfigurationPath().isEmpty())
                return new OperatorManager(
                    manager, manager->GetConfigurationPath(), manager->GetOperatorName(), &install);
            break;
        case kLoginServiceId:
            // Kept as well as returned, so that SignIn can set the login name later. The fixture
            // does not delete it.
            login_ = new LoginService(manager);
            return login_;
        default:
            break;
        }
        return new PlainService(id, manager);
    }

    StorageManager *storage() const { return communicator->GetService<StorageManager>(kStorageServiceId); }
    ConfigurationManager *configuration() const
    {
        return communicator->GetService<ConfigurationManager>(kConfigurationServiceId);
    }
    OperatorManager *operators() const { return communicator->GetService<OperatorManager>(kOperatorServiceId); }

    QString value(int id) const
    {
        CLStatusCode status;
        QString text = configuration()->GetQString(id, &status);
        return status.isSuccess() ? text : QStringLiteral("<none>");
    }

    FakeInstallSettings install;
    EventRecorder recorder;
    std::unique_ptr<Communicator> communicator;

private:
    // Stands in for the login service and answers with the name that SignIn stored.
    class LoginService : public PlainService, public LoginNameSource
    {
    public:
        explicit LoginService(ServiceManager *manager)
            : PlainService(kLoginServiceId, manager)
        { }
        CLString GetLoginName() const override { return name; }
        CLString name;
    };

    QTemporaryDir m_home;
    QByteArray m_oldData;
    bool m_hadData;
    std::vector<std::string> m_arguments;
    // Points into m_arguments and ends with a null entry that m_argc does not count.
    std::vector<char *> m_argv;
    int m_argc = 0;
    LoginService *login_ = nullptr;
};

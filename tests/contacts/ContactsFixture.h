#pragma once

#include "../communicator/StorageFixture.h"
#include "ServiceId.h"

#include "CommunicatorEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactListResetEvent.h"
#include "ContactManager.h"
#include "ContactRepositoryManager.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "ContactsUpdatedEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ScopedEnvironment.h"
#include "SqliteDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

// Runs SQL on a database file that nothing here holds open, as another
// program would; with value, the query's single value. False on failure.
inline bool runOnClosedFile(const QString &path, const char16_t *sql, QVariant *value = nullptr)
{
    CLHashMap<CLString> settings;
    settings.put(CLString(u"database"), new CLString(path));
    SqliteDatabase file(settings);
    if (!file.open(false).isSuccess())
        return false;
    CLStatusCode status;
    if (value)
        *value = file.queryValue(CLString(sql), &status);
    else
        file.execute(CLString(sql), &status);
    file.close();
    return status.isSuccess();
}

// A Communicator in a temporary folder with the real storage (0), settings
// (1) and configuration (2) services, a login service that keeps the login
// (7), the contact repositories (9), the contact service (10) built with the given back-end factory and
// services that do nothing for the other ids. Nothing starts by itself:
// SignIn opens the per-user database as the start sequence would.
class ContactsCommunicator
{
public:
    class Factory : public ServiceFactory
    {
    public:
        explicit Factory(ContactBackendFactory *backends)
            : m_backends(backends)
        { }
        Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
        {
            *result = CLStatusCode();
            switch (id) {
            case kStorageServiceId:
                return new StorageManager(manager->GetCommunicator());
            case kSettingsServiceId:
                return new SettingsManager(manager->GetCommunicator());
            case kConfigurationServiceId:
                return new ConfigurationManager(manager);
            case kLoginServiceId:
                return new TestCommunicator::LoginService(manager);
            case kContactRepositoriesServiceId:
                return new ContactRepositoryManager(manager);
            case kAddressBookServiceId:
                return new ContactManager(manager, m_backends);
            default:
                return new TestCommunicator::NoService(id, manager);
            }
        }

    private:
        ContactBackendFactory *m_backends;
    };

    explicit ContactsCommunicator(const QString &home, ContactBackendFactory *backends = nullptr)
        : m_data("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8())
        , m_factory(backends)
    {
        m_argv[0] = m_program;
        m_communicator.reset(
            new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &m_factory));
        m_initialized = m_communicator->Initialize().isSuccess();
    }

    bool isInitialized() const { return m_initialized; }
    Communicator &communicator() { return *m_communicator; }
    ConfigurationManager &configuration()
    {
        return *m_communicator->GetService<ConfigurationManager>(kConfigurationServiceId);
    }
    ContactManager &contacts() { return *m_communicator->GetService<ContactManager>(kAddressBookServiceId); }

    CLStatusCode signIn(const CLString &login = CLString(u"alice"))
    {
        m_communicator->GetService<TestCommunicator::LoginService>(kLoginServiceId)
            ->SetCredentials(login, CLString(u"secret"));
        return m_communicator->GetService<StorageManager>(kStorageServiceId)->Start();
    }

private:
    ScopedEnvironment m_data;
    char m_program[9] = "lumadesk";
    char *m_argv[2] = {nullptr, nullptr};
    int m_argc = 1;
    Factory m_factory;
    std::unique_ptr<Communicator> m_communicator;
    bool m_initialized = false;
};

// Keeps a copy of every contact event, from whatever thread it comes.
class ContactEventRecorder : public EventListener
{
public:
    explicit ContactEventRecorder(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        for (const CommunicatorEventType *type : types())
            m_dispatcher->Subscribe(this, *type);
    }
    ~ContactEventRecorder() override
    {
        for (const CommunicatorEventType *type : types())
            m_dispatcher->Unsubscribe(this, *type);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.push_back(event);
    }

    std::vector<CommunicatorEvent> events() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.clear();
    }
    // The ids of the only recorded event, which must be of that type.
    QList<CLContactId> onlyIds(const CommunicatorEventType &type) const
    {
        const std::vector<CommunicatorEvent> recorded = events();
        if (recorded.size() != 1 || !(recorded.front().GetType() == type))
            return {};
        return ContactIdsEvent(recorded.front()).getContactIds();
    }

private:
    static std::vector<const CommunicatorEventType *> types()
    {
        return {&ContactListResetEvent::Type, &ContactsAddedEvent::Type, &ContactsDeletedEvent::Type,
            &ContactsUpdatedEvent::Type};
    }

    EventDispatcher *m_dispatcher;
    mutable std::mutex m_lock;
    std::vector<CommunicatorEvent> m_events;
};

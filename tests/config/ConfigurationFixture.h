#pragma once

#include "Communicator.h"
#include "CommunicatorService.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "OperatorEvent.h"
#include "OperatorManager.h"
#include "ServiceFactory.h"
#include "ServiceManager.h"

#include "FakeInstallSettings.h"
#include "MemoryConfigurationStorage.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A table entry that is not under test: sets up, starts and stops at once.
class PlainService : public CommunicatorService
{
public:
    PlainService(int id, ServiceManager *owner)
        : CommunicatorService(id, owner, -1)
    { }
    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }
};

// Keeps a copy of every configuration and operator event, in order; events
// may come from several threads at once.
class EventRecorder : public EventListener
{
public:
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

    std::vector<ConfigurationManagerEvent> configurationEvents() const
    {
        std::vector<ConfigurationManagerEvent> found;
        for (const CommunicatorEvent &event : events()) {
            if (event.GetType() == ConfigurationManagerEvent::Type)
                found.emplace_back(event);
        }
        return found;
    }
    std::vector<int> operatorEventKinds() const
    {
        std::vector<int> kinds;
        for (const CommunicatorEvent &event : events()) {
            if (event.GetType() == OperatorEvent::Type)
                kinds.push_back(OperatorEvent(event).GetType());
        }
        return kinds;
    }

private:
    mutable std::mutex m_lock;
    std::vector<CommunicatorEvent> m_events;
};

// A Communicator whose configuration store (and, when asked, operator
// service) run over in-memory settings and fake install settings; the other
// entries of the table do nothing. Events are dispatched on the posting thread.
class ConfigurationFixture : public ServiceFactory
{
public:
    explicit ConfigurationFixture(std::vector<std::string> arguments = {}, bool withOperatorService = false)
        : m_arguments(std::move(arguments))
        , m_withOperatorService(withOperatorService)
    {
        m_arguments.insert(m_arguments.begin(), "lumadesk");
        for (std::string &argument : m_arguments)
            m_argv.push_back(&argument[0]);
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_arguments.size());
    }

    ~ConfigurationFixture() override
    {
        if (communicator) {
            communicator->GetEventDispatcher()->Unsubscribe(&recorder, ConfigurationManagerEvent::Type);
            communicator->GetEventDispatcher()->Unsubscribe(&recorder, OperatorEvent::Type);
        }
    }

    // Builds the Communicator and sets every service up; the result of the setup.
    CLStatusCode Initialize()
    {
        communicator.reset(
            new Communicator(&m_argc, m_argv.data(), CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), this));
        communicator->GetEventDispatcher()->Subscribe(&recorder, ConfigurationManagerEvent::Type);
        communicator->GetEventDispatcher()->Subscribe(&recorder, OperatorEvent::Type);
        return communicator->Initialize();
    }

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        if (id == kConfigurationServiceId)
            return new ConfigurationManager(manager, &storage, &install);
        if (id == kOperatorServiceId && m_withOperatorService)
            return new OperatorManager(manager, manager->GetConfigurationPath(), manager->GetOperatorName(), &install);
        return new PlainService(id, manager);
    }

    ConfigurationManager *configuration() const { return communicator->GetConfigurationManager(); }
    OperatorManager *operators() const { return communicator->GetOperatorManager(); }

    // The property's text, or "<none>".
    QString value(int id) const
    {
        CLStatusCode status;
        QString text = configuration()->GetQString(id, &status);
        return status.isSuccess() ? text : QStringLiteral("<none>");
    }

    MemoryConfigurationStorage storage;
    FakeInstallSettings install;
    EventRecorder recorder;
    std::unique_ptr<Communicator> communicator;

private:
    std::vector<std::string> m_arguments;
    std::vector<char *> m_argv;
    int m_argc = 0;
    bool m_withOperatorService;
};

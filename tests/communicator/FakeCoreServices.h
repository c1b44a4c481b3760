/*
 * Builds the services a communicator asks for in tests, choosing by id between an in-memory
 * configuration, an operator choice and a service whose Setup, Start and Stop do no work. The
 * factory remembers the configuration and operator objects it creates, so a test can change their
 * answers while the code under test reads them. Reads may come from other threads, so the values
 * sit behind a mutex and the operator index is atomic.
 */
#pragma once

#include "CLString.h"
#include "CommunicatorService.h"
#include "ConfigurationValues.h"
#include "OperatorQuery.h"
#include "ServiceFactory.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <new>

// Stand-ins for the configuration (kConfigurationServiceId) and operator (kOperatorServiceId) services, which
// live above the core, with services that do nothing for the other ids.
class FakeCoreServices : public ServiceFactory
{
public:
    class PlainService : public CommunicatorService
    {
    public:
        PlainService(int id, ServiceManager *manager)
            : CommunicatorService(id, manager, -1)
        { }
        CLStatusCode Setup() override { return CLStatusCode(); }
        CLStatusCode Start() override { return CLStatusCode(); }
        CLStatusCode Stop() override { return CLStatusCode(); }
    };

    // Text values by property id, converted on read as the configuration service does.
    class Configuration : public PlainService, public ConfigurationValues
    {
    public:
        explicit Configuration(ServiceManager *manager)
            : PlainService(kConfigurationServiceId, manager)
        { }

        void Set(int id, const QString &value)
        {
            std::lock_guard<std::mutex> locker(m_lock);
            m_values[id] = value;
        }
        // After this a read returns 1. Setting an empty text is different: a string read then
        // succeeds and an integer read returns 2.
        void Unset(int id)
        {
            std::lock_guard<std::mutex> locker(m_lock);
            m_values.erase(id);
        }
        void Clear()
        {
            std::lock_guard<std::mutex> locker(m_lock);
            m_values.clear();
        }
        // Runs on the reading thread before every read, without the lock, so
        // that a test can hold a reader at a chosen property.
        void SetReadHook(std::function<void(int id)> hook)
        {
            // A reader that has already copied the old hook may still run it after this returns,
            // so whatever that hook captures must live on until such reads are over.
            std::lock_guard<std::mutex> locker(m_lock);
            m_readHook = std::move(hook);
        }

        // Returns 0 on success, 1 if the property is unset and 2 if its text is not a decimal int;
        // on 1 and 2 *value is left alone. " 42 " reads as 42, while "4x" gives 2.
        int GetIntValue(int id, int *value) override
        {
            // Runs before the lookup, so a value set while the hook holds the reader is the one
            // that gets read.
            callReadHook(id);
            std::lock_guard<std::mutex> locker(m_lock);
            auto found = m_values.find(id);
            if (found == m_values.end())
                return 1;
            bool ok = false;
            const int number = found->second.trimmed().toInt(&ok, 10);
            if (!ok)
                return 2;
            *value = number;
            return 0;
        }
        // Uses the same 0 and 1 as the integer read, but any stored text will do; `out` is
        // unchanged when the property is unset.
        int GetStringValue(int id, CLString &out) override
        {
            callReadHook(id);
            std::lock_guard<std::mutex> locker(m_lock);
            auto found = m_values.find(id);
            if (found == m_values.end())
                return 1;
            out = CLString(found->second);
            return 0;
        }

    private:
        void callReadHook(int id)
        {
            std::function<void(int)> hook;
            {
                std::lock_guard<std::mutex> locker(m_lock);
                // Copied under the lock and called outside it, so a hook may block or call Set
                // without deadlocking on the non-recursive mutex.
                hook = m_readHook;
            }
            if (hook)
                hook(id);
        }

        std::mutex m_lock;
        std::map<int, QString> m_values;
        std::function<void(int)> m_readHook;
    };

    class Operators : public PlainService, public OperatorQuery
    {
    public:
        explicit Operators(ServiceManager *manager)
            : PlainService(kOperatorServiceId, manager)
        { }
        // 4: none chosen.
        void SetCurrentOpCo(int index) { m_current = index; }
        // While 4 is stored the answer is false for every index, 4 included.
        bool IsCurrentOpCo(int index) const override { return m_current.load() != 4 && m_current.load() == index; }

    private:
        std::atomic<int> m_current {4};
    };

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        switch (id) {
        case kConfigurationServiceId:
            // The assignment keeps the pointer for the test as well as returning it. A repeated
            // request for the same id makes it point to the newer object.
            return configuration = new (std::nothrow) Configuration(manager);
        case kOperatorServiceId:
            return operators = new (std::nothrow) Operators(manager);
        default:
            return new (std::nothrow) PlainService(id, manager);
        }
    }

    // Owned by the Communicator's service manager once it is initialised.
    Configuration *configuration = nullptr;
    // Null until the service has been requested from this factory.
    Operators *operators = nullptr;
};

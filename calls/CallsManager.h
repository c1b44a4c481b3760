#pragma once

#include "CallsOperationsSource.h"
#include "CommunicatorService.h"

#include <atomic>
#include <memory>

class CallsOperations;
class MockCallsService;

// The Calls service (kCallsServiceId): at sign-in it creates the call back-end that
// fits the account and the operator profile, starts it and hands out its
// CallsOperations; at sign-out it stops and destroys it. The test account
// gets the offline MockCallsService (which has no Start); every other account
// the SIP back-end that registered itself, for "DI-DI" the one that runs
// queues through the call server. Without a registered one, KsitCallsService
// runs for "DI-DI" and the KS back-end (KsptCallsService) for every other.
//
// Threads: Start and Stop run on the thread of the service sequence;
// GetCallsOperations and the operations on the GUI thread, which reaches them
// through the Communicator's lease on this service: Stop, which deletes the
// back-end, waits for the calls in flight, and none begins while it runs.
class CallsManager : public CommunicatorService, public CallsOperationsSource
{
public:
    // A SIP call back-end: one object that is both a service and the operations.
    struct SipBackEnd
    {
        CommunicatorService *service = nullptr;
        CallsOperations *operations = nullptr;
    };
    // Builds the back-end; callServer is true for the profile whose queues run
    // through the call server ("DI-DI"). Null members when it cannot.
    using SipBackEndCreator = SipBackEnd (*)(bool callServer, ServiceManager *manager);

    explicit CallsManager(ServiceManager *manager);
    ~CallsManager() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    CallsOperations *GetCallsOperations() const override { return m_operations.load(); }

    // A SIP back-end registers here to replace the built-in choice (main
    // thread, before sign-in); null restores the built-in choice.
    static void RegisterSipBackEnd(SipBackEndCreator creator);

private:
    bool IsTestAccountSignedIn() const;
    bool IsCallServerProfile() const;

    std::atomic<CallsOperations *> m_operations {nullptr};
    std::unique_ptr<MockCallsService> m_mock;
    std::unique_ptr<CommunicatorService> m_service;
};

/*
 * Picks, starts and tears down the call back-end of a sign-in. Start clears the previous one, then
 * takes the mock for the test account or asks the registered or built-in creator for a SIP
 * back-end. The operations pointer is published once the back-end exists and, for SIP, has
 * started; Stop withdraws it first, so GetCallsOperations gives null while no back-end runs.
 */
#include "CallsManager.h"

#include "CallsOperations.h"
#include "Communicator.h"
#include "KsitCallsService.h"
#include "KsptCallsService.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "MockCallsService.h"
#include "OperatorQuery.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "TestAccount.h"

#include <new>

namespace {

const LogTag kTag(u"CallsManager");

constexpr int kCallServerOpCoIndex = 3; // "DI-DI"

// The function-local static exists from its first use, so a back-end can register during static
// initialisation, whatever order the files initialise in.
CallsManager::SipBackEndCreator &SipCreator()
{
    static CallsManager::SipBackEndCreator creator = nullptr;
    return creator;
}

// The built-in choice when no other back-end registered: the call-server
// back-end for the profile whose queues run through the call server, the KS
// back-end for every other.
CallsManager::SipBackEnd CreateBuiltInBackEnd(bool callServer, ServiceManager *manager)
{
    if (callServer) {
        // A failed allocation gives null in both members, which Start answers with SC_NO_MEMORY.
        auto *service = new (std::nothrow) KsitCallsService(manager);
        return CallsManager::SipBackEnd {service, service};
    }
    auto *service = new (std::nothrow) KsptCallsService(manager);
    return CallsManager::SipBackEnd {service, service};
}

Service *createCallsManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) CallsManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the Calls entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered = ServiceManager::RegisterServiceClass(kCallsServiceId, &createCallsManager);

} // namespace

CallsManager::CallsManager(ServiceManager *manager)
    : CommunicatorService(kCallsServiceId, manager, -1)
{ }

CallsManager::~CallsManager()
{
    // Inside a destructor this resolves to the class's own Stop, not to an override in a derived
    // class.
    Stop();
}

void CallsManager::RegisterSipBackEnd(SipBackEndCreator creator)
{
    SipCreator() = creator;
}

bool CallsManager::IsTestAccountSignedIn() const
{
    // Without a login service the cast gives null, and the account counts as an ordinary one.
    const auto *login = dynamic_cast<const LoginNameSource *>(GetServiceManager()->GetService(kLoginServiceId));
    return login && TestAccount::IsTestAccountName(login->GetLoginName());
}

bool CallsManager::IsCallServerProfile() const
{
    const auto *operators = dynamic_cast<const OperatorQuery *>(GetServiceManager()->GetService(kOperatorServiceId));
    return operators && operators->IsCurrentOpCo(kCallServerOpCoIndex);
}

CLStatusCode CallsManager::Start()
{
    static const CLString operation(u"CallsManager::Start");
    Stop(); // a new sign-in gets a new back-end
    if (IsTestAccountSignedIn()) {
        m_mock.reset(new (std::nothrow) MockCallsService(GetCommunicator()));
        if (!m_mock)
            return CLStatusCode(SC_NO_MEMORY);
        kTag.info(operation, CLString(u"Test account: calls run on the mock back-end"));
        m_operations.store(m_mock.get());
        m_mock->ReportFeatureState();
        return CLStatusCode();
    }

    const SipBackEndCreator creator = SipCreator() ? SipCreator() : &CreateBuiltInBackEnd;
    const bool callServer = IsCallServerProfile();
    const SipBackEnd backEnd = creator(callServer, GetServiceManager());
    if (!backEnd.service || !backEnd.operations) {
        // Also covers a half-filled result: a service without operations is deleted here, and
        // deleting null does nothing.
        delete backEnd.service;
        return CLStatusCode(SC_NO_MEMORY);
    }
    const CLStatusCode result = backEnd.service->Start();
    if (result.isSuccess()) {
        // Ownership passes to m_service only after a successful start; until then each failure
        // path must delete the back-end itself.
        m_service.reset(backEnd.service);
        m_operations.store(backEnd.operations);
    } else {
        kTag.error(operation, CLString::format(u"Call service failed to start: %s", CLString(result.message())));
        delete backEnd.service;
    }
    return result;
}

CLStatusCode CallsManager::Stop()
{
    // Withdrawn before the objects go, so that a later load cannot return a deleted back-end.
    m_operations.store(nullptr);
    CLStatusCode result;
    if (m_service)
        result = m_service->Stop();
    m_service.reset();
    if (m_mock)
        m_mock->Stop();
    m_mock.reset();
    return result;
}

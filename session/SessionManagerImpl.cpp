#include "SessionManagerImpl.h"

#include "Communicator.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "LogTag.h"
#include "ReconnectTask.h"
#include "ServiceResultEvent.h"
#include "SessionManager.h"
#include "SessionStateEvent.h"
#include "zorv.h"

#include <cstdlib>

namespace {

const LogTag kTag(u"SessionManager");

using Registration = SessionManagerImpl::Registration;
using StateByte = SessionManagerImpl::StateByte;

bool movesToNextProxy(int lastStatus)
{
    return lastStatus == 408 || lastStatus == 503;
}

} // namespace

SessionManagerImpl::SessionManagerImpl(SessionManager *owner)
    : owner(owner)
{ }

SessionManagerImpl::~SessionManagerImpl()
{
    delete reconnectTask;
}

bool SessionManagerImpl::chooseNextProxy(int lastStatus, bool *wrapped)
{
    const int count = static_cast<int>(proxies.size());
    // Stop empties the list; an outcome arriving after it has nowhere to move.
    if (movesToNextProxy(lastStatus) && count > 0) {
        currentProxy = (currentProxy + 1) % count;
        *wrapped = currentProxy == lastGoodProxy;
    } else {
        currentProxy = lastGoodProxy;
    }
    return currentProxy != lastGoodProxy;
}

void SessionManagerImpl::OnConnectionState(int state, int lastStatus, int)
{
    Communicator *communicator = owner->GetCommunicator();
    if (!communicator)
        return;
    // The answer to our own un-REGISTER ends the stop, whatever state the Communicator
    // shows at that moment (a sign-out may not have left "started" yet).
    const bool unregistering = (owner->GetServiceState() & 0xFF) == StateByte::Unregistering;
    if (!unregistering && communicator->GetState().state == Communicator::COMMUNICATOR_STARTED)
        onStarted(state, lastStatus);
    else
        onStarting(state, lastStatus);
}

void SessionManagerImpl::onStarted(int state, int lastStatus)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        registerOutstanding = false;
        // A sign-out has already taken the line down: a late report changes nothing.
        if (reconnectStopped)
            return;
    }
    if (state == 0) {
        int previous;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            lastGoodProxy = currentProxy;
            previous = registrationState;
            registrationState = Registration::Registered;
        }
        owner->SetServiceState(CLStatusCode(), (lastStatus << 8) | StateByte::Registered);
        postSessionState(Registration::Registered, previous, CLStatusCode());
        UpdateHostIpAddress();
        return;
    }

    owner->SetServiceState(CLStatusCode(), (lastStatus << 8) | StateByte::Lost);
    bool wrapped = false;
    bool tryNext;
    int previous;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        tryNext = chooseNextProxy(lastStatus, &wrapped);
        previous = registrationState;
        if (!tryNext)
            registrationState = Registration::NotRegistered;
    }
    if (wrapped)
        DNSResolver::rotateNameServer();
    if (tryNext && owner->Reconnect().isSuccess())
        return;
    if (tryNext) {
        std::lock_guard<std::mutex> locker(m_lock);
        registrationState = Registration::NotRegistered;
    }
    postSessionState(Registration::NotRegistered, previous, makeStatusCode(SC_UNKNOWN));
}

void SessionManagerImpl::onStarting(int state, int lastStatus)
{
    const int byte = owner->GetServiceState() & 0xFF;
    if (byte == StateByte::Pending) {
        bool tryNext = false;
        bool stopping;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            stopping = stopRequested;
            registerOutstanding = false;
            if (state == 0) {
                lastGoodProxy = currentProxy;
                registrationState = Registration::Registered;
            } else {
                registrationState = Registration::NotRegistered;
                lastFailure = lastStatus;
                bool wrapped = false;
                // A stop waits for this outcome: no further proxy is tried.
                tryNext = !stopping && chooseNextProxy(lastStatus, &wrapped);
            }
        }
        if (state == 0) {
            owner->SetServiceState(CLStatusCode(), (lastStatus << 8) | StateByte::Registered);
            UpdateHostIpAddress();
            // A sign-out came while registering: take the registration back
            // rather than leave the line registered after the stop.
            if (stopping) {
                // Unregistering first: the answer may come before unregister() returns.
                owner->SetServiceState(CLStatusCode(), StateByte::Unregistering);
                {
                    std::lock_guard<std::mutex> locker(m_lock);
                    registerOutstanding = true;
                }
                if (unregister() == ZORV_SUCCESS)
                    return;
                {
                    std::lock_guard<std::mutex> locker(m_lock);
                    registerOutstanding = false;
                    registrationState = Registration::NotRegistered;
                }
                owner->SetServiceState(CLStatusCode(), (lastStatus << 8) | StateByte::Registered);
            }
            postResult(CLStatusCode());
            return;
        }
        if (stopping) {
            // The stop waited for this outcome: the line is down.
            owner->SetServiceState(CLStatusCode(), (lastStatus << 8) | StateByte::NotRegistered);
            postResult(CLStatusCode());
            return;
        }
        if (tryNext && owner->Reconnect().isSuccess())
            return;
        // The status goes into the detail so that the failed start maps to
        // its error (a refused password to the credentials error).
        owner->SetServiceState(CLStatusCode(), (lastStatus << 8) | StateByte::Pending);
        postResult(makeStatusCode(SC_UNKNOWN));
        return;
    }
    if (byte == StateByte::Registered) {
        if (state != 1)
            return;
        owner->SetServiceState(CLStatusCode(), (lastStatus << 8) | StateByte::Lost);
        int previous;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            previous = registrationState;
            registrationState = Registration::NotRegistered;
        }
        postSessionState(Registration::NotRegistered, previous, makeStatusCode(SC_UNKNOWN));
        return;
    }
    if (byte == StateByte::Unregistering) {
        owner->SetServiceState(CLStatusCode(), (state << 8) | StateByte::NotRegistered);
        {
            std::lock_guard<std::mutex> locker(m_lock);
            registerOutstanding = false;
            registrationState = Registration::NotRegistered;
        }
        postResult(state == 1 ? CLStatusCode() : makeStatusCode(SC_UNKNOWN));
    }
}

void SessionManagerImpl::postSessionState(int state, int previous, const CLStatusCode &status)
{
    owner->GetCommunicator()->GetEventDispatcher()->Post(SessionStateEvent(state, previous, status));
}

void SessionManagerImpl::postResult(const CLStatusCode &result)
{
    {
        // Only a pending Start or Stop waits for a result; another would be
        // taken for the answer of the next one.
        std::lock_guard<std::mutex> locker(m_lock);
        if (!resultOwed)
            return;
        resultOwed = false;
    }
    owner->GetCommunicator()->GetEventDispatcher()->Post(ServiceResultEvent(owner, result));
}

void SessionManagerImpl::UpdateHostIpAddress()
{
    char16_t *address = nullptr;
    if (get_current_ip_addr(&address) == ZORV_SUCCESS && address) {
        const CLString text(address);
        kTag.info(u"UpdateHostIpAddress", CLString::format(u"IP Address: '%s'", text));
        std::lock_guard<std::mutex> locker(m_lock);
        hostAddress = text;
    }
    free(address);
}

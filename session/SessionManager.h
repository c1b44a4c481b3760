#pragma once

#include "CommunicatorService.h"

class ReconnectTask;
class SessionManagerImpl;

// The session service: registers the user's SIP line with the credentials the
// login service left and the operator's SIP settings, moves through the
// outbound proxies when a registration times out or a proxy is unavailable,
// rotates the name servers when the whole list failed, reconnects on request
// and reports later registration changes with SessionStateEvent.
//
// Threads: Init on the main thread; Start on the service sequence's thread and
// on the Communicator's timer thread (reconnect attempts), one at a time;
// Stop on the sequence's thread; Reconnect and GetRegistrationState on any
// thread, the GUI's included (neither waits for the network); the
// connection-state callback on the zorv event thread. The impl's lock guards
// its fields and is never held while zorv is called or an event is posted.
class SessionManager : public CommunicatorService
{
public:
    explicit SessionManager(ServiceManager *owner);
    // Stops the connection-state callbacks (waiting for a running one) and
    // any reconnect attempt before the impl goes.
    ~SessionManager() override;

    // Success for the test account; "SC_PENDING" when a REGISTER was sent or
    // the line is already registered on the preferred proxy; else a failure.
    CLStatusCode Start() override;
    // Success, "SC_PENDING" (the un-REGISTER or a running registration ends
    // it later) or a failure. A name lookup under way ends first, soon.
    CLStatusCode Stop() override;
    // Creates the impl and makes it the connection-state listener.
    bool Init() override;
    bool MapStateToError(int serviceState, int *errorCode) override;

    // Schedules a reconnect attempt at once; while one is queued or running,
    // another attempt follows it. Success, or "SC_BUSY" when it cannot be scheduled.
    CLStatusCode Reconnect();
    // 0 before the first start, 1 not registered, 2 registering, 3 registered.
    int GetRegistrationState() const;
    // A sign-out or a quit has begun: the proxy's name lookup under way ends
    // with "SC_ABORTED" within about 50 ms, and so does any later one until the
    // next sign-in's Start. Any thread; never waits.
    void AbortNameLookups();

    // One attempt of the reconnect task: Start, unless a Stop came since the
    // attempt was asked for (then success, and nothing is sent). While a REGISTER
    // waits for its answer the attempt sends nothing either ("SC_PENDING"): that
    // answer reports the line, which has one registration at a time.
    CLStatusCode RunReconnectAttempt();
    // The reconnect task's end of one attempt: true when another was asked
    // for meanwhile (the task runs again), false when the task is done.
    bool ReconnectAttemptEnded(ReconnectTask *task);
    // An attempt that failed before sending: the next name server is taken and
    // the line reads not registered. When the attempt continued a sign-in, the
    // sign-in fails; otherwise SessionStateEvent(1, 1, status) tells the window.
    void ReconnectAttemptFailed(const CLStatusCode &status);

private:
    friend class SessionManagerImpl;
    // Start under the impl's start lock; signIn for the sequence's Start (a
    // fresh registration), else a reconnect attempt.
    CLStatusCode startLocked(bool signIn);
    // Ends a Stop that needs no answer from the registrar: the initial state.
    CLStatusCode stopped(const CLStatusCode &result, int serviceState);
    // Fills the outbound-proxy list from the properties; under the start lock.
    void buildProxyList(class ConfigurationManager *configuration);

    SessionManagerImpl *m_impl = nullptr;
};

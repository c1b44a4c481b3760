#pragma once

#include "CLGenericHashMap.h"
#include "CLHashMap.h"
#include "CallsOperations.h"
#include "OcpSession.h"

#include <QMap>
#include <QString>

#include <memory>

class Communicator;
class CommunicatorEvent;
class QueueSettingsStore;

// The call back-end of the built-in test account: no network and no SIP
// stack. Calls live only as records in its tables and every change is
// reported with the ordinary call events, so the GUI behaves as with a real
// line; queues come from the mock call-server session. Not a service: the
// Calls service creates and destroys it and never starts it.
//
// Threads: the GUI thread (construction and destruction on the thread of the
// service sequence, while the GUI does not use it); no locks.
class MockCallsService : public CallsOperations,
                         public ocp::OcpSession::StateListener,
                         public ocp::OcpSession::QueuesListener,
                         public ocp::OcpSession::CallsListener
{
public:
    explicit MockCallsService(Communicator *communicator);
    ~MockCallsService() override;
    MockCallsService(const MockCallsService &) = delete;
    MockCallsService &operator=(const MockCallsService &) = delete;

    // A queue id from a service number: the number as a 64-bit decimal, cut
    // to 32 bits with bit 31 cleared; 0 for a text that is not a number.
    static CLInteger QueueIdOf(const QString &serviceNumber);

    // Sign-out: ends every call with its history entry (a call that rang
    // here is missed) and posts its removal, as a line that goes down does.
    void Stop();

    bool MakeCall(const CLString &number, UserData userData) override;
    bool MakeNamedCall(const CLString &number, const CLString &displayName, UserData userData) override;
    bool HangUpCall(const CLString &callId) override;
    bool DialDtmfOnActiveCall(const CLString &digits) override;
    bool DialDtmf(const CLString &callId, const CLString &digits) override;
    bool HoldCall(const CLString &callId, bool hold) override;
    bool ParkCall(const CLString &callId, bool park) override;
    bool TransferCall(const CLString &callId, const CLString &targetCallId) override;
    bool TransferCallToNumber(const CLString &callId, const CLString &destination) override;
    bool StartQueuesManagement(const CLString &user, const CLString &password) override;
    // Posts the do-not-disturb state, as a server's feature notification does right after
    // sign-in (until then the window has no confirmed state to show).
    void ReportFeatureState();
    bool ChangeQueuesManagementPassword(const CLString &password) override;
    bool StopQueuesManagement() override;
    bool IsQueuesManagementActive() override;
    bool SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor) override;
    bool ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name) override;
    int GetIncomingCalls(QList<IncomingCallInfo> &calls) override;
    int GetActiveCalls(QList<ActiveCallInfo> &calls) override;
    int GetQueues(QList<QueueInfo> &queues) override;
    bool GetIncomingCall(const CLString &callId, IncomingCallInfo &call) override;
    bool GetActiveCall(const CLString &callId, ActiveCallInfo &call) override;
    bool GetQueue(const CLInteger &queueId, QueueInfo &queue) override;
    bool AnswerCall(const IncomingCallInfo &call, UserData userData) override;
    bool AnswerCall(const CLString &callId, UserData userData) override;
    bool EnableCallDiagnostics(bool on) override;
    bool StartCallReport(const CLString &callId, const CLString &fileName) override;
    bool AbortCallReport(const CLString &callId) override;
    bool SetCallUserData(const CLString &callId, UserData userData) override;
    UserData GetCallUserData(const CLString &callId) override;
    bool CanStartConference() override;
    bool StartConference() override;
    bool RemoveFromConference(const CLString &callId, UserData userData) override;
    bool SetDoNotDisturb(bool on) override;
    // Forwarding lives in this object only; each change is reported as a
    // CallsForwardingEvent followed by the do-not-disturb state, as a
    // server's settings notification carries both.
    bool IsCallsForwardingSupported() override;
    CLStatusCode SetCallsForwardingSettings(int type, const CallsForwardingSettings &settings) override;
    CallsForwardingSettings GetCallsForwardingSettings(int type, CLStatusCode *status) override;
    void GenerateDemoCalls() override;

    void stateChanged(ocp::OcpSession::State state) override;
    void queueUpdated(const ocp::OcpQueue &queue, const ocp::OcpQueue &previous) override;
    void callAdded(const QString &serviceNumber, const ocp::OcpCall &call) override;
    void callUpdated(const QString &serviceNumber, const ocp::OcpCall &call) override;
    void callRemoved(const QString &serviceNumber, const QString &callReference, int reason) override;

private:
    // Hangs up, parks (park) or transfers (a non-empty target) a call and
    // writes its history entry.
    bool EndCall(const CLString &callId, bool park, const CLString &transferTarget);
    // Puts a changed copy in place of the record and posts it as updated.
    void UpdateActiveCall(const ActiveCallInfo &call);
    void RemoveIncomingCallsOfQueue(const CLInteger &queueId);
    void AddHistoryEntry(
        const GenericCallInfo &call, int type, bool incoming, int duration, int reason, const CLString &target);
    // The current OpCo index, -1 when none is chosen.
    int CurrentOpCoIndex() const;
    bool IsCallServerProfile() const;
    QueueSettingsStore Settings() const;
    void Post(const CommunicatorEvent &event);

    Communicator *m_communicator;
    std::unique_ptr<ocp::OcpSession> m_session;
    CLGenericHashMap<CLInteger, QueueInfo> m_queues;
    CLHashMap<ActiveCallInfo> m_activeCalls;
    CLHashMap<IncomingCallInfo> m_incomingCalls;
    QMap<QString, UserData> m_userData;
    QMap<int, CallsForwardingSettings> m_forwarding;
    bool m_doNotDisturb = false;
};

#pragma once

#include "ActiveCallInfo.h"
#include "CLInteger.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CallsForwardingSettings.h"
#include "IncomingCallInfo.h"
#include "QueueInfo.h"

#include <QList>

#include <cstdint>

// How the GUI controls calls: placing, answering, holding, transferring,
// parking and ending them, DTMF, conferences, call queues, do-not-disturb,
// call forwarding and call diagnostics. Every call back-end implements it;
// the Calls service hands out the running one's. No one deletes a back-end
// through this interface.
//
// User data is an opaque value the caller attaches to a call and gets back
// with GetCallUserData; back-ends store it and never read it; 0 means none.
//
// Threads: the GUI thread only.
class CallsOperations
{
public:
    using UserData = uintptr_t;

    virtual bool MakeCall(const CLString &number, UserData userData) = 0;
    // MakeCall naming the called party as the user chose them (a history row's
    // name): the call and its history entry keep that name. The default places
    // the call without it.
    virtual bool MakeNamedCall(const CLString &number, const CLString &displayName, UserData userData);
    virtual bool HangUpCall(const CLString &callId) = 0;
    virtual bool DialDtmfOnActiveCall(const CLString &digits) = 0;
    virtual bool DialDtmf(const CLString &callId, const CLString &digits) = 0;
    // hold true holds, false resumes.
    virtual bool HoldCall(const CLString &callId, bool hold) = 0;
    // park true parks, false picks the parked call up.
    virtual bool ParkCall(const CLString &callId, bool park) = 0;
    // Attended.
    virtual bool TransferCall(const CLString &callId, const CLString &targetCallId) = 0;
    // Blind, to a number.
    virtual bool TransferCallToNumber(const CLString &callId, const CLString &destination) = 0;
    virtual bool StartQueuesManagement(const CLString &user, const CLString &password) = 0;
    virtual bool ChangeQueuesManagementPassword(const CLString &password) = 0;
    virtual bool StopQueuesManagement() = 0;
    virtual bool IsQueuesManagementActive() = 0;
    // False unless a back-end restores the stored choices.
    virtual bool RestoreQueuesMonitoring();
    virtual bool SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor) = 0;
    virtual bool ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name) = 0;
    // The getters empty the list first and return the number of records.
    virtual int GetIncomingCalls(QList<IncomingCallInfo> &calls) = 0;
    virtual int GetActiveCalls(QList<ActiveCallInfo> &calls) = 0;
    virtual int GetQueues(QList<QueueInfo> &queues) = 0;
    // False, with the record left alone, for an unknown id.
    virtual bool GetIncomingCall(const CLString &callId, IncomingCallInfo &call) = 0;
    virtual bool GetActiveCall(const CLString &callId, ActiveCallInfo &call) = 0;
    virtual bool GetQueue(const CLInteger &queueId, QueueInfo &queue) = 0;
    virtual bool AnswerCall(const IncomingCallInfo &call, UserData userData) = 0;
    virtual bool AnswerCall(const CLString &callId, UserData userData) = 0;
    virtual bool EnableCallDiagnostics(bool on) = 0;
    virtual bool StartCallReport(const CLString &callId, const CLString &fileName) = 0;
    virtual bool AbortCallReport(const CLString &callId) = 0;
    // userData 0 clears.
    virtual bool SetCallUserData(const CLString &callId, UserData userData) = 0;
    // 0 when none.
    virtual UserData GetCallUserData(const CLString &callId) = 0;
    virtual bool CanStartConference() = 0;
    virtual bool StartConference() = 0;
    virtual bool RemoveFromConference(const CLString &callId, UserData userData) = 0;
    virtual bool SetDoNotDisturb(bool on) = 0;
    // False unless a back-end supports forwarding.
    virtual bool IsCallsForwardingSupported();
    // "SC_NOT_IMPLEMENTED" when forwarding is supported, "SC_NOT_SUPPORTED" when not.
    virtual CLStatusCode SetCallsForwardingSettings(int type, const CallsForwardingSettings &settings);
    // The same code into *status (when given) and an empty rule.
    virtual CallsForwardingSettings GetCallsForwardingSettings(int type, CLStatusCode *status);
    // Nothing unless a back-end has demo calls.
    virtual void GenerateDemoCalls();

protected:
    ~CallsOperations() = default;
};

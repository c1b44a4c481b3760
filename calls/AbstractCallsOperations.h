#pragma once

#include "ActiveCall.h"
#include "CLGenericHashMap.h"
#include "CLHashMap.h"
#include "CallsOperations.h"
#include "IncomingCall.h"

// The call and queue bookkeeping of the SIP call back-ends, with the
// read-only queries of CallsOperations answered from it. The back-ends change
// the tables; everything finds calls and queues through them.
//
// Threads: no lock; the back-ends hand every report of the SIP layer to the
// GUI thread before they touch the tables.
class AbstractCallsOperations : public CallsOperations
{
public:
    AbstractCallsOperations();
    virtual ~AbstractCallsOperations();
    AbstractCallsOperations(const AbstractCallsOperations &) = delete;
    AbstractCallsOperations &operator=(const AbstractCallsOperations &) = delete;

    int GetIncomingCalls(QList<IncomingCallInfo> &calls) override;
    int GetActiveCalls(QList<ActiveCallInfo> &calls) override;
    int GetQueues(QList<QueueInfo> &queues) override;
    bool GetIncomingCall(const CLString &callId, IncomingCallInfo &call) override;
    bool GetActiveCall(const CLString &callId, ActiveCallInfo &call) override;
    bool GetQueue(const CLInteger &queueId, QueueInfo &queue) override;
    // The other AnswerCall with the record's id.
    bool AnswerCall(const IncomingCallInfo &call, UserData userData) override;
    using CallsOperations::AnswerCall;

    // SetQueuesMonitoring of a one-element list.
    bool SetQueueMonitoring(const CLInteger &queueId, bool monitor);
    // Empties the active calls (each destructor callback runs, writing the
    // history of calls still in progress), then the offered calls, then the queues.
    void ClearAll();

protected:
    CLGenericHashMap<CLInteger, QueueInfo> m_queues;
    CLHashMap<ActiveCall> m_activeCalls;
    // Values may be LocalIncomingCall.
    CLHashMap<IncomingCall> m_incomingCalls;
};

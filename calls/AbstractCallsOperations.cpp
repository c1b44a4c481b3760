/*
 * Answers the read-only call and queue queries from three tables, filling records the caller
 * supplies instead of handing out table pointers. The list queries empty the caller's list first
 * and return its new size. The single lookups return false for an unknown id and then leave the
 * caller's record as it was. The two convenience overloads only reshape their arguments and pass
 * them on to the general operation.
 */
#include "AbstractCallsOperations.h"

AbstractCallsOperations::AbstractCallsOperations()
    : m_queues(16, 0.75f)
    , m_activeCalls(16, 0.75f)
    , m_incomingCalls(16, 0.75f)
{ }

AbstractCallsOperations::~AbstractCallsOperations() = default;

int AbstractCallsOperations::GetIncomingCalls(QList<IncomingCallInfo> &calls)
{
    calls.clear();
    for (IncomingCall *call : m_incomingCalls.values())
        calls.append(call->GetInfo());
    return calls.size();
}

int AbstractCallsOperations::GetActiveCalls(QList<ActiveCallInfo> &calls)
{
    calls.clear();
    for (ActiveCall *call : m_activeCalls.values())
        calls.append(call->GetInfo());
    return calls.size();
}

int AbstractCallsOperations::GetQueues(QList<QueueInfo> &queues)
{
    queues.clear();
    for (QueueInfo *queue : m_queues.values())
        queues.append(*queue);
    return queues.size();
}

bool AbstractCallsOperations::GetIncomingCall(const CLString &callId, IncomingCallInfo &call)
{
    IncomingCall *found = m_incomingCalls.get(callId);
    if (found)
        call = found->GetInfo();
    return found;
}

bool AbstractCallsOperations::GetActiveCall(const CLString &callId, ActiveCallInfo &call)
{
    ActiveCall *found = m_activeCalls.get(callId);
    if (found)
        call = found->GetInfo();
    return found;
}

bool AbstractCallsOperations::GetQueue(const CLInteger &queueId, QueueInfo &queue)
{
    QueueInfo *found = m_queues.get(queueId);
    if (found)
        queue = *found;
    return found;
}

bool AbstractCallsOperations::AnswerCall(const IncomingCallInfo &call, UserData userData)
{
    // Goes to the overload that takes an id. It is visible here only through the using-declaration
    // in the header; otherwise the overload declared in this class would hide it.
    return AnswerCall(call.GetId(), userData);
}

bool AbstractCallsOperations::SetQueueMonitoring(const CLInteger &queueId, bool monitor)
{
    return SetQueuesMonitoring(QList<CLInteger> {queueId}, monitor);
}

void AbstractCallsOperations::ClearAll()
{
    // The calls first: the history of a queue call names its queue.
    m_activeCalls.clear();
    m_incomingCalls.clear();
    // Last, because the destructor callbacks run by the first clear may still look up a queue.
    m_queues.clear();
}

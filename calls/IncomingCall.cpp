/*
 * Builds the record from raw call values or from an existing info whose source it replaces; both
 * ways start undismissed and without pickup text.
 */
#include "IncomingCall.h"

IncomingCall::IncomingCall(const CLString &id, const CLInteger &queueId, const CLDateTime &arrivalTime,
    const CLString &remoteInfo, int source, int kind, int priority, const CLString &extraText)
    : m_info(id, queueId, arrivalTime, remoteInfo, source, kind, priority, extraText)
{ }

IncomingCall::IncomingCall(const IncomingCallInfo &info, int source)
    : m_info(info, source)
{ }

IncomingCall::~IncomingCall() = default;

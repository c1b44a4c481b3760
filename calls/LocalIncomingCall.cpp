/*
 * Builds the record of a call ringing here, fixing its source, kind and priority so callers supply
 * only the rest.
 */
#include "LocalIncomingCall.h"

LocalIncomingCall::LocalIncomingCall(
    int line, const CLString &id, const CLInteger &queueId, const CLDateTime &arrivalTime, const CLString &remoteInfo)
    : IncomingCall(id, queueId, arrivalTime, remoteInfo, IncomingCallInfo::SOURCE_OFFERED,
        IncomingCallInfo::KIND_RINGING_HERE, 0, CLString())
    , m_line(line)
{ }

LocalIncomingCall::~LocalIncomingCall() = default;

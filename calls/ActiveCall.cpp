/*
 * Builds call records for the two ways a call can begin, taken from an offered call or dialled
 * out, and keeps their info current as the state changes. Both factories return an object the
 * caller owns, or null when its allocation fails.
 */
#include "ActiveCall.h"

#include "IncomingCallInfo.h"

namespace {

CLDateTime Now()
{
    return CLDateTime(CLDateTime::currentTimeMillis());
}

} // namespace

ActiveCall::ActiveCall(int line, const CLString &id, const CLInteger &queueId, const CLDateTime &startTime,
    const CLString &number, const CLString &displayName, const CLDateTime &stateTime, int origin, int callState,
    int mediaState)
    : m_line(line)
    , m_info(id, queueId, startTime, number, displayName, stateTime, origin, callState, mediaState)
{ }

ActiveCall::~ActiveCall()
{
    // Any derived part is already destroyed at this point, so the callback can rely only on what
    // ActiveCall itself holds.
    if (m_callback)
        m_callback->OnActiveCallDestroyed(this);
}

ActiveCall *ActiveCall::FromOffered(int line, const GenericCallInfo &offered, int callState)
{
    const auto *incoming = dynamic_cast<const IncomingCallInfo *>(&offered);
    // An offered record of another type has no kind; 0 makes it an ordinary incoming call.
    const int kind = incoming ? incoming->GetKind() : 0;
    const bool parked = kind == IncomingCallInfo::KIND_PARKED || kind == IncomingCallInfo::KIND_GROUP_PARKED;
    return new (std::nothrow) ActiveCall(line, offered.GetId(), offered.GetQueueId(), offered.GetTime(),
        offered.GetNumber(), offered.GetDisplayName(), Now(),
        parked ? ActiveCallInfo::ORIGIN_PICKED_UP : ActiveCallInfo::ORIGIN_INCOMING, callState,
        ActiveCallInfo::MEDIA_STATE_ACTIVE);
}

ActiveCall *ActiveCall::ForOutgoing(int line, const CLString &id, const CLString &number, const CLString &displayName)
{
    const CLDateTime now = Now();
    return new (std::nothrow) ActiveCall(line, id, CLInteger(-1), now, number, displayName, now,
        ActiveCallInfo::ORIGIN_OUTGOING, ActiveCallInfo::CALL_STATE_CREATED, ActiveCallInfo::MEDIA_STATE_NONE);
}

void ActiveCall::SetState(int callState, int mediaState)
{
    // Going from 3 to 4 counts as the first connection; going from 5 back to 4 does not, so the
    // duration runs on.
    const bool firstConnect = callState == ActiveCallInfo::CALL_STATE_CONNECTED
        && (!m_info.IsValid() || m_info.GetCallState() < ActiveCallInfo::CALL_STATE_CONNECTED);
    // Read before m_info is replaced, since the new record starts with an empty target.
    const CLString transferTarget = m_info.GetTransferTarget();
    m_info = ActiveCallInfo(m_info.GetId(), m_info.GetQueueId(), m_info.GetTime(), m_info.GetNumber(),
        m_info.GetDisplayName(), firstConnect ? Now() : m_info.GetStateTime(), m_info.GetOrigin(), callState,
        mediaState);
    if (!firstConnect)
        m_info.SetTransferTarget(transferTarget);
}

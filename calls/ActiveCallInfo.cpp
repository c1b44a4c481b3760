/*
 * Holds the fields of a call in progress in one shared block and gives access to them. A
 * default-constructed record has no block: its getters then return fixed defaults and its setters
 * do nothing. The getters are const, so they read through the const pointer and never detach; the
 * setters write through the non-const one, which copies a shared block first.
 */
#include "ActiveCallInfo.h"

#include <QSharedData>

class ActiveCallInfoData : public QSharedData
{
public:
    CLString id;
    // The same value GetQueueId gives without data, so both cases read as no queue.
    CLInteger queueId {-1};
    CLDateTime startTime;
    CLString number;
    CLString displayName;
    CLDateTime stateTime;
    int32_t origin = 0;
    int32_t callState = 0;
    int32_t mediaState = 0;
    CLString transferTarget;
};

ActiveCallInfo::ActiveCallInfo() = default;

ActiveCallInfo::ActiveCallInfo(const CLString &id, const CLInteger &queueId, const CLDateTime &startTime,
    const CLString &number, const CLString &displayName, const CLDateTime &stateTime, int origin, int callState,
    int mediaState)
    : d(new ActiveCallInfoData)
{
    d->id = id;
    d->queueId = queueId;
    d->startTime = startTime;
    d->number = number;
    d->displayName = displayName;
    d->stateTime = stateTime;
    d->origin = origin;
    d->callState = callState;
    d->mediaState = mediaState;
}

// Defaulted here and not in the header, because copying and destroying the pointer needs the
// complete ActiveCallInfoData, which the header only declares.
ActiveCallInfo::ActiveCallInfo(const ActiveCallInfo &other) = default;
ActiveCallInfo &ActiveCallInfo::operator=(const ActiveCallInfo &other) = default;
ActiveCallInfo::~ActiveCallInfo() = default;

CLString ActiveCallInfo::GetId() const
{
    return d ? d->id : CLString();
}

CLInteger ActiveCallInfo::GetQueueId() const
{
    return d ? d->queueId : CLInteger(-1);
}

CLDateTime ActiveCallInfo::GetTime() const
{
    return d ? d->startTime : CLDateTime();
}

CLString ActiveCallInfo::GetNumber() const
{
    return d ? d->number : CLString();
}

CLString ActiveCallInfo::GetDisplayName() const
{
    return d ? d->displayName : CLString();
}

bool ActiveCallInfo::IsValid() const
{
    // constData looks at the pointer without detaching.
    return d.constData() != nullptr;
}

CLDateTime ActiveCallInfo::GetStateTime() const
{
    return d ? d->stateTime : CLDateTime();
}

int ActiveCallInfo::GetOrigin() const
{
    return d ? d->origin : 0;
}

int ActiveCallInfo::GetCallState() const
{
    return d ? d->callState : 0;
}

int ActiveCallInfo::GetMediaState() const
{
    // 0 is outside MediaState, whose values start at 1, so it differs from MEDIA_STATE_NONE.
    return d ? d->mediaState : 0;
}

CLString ActiveCallInfo::GetTransferTarget() const
{
    return d ? d->transferTarget : CLString();
}

void ActiveCallInfo::SetCallState(int callState)
{
    if (d)
        d->callState = callState;
}

void ActiveCallInfo::SetMediaState(int mediaState)
{
    if (d)
        d->mediaState = mediaState;
}

void ActiveCallInfo::SetTransferTarget(const CLString &target)
{
    if (d)
        d->transferTarget = target;
}

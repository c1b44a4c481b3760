/*
 * Keeps a queue's fields in one block that copies of a record share until a setter writes to one
 * of them. The getters are const, so they read the block without detaching, and they answer with
 * defaults when there is no block.
 */
#include "QueueInfo.h"

#include <QSharedData>

class QueueInfoData : public QSharedData
{
public:
    CLInteger id;
    CLString displayName;
    CLString number;
    bool monitored = false;
    int32_t state = QueueInfo::STATE_NOT_MONITORED;
    int32_t statusCode = 0;
};

QueueInfo::QueueInfo() = default;

QueueInfo::QueueInfo(const CLInteger &id, const CLString &displayName, const CLString &number)
    : d(new QueueInfoData)
{
    d->id = id;
    d->displayName = displayName;
    d->number = number;
}

QueueInfo::QueueInfo(const QueueInfo &other) = default;
QueueInfo &QueueInfo::operator=(const QueueInfo &other) = default;
QueueInfo::~QueueInfo() = default;

bool QueueInfo::IsValid() const
{
    return d.constData() != nullptr;
}

CLInteger QueueInfo::GetId() const
{
    return d ? d->id : CLInteger(-1);
}

CLString QueueInfo::GetDisplayName() const
{
    return d ? d->displayName : CLString();
}

CLString QueueInfo::GetNumber() const
{
    return d ? d->number : CLString();
}

int QueueInfo::GetState() const
{
    // 0 is STATE_NONE; a record built with data starts at 1 instead.
    return d ? d->state : 0;
}

bool QueueInfo::IsMonitored() const
{
    // State 5 wins over the flag: SetMonitored(false) alone leaves such a queue monitored.
    return d && (d->monitored || d->state == STATE_MONITORED_CONFIRMED);
}

bool QueueInfo::IsMonitoringConfirmed() const
{
    // State 4 with status code 200 counts as confirmed, state 4 with code 0 does not.
    return d && (d->statusCode > 0 || d->state == STATE_MONITORED_CONFIRMED);
}

void QueueInfo::SetDisplayName(const CLString &name)
{
    if (d)
        d->displayName = name;
}

void QueueInfo::SetMonitored(bool monitored)
{
    if (d)
        d->monitored = monitored;
}

void QueueInfo::SetState(int state)
{
    if (d)
        d->state = state;
}

void QueueInfo::SetStatusCode(int code)
{
    if (d)
        d->statusCode = code;
}

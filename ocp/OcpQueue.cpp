/*
 * Implements a queue value as a pointer to a shared data block, where a null pointer is the null
 * value. Getters fall back to defaults when there is no block. A write through one copy detaches
 * its block first, so other copies keep what they had.
 */
#include "OcpQueue.h"

#include <QSharedData>

namespace ocp {

class OcpQueueData : public QSharedData
{
public:
    QString serviceNumber;
    int state = 0;
    bool monitored = false;
    int monitoringResult = 0;
};

OcpQueue::OcpQueue() = default;

OcpQueue::OcpQueue(const QString &serviceNumber)
    : d(new OcpQueueData)
{
    d->serviceNumber = serviceNumber;
}

// Defaulted here because copying or deleting the block needs the complete OcpQueueData, which the
// header only declares.
OcpQueue::OcpQueue(const OcpQueue &other) = default;
OcpQueue &OcpQueue::operator=(const OcpQueue &other) = default;
OcpQueue::~OcpQueue() = default;

bool OcpQueue::isNull() const
{
    return !d;
}

QString OcpQueue::serviceNumber() const
{
    return d ? d->serviceNumber : QString();
}

int OcpQueue::state() const
{
    return d ? d->state : 0;
}

bool OcpQueue::isMonitored() const
{
    return d && d->monitored;
}

int OcpQueue::monitoringResult() const
{
    return d ? d->monitoringResult : 0;
}

void OcpQueue::setState(int state)
{
    if (d)
        d->state = state;
}

void OcpQueue::setMonitored(bool monitored)
{
    if (d)
        d->monitored = monitored;
}

void OcpQueue::setMonitoringResult(int result)
{
    if (d)
        d->monitoringResult = result;
}

bool OcpQueue::operator==(const OcpQueue &other) const
{
    // Looks at the number alone, in step with qHash; code that must notice a changed state or
    // monitoring flag has to compare those itself.
    return serviceNumber() == other.serviceNumber();
}

} // namespace ocp

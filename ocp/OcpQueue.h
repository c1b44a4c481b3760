#pragma once

#include <QHash>
#include <QSharedDataPointer>
#include <QString>

namespace ocp {

class OcpQueueData;

// One call queue of the agent, keyed by its service number. Implicitly shared;
// a default-constructed value is null (the queue is not known). Two queues are
// equal when their service numbers are, so a set holds one per number.
class OcpQueue
{
public:
    OcpQueue();
    explicit OcpQueue(const QString &serviceNumber);
    OcpQueue(const OcpQueue &other);
    OcpQueue &operator=(const OcpQueue &other);
    ~OcpQueue();

    bool isNull() const;
    QString serviceNumber() const;
    // The call server's state of the queue; 0 until reported.
    int state() const;
    bool isMonitored() const;
    // Result code of the last start or stop of monitoring.
    int monitoringResult() const;

    // No effect on a null value.
    void setState(int state);
    void setMonitored(bool monitored);
    void setMonitoringResult(int result);

    bool operator==(const OcpQueue &other) const;
    bool operator!=(const OcpQueue &other) const { return !(*this == other); }

private:
    QSharedDataPointer<OcpQueueData> d;
};

inline uint qHash(const OcpQueue &queue, uint seed = 0)
{
    return qHash(queue.serviceNumber(), seed);
}

} // namespace ocp

#pragma once

#include "CLInteger.h"
#include "CLObject.h"
#include "CLString.h"

#include <QSharedDataPointer>

class QueueInfoData;

// One call queue of the user. Implicitly shared; every setter detaches first
// and does nothing on a record without data.
class QueueInfo : public CLObject
{
public:
    enum State {
        STATE_NONE = 0,
        STATE_NOT_MONITORED = 1,
        STATE_STORED_CHOICE_MONITOR = 2, // not monitored, but the user chose to
        STATE_MONITORING_REQUESTED = 3,
        STATE_MONITORED = 4,
        STATE_MONITORED_CONFIRMED = 5, // confirmed active by the call server
    };

    // No data.
    QueueInfo();
    // Not monitored (state 1), status code 0.
    QueueInfo(const CLInteger &id, const CLString &displayName, const CLString &number);
    QueueInfo(const QueueInfo &other);
    QueueInfo &operator=(const QueueInfo &other);
    ~QueueInfo() override;

    bool IsValid() const;
    // -1 without data.
    CLInteger GetId() const;
    CLString GetDisplayName() const;
    // The queue's number; stored settings are keyed by it.
    CLString GetNumber() const;
    int GetState() const;
    // Monitored flag set, or state 5.
    bool IsMonitored() const;
    // A status code above 0, or state 5.
    bool IsMonitoringConfirmed() const;

    void SetDisplayName(const CLString &name);
    void SetMonitored(bool monitored);
    void SetState(int state);
    void SetStatusCode(int code);

private:
    QSharedDataPointer<QueueInfoData> d;
};

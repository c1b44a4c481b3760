#pragma once

#include "GenericCallInfo.h"

#include <QSharedDataPointer>

class ActiveCallInfoData;

// A call in progress, as the call back-ends report it. Implicitly shared:
// copies share one block and every write detaches first, so a copy carried
// by an event does not change when the back-end changes its own record.
class ActiveCallInfo : public GenericCallInfo
{
public:
    enum Origin {
        ORIGIN_INCOMING = 1,
        ORIGIN_OUTGOING = 2,
        ORIGIN_PICKED_UP = 3, // taken from a park or pickup list
    };
    enum CallState {
        CALL_STATE_NONE = 0,
        CALL_STATE_CREATED = 1,
        CALL_STATE_DIALLING = 2,
        CALL_STATE_RINGING = 3,
        CALL_STATE_CONNECTED = 4,
        CALL_STATE_IN_CONFERENCE = 5,
        CALL_STATE_PARKED = 6,
        CALL_STATE_ENDED = 7,
    };
    enum MediaState {
        MEDIA_STATE_NONE = 1,
        MEDIA_STATE_ACTIVE = 2,
        MEDIA_STATE_HELD = 3,
    };

    // No data.
    ActiveCallInfo();
    ActiveCallInfo(const CLString &id, const CLInteger &queueId, const CLDateTime &startTime, const CLString &number,
        const CLString &displayName, const CLDateTime &stateTime, int origin, int callState, int mediaState);
    ActiveCallInfo(const ActiveCallInfo &other);
    ActiveCallInfo &operator=(const ActiveCallInfo &other);
    ~ActiveCallInfo() override;

    CLString GetId() const override;
    CLInteger GetQueueId() const override;
    CLDateTime GetTime() const override;
    CLString GetNumber() const override;
    CLString GetDisplayName() const override;
    bool IsValid() const override;

    // When the call was first connected; durations run from it.
    CLDateTime GetStateTime() const;
    int GetOrigin() const;
    int GetCallState() const;
    int GetMediaState() const;
    // Empty unless the call was transferred.
    CLString GetTransferTarget() const;

    // Each detaches first; no effect without data.
    void SetCallState(int callState);
    void SetMediaState(int mediaState);
    void SetTransferTarget(const CLString &target);

private:
    QSharedDataPointer<ActiveCallInfoData> d;
};

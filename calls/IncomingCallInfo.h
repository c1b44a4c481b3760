#pragma once

#include "GenericCallInfo.h"

#include <QSharedDataPointer>

class IncomingCallInfoData;

// An offered call: ringing on this device, waiting in a queue or parked.
// Implicitly shared like ActiveCallInfo.
class IncomingCallInfo : public GenericCallInfo
{
public:
    enum Source {
        SOURCE_OFFERED = 1,
        SOURCE_PICKUP_REQUESTED = 2,
    };
    // The SIP back-end's kinds; other back-ends keep their own values here.
    enum Kind {
        KIND_QUEUED = 1,
        KIND_PARKED = 2,
        KIND_GROUP_PARKED = 3,
        KIND_RINGING_HERE = 6,
    };

    // No data.
    IncomingCallInfo();
    // Number and display name come from the remote information, a SIP
    // "From"-style text reduced to its URI's user part.
    IncomingCallInfo(const CLString &id, const CLInteger &queueId, const CLDateTime &arrivalTime,
        const CLString &remoteInfo, int source, int kind, int priority, const CLString &extraText);
    // A copy of other with another source (detached).
    IncomingCallInfo(const IncomingCallInfo &other, int source);
    IncomingCallInfo(const IncomingCallInfo &other);
    IncomingCallInfo &operator=(const IncomingCallInfo &other);
    ~IncomingCallInfo() override;

    CLString GetId() const override;
    CLInteger GetQueueId() const override;
    CLDateTime GetTime() const override;
    CLString GetNumber() const override;
    CLString GetDisplayName() const override;
    bool IsValid() const override;

    int GetSource() const;
    int GetKind() const;
    CLString GetExtraText() const;
    // 10 without data.
    int GetPriority() const;

    // The number and display name a remote-information text gives.
    static void ParseRemoteInfo(const CLString &remoteInfo, CLString &number, CLString &displayName);

private:
    QSharedDataPointer<IncomingCallInfoData> d;
};

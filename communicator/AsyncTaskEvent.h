#pragma once

#include "CommunicatorEvent.h"

#include <cstdint>

// An async task that was scheduled with an owner has run: posted on the
// runner's timer thread, handed to the owner by the runner on the dispatching
// thread.
class AsyncTaskEvent : public CommunicatorEvent
{
public:
    enum Key {
        KeyRunnerId = 0,
        KeyOwnerId = 1,
        KeyTaskNumber = 2,
        KeyResult = 3,
    };

    static const CommunicatorEventType &Type;

    // The ids are positive and widened to 64 bits.
    AsyncTaskEvent(int runnerId, int ownerId, int taskNumber, bool result);
    // A typed view of a received event: shares its data.
    explicit AsyncTaskEvent(const CommunicatorEvent &event);

    // 0 when missing.
    int64_t GetRunnerId() const;
    int64_t GetOwnerId() const;
    int64_t GetTaskNumber() const;
    // false when missing.
    bool GetResult() const;

private:
    int64_t GetInt64(int32_t key) const;
};

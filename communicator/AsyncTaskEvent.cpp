/*
 * Packs a finished task's ids and result into an event's keyed values and reads them back, so that
 * the runner can find the owner and the pending task on another thread.
 */
#include "AsyncTaskEvent.h"

#include "CLBoolean.h"
#include "CLInt64.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &AsyncTaskEvent::Type = CommunicatorEventTypes::AsyncTaskEvent;

namespace {

CLInt64 *Widened(int id)
{
    // Through uint32_t the value is zero-extended: 1 stays 1, while -1 would become 4294967295.
    return new CLInt64(static_cast<int64_t>(static_cast<uint32_t>(id)));
}

} // namespace

AsyncTaskEvent::AsyncTaskEvent(int runnerId, int ownerId, int taskNumber, bool result)
    : CommunicatorEvent(Type)
{
    Put(KeyRunnerId, Widened(runnerId));
    Put(KeyOwnerId, Widened(ownerId));
    Put(KeyTaskNumber, Widened(taskNumber));
    Put(KeyResult, new CLBoolean(result));
}

AsyncTaskEvent::AsyncTaskEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int64_t AsyncTaskEvent::GetInt64(int32_t key) const
{
    CLInt64 *value = GetAs<CLInt64>(key);
    // Runner ids start at 1, so an event without one matches no runner.
    return value ? value->value() : 0;
}

int64_t AsyncTaskEvent::GetRunnerId() const
{
    return GetInt64(KeyRunnerId);
}

int64_t AsyncTaskEvent::GetOwnerId() const
{
    return GetInt64(KeyOwnerId);
}

int64_t AsyncTaskEvent::GetTaskNumber() const
{
    return GetInt64(KeyTaskNumber);
}

bool AsyncTaskEvent::GetResult() const
{
    CLBoolean *value = GetAs<CLBoolean>(KeyResult);
    return value && value->booleanValue();
}

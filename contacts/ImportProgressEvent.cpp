/*
 * Packs import progress into a generic event as values under the numeric keys of Key. The
 * constructors store them, the longer one delegating to the shorter and adding the contact, and
 * the getters read them back with a default for an absent key.
 */
#include "ImportProgressEvent.h"

#include "CLInteger.h"
#include "CommunicatorEventTypes.h"

const CommunicatorEventType &ImportProgressEvent::Type = CommunicatorEventTypes::ImportProgressEvent;

ImportProgressEvent::ImportProgressEvent(int importId, int progress, int total)
    : CommunicatorEvent(Type)
{
    Put(ImportIdKey, new CLInteger(importId));
    Put(ProgressKey, new CLInteger(progress));
    Put(TotalKey, new CLInteger(total));
}

ImportProgressEvent::ImportProgressEvent(int importId, int progress, int total, const CLContact &contact)
    : ImportProgressEvent(importId, progress, total)
{
    PutWrapped(ContactKey, contact);
}

// Progress and total are 0 here, so a receiver tells an error by getErrorCode() being other than
// -1, not by the counts.
ImportProgressEvent ImportProgressEvent::error(int importId, int errorCode)
{
    ImportProgressEvent event(importId, 0, 0);
    event.Put(ErrorCodeKey, new CLInteger(errorCode));
    return event;
}

ImportProgressEvent::ImportProgressEvent(const CommunicatorEvent &event)
    : CommunicatorEvent(event)
{ }

int ImportProgressEvent::getImportId() const
{
    return GetInteger(ImportIdKey, 0);
}

int ImportProgressEvent::getProgress() const
{
    return GetInteger(ProgressKey, 0);
}

int ImportProgressEvent::getTotal() const
{
    return GetInteger(TotalKey, 0);
}

CLContact ImportProgressEvent::getContact() const
{
    return GetWrapped(ContactKey, CLContact());
}

int ImportProgressEvent::getErrorCode() const
{
    return GetInteger(ErrorCodeKey, -1);
}

#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// Base of the call events: typed reads of the value map in which every
// getter answers a default when its key is absent, so that a getter never fails.
class CallEvent : public CommunicatorEvent
{
protected:
    explicit CallEvent(const CommunicatorEventType &type);
    explicit CallEvent(const CommunicatorEvent &event);

    // A copy of the record under key (sharing its data), or one without data.
    template <class R> R GetRecord(int32_t key) const
    {
        const R *record = GetAs<R>(key);
        return record ? *record : R();
    }
    bool GetFlag(int32_t key, bool defaultValue) const;
    CLString GetText(int32_t key) const;
};

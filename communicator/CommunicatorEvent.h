#pragma once

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLObject.h"
#include "CLSyncPointer.h"
#include "CommunicatorEventType.h"

#include <utility>

// What the core reports to the GUI and to other services: a type and a map of
// values keyed by small integers (numbered from 0 in the order of the event
// class's constructor arguments). Copies share the map; it is deleted with the
// last copy.
//
// Threads: built on any thread and read on the dispatching thread. Copies may be
// made and destroyed on several threads at once (the shared pointer's mutex
// guards the sharing); the map itself takes no lock and is not changed once
// the event has been posted.
class CommunicatorEvent
{
public:
    typedef CLGenericHashMap<CLInteger, CLObject> DataMap;

    // Carries one value that is not a CLObject in the data map.
    template <class T> class EventDataWrapper : public CLObject
    {
    public:
        explicit EventDataWrapper(const T &value)
            : m_value(value)
        { }
        const T &GetValue() const { return m_value; }

    private:
        T m_value;
    };

    explicit CommunicatorEvent(const CommunicatorEventType &type);
    CommunicatorEvent(const CommunicatorEvent &other);
    CommunicatorEvent &operator=(const CommunicatorEvent &other);
    virtual ~CommunicatorEvent();

    const CommunicatorEventType &GetType() const { return m_type; }
    // Null only when memory for the map ran out.
    DataMap *GetData() const { return m_data.get(); }

protected:
    // Stores value under key, taking ownership; a null value is ignored and an
    // existing value under the key is replaced and deleted.
    void Put(int32_t key, CLObject *value);
    CLObject *Get(int32_t key) const;

    // The value under key when it is of class V, else null.
    template <class V> V *GetAs(int32_t key) const { return dynamic_cast<V *>(Get(key)); }

    template <class T> void PutWrapped(int32_t key, const T &value) { Put(key, new EventDataWrapper<T>(value)); }
    template <class T> T GetWrapped(int32_t key, T defaultValue) const
    {
        auto *wrapper = GetAs<EventDataWrapper<T>>(key);
        return wrapper ? wrapper->GetValue() : std::move(defaultValue);
    }

    int32_t GetInteger(int32_t key, int32_t defaultValue) const;

private:
    CommunicatorEventType m_type;
    CLSyncPointer<DataMap> m_data;
};

/*
 * Keeps an event's values in a map that copies share: construction allocates it, Put fills it and
 * the getters read it back.
 */
#include "CommunicatorEvent.h"

CommunicatorEvent::CommunicatorEvent(const CommunicatorEventType &type)
    : m_type(type)
    , m_data(new DataMap(16, 0.75f))
{ }

CommunicatorEvent::CommunicatorEvent(const CommunicatorEvent &other)
    : m_type(other.m_type)
    , m_data(other.m_data)
{ }

CommunicatorEvent &CommunicatorEvent::operator=(const CommunicatorEvent &other)
{
    m_type = other.m_type;
    m_data = other.m_data;
    return *this;
}

CommunicatorEvent::~CommunicatorEvent() = default;

void CommunicatorEvent::Put(int32_t key, CLObject *value)
{
    // A map that could not store the value leaves it with us.
    DataMap *data = m_data.get();
    if (!data || !data->put(CLInteger(key), value))
        delete value;
}

CLObject *CommunicatorEvent::Get(int32_t key) const
{
    DataMap *data = m_data.get();
    return data ? data->get(CLInteger(key)) : nullptr;
}

int32_t CommunicatorEvent::GetInteger(int32_t key, int32_t defaultValue) const
{
    // A missing value and one of another class both come back as null here, so either one gives
    // defaultValue.
    auto *value = GetAs<CLInteger>(key);
    return value ? value->intValue() : defaultValue;
}

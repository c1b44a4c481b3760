#pragma once

#include "CLObject.h"

#include <cstdint>

// The 16-byte identifier that says what an event reports. Compared and hashed
// byte by byte; the all-zero identifier is the null type, which no event uses.
//
// The constructors are constexpr so that the static types of the event classes
// are constant-initialised: they hold their bytes before any dynamic
// initialiser of any translation unit runs, whatever the link order.
class CommunicatorEventType : public CLObject
{
public:
    static constexpr int Size = 16;

    constexpr CommunicatorEventType()
        : m_bytes {}
    { }
    constexpr explicit CommunicatorEventType(const unsigned char bytes[Size])
        : m_bytes {}
    {
        for (int i = 0; i < Size; ++i)
            m_bytes[i] = bytes[i];
    }
    constexpr CommunicatorEventType(const CommunicatorEventType &other)
        : CLObject()
        , m_bytes {}
    {
        for (int i = 0; i < Size; ++i)
            m_bytes[i] = other.m_bytes[i];
    }
    CommunicatorEventType &operator=(const CommunicatorEventType &other) = default;
    ~CommunicatorEventType() override = default;

    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override;

    bool operator==(const CommunicatorEventType &other) const;
    bool operator!=(const CommunicatorEventType &other) const { return !(*this == other); }

    bool isNull() const;
    const unsigned char *bytes() const { return m_bytes; }

    // The null type, for "no event type".
    static const CommunicatorEventType Null;

private:
    unsigned char m_bytes[Size];
};

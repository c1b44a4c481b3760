/*
 * Holds an int32_t as a CLObject, so that it can be compared and hashed by value.
 */
#pragma once

#include "CLObject.h"

// A boxed signed 32-bit integer.
class CLInteger : public CLObject
{
public:
    CLInteger() = default;
    explicit CLInteger(int32_t value)
        : m_value(value)
    { }
    CLInteger(const CLInteger &other) = default;

    int32_t intValue() const { return m_value; }
    // Writes to out unchecked, so it must not be null.
    int32_t *getValue(int32_t *out) const
    {
        *out = m_value;
        return out;
    }
    // The reference is valid only as long as this object, and writing through it changes the hash.
    int32_t &value() { return m_value; }
    const int32_t &value() const { return m_value; }
    void setValue(int32_t value) { m_value = value; }

    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override;

private:
    int32_t m_value = 0;
};

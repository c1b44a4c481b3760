/*
 * Holds an int64_t as a CLObject, so that it can be compared and hashed by value.
 */
#pragma once

#include "CLObject.h"

// A boxed signed 64-bit integer; hashes to its low 32 bits.
class CLInt64 : public CLObject
{
public:
    CLInt64() = default;
    explicit CLInt64(int64_t value)
        : m_value(value)
    { }
    CLInt64(const CLInt64 &other) = default;

    // out must not be null.
    int64_t *getValue(int64_t *out) const
    {
        *out = m_value;
        return out;
    }
    // A write through this reference changes the hash, so leave it alone while the object is a
    // key.
    int64_t &value() { return m_value; }
    const int64_t &value() const { return m_value; }
    void setValue(int64_t value) { m_value = value; }

    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override;

private:
    int64_t m_value = 0;
};

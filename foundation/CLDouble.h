/*
 * Holds one double behind the CLObject interface for comparison and hashing; the value stays
 * writable, so a change can alter the hash.
 */
#pragma once

#include "CLObject.h"

// A boxed IEEE 754 double. Equality is double comparison: NaN never equals,
// +0.0 equals -0.0.
class CLDouble : public CLObject
{
public:
    CLDouble() = default;
    explicit CLDouble(double value)
        : m_value(value)
    { }
    CLDouble(const CLDouble &other) = default;

    // Fills the caller's storage, which must not be null, and returns the same pointer.
    double *getValue(double *out) const
    {
        *out = m_value;
        return out;
    }
    double &value() { return m_value; }
    const double &value() const { return m_value; }
    void setValue(double value) { m_value = value; }

    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override;

private:
    double m_value = 0.0;
};

/*
 * Holds one bool behind the CLObject interface, false unless given, with equality and hash both
 * drawn from it.
 */
#pragma once

#include "CLObject.h"

// A boxed bool, usable as map key, list item or event data.
class CLBoolean : public CLObject
{
public:
    CLBoolean() = default;
    explicit CLBoolean(bool value)
        : m_value(value)
    { }
    CLBoolean(const CLBoolean &other) = default;

    bool booleanValue() const { return m_value; }
    bool *getValue(bool *out) const
    {
        *out = m_value;
        return out;
    }
    // A write through this reference also changes what equals() and hashCode() answer.
    bool &value() { return m_value; }
    const bool &value() const { return m_value; }
    void setValue(bool value) { m_value = value; }

    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override;

private:
    bool m_value = false;
};

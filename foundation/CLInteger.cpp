/*
 * Boxed 32-bit integers compare by value and hash to the value itself.
 */
#include "CLInteger.h"

bool CLInteger::equals(const CLObject *other) const
{
    // Null or another class, CLInt64 included, is unequal.
    auto *boxed = dynamic_cast<const CLInteger *>(other);
    return boxed && boxed->m_value == m_value;
}

int32_t CLInteger::hashCode() const
{
    return m_value;
}

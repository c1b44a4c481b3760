/*
 * Compares boxed bools by type and value; the hash is 1 or 0.
 */
#include "CLBoolean.h"

bool CLBoolean::equals(const CLObject *other) const
{
    auto *boxed = dynamic_cast<const CLBoolean *>(other);
    return boxed && boxed->m_value == m_value;
}

int32_t CLBoolean::hashCode() const
{
    return m_value ? 1 : 0;
}

/*
 * Gives boxed 64-bit integers equality by value and a matching hash.
 */
#include "CLInt64.h"

bool CLInt64::equals(const CLObject *other) const
{
    auto *boxed = dynamic_cast<const CLInt64 *>(other);
    return boxed && boxed->m_value == m_value;
}

int32_t CLInt64::hashCode() const
{
    // Equal values hash alike, but 4294967297 and 1 also both give 1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_value)));
}

#include "CLDouble.h"

#include <cmath>

bool CLDouble::equals(const CLObject *other) const
{
    auto *boxed = dynamic_cast<const CLDouble *>(other);
    return boxed && boxed->m_value == m_value;
}

int32_t CLDouble::hashCode() const
{
    // Truncation to unsigned 32 bits; values outside that range (and NaN) would be
    // undefined behaviour to convert, so they hash to 0. Only equal doubles need
    // equal hashes, and +0.0/-0.0 both land on 0.
    if (!(m_value >= 0.0 && m_value < 4294967296.0))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(m_value));
}

/*
 * Compares and hashes event identifiers by content, so that equal types also have equal hash
 * codes, as a hash map key needs.
 */
#include "CommunicatorEventType.h"

const CommunicatorEventType CommunicatorEventType::Null;

bool CommunicatorEventType::equals(const CLObject *other) const
{
    auto *type = dynamic_cast<const CommunicatorEventType *>(other);
    return type && *this == *type;
}

int32_t CommunicatorEventType::hashCode() const
{
    // No address or seed: the same identifier hashes alike on every run.
    uint32_t h = 0;
    // Unsigned arithmetic wraps instead of overflowing. Trailing bytes 1 and 2 after zeros give 1
    // * 32 + 2 = 34.
    for (unsigned char byte : m_bytes)
        h = h * 32 + byte;
    return static_cast<int32_t>(h);
}

bool CommunicatorEventType::operator==(const CommunicatorEventType &other) const
{
    for (int i = 0; i < Size; ++i) {
        if (m_bytes[i] != other.m_bytes[i])
            return false;
    }
    return true;
}

bool CommunicatorEventType::isNull() const
{
    return *this == Null;
}

/*
 * Equality and hash both rest on the object's address, and storage comes from the C heap.
 */
#include "CLObject.h"

#include <cstdlib>

bool CLObject::equals(const CLObject *other) const
{
    return other == this;
}

int32_t CLObject::hashCode() const
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(this));
}

// Being noexcept, a null result makes the new expression skip the constructor.
void *CLObject::operator new(std::size_t size) noexcept
{
    return std::malloc(size);
}

void *CLObject::operator new[](std::size_t size) noexcept
{
    return std::malloc(size);
}

void CLObject::operator delete(void *block) noexcept
{
    std::free(block);
}

void CLObject::operator delete[](void *block) noexcept
{
    std::free(block);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Root of the foundation classes. Library objects allocate through malloc and
// return null instead of throwing when the heap is exhausted: every `new` of a
// CLObject class is tested by its caller and a null travels on.
class CLObject
{
public:
    CLObject() = default;
    CLObject(const CLObject &) = default;
    CLObject &operator=(const CLObject &) = default;
    virtual ~CLObject() = default;

    // Identity by default: true only for this very object.
    virtual bool equals(const CLObject *other) const;
    // The object's address by default (folded to 32 bits).
    virtual int32_t hashCode() const;

    static void *operator new(std::size_t size) noexcept;
    static void *operator new[](std::size_t size) noexcept;
    static void operator delete(void *block) noexcept;
    static void operator delete[](void *block) noexcept;
    // Placement form for objects built in storage the caller owns.
    static void *operator new(std::size_t, void *where) noexcept { return where; }
    static void operator delete(void *, void *) noexcept { }
};

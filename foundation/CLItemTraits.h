#pragma once

#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// How the owning containers (CLList, CLArray, the hash maps) make and delete the
// items they own. Objects and records are built with `new` and deleted with
// `delete`: a CLObject class through its virtual destructor and its own
// malloc-based deallocation, a record through its plain destructor. Plain
// numbers live in bare malloc blocks and go back with `free`, so a CLList<int>
// must be filled with items from CLItemTraits<int>::create or malloc.
// A type with other needs may specialise this template.
template <typename T, typename = void> struct CLItemTraits
{
    // A new heap copy of value, or null when the heap is exhausted.
    template <typename... Args> static T *create(Args &&...args)
    {
        if constexpr (hasClassAllocation<T>(0))
            return new T(std::forward<Args>(args)...); // the class allocator returns null, never throws
        else
            return new (std::nothrow) T(std::forward<Args>(args)...);
    }
    static T *copy(const T &value) { return create(value); }
    static void destroy(T *item) { delete item; }

private:
    template <typename U> static constexpr auto hasClassAllocation(int) -> decltype(U::operator new(sizeof(U)), bool())
    {
        return true;
    }
    template <typename U> static constexpr bool hasClassAllocation(...) { return false; }
};

template <typename T> struct CLItemTraits<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
{
    static T *create(T value = T())
    {
        T *item = static_cast<T *>(std::malloc(sizeof(T)));
        if (item)
            *item = value;
        return item;
    }
    static T *copy(const T &value) { return create(value); }
    static void destroy(T *item) { std::free(item); }
};

#pragma once

#include "CLItemTraits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A fixed-size array of owned object pointers; a slot may be null. The size
// changes only through resize(). Each non-null slot owns its element until
// take() hands it out or clear(), deleteAt(), a shrinking resize() or the
// destructor deletes it. No operation locks.
template <typename T> class CLArray
{
public:
    CLArray() = default;
    CLArray(const CLArray &) = delete;
    CLArray &operator=(const CLArray &) = delete;
    ~CLArray()
    {
        clear();
        std::free(m_elements);
    }

    uint32_t count() const { return m_count; }

    // The element at index, still owned; null when the slot is empty or out of range.
    T *get(uint32_t index) const { return index < m_count ? m_elements[index] : nullptr; }

    // Stores element at index, deleting the element it replaces (unless it is
    // the same one). False when index is out of range: the caller keeps element.
    bool set(uint32_t index, T *element)
    {
        if (index >= m_count)
            return false;
        if (m_elements[index] != element)
            destroyElement(m_elements[index]);
        m_elements[index] = element;
        return true;
    }

    // Elements cut off by a shrink are deleted, new slots are null. False when
    // the new block cannot be allocated: the array keeps its old contents.
    bool resize(uint32_t newCount)
    {
        if (newCount == m_count)
            return true;
        T **block = nullptr;
        if (newCount > 0) {
            block = static_cast<T **>(std::malloc(newCount * sizeof(T *)));
            if (!block)
                return false;
        }
        if (newCount < m_count) {
            for (uint32_t i = newCount; i < m_count; ++i)
                deleteAt(i);
            if (newCount > 0)
                std::memcpy(block, m_elements, newCount * sizeof(T *));
        } else {
            if (m_count > 0)
                std::memcpy(block, m_elements, m_count * sizeof(T *));
            for (uint32_t i = m_count; i < newCount; ++i)
                block[i] = nullptr;
        }
        std::free(m_elements);
        m_elements = block;
        m_count = newCount;
        return true;
    }

    // Hands the element at index to the caller and empties its slot; null when out of range.
    T *take(uint32_t index)
    {
        if (index >= m_count)
            return nullptr;
        T *element = m_elements[index];
        m_elements[index] = nullptr;
        return element;
    }

    // Deletes every element and empties every slot; the size stays.
    void clear()
    {
        for (uint32_t i = 0; i < m_count; ++i)
            deleteAt(i);
    }

    // The slot is emptied before the element's destructor runs.
    void deleteAt(uint32_t index) { destroyElement(take(index)); }

    static void *operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void *block) noexcept { std::free(block); }

private:
    static void destroyElement(T *element)
    {
        if (element)
            CLItemTraits<T>::destroy(element);
    }

    T **m_elements = nullptr; // malloc block of m_count slots; null when none was allocated
    uint32_t m_count = 0;
};

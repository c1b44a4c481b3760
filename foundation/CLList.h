#pragma once

#include "CLItemTraits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// A singly linked list of pointers to T that owns what it holds.
//
// clear(), deleteAt() and the destructor delete items (see CLItemTraits);
// removeAt(), remove() and removeAll() hand them back undeleted. Items may be
// null and may repeat. Appending is constant time; access by position walks
// from the head. No operation locks: a list belongs to one thread or to its
// holder's lock.
template <typename T> class CLList
{
public:
    struct Node
    {
        T *item;
        Node *next; // null at the tail
    };

    // Walks a list from its head and can take out the node it stands on.
    // Appending to the list while walking is fine; any other change made
    // behind the iterator's back leaves it invalid.
    class Iterator
    {
    public:
        explicit Iterator(CLList &list)
            : m_list(&list)
        { }

        bool hasNext() const { return following() != nullptr; }
        // Moves to the next node and returns its item; null at the end (an
        // item may itself be null, so test hasNext() first).
        T *next()
        {
            Node *node = following();
            if (!node)
                return nullptr;
            m_previous = m_current;
            m_current = node;
            m_removable = true;
            return node->item;
        }
        // The item of the current node; null before the first next().
        T *item() const { return m_current ? m_current->item : nullptr; }

    private:
        friend class CLList;
        // Worked out on demand, so that removals through the list's remove()
        // and appends at the tail stay visible.
        Node *following() const { return m_current ? m_current->next : m_list->m_head; }

        CLList *m_list;
        Node *m_previous = nullptr;
        Node *m_current = nullptr;
        bool m_removable = false; // the current node was reached by next() and not removed yet
    };

    // Read-only walk for range-based for: `for (T *item : list)`.
    class ConstWalker
    {
    public:
        explicit ConstWalker(const Node *node)
            : m_node(node)
        { }
        T *operator*() const { return m_node->item; }
        ConstWalker &operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        bool operator==(const ConstWalker &other) const { return m_node == other.m_node; }
        bool operator!=(const ConstWalker &other) const { return m_node != other.m_node; }

    private:
        const Node *m_node;
    };

    CLList() = default;
    // A list holding that one item (none when the node cannot be allocated).
    explicit CLList(T *item) { add(item); }
    // Deep copy: a new T copied from every item of other, in order.
    CLList(const CLList &other) { appendCopies(other); }
    ~CLList() { clear(); }

    // other may live inside one of this list's items, which clearing deletes:
    // it is copied first.
    CLList &operator=(const CLList &other)
    {
        if (this != &other) {
            CLList copy(other);
            clear();
            m_head = copy.m_head;
            m_tail = copy.m_tail;
            m_count = copy.m_count;
            copy.m_head = copy.m_tail = nullptr;
            copy.m_count = 0;
        }
        return *this;
    }

    int32_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Appends item at the tail; the list owns it. False when no node could be
    // allocated: the list is unchanged and the caller keeps the item.
    bool add(T *item)
    {
        Node *node = static_cast<Node *>(std::malloc(sizeof(Node)));
        if (!node)
            return false;
        node->item = item;
        node->next = nullptr;
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
        return true;
    }

    // The item at a 0-based position, still owned; null when out of range.
    T *get(int32_t index) const
    {
        Node *node = nodeAt(index, nullptr);
        return node ? node->item : nullptr;
    }

    // Unlinks the node at index and returns its item undeleted; null when out of range.
    T *removeAt(int32_t index)
    {
        Node *previous = nullptr;
        Node *node = nodeAt(index, &previous);
        return node ? unlink(node, previous) : nullptr;
    }

    // Unlinks the first node holding this very pointer (identity, not equals)
    // and returns it undeleted; null when absent.
    T *remove(T *item)
    {
        Node *previous = nullptr;
        for (Node *node = m_head; node; previous = node, node = node->next) {
            if (node->item == item)
                return unlink(node, previous);
        }
        return nullptr;
    }

    // Takes out the node the iterator stands on and returns its item
    // undeleted. The iterator then stands on the node before (or before the
    // head), so next() continues with the node after the removed one; a
    // second removal needs a next() first and otherwise returns null.
    T *remove(Iterator &iterator)
    {
        if (iterator.m_list != this || !iterator.m_removable)
            return nullptr;
        Node *previous = iterator.m_previous;
        T *item = unlink(iterator.m_current, previous);
        iterator.m_current = previous;
        iterator.m_previous = nullptr;
        iterator.m_removable = false;
        return item;
    }

    void removeAndDelete(Iterator &iterator) { destroyItem(remove(iterator)); }

    void deleteAt(int32_t index) { destroyItem(removeAt(index)); }

    // Deletes every item, head first; each item is already out of the list
    // when its destructor runs.
    void clear()
    {
        while (m_head)
            destroyItem(removeAt(0));
    }

    // Frees every node and leaves the items to whoever holds them.
    void removeAll()
    {
        while (m_head) {
            Node *node = m_head;
            m_head = node->next;
            if (!m_head)
                m_tail = nullptr;
            --m_count;
            std::free(node);
        }
    }

    // Moves the head node, item and all, to the tail of target without
    // allocating; false when this list is empty.
    bool moveFirstTo(CLList &target)
    {
        Node *node = m_head;
        if (!node)
            return false;
        m_head = node->next;
        if (!m_head)
            m_tail = nullptr;
        --m_count;
        node->next = nullptr;
        if (target.m_tail)
            target.m_tail->next = node;
        else
            target.m_head = node;
        target.m_tail = node;
        ++target.m_count;
        return true;
    }

    ConstWalker begin() const { return ConstWalker(m_head); }
    ConstWalker end() const { return ConstWalker(nullptr); }

    // Lists and arrays of lists come from the C heap; null when it is exhausted.
    static void *operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void *block) noexcept { std::free(block); }
    static void *operator new(std::size_t, void *where) noexcept { return where; }
    static void operator delete(void *, void *) noexcept { }

    // An array of count empty lists in one block, its element count kept in
    // a 32-bit word in front of the first list; null when it cannot be allocated.
    static CLList *createArray(uint32_t count)
    {
        if (count > (SIZE_MAX - kArrayHeader) / sizeof(CLList))
            return nullptr;
        auto *block = static_cast<unsigned char *>(std::malloc(kArrayHeader + count * sizeof(CLList)));
        if (!block)
            return nullptr;
        *reinterpret_cast<uint32_t *>(block) = count;
        auto *lists = reinterpret_cast<CLList *>(block + kArrayHeader);
        for (uint32_t i = 0; i < count; ++i)
            new (lists + i) CLList();
        return lists;
    }
    static uint32_t arrayCount(const CLList *lists)
    {
        return lists
            ? *reinterpret_cast<const uint32_t *>(reinterpret_cast<const unsigned char *>(lists) - kArrayHeader)
            : 0;
    }
    // Destroys every list of the array (deleting their items) and frees the block.
    static void destroyArray(CLList *lists)
    {
        if (!lists)
            return;
        uint32_t count = arrayCount(lists);
        for (uint32_t i = 0; i < count; ++i)
            lists[i].~CLList();
        std::free(reinterpret_cast<unsigned char *>(lists) - kArrayHeader);
    }

private:
    // The count word sits in a header as wide as a list's alignment, so the lists stay aligned.
    static constexpr std::size_t kArrayHeader = alignof(CLList) > sizeof(uint32_t) ? alignof(CLList) : sizeof(uint32_t);

    static void destroyItem(T *item)
    {
        if (item)
            CLItemTraits<T>::destroy(item);
    }

    // The node at index and, when asked, its predecessor; a negative index matches nothing.
    Node *nodeAt(int32_t index, Node **previous) const
    {
        if (index < 0)
            return nullptr;
        Node *before = nullptr;
        Node *node = m_head;
        for (int32_t position = 0; node && position < index; ++position) {
            before = node;
            node = node->next;
        }
        if (node && previous)
            *previous = before;
        return node;
    }

    T *unlink(Node *node, Node *previous)
    {
        if (previous)
            previous->next = node->next;
        else
            m_head = node->next;
        if (m_tail == node)
            m_tail = previous;
        --m_count;
        T *item = node->item;
        std::free(node);
        return item;
    }

    // Stops at the first copy that cannot be made, leaving the copies made so far.
    void appendCopies(const CLList &other)
    {
        for (const Node *node = other.m_head; node; node = node->next) {
            T *copy = node->item ? CLItemTraits<T>::copy(*node->item) : nullptr;
            if (node->item && !copy)
                return;
            if (!add(copy)) {
                destroyItem(copy);
                return;
            }
        }
    }

    Node *m_head = nullptr;
    Node *m_tail = nullptr;
    int32_t m_count = 0;
};

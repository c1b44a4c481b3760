#pragma once

#include "CLItemTraits.h"
#include "CLList.h"
#include "CLObject.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

// Hash and equality of a map key. Numbers hash to themselves. Foundation keys
// use their hashCode() and equals() (for a CLString key that is the exact
// comparison of its units); other key types their operator==.
template <typename K, typename = void> struct CLHashKeyTraits
{
    static int32_t hash(const K &key) { return key.hashCode(); }
    static bool equal(const K &stored, const K &given)
    {
        if constexpr (std::is_base_of_v<CLObject, K>)
            return stored.equals(&given);
        else
            return stored == given;
    }
};

template <typename K> struct CLHashKeyTraits<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>>
{
    static int32_t hash(K key) { return static_cast<int32_t>(key); }
    static bool equal(K stored, K given) { return stored == given; }
};

// A hash table with separate chaining that owns a copy of every key and the
// value object stored under it. Buckets are CLLists of entries; the table
// doubles when the entry count reaches bucketCount x loadFactor and never
// shrinks. Iteration (keys(), values()) runs in ascending bucket order and, in
// a bucket, in insertion order, so text built from a map comes out the same
// way every time.
//
// Ownership: put() takes the value; get() lends it; remove() and removeAll()
// hand values back undeleted; put() over an existing key, clear(),
// removeAndDelete() and the destructor delete them.
//
// No operation locks, and even keys() and values() change the map (they
// rebuild a cache): the holder confines the map to one thread or guards it.
template <typename K, typename V> class CLGenericHashMap
{
public:
    struct Entry
    {
        Entry(const K &key, V *value)
            : key(key)
            , value(value)
        { }
        K key; // the map's own copy
        V *value; // owned by the map, never null
    };

    // Every map of the program is made with 16 buckets and load factor 0.75
    // (threshold 12). A map whose bucket array cannot be allocated has no
    // buckets and ignores every operation.
    explicit CLGenericHashMap(uint32_t bucketCount = 16, float loadFactor = 0.75f)
        : m_loadFactor(loadFactor)
    {
        if (bucketCount == 0)
            return;
        m_buckets = CLList<Entry>::createArray(bucketCount);
        if (m_buckets) {
            m_bucketCount = bucketCount;
            m_threshold = thresholdFor(bucketCount);
        }
    }
    CLGenericHashMap(const CLGenericHashMap &) = delete;
    CLGenericHashMap &operator=(const CLGenericHashMap &) = delete;

    ~CLGenericHashMap()
    {
        m_keyCache.removeAll();
        m_valueCache.removeAll();
        clear();
        CLList<Entry>::destroyArray(m_buckets);
        m_buckets = nullptr;
        m_bucketCount = 0;
        m_count = 0;
    }

    int32_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    uint32_t bucketCount() const { return m_bucketCount; }
    int32_t threshold() const { return m_threshold; }

    // Stores value under key and takes ownership of it; a value already under
    // that key is deleted, unless it is this very object, which stays.
    // Returns whether the map holds value now. A null value, a map without
    // buckets or an exhausted heap leave the map unchanged and value with the
    // caller.
    bool put(const K &key, V *value)
    {
        if (!value || m_bucketCount == 0)
            return false;
        CLList<Entry> &bucket = bucketOf(key);
        for (Entry *entry : bucket) {
            if (CLHashKeyTraits<K>::equal(entry->key, key)) {
                V *old = entry->value;
                entry->value = value;
                if (old != value)
                    CLItemTraits<V>::destroy(old);
                markDirty();
                return true;
            }
        }
        Entry *entry = CLItemTraits<Entry>::create(key, value);
        if (!entry)
            return false;
        if (!bucket.add(entry)) {
            CLItemTraits<Entry>::destroy(entry); // the value stays the caller's
            return false;
        }
        ++m_count;
        markDirty();
        if (m_count >= m_threshold)
            rehash();
        return true;
    }

    // The value under key, still owned by the map; null when absent.
    V *get(const K &key) const
    {
        if (m_bucketCount == 0)
            return nullptr;
        for (Entry *entry : bucketOf(key)) {
            if (CLHashKeyTraits<K>::equal(entry->key, key))
                return entry->value;
        }
        return nullptr;
    }

    // Takes the entry out and hands its value back undeleted; null when absent.
    V *remove(const K &key)
    {
        if (m_bucketCount == 0)
            return nullptr;
        CLList<Entry> &bucket = bucketOf(key);
        typename CLList<Entry>::Iterator it(bucket);
        while (it.hasNext()) {
            Entry *entry = it.next();
            if (CLHashKeyTraits<K>::equal(entry->key, key)) {
                markDirty();
                V *value = entry->value;
                bucket.remove(it);
                CLItemTraits<Entry>::destroy(entry);
                --m_count;
                return value;
            }
        }
        return nullptr;
    }

    void removeAndDelete(const K &key)
    {
        if (V *value = remove(key))
            CLItemTraits<V>::destroy(value);
    }

    // Drops every entry and leaves the values to whoever holds them.
    void removeAll() { dropEntries(false); }
    // Drops every entry and deletes every value.
    void clear() { dropEntries(true); }

    // Views of the keys and values in iteration order, owned by the map: walk
    // them, never delete their items. They are exact until the map changes;
    // after a change call keys() or values() again before walking.
    const CLList<K> &keys() const
    {
        if (m_bucketCount != 0 && m_keysDirty)
            m_keysDirty = !rebuild(m_keyCache, [](Entry *entry) { return &entry->key; });
        return m_keyCache;
    }
    const CLList<V> &values() const
    {
        if (m_bucketCount != 0 && m_valuesDirty)
            m_valuesDirty = !rebuild(m_valueCache, [](Entry *entry) { return entry->value; });
        return m_valueCache;
    }

    static void *operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void *block) noexcept { std::free(block); }

private:
    int32_t thresholdFor(uint32_t bucketCount) const
    {
        // Truncated toward zero; a load factor outside any sensible range still gives a defined number.
        float threshold = static_cast<float>(bucketCount) * m_loadFactor;
        if (!(threshold > -2147483648.0f))
            return INT32_MIN;
        if (!(threshold < 2147483648.0f))
            return INT32_MAX;
        return static_cast<int32_t>(threshold);
    }

    CLList<Entry> &bucketOf(const K &key) const
    {
        return m_buckets[static_cast<uint32_t>(CLHashKeyTraits<K>::hash(key)) % m_bucketCount];
    }

    void markDirty()
    {
        m_keysDirty = true;
        m_valuesDirty = true;
    }

    // Doubles the table, moving every entry (not a copy) in ascending old
    // bucket order, each bucket in list order, to the tail of its new bucket.
    // Nodes move with their entries, so nothing can fail after the new array
    // exists; without it the table keeps its size and retries on the next put.
    void rehash()
    {
        if (m_bucketCount > UINT32_MAX / 2)
            return;
        uint32_t newCount = m_bucketCount * 2;
        CLList<Entry> *newBuckets = CLList<Entry>::createArray(newCount);
        if (!newBuckets)
            return;
        for (uint32_t i = 0; i < m_bucketCount; ++i) {
            CLList<Entry> &bucket = m_buckets[i];
            while (!bucket.isEmpty()) {
                Entry *entry = bucket.get(0);
                uint32_t target = static_cast<uint32_t>(CLHashKeyTraits<K>::hash(entry->key)) % newCount;
                bucket.moveFirstTo(newBuckets[target]);
            }
        }
        CLList<Entry>::destroyArray(m_buckets);
        m_buckets = newBuckets;
        m_bucketCount = newCount;
        m_threshold = thresholdFor(newCount);
    }

    void dropEntries(bool deleteValues)
    {
        if (m_bucketCount == 0)
            return;
        m_keyCache.removeAll();
        m_valueCache.removeAll();
        m_keysDirty = false;
        m_valuesDirty = false;
        for (uint32_t i = 0; i < m_bucketCount; ++i) {
            CLList<Entry> &bucket = m_buckets[i];
            if (deleteValues) {
                for (Entry *entry : bucket) {
                    V *value = entry->value;
                    entry->value = nullptr;
                    if (value)
                        CLItemTraits<V>::destroy(value);
                }
            }
            bucket.clear(); // deletes the entries with their key copies
        }
        m_count = 0;
    }

    // True when every item made it into the cache.
    template <typename T, typename Pick> bool rebuild(CLList<T> &cache, Pick pick) const
    {
        cache.removeAll();
        for (uint32_t i = 0; i < m_bucketCount; ++i) {
            for (Entry *entry : m_buckets[i]) {
                if (!cache.add(pick(entry)))
                    return false;
            }
        }
        return true;
    }

    CLList<Entry> *m_buckets = nullptr; // m_bucketCount lists in one block
    uint32_t m_bucketCount = 0;
    mutable bool m_keysDirty = true;
    mutable CLList<K> m_keyCache; // points at the entries' keys; owns nothing
    mutable CLList<V> m_valueCache; // the entries' values; owns nothing
    mutable bool m_valuesDirty = true;
    int32_t m_threshold = 0;
    float m_loadFactor;
    int32_t m_count = 0;
};

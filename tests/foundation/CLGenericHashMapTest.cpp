/*
 * Pins down the bucket layout, iteration order and ownership rules of CLGenericHashMap. The map
 * copies its keys and takes over the value pointers it accepts, which it deletes on replacement,
 * on clear() and in its destructor; remove() and removeAll() give them back to the caller.
 * CountingObject adds up its destructions in a shared counter, so many tests reset it just before
 * the step they measure. Iteration goes bucket by bucket, and the expected orders follow from the
 * key modulo the number of buckets.
 */
#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CountingObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using IntegerMap = CLGenericHashMap<CLInteger, CountingObject>;

template <typename V> std::vector<int> keysOf(const CLGenericHashMap<CLInteger, V> &map)
{
    std::vector<int> keys;
    // The lists hold pointers into the map; copying the numbers gives a result that outlives later
    // changes.
    for (CLInteger *key : map.keys())
        keys.push_back(key->intValue());
    return keys;
}

std::vector<int> valueIdsOf(const IntegerMap &map)
{
    std::vector<int> ids;
    for (CountingObject *value : map.values())
        ids.push_back(value->id);
    return ids;
}

// Puts a value whose id repeats the key, so that order checks can read either list.
void putAll(IntegerMap &map, const std::vector<int> &keys)
{
    for (int key : keys)
        ASSERT_TRUE(map.put(CLInteger(key), new CountingObject(key)));
}

class CLGenericHashMapTest : public ::testing::Test
{
protected:
    // The counter is static and would otherwise carry over from one test to the next.
    void SetUp() override { CountingObject::destroyed = 0; }
};

} // namespace

TEST_F(CLGenericHashMapTest, StartsWithSixteenBucketsAndThresholdTwelve)
{
    IntegerMap map(16, 0.75f);
    EXPECT_EQ(map.bucketCount(), 16u);
    // The threshold is the bucket count times the load factor: 16 * 0.75 = 12.
    EXPECT_EQ(map.threshold(), 12);
    EXPECT_EQ(map.count(), 0);
    EXPECT_TRUE(map.keys().isEmpty());
    EXPECT_TRUE(map.values().isEmpty());
}

TEST_F(CLGenericHashMapTest, GrowsOnTheTwelfthEntryAndDoublesFromThere)
{
    struct Case
    {
        // Growth happens as the count reaches the threshold, not when it passes it: the 12th entry
        // doubles 16 buckets to 32 and the threshold to 24, and the 24th doubles them again.
        int entries;
        uint32_t buckets;
        int threshold;
    } cases[] = {
        {11, 16, 12},
        {12, 32, 24},
        {23, 32, 24},
        {24, 64, 48},
        {48, 128, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        // Destroying the previous case's map has raised the counter.
        CountingObject::destroyed = 0;
        IntegerMap map;
        std::vector<int> keys;
        for (int key = 0; key < c.entries; ++key)
            keys.push_back(key);
        putAll(map, keys);
        EXPECT_EQ(map.count(), c.entries);
        EXPECT_EQ(map.bucketCount(), c.buckets);
        EXPECT_EQ(map.threshold(), c.threshold);
        for (int key : keys) {
            CountingObject *value = map.get(CLInteger(key));
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->id, key);
        }
        // Growing must move the entries to their new buckets without deleting a value.
        EXPECT_EQ(CountingObject::destroyed, 0);
    }
}

TEST_F(CLGenericHashMapTest, IteratesByBucketThenInInsertionOrder)
{
    struct Case
    {
        const char *name;
        std::vector<int> putOrder;
        // With 16 buckets, 20 and 4 share bucket 4 and keep the order they were put in, while 1
        // comes first from bucket 1. Key -1 has all bits set and lands in bucket 15, not at a
        // negative index.
        std::vector<int> iterationOrder;
        uint32_t buckets;
    } cases[] = {
        {"buckets 4 and 1", {20, 4, 1}, {1, 20, 4}, 16},
        {"-1 lands in the last bucket", {-1, 14, 0}, {0, 14, -1}, 16},
        {"one bucket keeps insertion order", {48, 16, 0, 32}, {48, 16, 0, 32}, 16},
        // Growth walks old bucket 0 (16, 0, 32) in order: 16 moves to bucket 16,
        // 0 and 32 stay in bucket 0 in their old order.
        {"growth splits buckets in list order", {16, 0, 32, 1, 2, 3, 4, 5, 6, 7, 8, 9},
            {0, 32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16}, 32},
        {"growth appends behind entries already moved", {33, 1, 17, 2, 3, 4, 5, 6, 7, 8, 9, 10},
            {33, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntegerMap map;
        putAll(map, c.putOrder);
        EXPECT_EQ(map.bucketCount(), c.buckets);
        EXPECT_EQ(keysOf(map), c.iterationOrder);
        EXPECT_EQ(valueIdsOf(map), c.iterationOrder);
    }
}

TEST_F(CLGenericHashMapTest, PlainIntegerKeysHashToThemselves)
{
    CLGenericHashMap<int, CountingObject> routes;
    // Keys 20 and 4 meet in bucket 4, 1 is in bucket 1 and -1 in bucket 15, which gives the order
    // 1, 20, 4, -1.
    for (int key : {20, 4, 1, -1})
        routes.put(key, new CountingObject(key));
    std::vector<int> keys;
    for (int *key : routes.keys())
        keys.push_back(*key);
    EXPECT_EQ(keys, (std::vector<int> {1, 20, 4, -1}));
    EXPECT_EQ(routes.get(-1)->id, -1);
    EXPECT_EQ(routes.get(5), nullptr);
}

TEST_F(CLGenericHashMapTest, ReplacingAValueDeletesTheOldOneAndKeepsTheFirstKeyCopy)
{
    CLGenericHashMap<CountingObject, CountingObject> map;
    map.put(CountingObject(1), new CountingObject(100));
    map.put(CountingObject(17), new CountingObject(117)); // same bucket, behind key 1
    // The address is kept to show that replacing a value leaves the stored key object itself in
    // place.
    CountingObject *storedKey = map.keys().get(0);
    CountingObject::destroyed = 0;

    EXPECT_TRUE(map.put(CountingObject(1), new CountingObject(200)));
    // The old value and the temporary key went; the stored key copy did not.
    EXPECT_EQ(CountingObject::destroyed, 2);
    EXPECT_EQ(map.count(), 2);
    // This lookup makes another temporary key, so the counter had to be read before it.
    EXPECT_EQ(map.get(CountingObject(1))->id, 200);
    EXPECT_EQ(map.keys().get(0), storedKey);
    EXPECT_EQ(map.keys().get(1)->id, 17);
}

TEST_F(CLGenericHashMapTest, PuttingTheStoredObjectAgainKeepsItAlive)
{
    IntegerMap map;
    auto *value = new CountingObject(5);
    map.put(CLInteger(5), value);
    // Deleting the old value without comparing pointers would leave the map holding a destroyed
    // object.
    EXPECT_TRUE(map.put(CLInteger(5), value));
    EXPECT_EQ(CountingObject::destroyed, 0);
    EXPECT_EQ(map.get(CLInteger(5)), value);
    EXPECT_EQ(value->id, 5);
    EXPECT_EQ(map.count(), 1);
    map.clear();
    EXPECT_EQ(CountingObject::destroyed, 1);
}

TEST_F(CLGenericHashMapTest, NullValuesAreIgnored)
{
    IntegerMap map;
    EXPECT_FALSE(map.put(CLInteger(1), nullptr));
    EXPECT_EQ(map.count(), 0);
    map.put(CLInteger(1), new CountingObject(1));
    // A null must not work as a removal: the existing value stays. As nulls are never stored, a
    // null from get() means that the key is absent.
    EXPECT_FALSE(map.put(CLInteger(1), nullptr));
    ASSERT_NE(map.get(CLInteger(1)), nullptr);
    EXPECT_EQ(map.get(CLInteger(1))->id, 1);
    EXPECT_EQ(CountingObject::destroyed, 0);
}

TEST_F(CLGenericHashMapTest, RemoveHandsTheValueBackOnce)
{
    IntegerMap map;
    // All three keys fall into bucket 1, so 17 is taken from the middle of a chain and 33 later
    // from its end.
    putAll(map, {1, 17, 33});
    CountingObject *middle = map.remove(CLInteger(17));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->id, 17);
    EXPECT_EQ(map.remove(CLInteger(17)), nullptr);
    EXPECT_EQ(map.get(CLInteger(17)), nullptr);
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(keysOf(map), (std::vector<int> {1, 33}));
    EXPECT_EQ(CountingObject::destroyed, 0);
    // remove() has passed ownership to the caller, so the test deletes this value itself.
    delete middle;

    map.removeAndDelete(CLInteger(33));
    map.removeAndDelete(CLInteger(33));
    // One destruction is the delete above and one is key 33; the second removal of 33 finds
    // nothing.
    EXPECT_EQ(CountingObject::destroyed, 2);
    EXPECT_EQ(keysOf(map), (std::vector<int> {1}));
    // Key 49 also belongs to bucket 1 and must link in behind 1, which would go wrong if the chain
    // still ended at the removed 33.
    putAll(map, {49});
    EXPECT_EQ(keysOf(map), (std::vector<int> {1, 49}));
}

TEST_F(CLGenericHashMapTest, ClearDeletesValuesRemoveAllHandsThemBack)
{
    struct Case
    {
        const char *name;
        void (IntegerMap::*drop)();
        int deletedByDrop;
    } cases[] = {
        {"clear", &IntegerMap::clear, 13},
        {"removeAll", &IntegerMap::removeAll, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingObject::destroyed = 0;
        std::vector<CountingObject *> values;
        {
            IntegerMap map;
            for (int key = 0; key < 13; ++key) {
                values.push_back(new CountingObject(key));
                map.put(CLInteger(key), values.back());
            }
            // Reading both lists first fills them, so the checks after the drop would catch a list
            // that was not refreshed.
            ASSERT_EQ(map.keys().count(), 13);
            ASSERT_EQ(map.values().count(), 13);
            (map.*c.drop)();
            EXPECT_EQ(CountingObject::destroyed, c.deletedByDrop);
            EXPECT_EQ(map.count(), 0);
            // Thirteen entries had doubled the 16 buckets, and dropping the entries does not
            // shrink them again.
            EXPECT_EQ(map.bucketCount(), 32u);
            EXPECT_TRUE(map.keys().isEmpty());
            EXPECT_TRUE(map.values().isEmpty());
            EXPECT_EQ(map.get(CLInteger(3)), nullptr);
            putAll(map, {3});
            EXPECT_EQ(keysOf(map), (std::vector<int> {3}));
        }
        // The destructor deleted the one value put afterwards.
        EXPECT_EQ(CountingObject::destroyed, c.deletedByDrop + 1);
        // After removeAll() the 13 values belong to the test again.
        if (c.deletedByDrop == 0) {
            for (CountingObject *value : values)
                delete value;
        }
    }
}

TEST_F(CLGenericHashMapTest, DestructorDeletesEveryValueAndKeyCopy)
{
    auto *map = new CLGenericHashMap<CountingObject, CountingObject>;
    ASSERT_NE(map, nullptr);
    for (int id = 0; id < 5; ++id) {
        CountingObject key(id);
        map->put(key, new CountingObject(id));
    }
    // Filling the lists shows that they do not own what they point to: the total must stay at five
    // keys and five values.
    map->keys();
    map->values();
    // The five local keys of the loop are already destroyed and must not be counted.
    CountingObject::destroyed = 0;
    delete map;
    EXPECT_EQ(CountingObject::destroyed, 10);
}

TEST_F(CLGenericHashMapTest, KeyAndValueViewsFollowTheMapAfterEachChange)
{
    IntegerMap map;
    putAll(map, {2, 1});
    const CLList<CLInteger> &keys = map.keys();
    EXPECT_EQ(keysOf(map), (std::vector<int> {1, 2}));
    putAll(map, {0});
    // The same list object is returned each time, so a reference stays valid, but its content
    // changes with the map.
    EXPECT_EQ(&map.keys(), &keys);
    EXPECT_EQ(keysOf(map), (std::vector<int> {0, 1, 2}));
    delete map.remove(CLInteger(1));
    EXPECT_EQ(keysOf(map), (std::vector<int> {0, 2}));
    EXPECT_EQ(valueIdsOf(map), (std::vector<int> {0, 2}));
    // Replacing a value leaves the keys as they are, yet the list of values must still be
    // refreshed.
    map.put(CLInteger(2), new CountingObject(7));
    EXPECT_EQ(valueIdsOf(map), (std::vector<int> {0, 7}));
}

TEST_F(CLGenericHashMapTest, RecordValuesAreDeletedThroughTheirOwnDestructor)
{
    struct HistoryRecord
    {
        std::string number;
        int *deleted;
        ~HistoryRecord() { ++*deleted; }
    };
    // The counter is declared outside the inner block because the map's destructor still writes to
    // it.
    int deleted = 0;
    {
        CLGenericHashMap<CLInteger, HistoryRecord> entries;
        entries.put(CLInteger(1), new HistoryRecord {"+441", &deleted});
        entries.put(CLInteger(2), new HistoryRecord {"+442", &deleted});
        entries.put(CLInteger(1), new HistoryRecord {"+443", &deleted});
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(entries.get(CLInteger(1))->number, "+443");
    }
    EXPECT_EQ(deleted, 3);
}

TEST_F(CLGenericHashMapTest, MapWithoutBucketsStoresNothingAndTakesNothing)
{
    // Same state as a map whose bucket array could not be allocated.
    IntegerMap map(0, 0.75f);
    auto *value = new CountingObject(1);
    // A refused put does not take the value over, so the caller still owns it and deletes it at
    // the end.
    EXPECT_FALSE(map.put(CLInteger(1), value));
    EXPECT_EQ(map.get(CLInteger(1)), nullptr);
    EXPECT_EQ(map.remove(CLInteger(1)), nullptr);
    map.removeAndDelete(CLInteger(1));
    map.clear();
    map.removeAll();
    EXPECT_TRUE(map.keys().isEmpty());
    EXPECT_TRUE(map.values().isEmpty());
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(CountingObject::destroyed, 0);
    delete value;
}

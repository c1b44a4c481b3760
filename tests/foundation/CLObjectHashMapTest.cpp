/*
 * Checks when two CLObjectHashMap objects are equal, how hashCode() is formed and that deleting a
 * map deletes its values. Equality depends on the order in which the keys are listed: by bucket,
 * and within a bucket by the order of insertion. The expected results therefore rest on the chosen
 * keys and on the table size, which row() and grownRowWithQThenA() control.
 */
#include "CLObjectHashMap.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLString.h"
#include "CountingObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<const char16_t *, int>>;

std::unique_ptr<CLObjectHashMap> row(const Pairs &pairs)
{
    auto map = std::unique_ptr<CLObjectHashMap>(new CLObjectHashMap(16, 0.75f));
    for (const auto &pair : pairs)
        map->put(CLString(pair.first), new CLInteger(pair.second));
    return map;
}

// "q" (113) and "a" (97) share bucket 1 of 16 but part in a 32-bucket table.
std::unique_ptr<CLObjectHashMap> grownRowWithQThenA()
{
    // The ten fillers bring the map to 12 entries, which is 16 * 0.75, and the table grows to 32
    // buckets. There 113 % 32 is 17 and 97 % 32 is 1, so "a" now comes before "q".
    auto map = row({{u"q", 1}, {u"a", 2}});
    const char16_t *fillers[] = {u"k0", u"k1", u"k2", u"k3", u"k4", u"k5", u"k6", u"k7", u"k8", u"k9"};
    for (const char16_t *filler : fillers)
        map->put(CLString(filler), new CLInteger(0));
    // Leaves the two pairs but not the small table: removal does not shrink it.
    for (const char16_t *filler : fillers)
        map->removeAndDelete(CLString(filler));
    return map;
}

} // namespace

TEST(CLObjectHashMapTest, MapsAreEqualWithTheSameKeysInTheSameOrderAndEqualValues)
{
    // "x" and "y" sit in buckets 8 and 9; "id" and "name" share bucket 11.
    auto reference = row({{u"x", 1}, {u"y", 2}});
    // "x" (120) comes before "y" (121) with 16 buckets (8, 9) and with 32 (24, 25), so the order
    // cannot cause the mismatch; only the class of the values does.
    auto widened = std::unique_ptr<CLObjectHashMap>(new CLObjectHashMap);
    widened->put(CLString(u"x"), new CLInt64(1));
    widened->put(CLString(u"y"), new CLInt64(2));
    auto sharedBucket = row({{u"id", 1}, {u"name", 2}});
    auto grown = grownRowWithQThenA();
    CLInteger notAMap(3);
    // left is owned by the case, right is borrowed from the locals above. "Y" (89) falls into
    // bucket 9 like "y", so only the key comparison tells those two maps apart.
    struct Case
    {
        const char *name;
        std::unique_ptr<CLObjectHashMap> left;
        const CLObject *right;
        bool equal;
    } cases[] = {
        {"same pairs", row({{u"x", 1}, {u"y", 2}}), reference.get(), true},
        {"same pairs put the other way", row({{u"y", 2}, {u"x", 1}}), reference.get(), true},
        {"one value differs", row({{u"x", 1}, {u"y", 3}}), reference.get(), false},
        {"one key missing", row({{u"x", 1}}), reference.get(), false},
        {"one key more", row({{u"x", 1}, {u"y", 2}, {u"z", 0}}), reference.get(), false},
        {"key differs in case", row({{u"x", 1}, {u"Y", 2}}), reference.get(), false},
        {"values of another class", row({{u"x", 1}, {u"y", 2}}), widened.get(), false},
        {"one bucket, same pairs put the other way", row({{u"name", 2}, {u"id", 1}}), sharedBucket.get(), false},
        {"same pairs, 16 against 32 buckets", row({{u"q", 1}, {u"a", 2}}), grown.get(), false},
        {"a boxed value", row({}), &notAMap, false},
        {"null", row({}), nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left->equals(c.right), c.equal);
    }
    EXPECT_TRUE(reference->equals(reference.get()));
    EXPECT_TRUE(row({})->equals(row({}).get()));
}

TEST(CLObjectHashMapTest, AGrownMapListsTheSameKeysInAnotherOrder)
{
    auto small = row({{u"q", 1}, {u"a", 2}});
    auto grown = grownRowWithQThenA();
    EXPECT_EQ(grown->bucketCount(), 32u);
    EXPECT_EQ(grown->count(), 2);
    // Asserted first because get(0) is dereferenced below.
    ASSERT_EQ(small->keys().count(), 2);
    ASSERT_EQ(grown->keys().count(), 2);
    EXPECT_TRUE(*small->keys().get(0) == CLString(u"q"));
    EXPECT_TRUE(*grown->keys().get(0) == CLString(u"a"));
}

TEST(CLObjectHashMapTest, HashIsTheSumOfTheValueHashes)
{
    EXPECT_EQ(row({})->hashCode(), 0);
    // The keys add nothing: this map and the next share no key, yet both give 2 + 3 = 5.
    EXPECT_EQ(row({{u"x", 2}, {u"y", 3}})->hashCode(), 5);
    EXPECT_EQ(row({{u"other", 3}, {u"keys", 2}})->hashCode(), 5);
    // The sum wraps around in 32 bits instead of saturating.
    EXPECT_EQ(row({{u"a", INT32_MAX}, {u"b", 1}})->hashCode(), INT32_MIN);
}

TEST(CLObjectHashMapTest, DeletingTheMapAsAnObjectDeletesItsValues)
{
    // There is no fixture here to reset the shared counter.
    CountingObject::destroyed = 0;
    auto *map = new CLObjectHashMap;
    ASSERT_NE(map, nullptr);
    map->put(CLString(u"a"), new CountingObject(1));
    map->put(CLString(u"b"), new CountingObject(2));
    // Lists the keys once, so the deletion also covers a map that has already done so.
    map->keys();
    CLObject *asObject = map;
    delete asObject;
    EXPECT_EQ(CountingObject::destroyed, 2);
}

/*
 * Checks that CLObjectList compares by content: two lists are equal when they have the same length
 * and equal items in the same order, and the hash is the sum of the item hashes. Lists with
 * different order can thus share a hash, as 1,2 and 2,1 both give 3, without being equal. It also
 * checks that deleting a list through its base class deletes the items.
 */
#include "CLObjectList.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CountingObject.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace {

std::unique_ptr<CLObjectList> integers(std::initializer_list<int> values)
{
    auto list = std::unique_ptr<CLObjectList>(new CLObjectList);
    for (int value : values)
        list->add(new CLInteger(value));
    return list;
}

} // namespace

TEST(CLObjectListTest, ListsAreEqualWhenTheirItemsAreEqualInOrder)
{
    auto oneTwo = integers({1, 2});
    auto widened = std::unique_ptr<CLObjectList>(new CLObjectList);
    widened->add(new CLInt64(1));
    widened->add(new CLInt64(2));
    CLInteger notAList(3);
    struct Case
    {
        const char *name;
        std::unique_ptr<CLObjectList> left;
        const CLObject *right;
        bool equal;
    } cases[] = {
        {"1,2 vs 1,2", integers({1, 2}), oneTwo.get(), true},
        {"1,2 vs 2,1", integers({2, 1}), oneTwo.get(), false},
        {"1,2,3 vs 1,2", integers({1, 2, 3}), oneTwo.get(), false},
        {"1 vs 1,2", integers({1}), oneTwo.get(), false},
        {"empty vs empty", integers({}), integers({}).release(), true},
        {"empty vs 1,2", integers({}), oneTwo.get(), false},
        {"int items vs int64 items", integers({1, 2}), widened.get(), false},
        {"list vs a boxed value", integers({3}), &notAList, false},
        {"list vs null", integers({}), nullptr, false},
    };
    // Takes over the list that release() left without an owner in the "empty vs empty" case. The
    // index is tied to the table: a case inserted above that one would make this delete a list
    // which another pointer owns.
    std::unique_ptr<CLObjectList> emptyRight(static_cast<CLObjectList *>(const_cast<CLObject *>(cases[4].right)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left->equals(c.right), c.equal);
    }
}

TEST(CLObjectListTest, NullItemsEqualOnlyNullItems)
{
    auto withNull = integers({1});
    withNull->add(nullptr);
    auto alsoWithNull = integers({1});
    alsoWithNull->add(nullptr);
    // Sets a null against a real item, compared both ways round because either side may hold the
    // null.
    auto withTwo = integers({1, 2});
    EXPECT_TRUE(withNull->equals(alsoWithNull.get()));
    EXPECT_FALSE(withNull->equals(withTwo.get()));
    EXPECT_FALSE(withTwo->equals(withNull.get()));
    // A null item adds 0, so only the 1 counts.
    EXPECT_EQ(withNull->hashCode(), 1);
}

TEST(CLObjectListTest, HashIsTheWrappingSumOfTheItemHashes)
{
    EXPECT_EQ(integers({})->hashCode(), 0);
    EXPECT_EQ(integers({1, 2})->hashCode(), 3);
    EXPECT_EQ(integers({2, 1})->hashCode(), 3);
    // INT32_MAX + 2 passes the top by two steps: the first lands on INT32_MIN, the second one
    // above it.
    EXPECT_EQ(integers({INT32_MAX, 2})->hashCode(), INT32_MIN + 1);
}

TEST(CLObjectListTest, DeletingTheListAsAnObjectDeletesItsItems)
{
    CountingObject::destroyed = 0;
    auto *list = new CLObjectList;
    ASSERT_NE(list, nullptr);
    list->add(new CountingObject(1));
    list->add(new CountingObject(2));
    // Deleting through the base pointer reaches the items only because the destructor is virtual.
    CLObject *asObject = list;
    delete asObject;
    EXPECT_EQ(CountingObject::destroyed, 2);
}

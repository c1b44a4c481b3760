/*
 * Pins who owns the elements of CLArray, whose slots hold pointers and delete what they hold.
 * Slots exist only after resize; set hands an object to the array and take hands it back to the
 * caller. Deletions are read from the static counter in CountingObject, and idsOf turns the slots
 * into numbers for comparison.
 */
#include "CLArray.h"
#include "CountingObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Slot contents by id, -1 for an empty slot.
std::vector<int> idsOf(const CLArray<CountingObject> &array)
{
    std::vector<int> ids;
    for (uint32_t i = 0; i < array.count(); ++i)
        ids.push_back(array.get(i) ? array.get(i)->id : -1);
    return ids;
}

// The ids are 1 to 3, one above the index, so an id can't be mistaken for its slot number or for
// an empty slot.
void fillThree(CLArray<CountingObject> &array)
{
    ASSERT_TRUE(array.resize(3));
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(array.set(i, new CountingObject(int(i) + 1)));
}

class CLArrayTest : public ::testing::Test
{
protected:
    // The counter is static and outlives each test, so it has to start again from 0.
    void SetUp() override { CountingObject::destroyed = 0; }
};

} // namespace

TEST_F(CLArrayTest, StartsEmptyWithNoSlots)
{
    CLArray<CountingObject> array;
    EXPECT_EQ(array.count(), 0u);
    EXPECT_EQ(array.get(0), nullptr);
    EXPECT_EQ(array.take(0), nullptr);
    array.deleteAt(0);
    array.clear();
    CountingObject *stray = new CountingObject(1);
    // A refused set doesn't take the object over, so the caller still has to delete it.
    EXPECT_FALSE(array.set(0, stray));
    delete stray;
}

TEST_F(CLArrayTest, TakenElementsBelongToTheCallerAndSurviveTheArray)
{
    CountingObject *second = nullptr;
    {
        CLArray<CountingObject> array;
        fillThree(array);
        second = array.take(1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->id, 2);
        EXPECT_EQ(array.get(1), nullptr);
        // An index past the end and a slot already emptied both give null.
        EXPECT_EQ(array.take(3), nullptr);
        EXPECT_EQ(array.take(1), nullptr);
        EXPECT_EQ(idsOf(array), (std::vector<int> {1, -1, 3}));
    }
    // The array deleted the two elements it still held. The taken one stays readable until the
    // test deletes it.
    EXPECT_EQ(CountingObject::destroyed, 2);
    EXPECT_EQ(second->id, 2);
    delete second;
}

TEST_F(CLArrayTest, ClearAndDeleteAtDeleteButKeepTheSize)
{
    CLArray<CountingObject> array;
    fillThree(array);
    array.deleteAt(0);
    // The slot is empty by now and index 3 is out of range, so neither call deletes anything and
    // the counter stays at 1.
    array.deleteAt(0);
    array.deleteAt(3);
    EXPECT_EQ(CountingObject::destroyed, 1);
    EXPECT_EQ(idsOf(array), (std::vector<int> {-1, 2, 3}));
    array.clear();
    EXPECT_EQ(CountingObject::destroyed, 3);
    EXPECT_EQ(idsOf(array), (std::vector<int> {-1, -1, -1}));
}

TEST_F(CLArrayTest, SettingASlotReplacesAndDeletesItsElementUnlessItIsTheSame)
{
    CLArray<CountingObject> array;
    fillThree(array);
    CountingObject *first = array.get(0);
    // Setting the element already held must not delete it, or the slot would point at freed
    // memory.
    EXPECT_TRUE(array.set(0, first));
    EXPECT_EQ(CountingObject::destroyed, 0);
    EXPECT_TRUE(array.set(0, new CountingObject(9)));
    EXPECT_EQ(CountingObject::destroyed, 1);
    EXPECT_EQ(idsOf(array), (std::vector<int> {9, 2, 3}));
}

TEST_F(CLArrayTest, ResizeDeletesWhatItCutsOffAndAddsEmptySlots)
{
    struct Case
    {
        const char *name;
        uint32_t newCount;
        std::vector<int> slots;
        int deleted;
    } cases[] = {
        {"3 to 1", 1, {1}, 2},
        {"3 to 5", 5, {1, 2, 3, -1, -1}, 0},
        {"3 to 3", 3, {1, 2, 3}, 0},
        {"3 to 0", 0, {}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's array deletes its leftovers when the row ends. After "3 to 1" that is one
        // more deletion, which would spoil the next row's count.
        CountingObject::destroyed = 0;
        CLArray<CountingObject> array;
        fillThree(array);
        EXPECT_TRUE(array.resize(c.newCount));
        EXPECT_EQ(array.count(), c.newCount);
        EXPECT_EQ(idsOf(array), c.slots);
        EXPECT_EQ(CountingObject::destroyed, c.deleted);
    }
}

TEST_F(CLArrayTest, GrowingKeepsTheElementsAndTheDestructorDeletesThem)
{
    {
        CLArray<CountingObject> array;
        ASSERT_TRUE(array.resize(1));
        array.set(0, new CountingObject(1));
        ASSERT_TRUE(array.resize(3));
        EXPECT_EQ(idsOf(array), (std::vector<int> {1, -1, -1}));
        array.set(2, new CountingObject(3));
    }
    // Two elements and one empty slot: the empty one adds nothing to the count.
    EXPECT_EQ(CountingObject::destroyed, 2);
}

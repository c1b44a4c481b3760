/*
 * Exercises smart pointers whose copies are linked into a chain around one object, with the last
 * owner deleting it. The synchronised kind adds a mutex that is shared along the chain, and a
 * plain pointer copied from it takes part in that. Deletions are observed through one static
 * counter, which the fixture zeroes before a test and which tests that loop zero again per pass.
 * The last test repeats the copying and releasing on several threads at once.
 */
#include "CLPointer.h"
#include "CLSyncPointer.h"
#include "CountingObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

class CLPointerTest : public ::testing::Test
{
protected:
    // The counter is static, so without this a test would start with the deletions counted by the
    // one before it.
    void SetUp() override { CountingObject::destroyed = 0; }
};

} // namespace

TEST_F(CLPointerTest, ObjectLivesUntilTheLastOfThreeCopiesGoesInAnyOrder)
{
    // These are the six permutations of three owners. Since each copy below is made from the one
    // before it, they cover removing the oldest, middle and newest copy at each stage.
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto &order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        CountingObject::destroyed = 0;
        auto *object = new CountingObject(7);
        std::unique_ptr<CLSyncPointer<CountingObject>> owners[3];
        owners[0].reset(new CLSyncPointer<CountingObject>(object));
        owners[1].reset(new CLSyncPointer<CountingObject>(*owners[0]));
        owners[2].reset(new CLSyncPointer<CountingObject>(*owners[1]));

        owners[order[0]].reset();
        owners[order[1]].reset();
        EXPECT_EQ(CountingObject::destroyed, 0);
        EXPECT_EQ(owners[order[2]]->get(), object);
        EXPECT_EQ(owners[order[2]]->get()->id, 7);
        // The survivor must have been unlinked from both copies that went; a stale link would
        // still report it as shared.
        EXPECT_FALSE(owners[order[2]]->isShared());
        owners[order[2]].reset();
        EXPECT_EQ(CountingObject::destroyed, 1);
    }
}

TEST_F(CLPointerTest, ChangeThroughOneCopyIsSeenThroughAnother)
{
    CLSyncPointer<CountingObject> first(new CountingObject(1));
    CLSyncPointer<CountingObject> second(first);
    second->id = 42;
    EXPECT_EQ(first->id, 42);
    EXPECT_TRUE(first.isShared());
}

TEST_F(CLPointerTest, CopyOfANullPointerIsNullUnlinkedAndWithoutMutex)
{
    CLPointer<CountingObject> plainNull;
    // Two null pointers have no object to share, so the copy must not be linked to its source.
    CLPointer<CountingObject> plainCopy(plainNull);
    EXPECT_TRUE(plainCopy.isNull());
    EXPECT_FALSE(plainCopy.isShared());
    EXPECT_FALSE(plainCopy.hasMutex());

    // The default sync pointer holds a mutex of its own, which a copy does not take.
    CLSyncPointer<CountingObject> syncNull;
    EXPECT_TRUE(syncNull.hasMutex());
    CLSyncPointer<CountingObject> syncCopy(syncNull);
    EXPECT_TRUE(syncCopy.isNull());
    EXPECT_FALSE(syncCopy.isShared());
    EXPECT_FALSE(syncCopy.hasMutex());
    // The source has to stay unlinked as well, not just the copy.
    EXPECT_FALSE(syncNull.isShared());
}

TEST_F(CLPointerTest, CopiesOfASyncPointerShareItsMutexWithoutCreatingOne)
{
    CLSyncPointer<CountingObject> first(new CountingObject);
    CLSyncPointer<CountingObject> second(first);
    // A plain pointer made from a synchronised one joins the same chain, so it must carry the
    // chain's mutex; otherwise its linking and unlinking would not be serialised with the other
    // owners.
    CLPointer<CountingObject> plainCopy(second);
    EXPECT_TRUE(first.hasMutex());
    EXPECT_TRUE(second.hasMutex());
    EXPECT_TRUE(plainCopy.hasMutex());

    CLPointer<CountingObject> plain(new CountingObject);
    CLPointer<CountingObject> plainSecond(plain);
    EXPECT_FALSE(plainSecond.hasMutex());
}

TEST_F(CLPointerTest, AssignmentReleasesTheOldObjectThenSharesTheNewOne)
{
    auto *oldObject = new CountingObject(1);
    auto *newObject = new CountingObject(2);
    CLSyncPointer<CountingObject> target(oldObject);
    CLSyncPointer<CountingObject> source(newObject);

    target = source;
    // The old object has to go during the assignment itself, not when the target is destroyed
    // later.
    EXPECT_EQ(CountingObject::destroyed, 1) << "the target was the old object's last owner";
    EXPECT_EQ(target.get(), newObject);
    EXPECT_TRUE(source.isShared());
    EXPECT_TRUE(target.hasMutex());

    // An old object with another owner survives the assignment.
    CLSyncPointer<CountingObject> keeper(target);
    CLSyncPointer<CountingObject> other(new CountingObject(3));
    // At this point source, target and keeper own newObject. Moving the target away leaves two
    // owners, so the counter stays at 1.
    target = other;
    EXPECT_EQ(CountingObject::destroyed, 1);
    EXPECT_EQ(keeper.get(), newObject);
    EXPECT_EQ(target->id, 3);
}

TEST_F(CLPointerTest, AssigningANullPointerToASoleOwnerDeletesTheObject)
{
    CLSyncPointer<CountingObject> owner(new CountingObject);
    CLSyncPointer<CountingObject> nothing;
    owner = nothing;
    EXPECT_EQ(CountingObject::destroyed, 1);
    EXPECT_TRUE(owner.isNull());
    // Assigning null also drops the mutex, which matches what copying a null pointer gives.
    EXPECT_FALSE(owner.hasMutex());
}

TEST_F(CLPointerTest, AssigningASoleOwnerToItselfKeepsTheObject)
{
    CLSyncPointer<CountingObject> owner(new CountingObject(5));
    CLSyncPointer<CountingObject> &sameOwner = owner;
    // Releasing the old object first, as an ordinary assignment does, would delete the object that
    // is about to be shared. Assignment from itself therefore has to leave the owner alone.
    owner = sameOwner;
    EXPECT_EQ(CountingObject::destroyed, 0);
    ASSERT_FALSE(owner.isNull());
    EXPECT_EQ(owner->id, 5);
}

TEST_F(CLPointerTest, CopiesFromDifferentMembersJoinOneChain)
{
    auto *object = new CountingObject;
    // The fixed seed makes the picks the same in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<std::unique_ptr<CLSyncPointer<CountingObject>>> owners;
    owners.emplace_back(new CLSyncPointer<CountingObject>(object));
    // Each copy is taken from a member picked at random, so copies are linked
    // into the middle of the chain as well as at its end.
    for (int i = 1; i < 12; ++i)
        owners.emplace_back(new CLSyncPointer<CountingObject>(*owners[random() % owners.size()]));
    // Shuffling separates the order of destruction from the order of linking, so owners are
    // removed from the ends and from the middle of the chain.
    std::shuffle(owners.begin(), owners.end(), random);
    while (owners.size() > 1) {
        owners.pop_back();
        EXPECT_EQ(CountingObject::destroyed, 0);
        for (auto &owner : owners)
            EXPECT_EQ(owner->get(), object);
    }
    EXPECT_FALSE(owners.front()->isShared());
    owners.clear();
    EXPECT_EQ(CountingObject::destroyed, 1);
}

TEST_F(CLPointerTest, PlainPointerDeletesItsObjectWhenTheLastCopyGoes)
{
    // This owner lives on the heap so that it can go before the copy made from it; two locals
    // would be destroyed in the opposite order.
    auto *first = new CLPointer<CountingObject>(new CountingObject);
    CLPointer<CountingObject> second(*first);
    delete first;
    EXPECT_EQ(CountingObject::destroyed, 0);
    // Here release() gives up ownership and deletes the object if this was the last owner. It does
    // not hand the raw pointer to the caller, as std::unique_ptr::release() does.
    second.release();
    EXPECT_EQ(CountingObject::destroyed, 1);
    EXPECT_TRUE(second.isNull());
}

TEST_F(CLPointerTest, CopiesMadeAndReleasedOnManyThreadsFreeTheObjectOnce)
{
    const int threadCount = 8;
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        CountingObject::destroyed = 0;
        auto *anchor = new CLSyncPointer<CountingObject>(new CountingObject);
        // Counts the threads that hold a copy of their own. The anchor may be deleted only once
        // all eight have attached, because a thread still copying from it would read freed memory.
        std::atomic<int> attached {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                // Every thread copies from the same anchor at once, then works
                // on copies of its own copy while the others do the same.
                CLSyncPointer<CountingObject> mine(*anchor);
                ++attached;
                // Gives each thread of each round its own sequence: round 3, thread 5 is seeded
                // with 305, and thread numbers stay below 100, so seeds do not repeat.
                std::mt19937 random(round * 100 + t);
                std::vector<std::unique_ptr<CLSyncPointer<CountingObject>>> copies;
                for (int step = 0; step < 300; ++step) {
                    // About two steps in three add a copy and the rest remove one, so a thread
                    // ends with around 100 copies after 300 steps.
                    if (copies.empty() || random() % 3 != 0) {
                        // The reference stays valid while the vector grows, since growth moves the
                        // unique_ptr elements and not the pointers they own.
                        const CLSyncPointer<CountingObject> &from
                            = copies.empty() ? mine : *copies[random() % copies.size()];
                        copies.emplace_back(new CLSyncPointer<CountingObject>(from));
                    } else {
                        copies.erase(copies.begin() + random() % copies.size());
                    }
                }
                EXPECT_FALSE(mine.isNull());
            });
        }
        // The anchor goes while the threads still copy their own pointers.
        while (attached < threadCount)
            std::this_thread::yield();
        delete anchor;
        for (auto &thread : threads)
            thread.join();
        // Read after the joins, when the anchor, each thread's own pointer and all its copies are
        // gone. Zero would mean a leak and more than 1 a double deletion.
        EXPECT_EQ(CountingObject::destroyed, 1);
    }
}

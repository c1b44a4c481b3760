/*
 * Pins down what a CLList does with its nodes and with the items they point to: which calls hand
 * an item back to the caller, which delete it, and what a copy owns. Most tests fill a list with
 * heap items carrying small ids, run an operation, then compare the order from idsOf() and the
 * static destroyed counters with what is expected. Those counters outlive a single test, so the
 * fixture zeroes them first, and a test that counts afresh per case or phase zeroes them again.
 * Appending after a removal is the usual probe that the list still knows its real last node.
 */
#include "CLList.h"
#include "CLInteger.h"
#include "CountingObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Walks the nodes by iterator instead of using count() and get(), so a broken link shows up even
// when the count is right. A null item becomes -1, which no test uses as an id.
std::vector<int> idsOf(const CLList<CountingObject> &list)
{
    std::vector<int> ids;
    for (CountingObject *item : list)
        ids.push_back(item ? item->id : -1);
    return ids;
}

// The list owns the new objects from here on. ASSERT_TRUE needs a void function and leaves only
// fill() when it fails: the failure is recorded, but the calling test runs on.
void fill(CLList<CountingObject> &list, std::initializer_list<int> ids)
{
    for (int id : ids)
        ASSERT_TRUE(list.add(new CountingObject(id)));
}

// A record that is not a CLObject: deleted through its plain destructor.
struct DialEntry
{
    std::string pattern;
    std::string replacement;
    int options = 0;
    static int destroyed;
    // Counts temporaries and copies too, so an exact total also shows that copying a list destroys
    // no extra record.
    ~DialEntry() { ++destroyed; }
};
int DialEntry::destroyed = 0;

class CLListTest : public ::testing::Test
{
protected:
    // googletest builds a new fixture per test, but statics keep their values; without the reset
    // the counts would depend on which tests ran earlier.
    void SetUp() override
    {
        CountingObject::destroyed = 0;
        DialEntry::destroyed = 0;
    }
};

} // namespace

TEST_F(CLListTest, OutOfRangePositionsGiveNullAndLeaveTheListAlone)
{
    CLList<CountingObject> list;
    fill(list, {1, 2, 3});
    // The valid positions are 0 to 2, so 3 is the first one past the end. The cases share one
    // list, captured by reference, so damage done by one would also show in those after it.
    struct Case
    {
        const char *name;
        std::function<CountingObject *()> call;
    } cases[] = {
        {"get(-1)", [&] { return list.get(-1); }},
        {"get(count)", [&] { return list.get(3); }},
        {"removeAt(count)", [&] { return list.removeAt(3); }},
        {"removeAt(-1)", [&] { return list.removeAt(-1); }},
        {"deleteAt(count)",
            [&] {
                list.deleteAt(3);
                // Only fits the call into the common signature; for deleteAt the evidence is the
                // unchanged count, order and counter.
                return nullptr;
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_EQ(list.count(), 3);
        EXPECT_EQ(idsOf(list), (std::vector<int> {1, 2, 3}));
        EXPECT_EQ(CountingObject::destroyed, 0);
    }
}

TEST_F(CLListTest, RemovingTheOnlyItemLeavesAnEmptyListThatStillAppends)
{
    CLList<CountingObject> list(new CountingObject(7));
    ASSERT_EQ(list.count(), 1);
    // removeAt passes ownership to the caller: the counter is still 0 below, and the test deletes
    // the item itself.
    CountingObject *item = list.removeAt(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->id, 7);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ(CountingObject::destroyed, 0);
    delete item;

    // With a tail left over from the removed node, 8 would be hung on that node and the walk from
    // the head would not find it.
    fill(list, {8, 9});
    EXPECT_EQ(idsOf(list), (std::vector<int> {8, 9}));
}

TEST_F(CLListTest, RemovingTheLastNodeMakesItsPredecessorTheTail)
{
    CLList<CountingObject> list;
    fill(list, {1, 2, 3});
    // Takes out 3, so 2 must become the last node; 4 then has to be linked behind it to give 1, 2,
    // 4.
    delete list.removeAt(2);
    fill(list, {4});
    EXPECT_EQ(idsOf(list), (std::vector<int> {1, 2, 4}));

    // The same check for removal by pointer, which has to find the predecessor of the last node as
    // well.
    CountingObject *last = list.get(2);
    EXPECT_EQ(list.remove(last), last);
    delete last;
    fill(list, {5});
    EXPECT_EQ(idsOf(list), (std::vector<int> {1, 2, 5}));
}

TEST_F(CLListTest, RemoveMatchesTheVeryPointerNotAnEqualObject)
{
    CLList<CountingObject> list;
    fill(list, {1, 2});
    // Has the id of the second item but another address. It lives on the stack, so the list must
    // not take it over or delete it.
    CountingObject equalTwin(2);
    EXPECT_EQ(list.remove(&equalTwin), nullptr);
    EXPECT_EQ(list.count(), 2);

    CountingObject *second = list.get(1);
    EXPECT_EQ(list.remove(second), second);
    EXPECT_EQ(idsOf(list), (std::vector<int> {1}));
    delete second;
}

TEST_F(CLListTest, NullItemsAreCountedAndSkippedWhenDeleting)
{
    CLList<CountingObject> list;
    list.add(new CountingObject(1));
    list.add(nullptr);
    list.add(new CountingObject(3));
    EXPECT_EQ(list.count(), 3);
    // Null is also the answer for a position out of range, so only count() tells a stored null
    // from a missing item.
    EXPECT_EQ(list.get(1), nullptr);
    EXPECT_EQ(list.get(2)->id, 3);
    list.deleteAt(1);
    EXPECT_EQ(idsOf(list), (std::vector<int> {1, 3}));
    // Gives clear() a null item to pass over: it meets 1, 3 and null. The counter ends at 2
    // because deleteAt(1) above dropped a node without an object.
    list.add(nullptr);
    list.clear();
    EXPECT_EQ(CountingObject::destroyed, 2);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(CLListTest, OnlyClearDeleteAtAndTheDestructorDeleteItems)
{
    // deleted is what the operation itself destroys, left what stays for the list's destructor.
    // For deleteAt(1) that is 1, then 1 + 2 = 3; for removeAt(1) it is 0, then 0 + 2 = 2, with the
    // third object waiting in handedBack.
    struct Case
    {
        const char *name;
        std::function<void(CLList<CountingObject> &, std::vector<CountingObject *> &handedBack)> operation;
        int deleted;
        int left;
    } cases[] = {
        {"clear", [](auto &list, auto &) { list.clear(); }, 3, 0},
        {"removeAll", [](auto &list, auto &) { list.removeAll(); }, 0, 0},
        {"deleteAt(1)", [](auto &list, auto &) { list.deleteAt(1); }, 1, 2},
        {"removeAt(1)", [](auto &list, auto &back) { back.push_back(list.removeAt(1)); }, 0, 2},
        {"remove(item)", [](auto &list, auto &back) { back.push_back(list.remove(list.get(0))); }, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingObject::destroyed = 0;
        // Raw pointers to all three items. After the block they may dangle, so they are followed
        // only in the removeAll case, where nothing has deleted them.
        std::vector<CountingObject *> kept;
        std::vector<CountingObject *> handedBack;
        {
            // The inner block ends the list's life before the second counter check, which is how
            // the destructor's share gets measured.
            CLList<CountingObject> list;
            for (int id = 1; id <= 3; ++id) {
                kept.push_back(new CountingObject(id));
                list.add(kept.back());
            }
            c.operation(list, handedBack);
            EXPECT_EQ(CountingObject::destroyed, c.deleted);
            EXPECT_EQ(list.count(), c.left);
            EXPECT_EQ(list.isEmpty(), c.left == 0);
        }
        // The destructor deleted exactly what the list still held.
        EXPECT_EQ(CountingObject::destroyed, c.deleted + c.left);
        // removeAll drops the nodes without returning the items, so kept holds the only pointers
        // left to them. Comparing through std::string compares the text, not the addresses of two
        // literals.
        if (std::string(c.name) == "removeAll") {
            for (CountingObject *item : kept)
                EXPECT_GT(item->id, 0); // still alive and ours
            for (CountingObject *item : kept)
                delete item;
        }
        for (CountingObject *item : handedBack)
            delete item;
    }
}

TEST_F(CLListTest, ClearDeletesHeadFirstWithEachItemAlreadyOutOfTheList)
{
    struct Watcher : CLObject
    {
        CLList<Watcher> *list = nullptr;
        std::vector<std::string> *log = nullptr;
        std::string name;
        // Runs in the middle of clear() and walks the list being cleared. This works only if each
        // node is unlinked before its item is deleted and the remaining chain is intact at that
        // moment.
        ~Watcher() override
        {
            bool stillListed = false;
            for (Watcher *item : *list)
                stillListed = stillListed || item == this;
            log->push_back(name + (stillListed ? " listed" : " gone"));
        }
    };
    // Declared before the list so that it is destroyed after it: an item deleted by the list's
    // destructor would still write here.
    std::vector<std::string> log;
    CLList<Watcher> list;
    for (const char *name : {"a", "b", "c"}) {
        auto *item = new Watcher;
        item->list = &list;
        item->log = &log;
        item->name = name;
        list.add(item);
    }
    list.clear();
    EXPECT_EQ(log, (std::vector<std::string> {"a gone", "b gone", "c gone"}));
}

TEST_F(CLListTest, CopiesAreDeepAndIndependentOfTheSource)
{
    CLList<CountingObject> source;
    fill(source, {1, 2, 3, 4, 5});
    {
        CLList<CountingObject> copy(source);
        EXPECT_EQ(idsOf(copy), idsOf(source));
        for (int i = 0; i < 5; ++i)
            EXPECT_NE(copy.get(i), source.get(i));
        // Destroys the five copies and nothing of the source. A shared item would be missing or
        // freed in the check after the block.
        copy.clear();
        EXPECT_EQ(CountingObject::destroyed, 5);
    }
    EXPECT_EQ(idsOf(source), (std::vector<int> {1, 2, 3, 4, 5}));

    CountingObject::destroyed = 0;
    CLList<CountingObject> three;
    fill(three, {7, 8, 9});
    // The five old items are deleted and three new ones made, so the counter reads 5 and the items
    // differ in address from those in three.
    source = three;
    EXPECT_EQ(CountingObject::destroyed, 5);
    EXPECT_EQ(idsOf(source), (std::vector<int> {7, 8, 9}));
    EXPECT_NE(source.get(0), three.get(0));

    // Assigns the list to itself through a reference. Clearing before copying would lose 7, 8, 9;
    // the counter staying at 5 shows that no item was even replaced.
    auto &alias = source;
    source = alias;
    EXPECT_EQ(idsOf(source), (std::vector<int> {7, 8, 9}));
    EXPECT_EQ(CountingObject::destroyed, 5);
}

TEST_F(CLListTest, RecordListsCopyEveryFieldAndDeleteThroughTheRecordsDestructor)
{
    CLList<DialEntry> entries;
    entries.add(new DialEntry {"^00", "+", 1});
    entries.add(new DialEntry {"^0", "+44", 2});
    entries.add(nullptr);
    CLList<DialEntry> copy;
    copy.add(new DialEntry {"old", "old", 0});
    // Destroys the one old record, hence 1. The null entry is copied as null, so clear() later
    // destroys two records, not three, and the total becomes 3.
    copy = entries;
    EXPECT_EQ(DialEntry::destroyed, 1);
    ASSERT_EQ(copy.count(), 3);
    EXPECT_EQ(copy.get(1)->pattern, "^0");
    EXPECT_EQ(copy.get(1)->replacement, "+44");
    EXPECT_EQ(copy.get(1)->options, 2);
    EXPECT_EQ(copy.get(2), nullptr);
    copy.clear();
    EXPECT_EQ(DialEntry::destroyed, 3);
    EXPECT_EQ(entries.get(0)->pattern, "^00");
}

TEST_F(CLListTest, AssignmentFromAListInsideOneOfItsItemsCopiesItFirst)
{
    // A tree of records, each owning the list of its children.
    struct Branch
    {
        int id;
        // Branch is still incomplete here, so the class definition of CLList must not need the
        // size of its item type.
        CLList<Branch> children;
    };
    CLList<Branch> top;
    Branch *first = new Branch {1, {}};
    first->children.add(new Branch {2, {}});
    first->children.add(new Branch {3, {}});
    ASSERT_TRUE(top.add(first));
    ASSERT_TRUE(top.add(new Branch {4, {}}));

    top = first->children; // clearing top deletes first and its list
    // From here first dangles. The items in top are copies of 2 and 3, made while the originals
    // were alive; 1 and 4 are gone.
    ASSERT_EQ(top.count(), 2);
    EXPECT_EQ(top.get(0)->id, 2);
    EXPECT_EQ(top.get(1)->id, 3);
}

TEST_F(CLListTest, IntegerItemsLiveInMallocBlocks)
{
    // Items of a number list are bare malloc blocks; the sanitizer would
    // report a delete of one of them.
    CLList<int> columns;
    // The 0 is a value in a block of its own, not a null item, so it counts. Items must come from
    // create() so that their allocation matches the way the list frees them.
    for (int column : {4, 0, 2})
        columns.add(CLItemTraits<int>::create(column));
    CLList<int> copy(columns);
    // Runs both ways of deleting on such blocks; the copy still reads 4 and 2 because it has
    // blocks of its own.
    columns.deleteAt(0);
    columns.clear();
    ASSERT_EQ(copy.count(), 3);
    EXPECT_EQ(*copy.get(0), 4);
    EXPECT_EQ(*copy.get(2), 2);
}

TEST_F(CLListTest, IteratorRemovalKeepsHeadTailAndCountRight)
{
    // "head and next" removes two nodes in a row, so the second removal starts from a head that
    // has just changed.
    struct Case
    {
        const char *name;
        std::vector<int> removeIds;
        std::vector<int> left;
    } cases[] = {
        {"head", {1}, {2, 3, 4}},
        {"middle", {3}, {1, 2, 4}},
        {"tail", {4}, {1, 2, 3}},
        {"head and next", {1, 2}, {3, 4}},
        {"every item", {1, 2, 3, 4}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingObject::destroyed = 0;
        CLList<CountingObject> list;
        fill(list, {1, 2, 3, 4});
        std::vector<int> visited;
        CLList<CountingObject>::Iterator it(list);
        while (it.hasNext()) {
            CountingObject *item = it.next();
            visited.push_back(item->id);
            if (std::find(c.removeIds.begin(), c.removeIds.end(), item->id) != c.removeIds.end()) {
                // Removes the item that next() returned last and hands it back, so the test must
                // delete it. The iterator has to stay usable: visited below expects each of the
                // four ids once, whatever was removed.
                EXPECT_EQ(list.remove(it), item);
                EXPECT_EQ(list.remove(it), nullptr); // only once per step
                delete item;
            }
        }
        EXPECT_EQ(visited, (std::vector<int> {1, 2, 3, 4}));
        EXPECT_EQ(idsOf(list), c.left);
        EXPECT_EQ(list.count(), static_cast<int>(c.left.size()));
        // After the tail case 9 must follow 3; after "every item" it must become both head and
        // tail.
        fill(list, {9});
        std::vector<int> withTail = c.left;
        withTail.push_back(9);
        EXPECT_EQ(idsOf(list), withTail);
        EXPECT_EQ(list.get(list.count() - 1)->id, 9);
    }
}

TEST_F(CLListTest, IteratorRemovesNothingBeforeItsFirstStepOrForAnotherList)
{
    CLList<CountingObject> list, other;
    fill(list, {1, 2});
    fill(other, {3});
    CLList<CountingObject>::Iterator it(list);
    EXPECT_EQ(it.item(), nullptr);
    EXPECT_EQ(list.remove(it), nullptr);
    it.next();
    EXPECT_EQ(other.remove(it), nullptr);
    EXPECT_EQ(other.count(), 1);
    // Still works after the two refused calls, so a refusal does not use up the current step. Item
    // 1 is deleted and the iterator goes on to 2.
    list.removeAndDelete(it);
    EXPECT_EQ(CountingObject::destroyed, 1);
    EXPECT_EQ(idsOf(list), (std::vector<int> {2}));
    EXPECT_EQ(it.next()->id, 2);
    EXPECT_FALSE(it.hasNext());
    EXPECT_EQ(it.next(), nullptr);
}

TEST_F(CLListTest, MovingTheFirstNodeKeepsBothListsConsistent)
{
    CLList<CountingObject> from, to;
    fill(from, {1, 2});
    fill(to, {5});
    CountingObject *first = from.get(0);
    // Two moves empty the source and turn 5 into 5, 1, 2; the third finds nothing and returns
    // false. The nodes' items are handed over, not copied, as the pointer check shows.
    EXPECT_TRUE(from.moveFirstTo(to));
    EXPECT_TRUE(from.moveFirstTo(to));
    EXPECT_FALSE(from.moveFirstTo(to));
    EXPECT_TRUE(from.isEmpty());
    EXPECT_EQ(idsOf(to), (std::vector<int> {5, 1, 2}));
    EXPECT_EQ(to.get(1), first);
    // Appends to both lists: the emptied one must start anew, and the other must have taken 2 as
    // its last node.
    fill(from, {3});
    fill(to, {6});
    EXPECT_EQ(idsOf(from), (std::vector<int> {3}));
    EXPECT_EQ(idsOf(to), (std::vector<int> {5, 1, 2, 6}));
    EXPECT_EQ(CountingObject::destroyed, 0);
}

TEST_F(CLListTest, ListArraysKeepTheirCountAndDeleteTheirItems)
{
    CLList<CountingObject> *lists = CLList<CountingObject>::createArray(4);
    ASSERT_NE(lists, nullptr);
    // The count is found from the array pointer alone; keeping it must not shift the lists off
    // their alignment.
    EXPECT_EQ(CLList<CountingObject>::arrayCount(lists), 4u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lists) % alignof(CLList<CountingObject>), 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lists[i].isEmpty());
        lists[i].add(new CountingObject(i));
    }
    // Goes with createArray: it has to run the destructor of all four lists, each deleting its one
    // item.
    CLList<CountingObject>::destroyArray(lists);
    EXPECT_EQ(CountingObject::destroyed, 4);
}

TEST_F(CLListTest, HeapListsDeleteTheirItemsWithThem)
{
    auto *list = new CLList<CLInteger>(new CLInteger(4));
    ASSERT_NE(list, nullptr);
    list->add(new CLInteger(5));
    EXPECT_EQ(list->get(1)->intValue(), 5);
    delete list; // the sanitizer reports a leak if the items stayed
}

/*
 * Checks two things events rely on: that a type is identified by its sixteen bytes, and that an
 * event keeps its values in a keyed map shared by its copies. The type tests read constants
 * captured during start-up, then compare, hash and null-check the type table. The event tests
 * build an event, copy it as a bridge or receiver would, and read it back through a typed class
 * whose getters fall back to defaults. CountingObject counts destructions in a static counter, so
 * a test that uses it sets the counter to zero first.
 */
#include "CommunicatorEvent.h"
#include "CLBoolean.h"
#include "CLInteger.h"
#include "CommunicatorEventType.h"
#include "CommunicatorEventTypes.h"
#include "CommunicatorStateChangedEvent.h"
#include "CountingObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copied during this file's own dynamic initialisation, which runs before the
// library's would (the test object comes first in the link): it only holds the
// right bytes because the static types are constant-initialised.
const CommunicatorEventType typeSeenAtStartup(CommunicatorEventTypes::ServiceResultEvent);
// The test compares this address with the table entry's, which proves that Type is the table's own
// object and not a second copy that could be initialised later.
const CommunicatorEventType *const stateTypeSeenAtStartup = &CommunicatorStateChangedEvent::Type;
// The answer is stored now because asking inside the test would be too late: by then dynamic
// initialisation is over and a late type would look ready.
const bool stateTypeWasNullAtStartup = CommunicatorStateChangedEvent::Type.isNull();

const unsigned char kServiceResultBytes[]
    = {0x2a, 0x99, 0xf3, 0x3c, 0xe5, 0x5c, 0x4e, 0xbf, 0xb9, 0xd3, 0x8f, 0x78, 0xcf, 0x6f, 0x65, 0x1b};

// An event class as the services write them, with a value that is not a CLObject.
struct Payload
{
    std::string text;
    int number;
};

class PayloadEvent : public CommunicatorEvent
{
public:
    // Key 0 holds the wrapped payload and key 1 the flag, so the getters below must use the same
    // numbers.
    PayloadEvent(const Payload &payload, bool flag)
        : CommunicatorEvent(CommunicatorEventTypes::AsyncTaskEvent)
    {
        PutWrapped(0, payload);
        Put(1, new CLBoolean(flag));
    }
    // Takes an event of whatever type and does not check it. The new object shares the map, and
    // keys it lacks show up as the getters' defaults.
    explicit PayloadEvent(const CommunicatorEvent &event)
        : CommunicatorEvent(event)
    { }

    Payload GetPayload() const { return GetWrapped(0, Payload {"none", -1}); }
    bool GetFlag() const
    {
        // Null means that key 1 is absent or holds another class. Both read as false, so a caller
        // can't tell them from a stored false.
        auto *flag = GetAs<CLBoolean>(1);
        return flag ? flag->booleanValue() : false;
    }
    // The map takes ownership and deletes the value when it is replaced or when the last copy
    // goes, so pass a heap object and don't delete it.
    void PutRaw(int32_t key, CLObject *value) { Put(key, value); }
};

} // namespace

TEST(CommunicatorEventTypeTest, StaticTypesAreReadyBeforeAnyDynamicInitialiser)
{
    EXPECT_FALSE(stateTypeWasNullAtStartup);
    EXPECT_EQ(stateTypeSeenAtStartup, &CommunicatorEventTypes::CommunicatorStateChangedEvent);
    EXPECT_EQ(typeSeenAtStartup, CommunicatorEventType(kServiceResultBytes));
}

TEST(CommunicatorEventTypeTest, EveryTableTypeDiffersFromEveryOtherAndFromNull)
{
    for (int i = 0; i < CommunicatorEventTypes::Count; ++i) {
        const CommunicatorEventType &type = *CommunicatorEventTypes::All[i];
        SCOPED_TRACE(i);
        EXPECT_FALSE(type.isNull());
        EXPECT_NE(type, CommunicatorEventType::Null);
        CommunicatorEventType copy(type);
        EXPECT_EQ(copy, type);
        EXPECT_TRUE(copy.equals(&type));
        EXPECT_EQ(copy.hashCode(), type.hashCode());
        // Runs over both orders of each pair, so a comparison that is not symmetric would show up
        // too.
        for (int j = 0; j < CommunicatorEventTypes::Count; ++j) {
            if (j == i)
                continue;
            EXPECT_NE(type, *CommunicatorEventTypes::All[j]) << j;
            EXPECT_FALSE(type.equals(CommunicatorEventTypes::All[j])) << j;
        }
    }
}

TEST(CommunicatorEventTypeTest, TypesDifferingInTheLastByteOnlyAreDistinctAndHashApart)
{
    unsigned char bytes[16];
    std::copy(std::begin(kServiceResultBytes), std::end(kServiceResultBytes), bytes);
    // Turns the final 0x1b into 0x1a. A comparison that stopped one byte short would call the two
    // types equal.
    bytes[15] ^= 1;
    CommunicatorEventType neighbour(bytes);
    EXPECT_NE(neighbour, CommunicatorEventTypes::ServiceResultEvent);
    EXPECT_FALSE(neighbour.equals(&CommunicatorEventTypes::ServiceResultEvent));
    EXPECT_NE(neighbour.hashCode(), CommunicatorEventTypes::ServiceResultEvent.hashCode());
}

TEST(CommunicatorEventTypeTest, NullTypeEqualsOnlyTheNullType)
{
    CommunicatorEventType null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null, CommunicatorEventType::Null);
    EXPECT_TRUE(null.equals(&CommunicatorEventType::Null));
    EXPECT_FALSE(null.equals(&CommunicatorEventTypes::PresenceEvent));
}

TEST(CommunicatorEventTypeTest, EqualsRejectsOtherClassesAndNull)
{
    // equals accepts pointers to other classes, so it has to check the class before it looks at
    // any bytes.
    CLInteger integer(0);
    EXPECT_FALSE(CommunicatorEventType::Null.equals(&integer));
    EXPECT_FALSE(CommunicatorEventTypes::ActiveCallEvent.equals(nullptr));
}

// Each step of the fold shifts by five bits, so a byte seven or more places before the last drops
// out of the 32-bit result. Types that differ just in their first nine bytes therefore share a
// hash, and equality has to separate them.
TEST(CommunicatorEventTypeTest, HashFollowsTheIdentifierBytesOnly)
{
    // d0 e7 18 96 ... folded as h = h * 32 + byte in 32 bits; no address or seed.
    EXPECT_EQ(CommunicatorEventTypes::CommunicatorStateChangedEvent.hashCode(), -86877469);
    EXPECT_EQ(CommunicatorEventType::Null.hashCode(), 0);
}

TEST(CommunicatorEventTest, StateChangedEventReadsBackItsKeysAndDefaults)
{
    CommunicatorStateChangedEvent changed(2, 0);
    EXPECT_EQ(changed.GetType(), CommunicatorEventTypes::CommunicatorStateChangedEvent);
    EXPECT_EQ(changed.GetState(), 2);
    EXPECT_EQ(changed.GetError(), 0);

    // An event with a type but no values: the state falls back to 7, one above
    // COMMUNICATOR_START_REQUESTED, and the error to -1.
    CommunicatorEvent bare(CommunicatorStateChangedEvent::Type);
    CommunicatorStateChangedEvent empty(bare);
    EXPECT_EQ(empty.GetState(), 7);
    EXPECT_EQ(empty.GetError(), -1);

    // A value of another class reads as absent.
    PayloadEvent wrongClass(Payload {"x", 1}, true);
    // Replaces the payload under key 0, the key GetState reads, with a boolean where a number is
    // expected.
    wrongClass.PutRaw(0, new CLBoolean(true));
    EXPECT_EQ(CommunicatorStateChangedEvent(wrongClass).GetState(), 7);
}

TEST(CommunicatorEventTest, CopyStillReadsEveryKeyAfterThePostedEventIsGone)
{
    auto *posted = new CommunicatorStateChangedEvent(3, 42);
    // Slicing to the base class loses nothing, since type and values live in the base; the derived
    // class can be rebuilt from it.
    CommunicatorEvent bridgeCopy(*posted);
    delete posted;
    CommunicatorStateChangedEvent received(bridgeCopy);
    EXPECT_EQ(received.GetType(), CommunicatorStateChangedEvent::Type);
    EXPECT_EQ(received.GetState(), 3);
    EXPECT_EQ(received.GetError(), 42);
}

TEST(CommunicatorEventTest, CopiesShareOneMapThatGoesWithTheLastCopy)
{
    CountingObject::destroyed = 0;
    auto *first = new PayloadEvent(Payload {"a", 1}, false);
    auto *second = new PayloadEvent(*first);
    // Stored after the copy was made, so finding the same pointer through second proves sharing,
    // not copying.
    first->PutRaw(5, new CountingObject(5));
    EXPECT_EQ(second->GetData(), first->GetData());
    EXPECT_EQ(second->GetData()->get(CLInteger(5)), first->GetData()->get(CLInteger(5)));

    CommunicatorEvent third(CommunicatorEventTypes::PresenceEvent);
    // Assignment takes over both type and map: third changes from PresenceEvent to AsyncTaskEvent.
    third = *second;
    EXPECT_EQ(third.GetType(), CommunicatorEventTypes::AsyncTaskEvent);
    EXPECT_EQ(third.GetData(), first->GetData());

    delete first;
    delete second;
    EXPECT_EQ(CountingObject::destroyed, 0);
    // third is the last holder by now, so giving it another event's map must release the old one.
    third = CommunicatorEvent(CommunicatorEventTypes::PresenceEvent);
    EXPECT_EQ(CountingObject::destroyed, 1) << "the last copy deletes the map and its values";
}

TEST(CommunicatorEventTest, WrappedValuesReadBackAndReplacedOnesAreDeleted)
{
    PayloadEvent event(Payload {"hello", 7}, true);
    EXPECT_EQ(event.GetPayload().text, "hello");
    EXPECT_EQ(event.GetPayload().number, 7);
    EXPECT_TRUE(event.GetFlag());

    CountingObject::destroyed = 0;
    event.PutRaw(0, new CountingObject(1));
    EXPECT_EQ(event.GetPayload().text, "none") << "a value of another class gives the default";
    event.PutRaw(0, nullptr);
    EXPECT_NE(event.GetData()->get(CLInteger(0)), nullptr) << "a null value is ignored";
    // This replaces the CountingObject, which the ignored null had left in place, and so brings
    // the count to one.
    event.PutRaw(0, new CLInteger(3));
    EXPECT_EQ(CountingObject::destroyed, 1);
}

TEST(CommunicatorEventTest, CopiesMadeAndDestroyedOnManyThreadsShareOneMap)
{
    CountingObject::destroyed = 0;
    auto *posted = new PayloadEvent(Payload {"shared", 1}, true);
    posted->PutRaw(9, new CountingObject(9));
    std::atomic<int> started {0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&] {
            PayloadEvent mine(*posted);
            // Counted after the thread has made its own copy. Once the count is 6, no thread reads
            // posted again and the map has six other holders, so posted can be deleted.
            ++started;
            for (int i = 0; i < 200; ++i) {
                // Two short-lived copies per round, 2400 over the six threads, put the holder
                // count under contention.
                CommunicatorEvent copy(mine);
                PayloadEvent view(copy);
                EXPECT_EQ(view.GetPayload().text, "shared");
            }
        });
    }
    while (started < 6)
        std::this_thread::yield();
    // The poster drops its event while the bridge's copies are still in use.
    delete posted;
    for (auto &reader : readers)
        reader.join();
    // Read after the joins, when the last copy is gone on whichever thread held it. Zero would
    // mean a leak, two a double delete.
    EXPECT_EQ(CountingObject::destroyed, 1);
}

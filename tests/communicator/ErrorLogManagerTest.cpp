/*
 * Exercises the error log service: when it takes an entry, how the stored row differs from the
 * posted event, the order and bounds of a read, trimming to 100 rows and marking as read. Each
 * test signs in and starts the service, then either goes through the service or writes rows
 * straight into the table to choose their times. A Recorder subscribed to the two error-log events
 * keeps what was posted, so that the result flag can be checked next to the table's contents. The
 * failure paths are reached by stopping the storage while the service stays started.
 */
#include "ErrorLogManager.h"
#include "ServiceId.h"

#include "AddErrorLogEntryEvent.h"
#include "CLInteger.h"
#include "CLObjectHashMap.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "SqliteTable.h"
#include "StorageFixture.h"
#include "UpdateErrorLogEntriesEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Keeps copies of the error-log events; may run a reaction inside the dispatch.
class Recorder : public EventListener
{
public:
    explicit Recorder(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->Subscribe(this, AddErrorLogEntryEvent::Type, &Recorder::OnErrorLog);
        m_dispatcher->Subscribe(this, UpdateErrorLogEntriesEvent::Type, &Recorder::OnErrorLog);
    }
    ~Recorder() override
    {
        // Both subscriptions must end before the object does, because the dispatcher was given a
        // bare pointer to it.
        m_dispatcher->Unsubscribe(this, AddErrorLogEntryEvent::Type);
        m_dispatcher->Unsubscribe(this, UpdateErrorLogEntriesEvent::Type);
    }
    void OnErrorLog(const CommunicatorEvent &event)
    {
        events.push_back(event);
        // The copy is stored first, so a reaction already finds the current event in the list.
        // Calling an empty std::function would throw, hence the test.
        if (reaction)
            reaction();
    }

    std::vector<CommunicatorEvent> events;
    std::function<void()> reaction;

private:
    EventDispatcher *m_dispatcher;
};

class ErrorLogManagerTest : public StorageFixture
{
protected:
    ErrorLogManager &errorLog() { return *communicator().GetService<ErrorLogManager>(kErrorLogServiceId); }

    // An ASSERT in a helper only leaves the helper: after a failure here the calling test is
    // marked failed but runs on.
    void SignInAndStart()
    {
        ASSERT_TRUE(SignIn(CLString(u"frank")).isSuccess());
        ASSERT_TRUE(errorLog().Start().isSuccess());
    }

    // Goes past the service, so the test picks the time and no event is posted. The code is the
    // negated action, so the row with action 4 carries code -4.
    void InsertRow(int time, int action)
    {
        CLObjectHashMap row;
        row.put(CLString(u"ERROR_TIME"), new CLInteger(time));
        row.put(CLString(u"PERFORMED_ACTION"), new CLInteger(action));
        row.put(CLString(u"ERROR_CODE"), new CLInteger(-action));
        ASSERT_TRUE(storage().InsertOrReplace(StorageManager::TABLE_ERROR_LOG, row));
    }

    int RowCount()
    {
        // Starting at -1 keeps a count that was not filled in from passing for an empty table.
        int count = -1;
        storage().GetObjectStore(StorageManager::TABLE_ERROR_LOG)->count(count);
        return count;
    }
};

} // namespace

TEST_F(ErrorLogManagerTest, TakesEntriesOnlyWhileStartedAndWithAnErrorCode)
{
    Recorder recorder(communicator().GetEventDispatcher());
    ASSERT_TRUE(SignIn(CLString(u"frank")).isSuccess());
    errorLog().AddEntry(1, 7, CLString(u"before the start"));
    ASSERT_TRUE(errorLog().Start().isSuccess());
    // Code 0 means there is no error to log, so this call leaves neither a row nor an event even
    // though the service is started.
    errorLog().AddEntry(5, 0, CLString(u"no error"));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(RowCount(), 0);

    const int64_t before = CLDateTime::currentTimeSeconds();
    // This code is 4294967297, whose low 32 bits are 1, so the event and the row give visibly
    // different values.
    errorLog().AddEntry(3, (int64_t(1) << 32) + 1, CLString(u"MakeCall 200"));
    ASSERT_EQ(recorder.events.size(), 1u);
    const AddErrorLogEntryEvent added(recorder.events[0]);
    EXPECT_TRUE(added.GetResult());
    const ErrorLogEntry entry = added.GetEntry();
    EXPECT_EQ(entry.GetErrorCode(), (int64_t(1) << 32) + 1) << "the event keeps the 64-bit code";
    EXPECT_EQ(entry.GetAction(), 3);
    EXPECT_EQ(entry.GetDetails().toQString(), QString("MakeCall 200"));
    EXPECT_FALSE(entry.IsRead());
    EXPECT_GE(entry.GetTime().toSeconds(), before);
    EXPECT_EQ(entry.GetTime().toMilliseconds() % 1000, 0);

    // Needs no error code, yet it writes a row and posts an event too, which is why both counts at
    // the end are 2.
    errorLog().AddReadEntry(4, CLString(u"noted"));
    CLList<ErrorLogEntry> entries;
    ASSERT_TRUE(errorLog().GetEntries(entries, CLDateTime()));
    ASSERT_EQ(entries.count(), 2);
    // Both entries can fall in the same second, so their order is not relied on and the action
    // picks the right one.
    const ErrorLogEntry *stored = entries.get(0)->GetAction() == 3 ? entries.get(0) : entries.get(1);
    EXPECT_EQ(stored->GetErrorCode(), 1) << "the table keeps the low 32 bits";
    // The details text travels in the event but is not read back from the table.
    EXPECT_TRUE(stored->GetDetails().isEmpty());

    ASSERT_TRUE(errorLog().Stop().isSuccess());
    errorLog().AddEntry(1, 9, CLString(u"after the stop"));
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST_F(ErrorLogManagerTest, FailedInsertStillPostsItsEvent)
{
    Recorder recorder(communicator().GetEventDispatcher());
    SignInAndStart();
    ASSERT_TRUE(storage().Stop().isSuccess()); // the table is gone, the service still active
    errorLog().AddEntry(2, -5, CLString(u"x"));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_FALSE(AddErrorLogEntryEvent(recorder.events[0]).GetResult());
    // The event still carries the whole entry, so a subscriber can tell which error was not
    // stored.
    EXPECT_EQ(AddErrorLogEntryEvent(recorder.events[0]).GetEntry().GetErrorCode(), -5);
}

TEST_F(ErrorLogManagerTest, ReadsNewestFirstAfterTheGivenSecond)
{
    SignInAndStart();
    for (int i = 0; i < 5; ++i)
        InsertRow(1000 + 10 * i, i);
    CLList<ErrorLogEntry> entries;
    CLDateTime since;
    // The bound is exclusive: of the rows at 1000, 1010, 1020, 1030 and 1040 only the last two
    // come back.
    since.setSeconds(1020);
    ASSERT_TRUE(errorLog().GetEntries(entries, since));
    ASSERT_EQ(entries.count(), 2);
    EXPECT_EQ(entries.get(0)->GetTime().toSeconds(), 1040);
    EXPECT_EQ(entries.get(0)->GetErrorCode(), -4) << "sign-extended";
    EXPECT_EQ(entries.get(1)->GetTime().toSeconds(), 1030);
}

TEST_F(ErrorLogManagerTest, TrimKeepsExactlyTheNewestHundred)
{
    SignInAndStart();
    struct Case
    {
        const char *name;
        // Times decide which rows go, and insertion order decides between equal times. In the
        // second case rows 0 to 19 share second 1000 and 10 of the 110 must go, so rows 0 to 9 are
        // dropped and 10 to 19 stay.
        std::function<int(int)> timeOfRow; // by insertion index
        int rows;
    } cases[] = {
        {"distinct times", [](int i) { return 1000 + i; }, 105},
        {"the cut falls inside one second", [](int i) { return i < 20 ? 1000 : 1000 + i; }, 110},
        {"every row in one second", [](int) { return 1000; }, 103},
        {"not more than the limit", [](int i) { return 1000 + i; }, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one table, so rows of the previous case would otherwise count towards
        // the limit.
        ASSERT_TRUE(storage().DeleteAll(StorageManager::TABLE_ERROR_LOG));
        for (int i = 0; i < c.rows; ++i)
            InsertRow(c.timeOfRow(i), i);
        CLList<ErrorLogEntry> entries;
        // The rows were inserted without the service, so it is this read that trims the surplus;
        // the row count is checked only afterwards.
        ASSERT_TRUE(errorLog().GetEntries(entries, CLDateTime()));
        EXPECT_EQ(RowCount(), 100);
        ASSERT_EQ(entries.count(), 100);
        // The rows that remain are the last 100 written.
        int smallestAction = c.rows;
        for (const ErrorLogEntry *entry : entries)
            smallestAction = std::min(smallestAction, entry->GetAction());
        // The action equals the insertion index. With 100 rows left and a smallest index of 110 -
        // 100 = 10, they can only be rows 10 to 109.
        EXPECT_EQ(smallestAction, c.rows - 100);
        EXPECT_FALSE(errorLog().TrimToNewest()) << "nothing left to trim";
    }
}

TEST_F(ErrorLogManagerTest, MarkAllAsReadPostsItsOutcome)
{
    Recorder recorder(communicator().GetEventDispatcher());
    SignInAndStart();
    EXPECT_TRUE(errorLog().MarkAllAsRead()) << "an empty table";
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].GetType(), UpdateErrorLogEntriesEvent::Type);
    EXPECT_TRUE(UpdateErrorLogEntriesEvent(recorder.events[0]).GetResult());

    errorLog().AddEntry(1, 1, CLString());
    errorLog().AddEntry(1, 2, CLString());
    EXPECT_TRUE(errorLog().MarkAllAsRead());
    CLList<ErrorLogEntry> entries;
    ASSERT_TRUE(errorLog().GetEntries(entries, CLDateTime()));
    for (const ErrorLogEntry *entry : entries)
        EXPECT_TRUE(entry->IsRead());

    ASSERT_TRUE(storage().Stop().isSuccess());
    EXPECT_FALSE(errorLog().MarkAllAsRead());
    // The last event belongs to the failed call; the earlier ones come from the two additions and
    // the successful calls.
    EXPECT_FALSE(UpdateErrorLogEntriesEvent(recorder.events.back()).GetResult());
}

TEST_F(ErrorLogManagerTest, SubscriberMayReadTheLogWhileHandlingItsEvent)
{
    Recorder recorder(communicator().GetEventDispatcher());
    SignInAndStart();
    int seen = -1;
    // Calls back into the service from inside the dispatch. If the service posted while holding a
    // non-recursive lock that reading needs, the test would hang here.
    recorder.reaction = [&] {
        CLList<ErrorLogEntry> entries;
        errorLog().GetEntries(entries, CLDateTime());
        seen = entries.count();
    };
    errorLog().AddEntry(1, 1, CLString());
    // The row must already be in the table when its event is posted; -1 would mean that the
    // reaction never ran.
    EXPECT_EQ(seen, 1);
    errorLog().MarkAllAsRead();
    EXPECT_EQ(seen, 1);
}

/*
 * Runs the history manager against a real SQLite user database and compares three views of each
 * step: the entries in memory, the rows in the tables and the events sent. Fixture tests usually
 * store rows directly, start the history, wait for the load's result event and then act, with the
 * clock fixed so that ages are predictable. Loading may finish on another thread, so events are
 * collected under a lock. The last tests build their own communicator, to kill a writing process
 * and to go through complete sign-ins and sign-outs.
 */
#include "HistoryManager.h"

#include "AddHistoryEvent.h"
#include "CLObjectHashMap.h"
#include "DeleteHistoryEvent.h"
#include "DeleteHistoryGroupEvent.h"
#include "EventListener.h"
#include "LogCapture.h"
#include "ServiceResultEvent.h"
#include "SqliteDatabase.h"
#include "SqliteTable.h"
#include "StorageFixture.h"
#include "TextHistoryFilter.h"
#include "TypeAndStatusHistoryFilter.h"
#include "UpdateHistoryEvent.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int64_t kNow = 1710084600; // 2024-03-10 15:30:00 UTC
constexpr int64_t kDay = 86400;

// Returns seconds. With a fixed "now" the retention cut-offs come out the same on whatever day the
// tests run.
int64_t FixedClock()
{
    return kNow;
}

// Keeps the history events and the history's start result, from any thread.
class Recorder : public EventListener
{
public:
    // Subscribes from construction on, so it has to exist before the history is started or the
    // load's result could be missed.
    explicit Recorder(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        for (const CommunicatorEventType *type : kTypes)
            m_dispatcher->Subscribe(this, *type, &Recorder::OnHistory);
    }
    // Needs the dispatcher to be alive still, and walks the same table as the constructor so that
    // no subscription is left pointing at a destroyed object.
    ~Recorder() override
    {
        for (const CommunicatorEventType *type : kTypes)
            m_dispatcher->Unsubscribe(this, *type);
    }
    void OnHistory(const CommunicatorEvent &event)
    {
        // Other services report their results through the same event type. Keeping only the
        // history's lets WaitForLoad take the first service result it finds.
        if (event.GetType() == ServiceResultEvent::Type && ServiceResultEvent(event).GetServiceId() != 11)
            return;
        // Runs before the lock is taken, so a reaction may use the recorder too without locking
        // the mutex twice. It also runs before the event is stored: once WaitForLoad returns, the
        // reaction to the load has finished.
        if (reaction)
            reaction(event);
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    // The history's start result, waited for up to 30 s; "SC_TIMED_OUT" when none came.
    CLStatusCode WaitForLoad()
    {
        std::unique_lock<std::mutex> locker(m_lock);
        for (;;) {
            // Looks through the stored events before waiting, because the result may have arrived
            // already. Repeating the search after each wake-up also deals with spurious wake-ups
            // and with events of other kinds.
            for (const CommunicatorEvent &event : m_events) {
                if (event.GetType() == ServiceResultEvent::Type)
                    return ServiceResultEvent(event).GetResult();
            }
            if (m_changed.wait_for(locker, std::chrono::seconds(30)) == std::cv_status::timeout)
                return CLStatusCode(SC_TIMED_OUT);
        }
    }
    // "Add 5", "Delete 3", "Update 5", "Group 255" in order.
    std::vector<std::string> Names()
    {
        // Service results are left out, so the expected lists need not mention the load.
        std::lock_guard<std::mutex> locker(m_lock);
        std::vector<std::string> names;
        for (const CommunicatorEvent &event : m_events) {
            const CommunicatorEventType &type = event.GetType();
            if (type == AddHistoryEvent::Type)
                names.push_back("Add " + std::to_string(HistoryEvent(event).GetEntryId().intValue()));
            else if (type == DeleteHistoryEvent::Type)
                names.push_back("Delete " + std::to_string(HistoryEvent(event).GetEntryId().intValue()));
            else if (type == UpdateHistoryEvent::Type)
                names.push_back("Update " + std::to_string(HistoryEvent(event).GetEntryId().intValue()));
            else if (type == DeleteHistoryGroupEvent::Type)
                names.push_back("Group " + std::to_string(DeleteHistoryGroupEvent(event).GetTypeMask().intValue()));
        }
        return names;
    }
    // Also forgets the load's result. Without this call before a second start, WaitForLoad would
    // return the result of the first.
    void Clear()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_events.clear();
    }

    // Called on whichever thread dispatches the event and read without the lock, so set it while
    // no event can be under way.
    std::function<void(const CommunicatorEvent &)> reaction;

private:
    // Holds addresses, which are fixed before any code runs, so it does not matter in which order
    // the type objects themselves are initialised.
    static inline const CommunicatorEventType *const kTypes[] = {&AddHistoryEvent::Type, &DeleteHistoryEvent::Type,
        &UpdateHistoryEvent::Type, &DeleteHistoryGroupEvent::Type, &ServiceResultEvent::Type};
    EventDispatcher *m_dispatcher;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Stored by value as the base type. The id or mask survives that, since Names rebuilds the
    // specific event from the copy.
    std::vector<CommunicatorEvent> m_events;
};

// One row to write, with its time in seconds. The destination count and the message flag decide
// how many rows go into the two side tables, and a null reason is written as SQL NULL.
struct StoredEntry
{
    int type;
    int64_t time;
    int destinations = 0;
    bool message = false;
    const char16_t *termReason = nullptr;
};

// Signs in but does not start the history, which leaves each test free to write rows or change the
// configuration before the load reads them.
class HistoryManagerTest : public StorageFixture
{
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        // Must come before any start, because the load already works out retention from the clock.
        history().SetClock(&FixedClock);
        m_recorder.reset(new Recorder(communicator().GetEventDispatcher()));
        ASSERT_TRUE(SignIn(CLString(u"grace")).isSuccess());
    }
    void TearDown() override
    {
        // The history stops while its subscriber still exists; then the recorder unsubscribes, and
        // only then does the base fixture take down what both depend on.
        history().Stop();
        m_recorder.reset();
        StorageFixture::TearDown();
    }

    HistoryManager &history() { return test().history(); }
    Recorder &recorder() { return *m_recorder; }

    CLStatusCode StartHistory()
    {
        const CLStatusCode started = history().Start();
        // Pending means the result will come as an event. Any other status is the final answer,
        // and waiting for an event after it could run into the timeout.
        if (started != CLStatusCode(SC_PENDING))
            return started;
        return recorder().WaitForLoad();
    }

    // Rows written behind the manager's back, as an earlier run left them.
    void Store(const std::vector<StoredEntry> &entries)
    {
        SqliteDatabase *db = storage().GetDatabase(StorageManager::DATABASE_USER);
        // One transaction for the whole batch: with thousands of rows, a commit for each would
        // make the test very slow.
        ASSERT_TRUE(db->beginTransaction());
        CLStatusCode status;
        // An empty table gives 0 through COALESCE, so the first stored entry gets id 1. Later
        // calls carry on from the highest id left, which is what lets the tests name ids as plain
        // numbers.
        int id = db->queryValue(CLString(u"SELECT COALESCE(MAX(id), 0) FROM History;"), &status).toInt();
        for (const StoredEntry &e : entries) {
            ++id;
            // Name and number are derived from the id, so a row can be recognised after loading.
            // The time is narrowed to int for %d, which holds for the times used here, all around
            // 1.7 billion.
            CLString sql
                = CLString::format(u"INSERT INTO History VALUES (%d, -1, 'name %d', '2100%d', 1, 0, %d, %d, 5, ", id,
                    id, id, e.type, static_cast<int>(e.time));
            if (e.termReason)
                sql.append(u"'").append(e.termReason).append(u"');");
            else
                sql.append(u"NULL);");
            ASSERT_TRUE(db->execute(sql)) << sql.toQString().toStdString();
            // The index doubles as status and as last digit of the number: the second destination
            // has status 1 and number 91.
            for (int d = 0; d < e.destinations; ++d) {
                ASSERT_TRUE(db->execute(CLString::format(
                    u"INSERT INTO HISTORY_DEST (HISTORY_ID, DEST_ID, DEST_NAME, DEST_NUMBER, STATUS, STATUS_TIME, "
                    u"BILLED) VALUES (%d, -1, 'dest', '9%d', %d, 77, 1);",
                    id, d, d)));
            }
            if (e.message) {
                ASSERT_TRUE(db->execute(
                    CLString::format(u"INSERT INTO HISTORY_SMS (HISTORY_ID, REFERENCE, SMS_REFERENCE, DELIVERY_REPORT, "
                                     u"DELIVERY_TIME, MESSAGE_TEXT) VALUES (%d, %d, 300, 1, 88, 'text %d');",
                        id, id, id)));
            }
        }
        ASSERT_TRUE(db->commit());
    }

    // Asks the database, not the manager, so it notices when memory and tables disagree. The
    // default condition is true for every row.
    int Count(const char *table, const char *where = "1")
    {
        CLStatusCode status;
        const QString sql = QString("SELECT COUNT(*) FROM %1 WHERE %2;").arg(table, where);
        return storage().GetDatabase(StorageManager::DATABASE_USER)->queryValue(CLString(sql), &status).toInt();
    }

    // Lists what a user would see: hidden entries are missing although GetEntry still finds them.
    // The order is the one FindEntries delivers.
    std::vector<int> VisibleIds(const HistoryFilter *filter = nullptr)
    {
        CLList<CLInteger> ids;
        if (filter)
            history().FindEntries(ids, *filter);
        else
            history().FindEntries(ids);
        std::vector<int> out;
        for (const CLInteger *id : ids)
            out.push_back(id->intValue());
        return out;
    }

    // The entry is meant to be passed straight to AddEntry, which takes it over. Its single
    // destination gives one row in HISTORY_DEST.
    HistoryEntry *NewCall(const char16_t *number, int type = 257)
    {
        auto *entry = new HistoryEntry(CLString(number), CLString(u"Ana"), type, true);
        entry->AddDestination(new HistoryDestination(CLString(u"me"), CLString(u"100")));
        CLDateTime time;
        // A new entry carries the real current time, which lies after the fixed clock. One minute
        // before kNow keeps it within the tests' own time.
        time.setSeconds(kNow - 60);
        entry->SetEntryTime(time);
        return entry;
    }

private:
    std::unique_ptr<Recorder> m_recorder;
};

// Sets TZ for the life of the object.
class ScopedTimeZone
{
public:
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv changes the variable.
    explicit ScopedTimeZone(const char *zone)
        : m_old(getenv("TZ") ? getenv("TZ") : "")
        , m_had(getenv("TZ") != nullptr)
    {
        setenv("TZ", zone, 1);
        // The C library's local time conversions may keep using the old zone until tzset rereads
        // TZ.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A variable that was not set has to be removed again: an empty TZ means UTC, not the
        // system's own zone.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had;
};

} // namespace

TEST_F(HistoryManagerTest, LoadTrimsToTheLimitWithTheRowsOfTheDeletedEntries)
{
    std::vector<StoredEntry> stored;
    // Ids are index + 1, and the times rise by one second. Three rows exceed the limit of 10000,
    // so the three oldest must go; these have destination and message rows, which shows whether
    // the side tables are trimmed too.
    for (int i = 0; i < 10003; ++i)
        stored.push_back({i % 5 == 4 || i == 10002 ? 2 : 257, kNow - 100000 + i, i < 3 || i == 10002 ? 2 : 0,
            i % 5 == 4 || i < 3 || i == 10002});
    // Written out of time order: the trim goes by ENTRY_TIME, not by id.
    std::swap(stored[1], stored[5000]);
    Store(stored);
    ASSERT_TRUE(StartHistory().isSuccess());

    EXPECT_EQ(Count("History"), 10000);
    EXPECT_EQ(VisibleIds().size(), 10000u);
    // After the swap, id 5001 has the second oldest time and id 2 a middle one. The oldest three
    // are therefore 1, 5001 and 3; a trim by id would have taken 1, 2 and 3.
    for (int id : {1, 3, 5001})
        EXPECT_EQ(history().GetEntry(CLInteger(id)), nullptr) << id;
    EXPECT_NE(history().GetEntry(CLInteger(2)), nullptr) << "written second but newer";
    EXPECT_EQ(Count("HISTORY_DEST", "HISTORY_ID IN (1, 3, 5001)"), 0);
    EXPECT_EQ(Count("HISTORY_SMS", "HISTORY_ID IN (1, 3, 5001)"), 0);
    const HistoryEntry *last = history().GetEntry(CLInteger(10003));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetDestinations().count(), 2);
    EXPECT_EQ(last->GetDestinations().get(1)->GetStatus(), 1);
    EXPECT_EQ(last->GetDestinations().get(1)->GetStatusTime().toSeconds(), 77);
    // The reference is kept in one byte, so the stored 300 comes back as 44.
    EXPECT_EQ(last->GetMessage().GetSmsReference(), 300 & 0xFF);
    EXPECT_EQ(last->GetMessage().GetText().toQString(), QString("text 10003"));
    EXPECT_EQ(last->GetMessage().GetDeliveryTime().toSeconds(), 88);
}

TEST_F(HistoryManagerTest, LoadAfterAFailedOneStartsFromEmptyMemory)
{
    Store({{257, kNow - 30, 1}, {2, kNow - 20, 1, true}});
    SqliteDatabase *db = storage().GetDatabase(StorageManager::DATABASE_USER);
    // With the table renamed, the load fails on the messages after it has already read entries and
    // destinations, leaving memory half filled.
    ASSERT_TRUE(db->execute(CLString(u"ALTER TABLE HISTORY_SMS RENAME TO HISTORY_SMS_AWAY;")));
    EXPECT_EQ(StartHistory(), CLStatusCode(SC_UNKNOWN));
    // A failed start is not stopped: what the load read before failing stays.
    EXPECT_EQ(VisibleIds(), (std::vector<int> {1, 2}));

    ASSERT_TRUE(db->execute(CLString(u"ALTER TABLE HISTORY_SMS_AWAY RENAME TO HISTORY_SMS;")));
    // Drops the failure result, which the next wait would otherwise take for the new one.
    recorder().Clear();
    ASSERT_TRUE(StartHistory().isSuccess());
    EXPECT_EQ(VisibleIds(), (std::vector<int> {1, 2}));
    const HistoryEntry *message = history().GetEntry(CLInteger(2));
    ASSERT_NE(message, nullptr);
    // Had the second load added to what the first left behind, there would be two destinations
    // here.
    EXPECT_EQ(message->GetDestinations().count(), 1);
    EXPECT_EQ(message->GetMessage().GetText().toQString(), QString("text 2"));
}

TEST_F(HistoryManagerTest, ErrorLogEntriesWrittenDuringAFailingHistoryTransactionAreKept)
{
    // The error log writes through the connection the history's transactions
    // run on. Each deletion below fails at its last step and rolls back while
    // another thread adds error-log entries: every one of them must stay.
    Store({{257, kNow, 1}});
    ASSERT_TRUE(StartHistory().isSuccess());
    ErrorLogManager &errorLog = test().errorLog();
    ASSERT_TRUE(errorLog.Start().isSuccess());
    SqliteDatabase *db = storage().GetDatabase(StorageManager::DATABASE_USER);
    // Deleting an entry now fails at its message rows, after other rows have been deleted, so each
    // attempt has something to roll back.
    ASSERT_TRUE(db->execute(CLString(u"ALTER TABLE HISTORY_SMS RENAME TO HISTORY_SMS_AWAY;")));

    std::atomic<bool> done {false};
    std::atomic<int> written {0};
    std::thread writer([&] {
        while (!done) {
            // Counted only after the call returns. An entry that slipped into the history's open
            // transaction would vanish with the rollback and leave the table short of this count.
            errorLog.AddEntry(5, 42, CLString(u"switching the device failed"));
            ++written;
        }
    });
    int failed = 0;
    for (int i = 0; i < 200; ++i)
        failed += history().DeleteEntry(CLInteger(1)) ? 0 : 1;
    // The writer is joined before the log stops, so no entry reaches a stopped log and the counter
    // is final when it is compared.
    done = true;
    writer.join();
    errorLog.Stop();

    EXPECT_EQ(failed, 200);
    EXPECT_EQ(Count("History"), 1) << "every deletion was rolled back";
    // Guards against a run in which the writer never got a turn and the comparison below proved
    // nothing.
    EXPECT_GT(written.load(), 0);
    EXPECT_EQ(Count("ERROR_LOG"), written.load());
}

TEST_F(HistoryManagerTest, LoadReadsTerminationReasonsAndTheLimitFromTheConfiguration)
{
    // Set before the start, because the load does the trimming. With a limit of 2 the oldest of
    // the three rows, id 1, is dropped.
    test().configuration().SetIntValue(HistoryManager::PROP_HISTORY_ENTRIES_LIMIT, 2);
    Store({{257, kNow - 30, 0, false, u"TRANSFERRED+351 200"}, {513, kNow - 20, 0, false, u"BUSY"},
        {1025, kNow - 10, 0, false, u"nonsense"}});
    ASSERT_TRUE(StartHistory().isSuccess());
    EXPECT_EQ(VisibleIds(), (std::vector<int> {2, 3}));
    EXPECT_EQ(history().GetEntry(CLInteger(2))->GetTerminationReason(), HistoryEntry::TERM_BUSY);
    // Unknown text is not an error: the entry loads with reason 0.
    EXPECT_EQ(history().GetEntry(CLInteger(3))->GetTerminationReason(), 0);

    ASSERT_TRUE(history().Stop().isSuccess());
    recorder().Clear();
    test().configuration().SetIntValue(HistoryManager::PROP_HISTORY_ENTRIES_LIMIT, 10);
    // The first transferred row was lost to the limit, so another is stored under the raised one.
    // The highest id left is 3, which makes this one 4.
    Store({{257, kNow - 5, 0, false, u"TRANSFERRED+351 200"}});
    ASSERT_TRUE(StartHistory().isSuccess());
    EXPECT_EQ(VisibleIds(), (std::vector<int> {2, 3, 4}));
    const HistoryEntry *transferred = history().GetEntry(CLInteger(4));
    ASSERT_NE(transferred, nullptr);
    EXPECT_EQ(transferred->GetTerminationReason(), HistoryEntry::TERM_TRANSFERRED);
    // Everything after the keyword belongs to the target, including the plus sign and the space.
    EXPECT_EQ(transferred->GetTransferTarget().toQString(), QString("+351 200"));
}

TEST_F(HistoryManagerTest, RetentionCutoffIsTheUtcDateReadAsLocalMidnight)
{
    // The value is a code, not a number of days: 1 goes back 1 day, 2 goes back 7 and 6 goes back
    // 365. From 10 March 2024, code 1 gives 9 March 00:00 UTC, 1709942400. In JST-9 that midnight
    // comes 9 hours earlier, 1709910000. Local time there is already 11 March, yet the UTC date is
    // the one counted from. In EST5 midnight comes 5 hours later.
    struct Case
    {
        const char *zone;
        int value;
        int64_t cutoff;
    } cases[] = {
        {"UTC0", 1, 1709942400},
        {"UTC0", 2, 1709424000},
        {"UTC0", 6, 1678492800},
        {"JST-9", 1, 1709910000},
        {"JST-9", 2, 1709391600},
        {"EST5", 2, 1709442000},
        {"EST5", 6, 1678510800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.value));
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(history().GetRetentionCutoff(c.value), c.cutoff);
    }
}

TEST_F(HistoryManagerTest, LoadAppliesTheRetentionOfEachKind)
{
    ScopedTimeZone zone("UTC0");
    test().configuration().SetIntValue(HistoryManager::PROP_CALL_HISTORY_DURATION, 2);
    test().configuration().SetIntValue(HistoryManager::PROP_SMS_HISTORY_DURATION, 7);
    // The call cut-off is 1709424000. A call one second older goes and one exactly on it stays,
    // while the message of the same age follows its own setting and stays. The plain call of type
    // 1, 30 days old, counts as a call and goes too.
    Store({{257, 1709424000 - 1, 1}, {2, 1709424000 - 1, 1, true}, {513, 1709424000, 1}, {1, kNow - 30 * kDay, 0}});
    ASSERT_TRUE(StartHistory().isSuccess());
    EXPECT_EQ(VisibleIds(), (std::vector<int> {2, 3}));
    EXPECT_EQ(Count("History"), 2);
    EXPECT_EQ(Count("HISTORY_DEST"), 2);
    EXPECT_EQ(Count("HISTORY_SMS"), 1);
}

TEST_F(HistoryManagerTest, SwitchingCallsOffHidesNewCallsUntilSwitchedOnAgain)
{
    Store({{257, kNow - 100, 1}, {2, kNow - 100, 1, true}});
    ASSERT_TRUE(StartHistory().isSuccess());
    recorder().Clear();

    // The change takes effect inside this call, without a restart: the stored call and its
    // destination row are deleted, and one group event with mask 255 goes out.
    test().configuration().SetIntValue(HistoryManager::PROP_CALL_HISTORY_DURATION, 0);
    EXPECT_EQ(recorder().Names(), (std::vector<std::string> {"Group 255"}));
    EXPECT_EQ(VisibleIds(), (std::vector<int> {2}));
    EXPECT_EQ(Count("History", "TYPE = 257"), 0);
    EXPECT_EQ(Count("HISTORY_DEST"), 1);

    CLInteger id(0);
    // With calls switched off, adding still succeeds and still writes the row. The entry is only
    // marked as not visible.
    ASSERT_TRUE(history().AddEntry(NewCall(u"300"), id));
    EXPECT_EQ(id.intValue(), 3);
    EXPECT_FALSE(history().GetEntry(id)->IsVisible());
    EXPECT_EQ(VisibleIds(), (std::vector<int> {2}));
    TypeAndStatusHistoryFilter calls(1, 255);
    // HasMatchingEntry also counts hidden entries, unlike FindEntries.
    EXPECT_TRUE(history().HasMatchingEntry(calls)) << "hidden, not gone";
    EXPECT_EQ(Count("History", "id = 3"), 1);

    test().configuration().SetIntValue(HistoryManager::PROP_CHAT_HISTORY_DURATION, 3); // re-applies, still off
    test().configuration().SetIntValue(HistoryManager::PROP_CALL_HISTORY_DURATION, 6);
    // The call is only a minute old, well inside the year that setting 6 keeps, so it went because
    // it was hidden and not because of its age.
    EXPECT_EQ(history().GetEntry(id), nullptr);
    EXPECT_EQ(Count("History", "id = 3"), 0);
    EXPECT_EQ(recorder().Names(), (std::vector<std::string> {"Group 255", "Add 3", "Group 255", "Group 255"}));

    ASSERT_TRUE(history().AddEntry(NewCall(u"301"), id));
    EXPECT_TRUE(history().GetEntry(id)->IsVisible());
}

TEST_F(HistoryManagerTest, DeletesByKindWithTheirDestinationRows)
{
    Store({{1, kNow, 1}, {257, kNow, 2}, {513, kNow, 1}, {1025, kNow, 1}, {2, kNow, 2, true}, {0x102, kNow, 1}});
    ASSERT_TRUE(StartHistory().isSuccess());
    recorder().Clear();

    // Mask 1 covers all four call types, 1, 257, 513 and 1025. Ids 5 and 6 remain, with two and
    // one destination rows.
    EXPECT_TRUE(history().DeleteEntries(1));
    EXPECT_EQ(VisibleIds(), (std::vector<int> {5, 6}));
    EXPECT_EQ(Count("History"), 2);
    EXPECT_EQ(Count("HISTORY_DEST"), 3);
    EXPECT_EQ(Count("HISTORY_SMS"), 1);

    // A mask that names no kind deletes nothing and returns false, but its group event is still
    // sent, as the list at the end shows.
    EXPECT_FALSE(history().DeleteEntries(4));
    EXPECT_EQ(Count("History"), 2);
    // Stricter than the type filter, whose flag 2 also accepts 0x102: here the entry of that type
    // stays.
    EXPECT_TRUE(history().DeleteEntries(2));
    EXPECT_EQ(VisibleIds(), (std::vector<int> {6})) << "a message is type 2 exactly";

    // This row is unknown to the manager's memory. Mask 255 must therefore empty the tables as a
    // whole and not just delete the ids it has loaded.
    Store({{257, kNow, 1}});
    EXPECT_TRUE(history().DeleteEntries(255));
    EXPECT_EQ(Count("History") + Count("HISTORY_DEST") + Count("HISTORY_SMS"), 0);
    EXPECT_TRUE(VisibleIds().empty());
    EXPECT_EQ(recorder().Names(), (std::vector<std::string> {"Group 1", "Group 4", "Group 2", "Group 255"}));
}

TEST_F(HistoryManagerTest, AddsEntriesWithTheirRowsAndChangesThem)
{
    ASSERT_TRUE(StartHistory().isSuccess());
    recorder().Clear();

    auto *message = new HistoryEntry(CLString(u"+351912345678"), CLString(u"Rui"), 2, false);
    message->AddDestination(new HistoryDestination(CLString(u"A"), CLString(u"911")));
    message->AddDestination(new HistoryDestination(CLString(u"B"), CLString(u"922")));
    auto *part = new HistoryMessage();
    part->SetText(CLString(u"it's me"));
    part->SetReference(17);
    part->SetSmsReference(250);
    message->SetMessage(part);
    CLInteger id(0);
    ASSERT_TRUE(history().AddEntry(message, id));
    EXPECT_EQ(Count("HISTORY_DEST", "HISTORY_ID = 1 AND DEST_ID = -1 AND BILLED = 1"), 2);
    // The doubled quote is SQL's way of writing one apostrophe. A text containing it must arrive
    // unchanged and must not end the statement early.
    EXPECT_EQ(Count("HISTORY_SMS", "HISTORY_ID = 1 AND MESSAGE_TEXT = 'it''s me' AND SMS_REFERENCE = 250"), 1);
    EXPECT_EQ(Count("History", "FROM_ID = -1 AND TERM_REASON = '' AND IS_READ = 0"), 1);
    // Storing the entry also gives its message part the id of its own row.
    EXPECT_NE(message->GetMessage().GetId().intValue(), 0);

    // The manager keeps the very object it was given, so pointers can be compared. Numbers match
    // on their last seven characters, here 2345678 on both sides; an empty number leaves the
    // reference alone to decide.
    EXPECT_EQ(history().FindMessageByReference(17, CLString(u"00912345678")), message);
    EXPECT_EQ(history().FindMessageByReference(17, CLString()), message);
    EXPECT_EQ(history().FindMessageByReference(17, CLString(u"912345679")), nullptr);
    EXPECT_EQ(history().FindMessageByReference(18, CLString()), nullptr);

    EXPECT_TRUE(history().SetDestinationsStatus(id, 2));
    EXPECT_EQ(Count("HISTORY_DEST", "STATUS = 2"), 2);
    EXPECT_TRUE(history().SetDestinationStatus(id, 3, CLString(u"922")));
    // Success although no destination fits. An update event is sent all the same, one of the six
    // expected at the end.
    EXPECT_TRUE(history().SetDestinationStatus(id, 1, CLString(u"999"))) << "no such destination: nothing written";
    EXPECT_EQ(Count("HISTORY_DEST", "STATUS = 3 AND DEST_NUMBER = '922'"), 1);
    CLDateTime delivered;
    delivered.setSeconds(kNow);
    EXPECT_TRUE(history().SetDeliveryReport(id, 4, delivered));
    EXPECT_TRUE(history().SetMessageText(id, CLString(u"edited")));
    EXPECT_EQ(Count("HISTORY_SMS", "DELIVERY_REPORT = 4 AND MESSAGE_TEXT = 'edited'"), 1);
    // Each setter changes the object in memory as well as the row, so both are checked.
    EXPECT_EQ(message->GetMessage().GetDeliveryTime().toSeconds(), kNow);
    EXPECT_TRUE(history().SetRead(id, true));
    EXPECT_EQ(Count("History", "IS_READ = 1"), 1);

    CLInteger callId(0);
    ASSERT_TRUE(history().AddEntry(NewCall(u"555"), callId));
    EXPECT_FALSE(history().SetDeliveryReport(callId, 1, delivered)) << "a call has no message part";
    // An unknown id is refused and causes no event.
    EXPECT_FALSE(history().SetRead(CLInteger(99), true));
    EXPECT_TRUE(history().MarkAllAsRead());
    EXPECT_TRUE(history().GetEntry(callId)->IsRead());
    EXPECT_EQ(Count("History", "IS_READ = 0"), 0);

    EXPECT_TRUE(history().DeleteEntry(id));
    EXPECT_FALSE(history().DeleteEntry(id));
    EXPECT_EQ(Count("HISTORY_DEST", "HISTORY_ID = 1") + Count("HISTORY_SMS"), 0);
    // Calls that returned false left no trace here, and neither did MarkAllAsRead: it changes
    // entries but sends no update for them.
    EXPECT_EQ(recorder().Names(),
        (std::vector<std::string> {
            "Add 1", "Update 1", "Update 1", "Update 1", "Update 1", "Update 1", "Update 1", "Add 2", "Delete 1"}));
}

TEST_F(HistoryManagerTest, FailedAddLeavesNoRowsBehind)
{
    ASSERT_TRUE(StartHistory().isSuccess());
    SqliteDatabase *db = storage().GetDatabase(StorageManager::DATABASE_USER);
    // The trigger refuses only the number 'bad'. The entry's first destination is accepted, so the
    // History row and one destination row have been written when the second fails, and only a
    // rollback can remove them.
    ASSERT_TRUE(db->execute(CLString(u"CREATE TRIGGER refuse BEFORE INSERT ON HISTORY_DEST WHEN NEW.DEST_NUMBER = "
                                     u"'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END;")));
    auto *entry = NewCall(u"700");
    entry->AddDestination(new HistoryDestination(CLString(u"x"), CLString(u"bad")));
    CLInteger id(0);
    LogCapture log;
    EXPECT_FALSE(history().AddEntry(entry, id));
    EXPECT_EQ(Count("History"), 0);
    EXPECT_EQ(Count("HISTORY_DEST"), 0);
    EXPECT_TRUE(VisibleIds().empty());
    // Subscribers must not hear of an entry that was never stored.
    EXPECT_TRUE(recorder().Names().empty());

    // Without an open user database AddEntry has to report failure and log it.
    ASSERT_TRUE(storage().Stop().isSuccess());
    EXPECT_FALSE(history().AddEntry(NewCall(u"701"), id));
    EXPECT_TRUE(log.contains("ERROR | HistoryManager | HistoryManager::AddEntry | Failed to add history entry"));
}

TEST_F(HistoryManagerTest, SubscribersMayCallBackWhileHandlingTheEvents)
{
    Store({{257, kNow, 1}});
    int answered = 0;
    // Calls back into the manager from inside its own events. If the manager dispatched while
    // holding a non-recursive lock, this would hang.
    recorder().reaction = [&](const CommunicatorEvent &) {
        CLList<CLInteger> ids;
        history().FindEntries(ids);
        history().GetEntry(CLInteger(1));
        ++answered;
    };
    ASSERT_TRUE(StartHistory().isSuccess());
    CLInteger id(0);
    ASSERT_TRUE(history().AddEntry(NewCall(u"1"), id));
    ASSERT_TRUE(history().SetRead(id, true));
    test().configuration().SetIntValue(HistoryManager::PROP_CALL_HISTORY_DURATION, 1);
    ASSERT_TRUE(history().DeleteEntries(255));
    // One each for the load result, the added entry and the read mark, then two group events: one
    // from the changed setting, one from the deletion.
    EXPECT_EQ(answered, 5);
}

// A sign-out forgets every entry on the service sequence's thread while the
// GUI thread may still be reading the entry of an event that came just before:
// here the test's own thread signs out while another reads.
TEST_F(HistoryManagerTest, CopiesStayWholeWhileAStopForgetsTheEntries)
{
    ASSERT_TRUE(StartHistory().isSuccess());
    std::vector<CLInteger> ids;
    for (int i = 0; i < 200; ++i) {
        CLInteger id(0);
        ASSERT_TRUE(history().AddEntry(
            new HistoryEntry(CLString(u"912345678"), CLString(u"Caller with a long name"), 1, true), id));
        ids.push_back(id);
    }
    std::atomic<bool> stopped {false};
    std::atomic<int> copied {0};
    std::atomic<bool> torn {false};
    // Reads through CopyEntry, because a pointer from GetEntry would dangle as soon as the stop
    // forgets the entry. Once that has happened CopyEntry returns false and the loop goes on.
    std::thread reader([&] {
        while (!stopped) {
            for (const CLInteger &id : ids) {
                HistoryEntry entry(CLString(), CLString(), 0, false);
                if (!history().CopyEntry(id, entry))
                    continue;
                ++copied;
                if (entry.GetFromName().toQString() != QStringLiteral("Caller with a long name"))
                    torn = true;
            }
        }
    });
    // Gives the reader up to about a second to make its first copy, so that the stop falls into
    // running copies and not before them.
    for (int i = 0; i < 1000 && copied == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    history().Stop(); // the sign-out, while the reader copies
    // Raised only after Stop has returned, which keeps the reader copying through the whole of it.
    stopped = true;
    reader.join();
    EXPECT_GT(copied.load(), 0);
    EXPECT_FALSE(torn);
    HistoryEntry entry(CLString(), CLString(), 0, false);
    EXPECT_FALSE(history().CopyEntry(ids.front(), entry));
}

TEST_F(HistoryManagerTest, NumbersMatchOnTheirLastSevenCharacters)
{
    // Shorter numbers are compared whole: "123456" and "0123456" differ although one ends with the
    // other. Two empty numbers match.
    struct Case
    {
        const char16_t *a;
        const char16_t *b;
        bool match;
    } cases[] = {
        {u"+351912345678", u"00912345678", true},
        {u"1234567", u"1234567", true},
        {u"123456", u"0123456", false},
        {u"912345678", u"912345679", false},
        {u"", u"", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HistoryManager::NumbersMatch(CLString(c.a), CLString(c.b)), c.match);
}

TEST(HistoryDataSafetyTest, KilledWriterLeavesEveryCommittedEntry)
{
    constexpr int kDestinations = 20;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Forks before either process has a communicator. Only the forking thread lives on in the
    // child, and an open SQLite connection must not be carried across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer: adds calls as fast as it can and reports each stored id.
        close(pipeEnds[0]);
        TestCommunicator writer(home.path());
        // The child leaves through _exit with a code of its own for each failure, so it never runs
        // the test framework's exit code a second time.
        if (!writer.IsInitialized() || !writer.SignIn(CLString(u"henry")).isSuccess())
            _exit(2);
        for (int i = 0; i < 1000000; ++i) {
            auto *entry = new HistoryEntry(CLString(u"200"), CLString(u"x"), 257, true);
            // Many rows per entry: a kill then mostly lands inside an entry.
            for (int d = 0; d < kDestinations; ++d)
                entry->AddDestination(new HistoryDestination(CLString(u"d"), CLString(u"1")));
            CLInteger id(0);
            if (!writer.history().AddEntry(entry, id))
                _exit(3);
            // Reported only after AddEntry has returned, so each id the parent reads stands for an
            // entry that must survive the kill.
            const int32_t value = id.intValue();
            if (write(pipeEnds[1], &value, sizeof value) != sizeof value)
                _exit(4);
        }
        _exit(0);
    }
    // With its own writing end closed, the parent sees end of file if the child dies early. Left
    // open, it would wait out the full 30 seconds.
    close(pipeEnds[1]);
    std::vector<int32_t> committed;
    pollfd incoming = {pipeEnds[0], POLLIN, 0};
    while (committed.size() < 100 && poll(&incoming, 1, 30000) > 0) {
        int32_t value = 0;
        if (read(pipeEnds[0], &value, sizeof value) != sizeof value)
            break;
        committed.push_back(value);
    }
    // Not right after a report: the writer is then inside its next entry.
    usleep(15000);
    // SIGKILL cannot be caught, so the writer gets no chance to finish or roll back its
    // transaction.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Closed only now: a writer without a reader would die of SIGPIPE, and the kill would not be
    // what ended it.
    close(pipeEnds[0]);
    // Checked after the child has been reaped, so a failure here leaves no process behind.
    ASSERT_GE(committed.size(), 100u);
    // Tells the kill from an early _exit, which would mean that the writer itself had failed.
    ASSERT_TRUE(WIFSIGNALED(status));

    // Opens the same directory, so SQLite has to recover from whatever the killed process left on
    // disk.
    TestCommunicator reader(home.path());
    ASSERT_TRUE(reader.IsInitialized());
    ASSERT_TRUE(reader.SignIn(CLString(u"henry")).isSuccess()) << "the database opens";
    SqliteDatabase *db = reader.storage().GetDatabase(StorageManager::DATABASE_USER);
    CLStatusCode result;
    EXPECT_EQ(db->queryValue(CLString(u"PRAGMA integrity_check;"), &result).toString(), QString("ok"));
    for (int32_t id : committed) {
        const QString sql = QString("SELECT COUNT(*) FROM HISTORY_DEST WHERE HISTORY_ID = %1 AND EXISTS "
                                    "(SELECT 1 FROM History WHERE id = %1);")
                                .arg(id);
        ASSERT_EQ(db->queryValue(CLString(sql), &result).toInt(), kDestinations) << "entry " << id;
    }
    // The writer may have stored more entries than it reported, so this looks at all of them. The
    // 20 repeats kDestinations and must change with it.
    EXPECT_EQ(db->queryValue(CLString(u"SELECT COUNT(*) FROM History h WHERE (SELECT COUNT(*) FROM HISTORY_DEST d "
                                      u"WHERE d.HISTORY_ID = h.id) <> 20;"),
                    &result)
                  .toInt(),
        0)
        << "no entry is half written";
}

namespace {

// Sign-in and sign-out finish on another thread, so the state is polled every 10 ms for up to
// about 30 seconds.
bool WaitForState(Communicator &communicator, Communicator::State state)
{
    for (int i = 0; i < 3000; ++i) {
        if (communicator.GetState().state == state)
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

TEST(HistorySignInTest, SignInWaitsForTheLoadAndSignOutClosesTheUserDatabase)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TestCommunicator test(home.path());
    ASSERT_TRUE(test.IsInitialized());
    auto waitFor = [&](Communicator::State state) { return WaitForState(test.communicator(), state); };

    ASSERT_TRUE(test.communicator().StartRegistration(CLString(u"ivy"), CLString(u"secret")));
    // Reaching the started state implies that the history has loaded, so an entry can be added
    // without a separate wait.
    ASSERT_TRUE(waitFor(Communicator::COMMUNICATOR_STARTED));
    EXPECT_NE(test.storage().GetDatabase(StorageManager::DATABASE_USER), nullptr);
    CLInteger id(0);
    ASSERT_TRUE(test.history().AddEntry(new HistoryEntry(CLString(u"1"), CLString(u"a"), 257, true), id));

    ASSERT_TRUE(test.communicator().StopRegistration());
    ASSERT_TRUE(waitFor(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(test.storage().GetDatabase(StorageManager::DATABASE_USER), nullptr);
    EXPECT_EQ(test.history().GetEntry(id), nullptr) << "signed out: nothing in memory";

    ASSERT_TRUE(test.communicator().StartRegistration(CLString(u"ivy"), CLString(u"secret")));
    ASSERT_TRUE(waitFor(Communicator::COMMUNICATOR_STARTED));
    // The id comes from the stored row, so the same one finds the entry after a fresh load.
    EXPECT_NE(test.history().GetEntry(id), nullptr) << "loaded again at the next sign-in";
    ASSERT_TRUE(test.communicator().StopRegistration());
    ASSERT_TRUE(waitFor(Communicator::COMMUNICATOR_STOPPED));
}

TEST(HistorySignInTest, ServiceFailingAfterTheLoadEndsTheSignInOnTheTaskThread)
{
    // Without a poster the load's result is dispatched on the task thread, which
    // then goes on with the start and, when a later service fails, stops the
    // history there.
    for (int failing : {kLyncPluginServiceId, kPresenceServiceId}) {
        SCOPED_TRACE(failing);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // Held by pointer so that the stuck case below can give the object up without destroying
        // it.
        std::unique_ptr<TestCommunicator> test(new TestCommunicator(home.path(), failing));
        ASSERT_TRUE(test->IsInitialized());
        ASSERT_TRUE(test->communicator().StartRegistration(CLString(u"jane"), CLString(u"secret")));
        if (!WaitForState(test->communicator(), Communicator::COMMUNICATOR_STOPPED)) {
            // The task thread waits for itself: leave it rather than hang in the destructor.
            test.release();
            FAIL() << "the failed sign-in never ended";
        }
        // The state names the service that failed, even though the history before it had started
        // and was stopped again.
        EXPECT_EQ(test->communicator().GetState().failedServiceId, failing);
        // A failed sign-in must close the user database just as a sign-out does.
        EXPECT_EQ(test->storage().GetDatabase(StorageManager::DATABASE_USER), nullptr);
    }
}

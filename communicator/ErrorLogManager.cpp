/*
 * Both ways of adding an entry end in one private method, which writes a row through the storage
 * manager and posts an event with the entry and the write's outcome. Reading trims the table
 * first, then turns the selected rows into entries for the caller's list. Marking as read updates
 * the table and posts its own event. The storage manager is fetched inside the lock for each piece
 * of table work, and a null one counts as failure.
 */
#include "ErrorLogManager.h"

#include "AddErrorLogEntryEvent.h"
#include "CLInteger.h"
#include "CLMutex.h"
#include "CLMutexLocker.h"
#include "CLObjectHashMap.h"
#include "CLObjectList.h"
#include "CLStringList.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "StorageManager.h"
#include "UpdateErrorLogEntriesEvent.h"

#include <atomic>
#include <new>

namespace {

void putInteger(CLObjectHashMap &row, const char16_t *column, int32_t value)
{
    auto *boxed = new CLInteger(value);
    if (boxed && !row.put(CLString(column), boxed))
        delete boxed;
}

// A missing column, or a value that isn't a CLInteger, reads as 0, so callers can't tell it from a
// stored 0.
int32_t integerAt(const CLObjectHashMap &row, const char16_t *column)
{
    const auto *value = dynamic_cast<const CLInteger *>(row.get(CLString(column)));
    return value ? value->intValue() : 0;
}

} // namespace

// The lock guards the table work; the active flag is written by Start and Stop
// on the sequence thread and read by AddEntry on any thread.
class ErrorLogManagerPrivate
{
public:
    CLMutex mutex;
    std::atomic<bool> active {false};
};

// The allocation doesn't throw, so d may be null; the methods that use its members test it first.
ErrorLogManager::ErrorLogManager(ServiceManager *owner)
    : CommunicatorService(kErrorLogServiceId, owner, -1)
    , d(new (std::nothrow) ErrorLogManagerPrivate())
{ }

ErrorLogManager::~ErrorLogManager()
{
    delete d;
}

CLStatusCode ErrorLogManager::Start()
{
    if (d)
        d->active = true;
    return CLStatusCode();
}

// Add reads the flag once, so an entry already past that check is still stored and posted after
// Stop.
CLStatusCode ErrorLogManager::Stop()
{
    if (d)
        d->active = false;
    return CLStatusCode();
}

void ErrorLogManager::AddEntry(int action, int64_t errorCode, const CLString &details)
{
    // 0 means no error, so a caller may pass a result code unconditionally and a success leaves no
    // entry.
    if (errorCode == 0)
        return;
    Add(action, errorCode, false, details);
}

void ErrorLogManager::AddReadEntry(int action, const CLString &details)
{
    // Goes straight to Add, because AddEntry would drop the code 0.
    Add(action, 0, true, details);
}

void ErrorLogManager::Add(int action, int64_t errorCode, bool read, const CLString &details)
{
    Communicator *communicator = GetCommunicator();
    if (!d || !d->active || !communicator)
        return;
    ErrorLogEntry entry;
    entry.SetDetails(details);
    CLDateTime time;
    time.setSeconds(CLDateTime::currentTimeSeconds());
    entry.SetTime(time);
    entry.SetAction(action);
    entry.SetErrorCode(errorCode);
    entry.SetRead(read);

    CLObjectHashMap row;
    putInteger(row, u"ERROR_TIME", static_cast<int32_t>(time.toSeconds()));
    putInteger(row, u"PERFORMED_ACTION", action);
    putInteger(row, u"ERROR_CODE", static_cast<int32_t>(errorCode));
    putInteger(row, u"IS_READ", read ? 1 : 0);

    // Built before the write and posted even when the write fails, then with a false result.
    AddErrorLogEntryEvent event(entry);
    {
        CLMutexLocker locker(&d->mutex);
        auto *storage = communicator->GetStorageManager();
        event.SetResult(storage && storage->InsertOrReplace(StorageManager::TABLE_ERROR_LOG, row));
    }
    if (EventDispatcher *dispatcher = communicator->GetEventDispatcher())
        dispatcher->Post(event);
}

bool ErrorLogManager::TrimToNewest()
{
    Communicator *communicator = GetCommunicator();
    if (!d || !communicator)
        return false;
    CLMutexLocker locker(&d->mutex);
    auto *storage = communicator->GetStorageManager();
    if (!storage)
        return false;
    // Rows are told apart by their rowid, not their time: several rows may
    // share a second, and only the rows beyond the newest 100 may go. Among
    // rows of the same second the one written first is the older.
    CLStringList columns;
    columns.append(CLString(u"rowid"));
    CLList<CLObjectHashMap> excess;
    // With 103 rows this yields the 3 oldest; with 100 or fewer the list stays empty and nothing
    // is deleted.
    if (!storage->SelectExcess(
            StorageManager::TABLE_ERROR_LOG, kKeptEntries, CLString(u"ERROR_TIME, rowid"), columns, excess)
        || excess.isEmpty())
        return false;
    CLObjectList rowIds;
    for (CLObjectHashMap *row : excess) {
        // Once removed from its row, the value belongs to this loop until rowIds accepts it, so a
        // refused one is deleted here.
        CLObject *rowId = row->remove(CLString(u"rowid"));
        if (rowId && !rowIds.add(rowId))
            delete rowId;
    }
    return storage->DeleteWhereIn(StorageManager::TABLE_ERROR_LOG, CLString(u"rowid"), rowIds);
}

bool ErrorLogManager::GetEntries(CLList<ErrorLogEntry> &entries, const CLDateTime &since)
{
    Communicator *communicator = GetCommunicator();
    if (!d || !communicator)
        return false;
    // Called before the lock below is taken, because it locks the same mutex itself. Its result is
    // ignored, since false can simply mean there was nothing to trim. The mutex is free between
    // the two steps, so an entry added in that gap can bring the selection to 101 rows.
    TrimToNewest();
    CLStringList columns;
    for (const char16_t *column : {u"ERROR_TIME", u"PERFORMED_ACTION", u"ERROR_CODE", u"IS_READ"})
        columns.append(CLString(column));
    CLList<CLObjectHashMap> rows;
    bool selected = false;
    {
        CLMutexLocker locker(&d->mutex);
        auto *storage = communicator->GetStorageManager();
        const CLObjectHashMap noConditions;
        selected = storage
            && storage->SelectOrdered(StorageManager::TABLE_ERROR_LOG, columns, rows, CLString(u"ERROR_TIME"),
                CLString(u"DESC"), noConditions, -1);
    }
    if (!selected)
        return false;
    for (const CLObjectHashMap *row : rows) {
        CLDateTime time;
        time.setSeconds(integerAt(*row, u"ERROR_TIME"));
        // With since at second 1000, a row of 1000 is skipped and one of 1001 is kept.
        if (time.toSeconds() <= since.toSeconds())
            continue;
        auto *entry = new ErrorLogEntry();
        if (!entry)
            return false;
        entry->SetTime(time);
        entry->SetAction(integerAt(*row, u"PERFORMED_ACTION"));
        entry->SetErrorCode(integerAt(*row, u"ERROR_CODE"));
        entry->SetRead(integerAt(*row, u"IS_READ") != 0);
        // Entries appended before a failure stay in the caller's list, although the result is
        // false.
        if (!entries.add(entry)) {
            delete entry;
            return false;
        }
    }
    return true;
}

bool ErrorLogManager::MarkAllAsRead()
{
    Communicator *communicator = GetCommunicator();
    if (!d || !communicator)
        return false;
    UpdateErrorLogEntriesEvent event;
    CLObjectHashMap row;
    putInteger(row, u"IS_READ", 1);
    bool updated = false;
    {
        CLMutexLocker locker(&d->mutex);
        auto *storage = communicator->GetStorageManager();
        updated = storage && storage->Update(StorageManager::TABLE_ERROR_LOG, CLString(), row);
    }
    // A failed update is announced too, with a false result.
    event.SetResult(updated);
    if (EventDispatcher *dispatcher = communicator->GetEventDispatcher())
        dispatcher->Post(event);
    return updated;
}

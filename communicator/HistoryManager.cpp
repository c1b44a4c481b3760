/*
 * Keeps the call and message history in memory and in three database tables, and posts an event
 * after a change, once the mutex is released. Start schedules Execute, which trims the stored
 * rows, loads entries, then attaches destinations and messages by entry id, applies the retention
 * settings and reports the result. The list gives the order and the map finds and owns the
 * entries, so an entry leaves the list before the map deletes it. Single changes reach the
 * database before memory; deletions by age or kind forget the entries first.
 */
#include "HistoryManager.h"

#include "AddHistoryEvent.h"
#include "AsyncTaskRunner.h"
#include "CLObjectHashMap.h"
#include "CLObjectList.h"
#include "CLStringList.h"
#include "Communicator.h"
#include "CommunicatorEventTypes.h"
#include "ConfigurationValues.h"
#include "DeleteHistoryEvent.h"
#include "DeleteHistoryGroupEvent.h"
#include "EventDispatcher.h"
#include "LogTag.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "ServiceResultEvent.h"
#include "StorageManager.h"
#include "TypeAndStatusHistoryFilter.h"
#include "UpdateHistoryEvent.h"

#include <ctime>
#include <initializer_list>
#include <new>

namespace {

const LogTag kTag(CLString(u"HistoryManager"));

constexpr int kDefaultLimit = 10000;
// A retention setting of 0 switches that history off, 1 to 6 choose a period in
// GetRetentionCutoff, and 7 deletes nothing by age.
constexpr int kKeepEverything = 7;
// The stored types DeleteByType removes for calls. IsCall looks at the low byte alone, so a
// further call category must be added here as well, or its entries would leave memory while their
// rows stay and return with the next load.
constexpr int kCallTypes[] = {1, 257, 513, 1025};
constexpr int kMessageTypes[] = {HistoryEntry::KIND_MESSAGE};

int64_t wallClock()
{
    return CLDateTime::currentTimeSeconds();
}

CLStringList columnList(std::initializer_list<const char16_t *> names)
{
    CLStringList list;
    for (const char16_t *name : names)
        list.append(CLString(name));
    return list;
}

// Takes ownership of the value: the row holds it, or it is deleted here when the row refuses it. A
// null value leaves the column out.
void put(CLObjectHashMap &row, const char16_t *column, CLObject *value)
{
    if (value && !row.put(CLString(column), value))
        delete value;
}

void putInteger(CLObjectHashMap &row, const char16_t *column, int32_t value)
{
    put(row, column, new CLInteger(value));
}

void putText(CLObjectHashMap &row, const char16_t *column, const CLString &text)
{
    put(row, column, new CLString(text));
}

// Null both when the column is missing and when it holds another type, so callers need a single
// test.
const CLInteger *integerAt(const CLObjectHashMap &row, const char16_t *column)
{
    return dynamic_cast<const CLInteger *>(row.get(CLString(column)));
}

// A missing or non-integer column reads as 0; code that must tell the two apart uses integerAt.
int32_t intAt(const CLObjectHashMap &row, const char16_t *column)
{
    const CLInteger *value = integerAt(row, column);
    return value ? value->intValue() : 0;
}

const CLString *textAt(const CLObjectHashMap &row, const char16_t *column)
{
    return dynamic_cast<const CLString *>(row.get(CLString(column)));
}

CLDateTime fromSeconds(int64_t seconds)
{
    CLDateTime time;
    time.setSeconds(seconds);
    return time;
}

} // namespace

HistoryManager::HistoryManager(ServiceManager *owner)
    : CommunicatorService(kHistoryServiceId, owner, -1)
    , m_entries(16, 0.75f)
    , m_clock(&wallClock)
{ }

HistoryManager::~HistoryManager()
{
    // The load may still be queued or running on the task thread.
    if (Communicator *communicator = GetCommunicator()) {
        if (AsyncTaskRunner *runner = communicator->GetAsyncTaskRunner())
            runner->Cancel(this);
        if (m_subscribed) {
            if (EventDispatcher *dispatcher = communicator->GetEventDispatcher())
                dispatcher->Unsubscribe(this, CommunicatorEventTypes::ConfigurationManagerEvent);
        }
    }
    Forget();
}

StorageManager *HistoryManager::Storage() const
{
    Communicator *communicator = GetCommunicator();
    return communicator ? communicator->GetStorageManager() : nullptr;
}

// The fallback is what remains when there is no communicator or no configuration service.
int HistoryManager::ReadProperty(int id, int fallback) const
{
    int value = fallback;
    Communicator *communicator = GetCommunicator();
    auto *configuration = communicator
        ? dynamic_cast<ConfigurationValues *>(communicator->GetService(kConfigurationServiceId))
        : nullptr;
    if (configuration)
        configuration->GetIntValue(id, &value);
    return value;
}

// Runs the work between Begin and Commit and rolls back when the work or the commit fails. Null
// storage is refused before the work runs, so the callers' lambdas may use their storage pointer
// untested.
template <typename Work> bool HistoryManager::InTransaction(StorageManager *storage, Work work)
{
    if (!storage)
        return false;
    // The storage keeps other threads off the connection until the transaction
    // ends. Begin fails only inside a transaction of this thread, which the
    // work then joins, or without a database, where the work fails anyway.
    const bool began = storage->Begin(StorageManager::DATABASE_USER);
    bool done = work();
    // A joined transaction is neither committed nor rolled back here: that is left to whoever
    // began it, and the work's own result is returned.
    if (began) {
        if (done)
            done = storage->Commit(StorageManager::DATABASE_USER);
        if (!done)
            storage->Rollback(StorageManager::DATABASE_USER);
    }
    return done;
}

// --- service ---

CLStatusCode HistoryManager::Start()
{
    Communicator *communicator = GetCommunicator();
    if (!communicator)
        return CLStatusCode(SC_UNKNOWN);
    if (EventDispatcher *dispatcher = communicator->GetEventDispatcher()) {
        // The exchange makes a repeated start without a stop subscribe only once.
        if (!m_subscribed.exchange(true)) {
            dispatcher->Subscribe(
                this, CommunicatorEventTypes::ConfigurationManagerEvent, &HistoryManager::OnConfigurationChanged);
        }
    }
    // Both kinds count as on before each load. A flag still off from an earlier run would make
    // ApplyRetentionPolicy see a nonzero setting as switched on again and delete that whole kind.
    m_callHistoryOn = true;
    m_messageHistoryOn = true;
    AsyncTaskRunner *runner = communicator->GetAsyncTaskRunner();
    // Set before scheduling, because the task may run and clear the flag before Schedule returns;
    // setting it afterwards would mark a finished load as pending.
    m_loadPending = true;
    if (!runner || !runner->Schedule(this)) {
        m_loadPending = false;
        return CLStatusCode(SC_UNKNOWN);
    }
    // The final result follows in the ServiceResultEvent that Execute posts.
    return CLStatusCode(SC_PENDING);
}

CLStatusCode HistoryManager::Stop()
{
    Communicator *communicator = GetCommunicator();
    if (communicator) {
        // Only a load that has not reported yet is cancelled: after its report
        // the sequence may go on, and stop this service, on the task's own thread.
        AsyncTaskRunner *runner = communicator->GetAsyncTaskRunner();
        if (runner && m_loadPending.exchange(false))
            runner->Cancel(this);
        EventDispatcher *dispatcher = communicator->GetEventDispatcher();
        if (dispatcher && m_subscribed.exchange(false))
            dispatcher->Unsubscribe(this, CommunicatorEventTypes::ConfigurationManagerEvent);
    }
    // Forgetting deletes the entries, so pointers handed out by GetEntry or FindMessageByReference
    // end here. The rows stay in the database for the next start.
    CLMutexLocker locker(&m_mutex);
    Forget();
    return CLStatusCode();
}

bool HistoryManager::Execute()
{
    // Trimming first keeps surplus rows from being loaded at all. It works on the database alone,
    // so it needs no lock, and a failure does not stop the load.
    TrimToLimit();
    bool loaded = false;
    {
        CLMutexLocker locker(&m_mutex);
        // What an earlier load left (a failed sign-in is not stopped) goes first.
        Forget();
        StorageManager *storage = Storage();
        CLList<CLObjectHashMap> rows;
        loaded = storage
            && storage->Select(StorageManager::TABLE_HISTORY,
                columnList({u"ID", u"FROM_NAME", u"FROM_NUMBER", u"INCOMING", u"IS_READ", u"TYPE", u"ENTRY_TIME",
                    u"DURATION", u"TERM_REASON"}),
                rows);
        if (loaded) {
            for (const CLObjectHashMap *row : rows) {
                const CLString *name = textAt(*row, u"FROM_NAME");
                const CLString *number = textAt(*row, u"FROM_NUMBER");
                auto *entry = new (std::nothrow) HistoryEntry(number ? *number : CLString(), name ? *name : CLString(),
                    intAt(*row, u"TYPE"), intAt(*row, u"INCOMING") != 0);
                if (!entry)
                    continue;
                entry->SetEntryTime(fromSeconds(intAt(*row, u"ENTRY_TIME")));
                entry->SetDuration(intAt(*row, u"DURATION"));
                // The id is the map's key, so it must be set before Keep; with id 0 every entry
                // would replace the one before it.
                entry->SetId(CLInteger(intAt(*row, u"ID")));
                entry->SetRead(intAt(*row, u"IS_READ") != 0);
                if (const CLString *reason = textAt(*row, u"TERM_REASON")) {
                    // TermReasonFromText fills the target for a transfer only, so it stays empty
                    // for the other reasons.
                    CLString target;
                    entry->SetTerminationReason(TermReasonFromText(*reason, target));
                    entry->SetTransferTarget(target);
                }
                // Keep takes the entry over and deletes it if it cannot be stored, so the result
                // needs no handling here.
                Keep(entry);
            }
            // Needs the entries in the map already, since both loaders find the owner of a row
            // there.
            loaded = LoadDestinations(storage) && LoadMessages(storage);
        }
        // A partly failed load leaves the stored history as it is. Passing false means no group
        // event is wanted during the start.
        if (loaded)
            ApplyRetentionPolicy(false);
    }
    // Cleared before the post: a handler may run on this thread and stop the service, and Stop
    // would otherwise cancel the task it is running in.
    m_loadPending = false;
    // After the unlock, so that whoever continues the start may use the history.
    if (Communicator *communicator = GetCommunicator()) {
        if (EventDispatcher *dispatcher = communicator->GetEventDispatcher())
            dispatcher->Post(
                ServiceResultEvent(kHistoryServiceId, loaded ? CLStatusCode() : CLStatusCode(SC_UNKNOWN), true));
    }
    // The outcome of the load travels in the event; the return value is the same for success and
    // failure.
    return true;
}

// Attaches each stored destination to its loaded entry. The caller holds the mutex and has filled
// the map.
bool HistoryManager::LoadDestinations(StorageManager *storage)
{
    CLList<CLObjectHashMap> rows;
    if (!storage->Select(StorageManager::TABLE_HISTORY_DEST,
            columnList({u"ID", u"HISTORY_ID", u"DEST_NAME", u"DEST_NUMBER", u"STATUS", u"STATUS_TIME", u"BILLED"}),
            rows))
        return false;
    for (const CLObjectHashMap *row : rows) {
        const CLInteger *historyId = integerAt(*row, u"HISTORY_ID");
        HistoryEntry *entry = historyId ? m_entries.get(*historyId) : nullptr;
        const CLString *name = textAt(*row, u"DEST_NAME");
        const CLString *number = textAt(*row, u"DEST_NUMBER");
        // A row is used only when its entry is loaded and all its columns have the expected type;
        // otherwise it is skipped and the load goes on.
        if (!entry || !name || !number || !integerAt(*row, u"ID") || !integerAt(*row, u"STATUS")
            || !integerAt(*row, u"STATUS_TIME") || !integerAt(*row, u"BILLED"))
            continue;
        auto *destination = new (std::nothrow) HistoryDestination(*name, *number);
        if (!destination)
            continue;
        destination->SetBilled(intAt(*row, u"BILLED") != 0);
        destination->SetId(*integerAt(*row, u"ID"));
        destination->SetStatus(intAt(*row, u"STATUS"));
        // Must follow SetStatus, which stamps the current time over the stored one.
        destination->SetStatusTime(fromSeconds(intAt(*row, u"STATUS_TIME")));
        entry->AddDestination(destination);
    }
    return true;
}

// Attaches message parts like LoadDestinations, but more leniently: apart from the entry's id, a
// missing number reads as 0 and a missing text leaves the part's own default.
bool HistoryManager::LoadMessages(StorageManager *storage)
{
    CLList<CLObjectHashMap> rows;
    if (!storage->Select(StorageManager::TABLE_HISTORY_SMS,
            columnList({u"ID", u"HISTORY_ID", u"REFERENCE", u"SMS_REFERENCE", u"DELIVERY_REPORT", u"DELIVERY_TIME",
                u"MESSAGE_TEXT"}),
            rows))
        return false;
    for (const CLObjectHashMap *row : rows) {
        const CLInteger *historyId = integerAt(*row, u"HISTORY_ID");
        HistoryEntry *entry = historyId ? m_entries.get(*historyId) : nullptr;
        if (!entry)
            continue;
        auto *message = new (std::nothrow) HistoryMessage();
        if (!message)
            continue;
        message->SetId(CLInteger(intAt(*row, u"ID")));
        message->SetReference(intAt(*row, u"REFERENCE"));
        // Only the low byte is kept: a stored 300 becomes 44.
        message->SetSmsReference(static_cast<uint8_t>(intAt(*row, u"SMS_REFERENCE") & 0xFF));
        message->SetDeliveryReport(intAt(*row, u"DELIVERY_REPORT"));
        message->SetDeliveryTime(fromSeconds(intAt(*row, u"DELIVERY_TIME")));
        if (const CLString *text = textAt(*row, u"MESSAGE_TEXT"))
            message->SetText(*text);
        // If two rows name the same entry, the later one replaces and deletes the earlier part.
        entry->SetMessage(message);
    }
    return true;
}

// Deletes the rows that SelectExcess picks by ENTRY_TIME as lying beyond the configured limit.
// Memory is not touched, so this belongs before the load and not beside loaded entries.
bool HistoryManager::TrimToLimit()
{
    StorageManager *storage = Storage();
    if (!storage)
        return false;
    const int limit = ReadProperty(PROP_HISTORY_ENTRIES_LIMIT, kDefaultLimit);
    CLList<CLObjectHashMap> rows;
    if (!storage->SelectExcess(StorageManager::TABLE_HISTORY, static_cast<unsigned>(limit), CLString(u"ENTRY_TIME"),
            columnList({u"ID"}), rows))
        return false;
    CLObjectList ids;
    for (CLObjectHashMap *row : rows) {
        // The id object is taken out of the row, not just read, because the id list becomes its
        // owner; left in both, it would be deleted twice.
        CLObject *id = row->remove(CLString(u"ID"));
        if (id && !ids.add(id))
            delete id;
    }
    if (ids.isEmpty())
        return true;
    // The surplus may contain calls and messages alike, so the message table is included.
    return DeleteRowsOf(ids, true);
}

// --- retention ---

int64_t HistoryManager::GetRetentionCutoff(int value) const
{
    // Seconds of 1, 7, 30, 90, 182 and 365 days, for the settings 1 to 6.
    static const int64_t kPeriods[] = {86400, 604800, 2592000, 7776000, 15724800, 31536000};
    int64_t seconds = m_clock();
    if (value >= 1 && value <= 6)
        seconds -= kPeriods[value - 1];
    // The cut-off is moved back to the start of its day. With the clock at 1000000, setting 1
    // gives 913600, and the day containing it began at 864000. That is the result where local time
    // is UTC; in a zone one hour ahead mktime gives 860400.
    const time_t moment = static_cast<time_t>(seconds);
    struct tm fields = {};
    // If the date cannot be worked out, the cut-off is used without rounding to a day.
    if (!gmtime_r(&moment, &fields))
        return seconds;
    fields.tm_hour = 0;
    fields.tm_min = 0;
    fields.tm_sec = 0;
    // The UTC date read back as local time, as the stored cut-offs always were.
    return static_cast<int64_t>(mktime(&fields));
}

// Brings calls and messages in line with their retention settings; the caller holds the mutex. The
// returned value is the announce argument unchanged, whether or not anything was deleted, and
// tells the caller to post once it has unlocked.
bool HistoryManager::ApplyRetentionPolicy(bool announce)
{
    // One row for each kind of history, so both go through the same steps. The flag is a
    // reference: writing it changes the manager's member.
    struct Kind
    {
        int property;
        std::atomic<bool> &on;
        bool (HistoryManager::*deleteAll)();
        bool (HistoryManager::*deleteOlderThan)(int64_t);
    } kinds[] = {
        {PROP_CALL_HISTORY_DURATION, m_callHistoryOn, &HistoryManager::DeleteAllCalls,
            &HistoryManager::DeleteCallsOlderThan},
        {PROP_SMS_HISTORY_DURATION, m_messageHistoryOn, &HistoryManager::DeleteAllMessages,
            &HistoryManager::DeleteMessagesOlderThan},
    };
    for (Kind &kind : kinds) {
        const int value = ReadProperty(kind.property, kKeepEverything);
        if (value == 0) {
            // Going from 0 to 3 takes two passes: this one switches off and deletes everything of
            // the kind, the next deletes what was added meanwhile and switches on. The 30 days of
            // setting 3 first apply in the pass after that.
            kind.on = false;
            (this->*kind.deleteAll)();
        } else if (!kind.on) {
            // Switched on again: what was added while off goes.
            (this->*kind.deleteAll)();
            kind.on = true;
        } else if (value != kKeepEverything) {
            (this->*kind.deleteOlderThan)(GetRetentionCutoff(value));
        }
    }
    return announce;
}

void HistoryManager::OnConfigurationChanged(const CommunicatorEvent &event)
{
    // ConfigurationManagerEvent: key 0 the change kind (0 a value was set), key 1 the property id.
    const CommunicatorEvent::DataMap *data = event.GetData();
    if (!data)
        return;
    const auto *kind = dynamic_cast<const CLInteger *>(data->get(CLInteger(0)));
    const auto *property = dynamic_cast<const CLInteger *>(data->get(CLInteger(1)));
    // Only a value being set counts; an event lacking either integer is ignored.
    if (!kind || !property || kind->intValue() != 0)
        return;
    const int id = property->intValue();
    if (id != PROP_CALL_HISTORY_DURATION && id != PROP_SMS_HISTORY_DURATION && id != PROP_CHAT_HISTORY_DURATION)
        return;
    bool announce = false;
    {
        CLMutexLocker locker(&m_mutex);
        announce = ApplyRetentionPolicy(true);
    }
    if (announce) {
        // 255 is the mask that DeleteEntries takes as all kinds. The policy does not record which
        // kind lost entries, so receivers have to refresh everything.
        if (EventDispatcher *dispatcher = GetCommunicator()->GetEventDispatcher())
            dispatcher->Post(DeleteHistoryGroupEvent(CLInteger(255)));
    }
}

// --- deletion ---

bool HistoryManager::Keep(HistoryEntry *entry)
{
    // An entry of the same id is replaced in both, never in the map alone.
    if (HistoryEntry *old = m_entries.get(entry->GetId())) {
        // The list entry goes first, as the next call deletes the object it points to.
        m_list.remove(old);
        m_entries.removeAndDelete(entry->GetId());
    }
    // From here the entry belongs to the map. When Keep returns false the entry has been deleted,
    // so callers must not touch it again.
    if (!m_entries.put(entry->GetId(), entry)) {
        delete entry;
        return false;
    }
    if (!m_list.add(entry)) {
        m_entries.removeAndDelete(entry->GetId());
        return false;
    }
    return true;
}

// Empties the list before the map, so that the list never points at deleted entries. Apart from
// the destructor, callers hold the mutex.
void HistoryManager::Forget()
{
    m_list.removeAll();
    m_entries.clear();
}

// Drops the matching entries from memory and, if ids is given, collects their ids so the caller
// can delete the rows. Callers that delete rows by type pass null. The mutex must be held.
template <typename Match> void HistoryManager::ForgetEntries(Match match, CLObjectList *ids)
{
    CLList<HistoryEntry>::Iterator it(m_list);
    while (it.hasNext()) {
        HistoryEntry *entry = it.next();
        if (!match(*entry))
            continue;
        // Removing through the iterator lets the walk go on from the same place. The entry itself
        // is still alive until the map deletes it below, so its id can be copied in between.
        m_list.remove(it);
        if (ids) {
            auto *id = new CLInteger(entry->GetId());
            if (id && !ids->add(id))
                delete id;
        }
        m_entries.removeAndDelete(entry->GetId());
    }
}

// Deletes the rows of the given entries as one unit: the first failing table ends the chain and
// InTransaction undoes the rest. Calls may pass false for the messages, because AddEntry writes
// such a row for messages only.
bool HistoryManager::DeleteRowsOf(const CLObjectList &ids, bool withMessages)
{
    StorageManager *storage = Storage();
    return InTransaction(storage, [&] {
        return storage->DeleteWhereIn(StorageManager::TABLE_HISTORY_DEST, CLString(u"HISTORY_ID"), ids)
            && (!withMessages
                || storage->DeleteWhereIn(StorageManager::TABLE_HISTORY_SMS, CLString(u"HISTORY_ID"), ids))
            && storage->DeleteWhereIn(StorageManager::TABLE_HISTORY, CLString(u"ID"), ids);
    });
}

// The entries leave memory first. If the rows cannot be deleted, they come back with the next
// load. An entry exactly at the cut-off is kept, and types such as 257 count as calls by their low
// byte.
bool HistoryManager::DeleteCallsOlderThan(int64_t cutoff)
{
    CLObjectList ids;
    ForgetEntries(
        [cutoff](const HistoryEntry &e) { return e.IsCall() && e.GetEntryTime().toSeconds() < cutoff; }, &ids);
    return ids.isEmpty() || DeleteRowsOf(ids, false);
}

// Works like DeleteCallsOlderThan, but compares the whole type and removes the message rows too.
bool HistoryManager::DeleteMessagesOlderThan(int64_t cutoff)
{
    CLObjectList ids;
    ForgetEntries(
        [cutoff](const HistoryEntry &e) {
            return e.GetType() == HistoryEntry::KIND_MESSAGE && e.GetEntryTime().toSeconds() < cutoff;
        },
        &ids);
    return ids.isEmpty() || DeleteRowsOf(ids, true);
}

// Deletes the rows of whole types without needing their ids. Destinations must go first: the
// sub-query finds them through the HISTORY rows, and once those are deleted it would match
// nothing.
bool HistoryManager::DeleteByType(const int *types, int count, bool withMessages)
{
    StorageManager *storage = Storage();
    return InTransaction(storage, [&] {
        const CLStringList column = columnList({u"HISTORY_ID"});
        for (int i = 0; i < count; ++i) {
            CLStringList valueList;
            // The type is the program's own number: the sub-query is a constant text.
            valueList.append(CLString::format(u"SELECT ID FROM HISTORY WHERE TYPE = %d", types[i]));
            if (!storage->DeleteWhereInAll(StorageManager::TABLE_HISTORY_DEST, column, valueList))
                return false;
        }
        // The message table can be emptied as a whole, since rows there belong to the one message
        // type.
        if (withMessages && !storage->DeleteAll(StorageManager::TABLE_HISTORY_SMS))
            return false;
        for (int i = 0; i < count; ++i) {
            if (!storage->DeleteWhereEqual(StorageManager::TABLE_HISTORY, CLString(u"TYPE"), CLInteger(types[i])))
                return false;
        }
        return true;
    });
}

bool HistoryManager::DeleteAllCalls()
{
    ForgetEntries([](const HistoryEntry &e) { return e.IsCall(); }, nullptr);
    // The count must equal the length of kCallTypes.
    return DeleteByType(kCallTypes, 4, false);
}

bool HistoryManager::DeleteAllMessages()
{
    ForgetEntries([](const HistoryEntry &e) { return e.GetType() == HistoryEntry::KIND_MESSAGE; }, nullptr);
    return DeleteByType(kMessageTypes, 1, true);
}

// Takes the mutex itself, unlike DeleteAllCalls and DeleteAllMessages, whose callers already hold
// it. DeleteEntries therefore calls it outside its own locked part.
bool HistoryManager::DeleteAll()
{
    CLMutexLocker locker(&m_mutex);
    Forget();
    StorageManager *storage = Storage();
    return InTransaction(storage, [&] {
        return storage->DeleteAll(StorageManager::TABLE_HISTORY)
            && storage->DeleteAll(StorageManager::TABLE_HISTORY_DEST)
            && storage->DeleteAll(StorageManager::TABLE_HISTORY_SMS);
    });
}

bool HistoryManager::DeleteEntries(int typeMask)
{
    bool result = true;
    // All eight low bits set means everything, whatever the higher bits are.
    if ((typeMask & 0xFF) == 0xFF) {
        result = DeleteAll();
    } else {
        CLMutexLocker locker(&m_mutex);
        // Bits are handled from the lowest up, and the first failure ends the loop without undoing
        // earlier kinds. Mask 3 deletes calls, then messages; mask 5 deletes the calls, then fails
        // at bit value 4. Mask 0 deletes nothing and succeeds.
        for (int bit = 0; bit < 32 && result; ++bit) {
            const int value = static_cast<int>(1u << bit);
            if (!(typeMask & value))
                continue;
            if (value == HistoryEntry::KIND_CALL)
                result = DeleteAllCalls();
            else if (value == HistoryEntry::KIND_MESSAGE)
                result = DeleteAllMessages();
            else
                result = false;
        }
    }
    // Posted even after a failure, because some kinds may be gone by then.
    if (Communicator *communicator = GetCommunicator()) {
        if (EventDispatcher *dispatcher = communicator->GetEventDispatcher())
            dispatcher->Post(DeleteHistoryGroupEvent(CLInteger(typeMask)));
    }
    return result;
}

bool HistoryManager::DeleteEntry(const CLInteger &id)
{
    {
        CLMutexLocker locker(&m_mutex);
        HistoryEntry *entry = m_entries.get(id);
        if (!entry)
            return false;
        StorageManager *storage = Storage();
        // The database goes first here: if it fails, the entry stays in memory and still matches
        // its rows. The message table is tried for calls too, where it simply finds no row.
        const bool deleted = InTransaction(storage, [&] {
            return storage->DeleteWhereEqual(StorageManager::TABLE_HISTORY_DEST, CLString(u"HISTORY_ID"), id)
                && storage->DeleteWhereEqual(StorageManager::TABLE_HISTORY, CLString(u"ID"), id)
                && storage->DeleteWhereEqual(StorageManager::TABLE_HISTORY_SMS, CLString(u"HISTORY_ID"), id);
        });
        if (!deleted)
            return false;
        m_list.remove(entry);
        m_entries.removeAndDelete(id);
    }
    DeleteHistoryEvent event;
    event.SetEntryId(id);
    if (EventDispatcher *dispatcher = GetCommunicator()->GetEventDispatcher())
        dispatcher->Post(event);
    return true;
}

// --- adding and reading ---

bool HistoryManager::AddEntry(HistoryEntry *entry, CLInteger &newId)
{
    static const CLString operation(u"HistoryManager::AddEntry");
    // A non-null entry is taken over in every case: it ends up in the history or is deleted, so
    // after false the caller must not use it.
    if (!entry)
        return false;
    // Visibility is not written to the row. A call added while call history is off is stored and
    // kept, but FindEntries passes over it until ApplyRetentionPolicy deletes it.
    entry->SetVisible(entry->IsCall() ? m_callHistoryOn.load() : true);

    CLObjectHashMap row;
    putInteger(row, u"IS_READ", entry->IsRead() ? 1 : 0);
    putInteger(row, u"INCOMING", entry->IsIncoming() ? 1 : 0);
    putInteger(row, u"FROM_ID", -1);
    putText(row, u"FROM_NAME", entry->GetFromName());
    putText(row, u"FROM_NUMBER", entry->GetFromNumber());
    putInteger(row, u"TYPE", entry->GetType());
    putInteger(row, u"ENTRY_TIME", static_cast<int32_t>(entry->GetEntryTime().toSeconds()));
    putInteger(row, u"DURATION", entry->GetDuration());
    putText(row, u"TERM_REASON", TermReasonToText(*entry));

    {
        CLMutexLocker locker(&m_mutex);
        StorageManager *storage = Storage();
        // Tells a failed insert of the entry itself, which is logged below, from a failure of one
        // of its dependent rows.
        bool entryWritten = false;
        // The entry's rows go in together or not at all; the lock keeps other
        // history work out of the transaction.
        const bool stored = InTransaction(storage, [&] {
            CLInteger id(0);
            entryWritten = storage->InsertOrReplaceGetId(StorageManager::TABLE_HISTORY, row, id);
            if (!entryWritten)
                return false;
            // The new row id links the destination and message rows to the entry, so this insert
            // has to come first.
            entry->SetId(id);
            for (HistoryDestination *destination : entry->GetDestinations()) {
                CLObjectHashMap destinationRow;
                putInteger(destinationRow, u"HISTORY_ID", id.intValue());
                putInteger(destinationRow, u"DEST_ID", -1);
                putText(destinationRow, u"DEST_NAME", destination->GetName());
                putText(destinationRow, u"DEST_NUMBER", destination->GetNumber());
                putInteger(destinationRow, u"STATUS", destination->GetStatus());
                putInteger(
                    destinationRow, u"STATUS_TIME", static_cast<int32_t>(destination->GetStatusTime().toSeconds()));
                putInteger(destinationRow, u"BILLED", destination->IsBilled() ? 1 : 0);
                CLInteger destinationId(0);
                if (!storage->InsertOrReplaceGetId(StorageManager::TABLE_HISTORY_DEST, destinationRow, destinationId))
                    return false;
                destination->SetId(destinationId);
            }
            if (entry->GetType() == HistoryEntry::KIND_MESSAGE) {
                // Without a message part this is the shared empty message, so a message entry
                // always gets a row. The id is later set through GetMessagePart, which is null in
                // that case, so the shared object stays unchanged.
                const HistoryMessage &message = entry->GetMessage();
                CLObjectHashMap messageRow;
                putInteger(messageRow, u"HISTORY_ID", id.intValue());
                putInteger(messageRow, u"REFERENCE", message.GetReference());
                putInteger(messageRow, u"SMS_REFERENCE", message.GetSmsReference());
                putInteger(messageRow, u"DELIVERY_REPORT", message.GetDeliveryReport());
                putInteger(messageRow, u"DELIVERY_TIME", static_cast<int32_t>(message.GetDeliveryTime().toSeconds()));
                putText(messageRow, u"MESSAGE_TEXT", message.GetText());
                CLInteger messageId(0);
                if (!storage->InsertOrReplaceGetId(StorageManager::TABLE_HISTORY_SMS, messageRow, messageId))
                    return false;
                if (HistoryMessage *part = entry->GetMessagePart())
                    part->SetId(messageId);
            }
            return true;
        });
        if (!stored) {
            if (!entryWritten)
                kTag.error(operation, CLString(u"Failed to add history entry"));
            // The rollback has removed the rows, and the ids already set on the entry and its
            // destinations went with them.
            delete entry;
            return false;
        }
        // Copied before Keep, which may delete the entry.
        newId = entry->GetId();
        if (!Keep(entry))
            return false;
    }
    AddHistoryEvent event;
    event.SetEntryId(newId);
    if (EventDispatcher *dispatcher = GetCommunicator()->GetEventDispatcher())
        dispatcher->Post(event);
    return true;
}

// The lock ends with the return, so the pointer is good only while the entry is neither deleted
// nor replaced and the service is not stopped. Use CopyEntry where another thread may change the
// history.
HistoryEntry *HistoryManager::GetEntry(const CLInteger &id)
{
    CLMutexLocker locker(&m_mutex);
    return m_entries.get(id);
}

bool HistoryManager::CopyEntry(const CLInteger &id, HistoryEntry &out)
{
    CLMutexLocker locker(&m_mutex);
    const HistoryEntry *entry = m_entries.get(id);
    if (!entry)
        return false;
    // The assignment clones destinations and message part under the lock, so the copy does not
    // depend on the stored entry afterwards.
    out = *entry;
    return true;
}

bool HistoryManager::FindEntries(CLList<CLInteger> &ids)
{
    static const TypeAndStatusHistoryFilter everything(255, 255);
    return FindEntries(ids, everything);
}

// Appends the ids of visible matching entries in list order without clearing the caller's list.
// The result says whether that list is non-empty, so ids already in it count too. The filter runs
// under the mutex and must not wait for a thread that needs the history.
bool HistoryManager::FindEntries(CLList<CLInteger> &ids, const HistoryFilter &filter)
{
    CLMutexLocker locker(&m_mutex);
    for (const HistoryEntry *entry : m_list) {
        if (!entry->IsVisible() || !filter.Matches(*entry))
            continue;
        auto *id = new CLInteger(entry->GetId());
        if (id && !ids.add(id))
            delete id;
    }
    return !ids.isEmpty();
}

// Unlike FindEntries, this also counts entries that are not visible.
bool HistoryManager::HasMatchingEntry(const HistoryFilter &filter)
{
    CLMutexLocker locker(&m_mutex);
    for (const HistoryEntry *entry : m_list) {
        if (filter.Matches(*entry))
            return true;
    }
    return false;
}

// Returns the first match in list order. An empty number accepts any sender, otherwise the entry's
// from-number is compared with NumbersMatch. The pointer is subject to the same limits as that of
// GetEntry.
HistoryEntry *HistoryManager::FindMessageByReference(int reference, const CLString &number)
{
    CLMutexLocker locker(&m_mutex);
    for (HistoryEntry *entry : m_list) {
        if (entry->GetType() == HistoryEntry::KIND_MESSAGE && entry->GetMessage().GetReference() == reference
            && (number.isEmpty() || NumbersMatch(entry->GetFromNumber(), number)))
            return entry;
    }
    return nullptr;
}

// Compares the last 7 characters, so different prefixes do not matter: "00491234567" and
// "01234567" both end in "1234567" and match. Numbers of up to 7 characters are compared whole, so
// "4567" does not match "1234567". Separators count as characters.
bool HistoryManager::NumbersMatch(const CLString &a, const CLString &b)
{
    auto tail = [](const CLString &number) {
        return number.length() > 7 ? number.getSubstring(number.length() - 7, 7) : number;
    };
    return tail(a) == tail(b);
}

// --- changes ---

bool HistoryManager::UpdateEntryRow(int table, const CLInteger &rowId, const char16_t *column, CLObject *value,
    const char16_t *secondColumn, CLObject *secondValue)
{
    // The row takes over the value objects, so callers pass new ones and do not delete them. ID
    // names the row to change; the one or two other columns are what is written. Callers hold the
    // mutex and change memory only after true.
    CLObjectHashMap row;
    putInteger(row, u"ID", rowId.intValue());
    put(row, column, value);
    if (secondColumn)
        put(row, secondColumn, secondValue);
    StorageManager *storage = Storage();
    return storage && storage->Update(table, CLString(u"ID"), row);
}

// To be called after the mutex is released, since a handler may turn to the history at once.
void HistoryManager::PostUpdate(const CLInteger &id)
{
    UpdateHistoryEvent event;
    event.SetEntryId(id);
    if (EventDispatcher *dispatcher = GetCommunicator()->GetEventDispatcher())
        dispatcher->Post(event);
}

bool HistoryManager::MarkAllAsRead()
{
    CLMutexLocker locker(&m_mutex);
    StorageManager *storage = Storage();
    CLObjectHashMap row;
    putInteger(row, u"IS_READ", 1);
    if (!storage || !storage->Update(StorageManager::TABLE_HISTORY, CLString(), row))
        return false;
    // Memory follows only once the table is updated, so a failure leaves both unread. No update
    // event is posted for this change.
    for (HistoryEntry *entry : m_list)
        entry->SetRead(true);
    return true;
}

bool HistoryManager::SetRead(const CLInteger &id, bool read)
{
    {
        CLMutexLocker locker(&m_mutex);
        HistoryEntry *entry = m_entries.get(id);
        if (!entry || !UpdateEntryRow(StorageManager::TABLE_HISTORY, id, u"IS_READ", new CLInteger(read ? 1 : 0)))
            return false;
        entry->SetRead(read);
    }
    PostUpdate(id);
    return true;
}

bool HistoryManager::SetDestinationsStatus(const CLInteger &id, int status)
{
    {
        CLMutexLocker locker(&m_mutex);
        HistoryEntry *entry = m_entries.get(id);
        if (!entry)
            return false;
        // One time is taken for all destinations, so that their rows and objects agree.
        CLDateTime now;
        now.setCurrentTime();
        for (HistoryDestination *destination : entry->GetDestinations()) {
            // Each destination is changed in its row and then in memory. A failure part way leaves
            // the earlier ones changed in both places, the rest untouched, and no event is posted.
            if (!UpdateEntryRow(StorageManager::TABLE_HISTORY_DEST, destination->GetId(), u"STATUS",
                    new CLInteger(status), u"STATUS_TIME", new CLInteger(static_cast<int32_t>(now.toSeconds()))))
                return false;
            destination->SetStatus(status);
            // Replaces the time SetStatus has just stamped with the one written to the row.
            destination->SetStatusTime(now);
        }
    }
    PostUpdate(id);
    return true;
}

bool HistoryManager::SetDestinationStatus(const CLInteger &id, int status, const CLString &number)
{
    {
        CLMutexLocker locker(&m_mutex);
        HistoryEntry *entry = m_entries.get(id);
        if (!entry)
            return false;
        CLDateTime now;
        now.setCurrentTime();
        for (HistoryDestination *destination : entry->GetDestinations()) {
            // The number must be equal in full here; the 7-character comparison of NumbersMatch
            // does not apply.
            if (destination->GetNumber() != number)
                continue;
            if (!UpdateEntryRow(StorageManager::TABLE_HISTORY_DEST, destination->GetId(), u"STATUS",
                    new CLInteger(status), u"STATUS_TIME", new CLInteger(static_cast<int32_t>(now.toSeconds()))))
                return false;
            destination->SetStatus(status);
            destination->SetStatusTime(now);
            // Only the first destination with this number is changed. If none has it, the method
            // still posts the update and returns true.
            break;
        }
    }
    PostUpdate(id);
    return true;
}

bool HistoryManager::SetDeliveryReport(const CLInteger &id, int deliveryReport, const CLDateTime &time)
{
    {
        CLMutexLocker locker(&m_mutex);
        HistoryEntry *entry = m_entries.get(id);
        // Without a message part there is no row to change (and the shared
        // empty message must stay as it is).
        HistoryMessage *message = entry ? entry->GetMessagePart() : nullptr;
        if (!message
            || !UpdateEntryRow(StorageManager::TABLE_HISTORY_SMS, message->GetId(), u"DELIVERY_REPORT",
                new CLInteger(deliveryReport), u"DELIVERY_TIME", new CLInteger(static_cast<int32_t>(time.toSeconds()))))
            return false;
        // The row was found by the message's own id, not the entry's. Memory changes only after
        // the write, so a failed update leaves both as they were.
        message->SetDeliveryReport(deliveryReport);
        message->SetDeliveryTime(time);
    }
    PostUpdate(id);
    return true;
}

bool HistoryManager::SetMessageText(const CLInteger &id, const CLString &text)
{
    {
        CLMutexLocker locker(&m_mutex);
        HistoryEntry *entry = m_entries.get(id);
        HistoryMessage *message = entry ? entry->GetMessagePart() : nullptr;
        // An entry without a message part, such as a call, is refused before anything is written.
        // The row gets its own copy of the text.
        if (!message
            || !UpdateEntryRow(
                StorageManager::TABLE_HISTORY_SMS, message->GetId(), u"MESSAGE_TEXT", new CLString(text)))
            return false;
        message->SetText(text);
    }
    PostUpdate(id);
    return true;
}

#pragma once

#include "AsyncTask.h"
#include "CLDateTime.h"
#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLMutex.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CommunicatorService.h"
#include "EventListener.h"
#include "HistoryEntry.h"
#include "HistoryFilter.h"

#include <atomic>
#include <cstdint>

class CLObjectList;
class CommunicatorEvent;
class StorageManager;

// The history service (kHistoryServiceId): the signed-in user's calls and short messages.
// At sign-in every stored entry of the per-user History, HISTORY_DEST and
// HISTORY_SMS tables is loaded into memory on the communicator's task thread,
// after the oldest entries beyond the entry limit (CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT) are deleted;
// the start finishes when the load posts its ServiceResultEvent. Afterwards
// the manager adds entries, deletes them by kind or one by one, applies the
// user's retention (CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION and
// CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION: 0 keep nothing, 1 to 6 a day up to a year, 7 everything) and
// records read marks and delivery states, announcing each change with a history event.
//
// Each entry's rows are written, and each deletion's rows removed, in one
// transaction, so that a process that dies in between leaves whole entries.
//
// Threads: the load runs on the task thread "TR_Communicator"; the other
// operations on the caller's thread (the GUI thread in practice), and
// OnConfigurationChanged on the thread that dispatches events. The mutex (not
// re-entrant) guards the map, the list and the database work; every event is
// posted after it is released, so a subscriber may call back in. GetEntry hands
// out the manager's own object, valid only while nothing deletes entries;
// readers on another thread than the service sequence's (Stop forgets every
// entry there) take a copy with CopyEntry.
class HistoryManager : public EventListener, public CommunicatorService, public AsyncTask
{
public:
    enum Property {
        PROP_HISTORY_ENTRIES_LIMIT = 15,
        PROP_CALL_HISTORY_DURATION = 16,
        PROP_SMS_HISTORY_DURATION = 17,
        PROP_CHAT_HISTORY_DURATION = 18,
    };

    explicit HistoryManager(ServiceManager *owner);
    ~HistoryManager() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    // Subscribes to configuration changes, switches both kinds of history on
    // and schedules the load: "SC_PENDING".
    CLStatusCode Start() override;
    // Unsubscribes and forgets the entries in memory; the database keeps them.
    CLStatusCode Stop() override;

    // The load; posts ServiceResultEvent(kHistoryServiceId) with success or "SC_UNKNOWN".
    bool Execute() override;

    // Stores a new entry and takes it over (deleting it on failure); newId
    // receives its id. An entry of a kind that is switched off is stored
    // invisible. Posts AddHistoryEvent.
    bool AddEntry(HistoryEntry *entry, CLInteger &newId);
    // The manager's own object; null for an unknown id.
    HistoryEntry *GetEntry(const CLInteger &id);
    // A copy made under the lock; false, out untouched, for an unknown id.
    bool CopyEntry(const CLInteger &id, HistoryEntry &out);
    // Appends the id of every visible entry the filter matches (every visible
    // entry without one), in list order; true when ids is not empty then.
    bool FindEntries(CLList<CLInteger> &ids);
    bool FindEntries(CLList<CLInteger> &ids, const HistoryFilter &filter);
    // Any entry, visible or not.
    bool HasMatchingEntry(const HistoryFilter &filter);
    // The first message entry with that reference and, when number is not
    // empty, a from number that matches it (NumbersMatch).
    HistoryEntry *FindMessageByReference(int reference, const CLString &number);
    // typeMask: 255 everything, bit 1 calls, bit 2 messages; another bit fails.
    // Posts DeleteHistoryGroupEvent(typeMask).
    bool DeleteEntries(int typeMask);
    // Posts DeleteHistoryEvent.
    bool DeleteEntry(const CLInteger &id);
    // Every entry read; no event.
    bool MarkAllAsRead();
    // The following post UpdateHistoryEvent on success.
    bool SetRead(const CLInteger &id, bool read);
    bool SetDestinationsStatus(const CLInteger &id, int status);
    // The first destination with exactly that number; true (and the event)
    // also when no destination has it.
    bool SetDestinationStatus(const CLInteger &id, int status, const CLString &number);
    // False for an entry without a message part.
    bool SetDeliveryReport(const CLInteger &id, int deliveryReport, const CLDateTime &time);
    bool SetMessageText(const CLInteger &id, const CLString &text);

    // The callback of the ConfigurationManagerEvent subscription: a change of
    // CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION or
    // CM_PROP_HISTORY_SETTINGS_CHAT_HISTORY_LOG_DURATION applies the retention again.
    void OnConfigurationChanged(const CommunicatorEvent &event);

    // Equal after cutting each to its last 7 characters.
    static bool NumbersMatch(const CLString &a, const CLString &b);
    // Midnight of the day (now - the retention period) in seconds: the UTC
    // date of that moment, read back as a local midnight. Now for other values.
    int64_t GetRetentionCutoff(int value) const;

    // The clock in seconds since 1970; the wall clock by default (tests fix it).
    using Clock = int64_t (*)();
    void SetClock(Clock clock) { m_clock = clock; }

private:
    StorageManager *Storage() const;
    int ReadProperty(int id, int fallback) const;
    // Runs work (which writes the per-user database) in one transaction.
    template <typename Work> bool InTransaction(StorageManager *storage, Work work);

    bool TrimToLimit();
    bool LoadDestinations(StorageManager *storage);
    bool LoadMessages(StorageManager *storage);
    // With the mutex held; true when the caller is to announce the change.
    bool ApplyRetentionPolicy(bool announce);
    bool DeleteCallsOlderThan(int64_t cutoff);
    bool DeleteMessagesOlderThan(int64_t cutoff);
    bool DeleteAllCalls();
    bool DeleteAllMessages();
    bool DeleteAll();
    // With the mutex held: puts the entry into the map and the list, replacing
    // one of the same id in both; false (the entry deleted) when it cannot.
    bool Keep(HistoryEntry *entry);
    // With the mutex held: empties the list and the map, deleting the entries.
    void Forget();
    // Takes out of memory and deletes the entries that match; their ids go to ids.
    template <typename Match> void ForgetEntries(Match match, CLObjectList *ids);
    bool DeleteRowsOf(const CLObjectList &ids, bool withMessages);
    bool DeleteByType(const int *types, int count, bool withMessages);
    bool UpdateEntryRow(int table, const CLInteger &rowId, const char16_t *column, CLObject *value,
        const char16_t *secondColumn = nullptr, CLObject *secondValue = nullptr);
    void PostUpdate(const CLInteger &id);

    CLGenericHashMap<CLInteger, HistoryEntry> m_entries; // owning
    CLList<HistoryEntry> m_list; // the same entries in load and insertion order, not owning
    CLMutex m_mutex;
    std::atomic<bool> m_callHistoryOn {true};
    std::atomic<bool> m_messageHistoryOn {true};
    std::atomic<bool> m_subscribed {false};
    std::atomic<bool> m_loadPending {false}; // scheduled by Start, not reported yet
    Clock m_clock;
};

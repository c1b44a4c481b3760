#pragma once

#include "CLDateTime.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CommunicatorService.h"
#include "ErrorLogEntry.h"

#include <cstdint>

class ErrorLogManagerPrivate;

// The error log service (kErrorLogServiceId): the user-visible list of failed operations,
// kept in the per-user ERROR_LOG table (at most the newest 100 rows are kept
// when the list is read) and announced with AddErrorLogEntryEvent and
// UpdateErrorLogEntriesEvent. Entries are taken only between Start and Stop
// (while signed in); others are dropped.
//
// Threads: AddEntry and AddReadEntry may be called on any thread, the others
// on the GUI thread. A mutex serialises the table work; events are posted
// after it is released, so a subscriber may call back in.
class ErrorLogManager : public CommunicatorService
{
public:
    explicit ErrorLogManager(ServiceManager *owner);
    ~ErrorLogManager() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // An unread entry of now; nothing when errorCode is 0 or the service is
    // not started. The event carries the whole entry and whether it was stored.
    void AddEntry(int action, int64_t errorCode, const CLString &details);
    // An entry without error code, already read.
    void AddReadEntry(int action, const CLString &details);
    // Trims the table to its newest 100 rows, then appends, newest first, the
    // entries later than since (strictly, in whole seconds), without details.
    bool GetEntries(CLList<ErrorLogEntry> &entries, const CLDateTime &since);
    // Marks every row read and posts UpdateErrorLogEntriesEvent with the outcome.
    bool MarkAllAsRead();
    // Deletes exactly the rows beyond the newest 100; false when there were none.
    bool TrimToNewest();

    static constexpr unsigned kKeptEntries = 100;

private:
    void Add(int action, int64_t errorCode, bool read, const CLString &details);

    ErrorLogManagerPrivate *d;
};

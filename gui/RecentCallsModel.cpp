/*
 * Copies the call entries of the history service into a list of rows, newest first, and puts names
 * on them in separate timed passes. History events reload the list or insert one row; contact
 * events only clear stale contacts and restart the timer. When it fires, synchronize() looks up
 * the rows that have a number but no contact, in short slices. The model's functions answer views
 * from these rows without asking the service. The rows, the unread count and the resume position
 * describe the same list, so code that changes one has to keep the others in step.
 */
#include "RecentCallsModel.h"

#include "AbstractContactsModel.h"
#include "AddHistoryEvent.h"
#include "AddressBookModel.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactIdsEvent.h"
#include "ContactListResetEvent.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "ContactsUpdatedEvent.h"
#include "DeleteHistoryGroupEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "HistoryEntry.h"
#include "HistoryEvent.h"
#include "HistoryManager.h"
#include "PhoneNumberResolver.h"
#include "ServiceId.h"
#include "TypeAndStatusHistoryFilter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

// The same value filters the entries load() lists and picks those clearHistory() deletes, so both
// work on one kind of entry.
constexpr int kCallEntries = 1;
// Each look-up waits for the contact search; a pass gives the event loop back after this long.
constexpr int kSyncSliceMs = 8;

// One row, copied out of its history entry, so that painting and sorting need neither the service
// nor the entry.
struct RecentCallsItem
{
    int entryId = 0; // the history entry's id, so that an entry is listed once
    QString resolvedName;
    int callType = 0;
    CLContact contact;
    QString fromName;
    QString number;
    unsigned int duration = 0;
    QDateTime time;
    bool read = false;

    // load() and addEntry() both count with this test, which keeps the unread number consistent
    // between a full reload and a single insertion.
    bool isUnreadMissed() const { return callType == RecentCallsModel::CallMissed && !read; }
};

// OnEvent() receives only the types listed here: a new branch there needs its type added to this
// array.
const CommunicatorEventType *subscribedTypes[] = {&CommunicatorStateChangedEvent::Type, &ContactsAddedEvent::Type,
    &ContactsDeletedEvent::Type, &ContactsUpdatedEvent::Type, &ContactListResetEvent::Type,
    &DeleteHistoryGroupEvent::Type, &AddHistoryEvent::Type};

} // namespace

// Holds the model's data and does its work. As a friend of the model it may call the protected
// begin and end functions that must enclose a change of the rows.
class RecentCallsModelImpl : public EventListener
{
public:
    // The communicator must outlive this object, since the destructor goes back to its dispatcher
    // to unsubscribe.
    RecentCallsModelImpl(Communicator *communicator, RecentCallsModel *owner)
        : communicator(communicator)
        , owner(owner)
    {
        // Single-shot: a pass runs once per start, and an unfinished pass has to start the timer
        // again itself.
        syncTimer.setSingleShot(true);
        syncTimer.setInterval(RecentCallsModel::SyncIntervalMs);
        QObject::connect(&syncTimer, &QTimer::timeout, owner, [this] { synchronize(); });
        for (const CommunicatorEventType *type : subscribedTypes)
            communicator->GetEventDispatcher()->Subscribe(this, *type);
    }

    // The dispatcher was given this object as listener, so it has to be taken off again before it
    // dies.
    ~RecentCallsModelImpl() override
    {
        for (int i = int(std::size(subscribedTypes)) - 1; i >= 0; --i)
            communicator->GetEventDispatcher()->Unsubscribe(this, *subscribedTypes[i]);
    }

    // The lease can be empty, so callers test it before use and hold it in a local while they work
    // with the service.
    ServiceLease<HistoryManager> history() const
    {
        return communicator->LeaseService<HistoryManager>(kHistoryServiceId);
    }

    // A new synchronisation from the newest row on.
    void scheduleSync(int ms)
    {
        syncFrom = 0;
        // Starting a running timer begins its wait anew, so a burst of events ends in one pass:
        // with 500 ms, events at 0 and 300 ms give a pass at 800 ms. It also replaces the zero
        // wait of an unfinished pass, which then begins again at the top.
        syncTimer.start(ms);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        const CommunicatorEventType &type = event.GetType();
        if (type == CommunicatorStateChangedEvent::Type) {
            if (CommunicatorStateChangedEvent(event).GetState() != Communicator::COMMUNICATOR_STARTED)
                return;
            // Loaded rows carry just their stored names, so the load comes first and the delayed
            // pass then looks for their contacts.
            load();
            scheduleSync(RecentCallsModel::SyncIntervalMs);
        } else if (type == DeleteHistoryGroupEvent::Type) {
            load();
        } else if (type == AddHistoryEvent::Type) {
            addEntry(HistoryEvent(event).GetEntryId());
        } else if (type == ContactsAddedEvent::Type) {
            scheduleSync(RecentCallsModel::SyncSoonMs);
        } else if (type == ContactListResetEvent::Type) {
            scheduleSync(RecentCallsModel::SyncIntervalMs);
        } else if (type == ContactsDeletedEvent::Type || type == ContactsUpdatedEvent::Type) {
            const bool deleted = type == ContactsDeletedEvent::Type;
            const QList<CLContactId> ids = ContactIdsEvent(event).getContactIds();
            bool changed = false;
            bool unnamed = false;
            // A row that shows one of the reported contacts loses it, because synchronize() skips
            // rows that have a contact. Its resolved name stays on display until a look-up
            // replaces it.
            for (RecentCallsItem &row : rows) {
                if (row.contact.isEmpty()) {
                    unnamed = true;
                    continue;
                }
                if (!ids.contains(row.contact.id()))
                    continue;
                row.contact = CLContact();
                changed = true;
                // The resolver may be unset or already destroyed; in both cases there is no cache
                // to correct.
                if (deleted && resolver)
                    resolver->removeFromCache(row.number);
            }
            // An update may give a contact the number of a row still without one, so such a row is
            // reason enough for a pass. A deletion cannot name anybody: it needs a row that lost
            // its contact.
            if (changed || (!deleted && unnamed))
                scheduleSync(RecentCallsModel::SyncSoonMs);
        }
    }

    // Fills in what the entry itself knows. The resolved name and the contact stay empty, which
    // marks the row for a look-up.
    static RecentCallsItem makeItem(const HistoryEntry &entry)
    {
        RecentCallsItem item;
        item.entryId = entry.GetId().intValue();
        item.fromName = entry.GetFromName().toQString();
        item.number = entry.GetFromNumber().toQString();
        // A negative duration would wrap to a huge number in the unsigned field, -1 becoming
        // 4294967295 where int has 32 bits; it counts as 0 instead.
        item.duration = static_cast<unsigned int>(std::max(0, entry.GetDuration()));
        item.time = entry.GetEntryTime().toQDateTime().toLocalTime();
        item.read = entry.IsRead();
        // Direction decides first: an outgoing call is CallMade whatever its duration. An incoming
        // one of 12 seconds is CallReceived, one of 0 seconds CallMissed.
        if (!entry.IsIncoming())
            item.callType = RecentCallsModel::CallMade;
        else
            item.callType = entry.GetDuration() > 0 ? RecentCallsModel::CallReceived : RecentCallsModel::CallMissed;
        return item;
    }

    // Needs a resolver: both callers check for one first. It changes the item alone, so a caller
    // whose item is already listed has to report the change to the views.
    void resolve(RecentCallsItem &item, int mode)
    {
        // The stored name names the row whatever the call's direction, unless a contact does.
        QSharedPointer<PhoneNumberInfo> info
            = item.callType == RecentCallsModel::CallReceived || !item.fromName.isEmpty()
            ? resolver->resolve(item.number, item.fromName, mode)
            : resolver->resolve(item.number, mode);
        item.resolvedName = info->name();
        item.contact = info->contact();
    }

    // Rebuilds the list from the service. If the communicator is not started or the service is not
    // available, the present rows stay as they are.
    void load()
    {
        const auto manager = history();
        if (communicator->GetState().state != Communicator::COMMUNICATOR_STARTED || !manager) {
            qWarning("Failed to load call history - Communicator not started");
            return;
        }
        CLList<CLInteger> ids;
        const TypeAndStatusHistoryFilter filter(kCallEntries, 255);
        if (manager->FindEntries(ids, filter)) {
            unread = 0;
            // The position belonged to the old rows, so a pass still waiting on the timer starts
            // at the top of the new ones.
            syncFrom = 0;
            owner->beginResetModel();
            rows.clear();
            for (const CLInteger *id : ids) {
                // A copy: a sign-out may forget the entries on the service sequence's thread meanwhile.
                HistoryEntry entry(CLString(), CLString(), 0, false);
                if (!manager->CopyEntry(*id, entry)) {
                    qWarning("Failed to add recent entry");
                    continue;
                }
                // Prepending turns the order of the ids round, and the stable sort below keeps
                // that order among rows with equal times.
                rows.prepend(makeItem(entry));
                if (rows.first().isUnreadMissed())
                    ++unread;
            }
            // Entries are stored as calls end; the rows show, and follow, the time they started.
            std::stable_sort(rows.begin(), rows.end(),
                [](const RecentCallsItem &a, const RecentCallsItem &b) { return a.time > b.time; });
            owner->endResetModel();
            // Sent after the reset has ended, so that a receiver asking the model back finds the
            // new rows and count.
            emit owner->unreadMissedCallsChanged(unread);
        } else if (!rows.isEmpty()) {
            // Without a search result the list is emptied before the unread count is reset, so
            // that reset finds no rows to update.
            owner->beginResetModel();
            rows.clear();
            owner->endResetModel();
            owner->resetUnreadMissedCalls();
        }
    }

    // Inserts one new call at its place without a reset, so views can keep their selection and
    // scroll position.
    void addEntry(const CLInteger &id)
    {
        const auto manager = history();
        // A copy: the event may come after a sign-out forgot the entry on another thread.
        HistoryEntry entry(CLString(), CLString(), 0, false);
        // The copy has to succeed before the entry is asked for its kind; entries that are not
        // calls are passed over.
        if (!manager || !manager->CopyEntry(id, entry) || !entry.IsCall())
            return;
        // A reload between the entry's storing and this event has listed it already.
        for (const RecentCallsItem &row : rows) {
            if (row.entryId == id.intValue())
                return;
        }
        RecentCallsItem item = makeItem(entry);
        if (resolver && !item.number.isEmpty())
            resolve(item, PhoneNumberResolver::ModeAnyAge);
        // Finds the first row that is not newer. With rows at 12:00, 11:00 and 10:00, a call of
        // 11:30 stops at index 1. A call with the same time as a row goes above it.
        int at = 0;
        while (at < rows.size() && rows.at(at).time > item.time)
            ++at;
        owner->beginInsertRows(QModelIndex(), at, at);
        rows.insert(at, item);
        owner->endInsertRows();
        // Keeps an unfinished pass on the row it was to visit next: with syncFrom 2 and an
        // insertion at 1, that row is now at 3. An insertion exactly at syncFrom needs no shift,
        // as the pass then starts with the new row.
        if (syncFrom > at)
            ++syncFrom;
        if (item.isUnreadMissed())
            ++unread;
        emit owner->unreadMissedCallsChanged(unread);
    }

    // Walks the rows from the newest; hands the GUI thread back between slices
    // and goes on from where it stopped.
    void synchronize()
    {
        if (!resolver)
            return;
        if (syncFrom == 0)
            qDebug("Synchronizing unknown entries");
        QElapsedTimer slice;
        slice.start();
        // Rows with a contact are settled, and rows without a number have nothing to look up.
        for (int i = syncFrom; i < rows.size(); ++i) {
            if (!rows.at(i).contact.isEmpty() || rows.at(i).number.isEmpty())
                continue;
            // A reference into the list: rows must not be added or removed while it is in use, not
            // even by a receiver of dataChanged.
            RecentCallsItem &row = rows[i];
            resolve(row, PhoneNumberResolver::ModeFresh);
            emit owner->dataChanged(owner->index(i, 0), owner->index(i, 0));
            // Passes the result on to older rows with the same number. If three rows share a
            // number and the first finds a contact, the other two take it over and the outer loop
            // skips them.
            for (int j = i + 1; j < rows.size(); ++j) {
                // A row with another stored name gets its own look-up.
                if (rows.at(j).number != row.number || (row.contact.isEmpty() && rows.at(j).fromName != row.fromName))
                    continue;
                rows[j].resolvedName = row.resolvedName;
                rows[j].contact = row.contact;
                emit owner->dataChanged(owner->index(j, 0), owner->index(j, 0));
            }
            // Checked after a look-up, so every slice gets at least one done. With look-ups of 3
            // ms the third ends at 9 ms, and the zero timer continues at the next row once waiting
            // events have had their turn. After the last row no further slice is needed.
            if (slice.elapsed() >= kSyncSliceMs && i + 1 < rows.size()) {
                syncFrom = i + 1;
                syncTimer.start(0);
                return;
            }
        }
        syncFrom = 0;
    }

    // A name found by look-up wins over the stored one, and a stored name over the bare number.
    QString displayText(const RecentCallsItem &item) const
    {
        if (!item.resolvedName.isEmpty())
            return item.resolvedName;
        if (!item.fromName.isEmpty())
            return item.fromName;
        // Translated in the resolver's context, so the wording comes from that class's
        // translations.
        if (item.number.isEmpty())
            return PhoneNumberResolver::tr("Private number");
        return item.number;
    }

    Communicator *communicator;
    // Sorted by start time, newest first; addEntry() relies on this order to find its place.
    QList<RecentCallsItem> rows;
    QTimer syncTimer;
    int syncFrom = 0; // where an unfinished synchronisation goes on
    // Not owned. The pointer turns null when the resolver is destroyed, so it is tested before
    // each use.
    QPointer<PhoneNumberResolver> resolver;
    // The number of rows for which isUnreadMissed() holds.
    int unread = 0;
    RecentCallsModel *owner;
};

// The list starts empty: the private object subscribes to events here, and the rows come with the
// event that reports the communicator started.
RecentCallsModel::RecentCallsModel(Communicator *communicator, QObject *parent)
    : QAbstractListModel(parent)
    , d(new RecentCallsModelImpl(communicator, this))
{ }

RecentCallsModel::~RecentCallsModel()
{
    // Ends the subscriptions and, with the timer, a pass that may still be waiting.
    delete d;
}

// Looks nothing up by itself; the next pass or new call uses the resolver. Null turns look-ups and
// contact roles off.
void RecentCallsModel::setPhoneNumberResolver(PhoneNumberResolver *resolver)
{
    d->resolver = resolver;
}

PhoneNumberResolver *RecentCallsModel::phoneNumberResolver() const
{
    return d->resolver;
}

int RecentCallsModel::rowCount(const QModelIndex &parent) const
{
    // A list has no levels below its rows, so a valid parent has no children.
    return parent.isValid() ? 0 : d->rows.size();
}

QModelIndex RecentCallsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= d->rows.size())
        return QModelIndex();
    return createIndex(row, 0);
}

QVariant RecentCallsModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a reload can point past the end of a shorter list.
    if (!index.isValid() || index.row() >= d->rows.size()) {
        qWarning("Failed to get data from model - Invalid index");
        return QVariant();
    }
    const RecentCallsItem &item = d->rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return d->displayText(item);
    case Qt::DecorationRole: {
        const QString path = iconPath(item.callType, item.read);
        return path.isEmpty() ? QPixmap() : QPixmap(path);
    }
    case Qt::ToolTipRole: {
        const QString text = d->displayText(item);
        // Both texts go in with one arg() call, so a name that itself contains "%2" is not filled
        // in again. A row shown by its number gets that number once instead of twice.
        return text == item.number ? item.number : QStringLiteral("%1\n%2").arg(text, item.number);
    }
    case CallTypeRole:
        return item.callType;
    case NumberRole:
        return item.number;
    case DurationRole:
        return item.duration;
    case TimeTextRole:
        return QLocale::system().toString(item.time, QLocale::ShortFormat);
    case AbstractContactsModel::ContactRole:
    case AbstractContactsModel::SourceIconRole:
    case AbstractContactsModel::AvatarRole:
    case AbstractContactsModel::DirectoryContactRole: {
        // The contact roles are the address book's to answer, from the row's contact; without a
        // resolver or an address book the result is an invalid variant.
        AddressBookModel *addressBook = d->resolver ? d->resolver->addressBookModel() : nullptr;
        return addressBook ? addressBook->contactData(item.contact, role) : QVariant();
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags RecentCallsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A row without a number offers nothing to drag.
    if (!d->rows.at(index.row()).number.isEmpty())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

// The read flag matters for missed calls alone: made and received calls have one icon each.
QString RecentCallsModel::iconPath(int callType, bool read)
{
    switch (callType) {
    case CallMade:
        return QStringLiteral(":/images/v2/History/call_made@2x.png");
    case CallMissed:
        return read ? QStringLiteral(":/images/v2/History/call_missed@2x.png")
                    : QStringLiteral(":/images/v2/History/call_missed_new@2x.png");
    case CallReceived:
        return QStringLiteral(":/images/v2/History/call_received@2x.png");
    default:
        return QString();
    }
}

uint RecentCallsModel::unreadMissedCalls() const
{
    return uint(d->unread);
}

CLContact RecentCallsModel::contact(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return CLContact();
    return d->rows.at(index.row()).contact;
}

void RecentCallsModel::clearHistory()
{
    if (const auto manager = d->history())
        manager->DeleteEntries(kCallEntries);
}

// Empties the model only: the entries stay in the history service, and a later load lists them
// again.
void RecentCallsModel::clear()
{
    beginResetModel();
    d->rows.clear();
    d->syncFrom = 0;
    endResetModel();
    d->unread = 0;
}

void RecentCallsModel::resetUnreadMissedCalls()
{
    if (d->unread == 0)
        return;
    // The service goes first. If it is not there or refuses, rows and count stay unread and so
    // keep agreeing with the stored entries.
    const auto manager = d->history();
    if (!manager || !manager->MarkAllAsRead()) {
        qWarning("Failed to mark all calls as read");
        return;
    }
    // The service marked every entry read: so do the rows, all of them.
    for (int i = 0; i < d->rows.size(); ++i) {
        RecentCallsItem &row = d->rows[i];
        if (row.read)
            continue;
        row.read = true;
        // Reported row by row, and just for rows that changed, so that an unread missed call swaps
        // its icon.
        emit dataChanged(index(i, 0), index(i, 0));
    }
    d->unread = 0;
    emit unreadMissedCallsChanged(0);
}

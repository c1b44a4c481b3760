/*
 * Keeps the address book in the user's SQLite database, a contact being one main row plus its
 * phone and e-mail rows. The public methods check the arguments, take the one mutex and do the
 * database work themselves or through the implementation class. Writes that touch several tables
 * run inside a transaction, so they are stored whole or not at all. Change events and progress
 * signals go out after the mutex is released, since a receiver may call straight back in. The
 * mutex is not recursive: a public method must let go of it before calling another one that locks.
 */
#include "LocalContactsBackend.h"

#include "CLContactUuid.h"
#include "CLInteger.h"
#include "CLObjectList.h"
#include "Communicator.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "ContactsUpdatedEvent.h"
#include "EventDispatcher.h"
#include "LocalContactRows.h"
#include "LogTag.h"
#include "SaveContactsHelper.h"
#include "SearchFolding.h"
#include "ServiceId.h"
#include "SqliteTable.h"
#include "StorageManager.h"

#include <QHash>
#include <QUuid>

#include <mutex>

namespace {

const LogTag kTag(CLString(u"LocalContactsBackend"));

// The database whose transactions cover all three contact tables.
constexpr int kUserDatabase = StorageManager::DATABASE_USER;
// The last digits that identify a number whatever its country or trunk prefix.
constexpr int kSignificantDigits = 9;
// Up to this many matches, their phones and e-mails are read by id; beyond,
// all rows are read once and matched in memory.
constexpr int kIdListLimit = 500;

const CLString kId(u"id");
const CLString kContactId(u"contact_id");
const CLString kBulkId(u"bulk_id");
const CLString kFavorite(u"is_favorite");

// Every field's folded text is stored with its contact (search_text): one
// LIKE per contact, with no folding while the search runs.
const char16_t kTextMatch[] = u"search_text LIKE ? ESCAPE '\\'";
// The subquery turns matching phone rows into contact ids. A contact with two matching numbers
// still comes back once, as IN tests membership and does not multiply rows as a join would.
const char16_t kNumberEndsWith[]
    = u"id IN (SELECT contact_id FROM ContactPhones WHERE phone_number LIKE ? ESCAPE '\\')";
const char16_t kNumberEquals[] = u"id IN (SELECT contact_id FROM ContactPhones WHERE phone_number = ?)";

// Longer search texts cannot match a name and only make the LIKE pattern too complex.
constexpr int kMaxSearchLength = 256;

// The part of a typed or pasted text worth searching for: up to a NUL (which
// would end the pattern early) and at most maxLength characters.
QString searchText(const QString &text, int maxLength)
{
    const int nul = text.indexOf(QChar(0));
    return text.left(std::min(nul < 0 ? text.size() : nul, maxLength));
}

// The condition and its parameters for a search; false for an empty text.
bool searchCondition(const ContactSearchFilter &filter, CLString &condition, CLObjectList &parameters)
{
    // A number is compared whole (or by its last digits), never as a pattern:
    // only a NUL ends it, so a long number still finds its contact.
    const bool phone = filter.type == ContactSearchFilter::PhoneSearch;
    const QString text = searchText(filter.text, phone ? filter.text.size() : kMaxSearchLength);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (phone) {
        bool number = false;
        const qulonglong value = trimmed.toULongLong(&number, 10);
        // Nine or more characters that parse as a non-zero number are matched by their last nine
        // digits: "0301234567" gives "%301234567", which also finds a stored "+49301234567".
        // Shorter numbers, texts with other characters and values beyond 64 bits need an exact
        // match. A text that parses as a number holds no % or _, so the pattern needs no escaping.
        if (trimmed.size() > kSignificantDigits - 1 && number && value != 0) {
            condition = CLString(kNumberEndsWith);
            parameters.add(new CLString(QLatin1Char('%') + trimmed.right(kSignificantDigits)));
        } else {
            condition = CLString(kNumberEquals);
            parameters.add(new CLString(trimmed));
        }
        return true;
    }
    condition = CLString(kTextMatch);
    // Trimming serves the emptiness test alone; the pattern is built from the text with its outer
    // spaces.
    parameters.add(new CLString(SearchFolding::containsPattern(text)));
    return true;
}

// The phone or e-mail rows with one prepared insert; nothing to do for none.
CLStatusCode insertRows(StorageManager &manager, int tableId, const CLList<CLObjectHashMap> &rows)
{
    if (rows.isEmpty())
        return CLStatusCode();
    SqliteTable *table = manager.GetObjectStore(tableId);
    if (!table)
        return CLStatusCode(SC_UNKNOWN);
    // Anything but the phone table gets the e-mail columns, so callers must pass one of these two
    // table ids.
    const CLStringList &columns = tableId == StorageManager::TABLE_CONTACT_PHONES ? LocalContactRows::phoneColumns()
                                                                                  : LocalContactRows::emailColumns();
    return table->insert(columns, rows, nullptr);
}

// The caller deletes the list. Ids are narrowed to int, the width in which they are stored in the
// rows.
CLObjectList *integerList(const QList<qint64> &values)
{
    auto *list = new CLObjectList;
    for (qint64 value : values)
        list->add(new CLInteger(static_cast<int>(value)));
    return list;
}

// Ends the transaction the caller began: commits when its work succeeded and
// rolls back otherwise, a failed commit included.
bool finishTransaction(StorageManager &manager, bool succeeded, const CLString &operation)
{
    // True means the data is committed. A failed commit falls through to the rollback, so no
    // transaction is left open to get in the way of the next Begin.
    if (succeeded && manager.Commit(kUserDatabase))
        return true;
    // Just the failed commit is logged here; by now a failure of the work itself is known to the
    // caller, who passed it in.
    if (succeeded)
        kTag.error(operation, CLString(u"Failed to commit transaction"));
    manager.Rollback(kUserDatabase);
    return false;
}

} // namespace

// The database side of the back-end, with the mutex that its public methods take. It posts events
// on their behalf but leaves the timing to them.
class LocalContactsBackendImpl
{
public:
    explicit LocalContactsBackendImpl(Communicator *communicator)
        : communicator(communicator)
    { }

    // Looked up afresh on each call and null without a communicator, so callers check the result
    // before use.
    StorageManager *storage() const
    {
        return communicator ? communicator->GetService<StorageManager>(kStorageServiceId) : nullptr;
    }

    // Call it with the mutex free. Without a communicator or dispatcher the event is dropped
    // silently.
    void post(const CommunicatorEvent &event) const
    {
        if (communicator && communicator->GetEventDispatcher())
            communicator->GetEventDispatcher()->Post(event);
    }

    // All of these run with the mutex held.
    CLStatusCode readContacts(QList<CLContact> &out, const ContactSearchFilter *filter, const char16_t *operation);
    // With ids null all rows of the table are read and matched in memory. *ok is set to false on
    // failure and otherwise left alone, so the caller must start it at true.
    void attachDetails(
        QHash<qint64, CLContact> &contacts, int tableId, bool phones, const CLObjectList *ids, bool *ok) const;
    // Expects the caller to have found the storage manager and begun a transaction, and to roll
    // back when this fails, since it may stop halfway.
    CLStatusCode updateContact(const CLContact &contact);
    // Begins and ends its own transaction, so it must not be called inside another. Progress goes
    // into steps instead of being signalled, because the mutex is held here.
    bool saveContacts(
        QList<CLContact> &contacts, bool batch, QList<CLContactId> &savedIds, QString &bulkId, QList<int> &steps);
    bool removeContacts(const QList<qint64> &localIds);

    // Used but not owned; nothing here deletes it.
    Communicator *communicator;
    // Serialises the database work of this back-end, so that a read made of several queries sees
    // no write of the same back-end between them.
    std::mutex mutex;
};

// Reads the contact rows first, then attaches phones and e-mails to the contacts found. Results
// are appended to out at the very end, so a failure in any query leaves the caller's list
// untouched.
CLStatusCode LocalContactsBackendImpl::readContacts(
    QList<CLContact> &out, const ContactSearchFilter *filter, const char16_t *operation)
{
    const CLString where(operation);
    StorageManager *manager = storage();
    CLString condition;
    CLObjectList parameters;
    // Without a filter the condition stays empty and no parameters are bound, which selects all
    // contacts.
    if (filter)
        searchCondition(*filter, condition, parameters);
    CLList<CLObjectHashMap> rows;
    const bool selected = manager && manager->WithObjectStore(StorageManager::TABLE_CONTACTS, [&](SqliteTable &table) {
        return table.selectMatching(LocalContactRows::contactColumns(), rows, condition, parameters);
    });
    if (!selected) {
        kTag.error(where, CLString(u"Failed to query contact list"));
        return CLStatusCode(SC_UNKNOWN);
    }
    if (rows.isEmpty())
        return CLStatusCode();

    // Keyed by row id, so that attachDetails can find the owner of a child row directly. A hash
    // has no useful order, so the contacts come out unsorted.
    QHash<qint64, CLContact> contacts;
    contacts.reserve(rows.count());
    for (const CLObjectHashMap *row : rows) {
        CLContact contact = LocalContactRows::contactFromRow(*row);
        // Rows without an assigned_uid give empty contacts and are left out.
        if (contact.isEmpty())
            continue;
        const qint64 id = LocalContactRows::rowId(*row);
        contact.setId(CLContactId(id, LocalContactsBackend::Uri));
        contacts.insert(id, contact);
    }

    // A few matches are read by id; for many (or all) contacts reading every
    // row once is cheaper than a long list of ids.
    CLObjectList *ids = nullptr;
    // Each id becomes one bound parameter, and SQLite limits how many a statement may have. A
    // filter with 500 matches still uses the list; with 501, or with no filter, ids stays null and
    // whole tables are read.
    if (filter && contacts.size() <= kIdListLimit)
        ids = integerList(contacts.keys());
    bool ok = true;
    attachDetails(contacts, StorageManager::TABLE_CONTACT_PHONES, true, ids, &ok);
    if (!ok) {
        // Once the phones have failed the e-mails are not tried, so one error is logged for one
        // failed read.
        kTag.error(where, CLString(u"Failed to query phone numbers"));
    } else {
        attachDetails(contacts, StorageManager::TABLE_CONTACT_EMAILS, false, ids, &ok);
        if (!ok)
            kTag.error(where, CLString(u"Failed to query emails"));
    }
    // Freed before the result is looked at, so both outcomes release it; deleting null does
    // nothing.
    delete ids;
    if (!ok)
        return CLStatusCode(SC_UNKNOWN);
    out.reserve(out.size() + contacts.size());
    for (const CLContact &contact : qAsConst(contacts))
        out.append(contact);
    return CLStatusCode();
}

void LocalContactsBackendImpl::attachDetails(
    QHash<qint64, CLContact> &contacts, int tableId, bool phones, const CLObjectList *ids, bool *ok) const
{
    StorageManager *manager = storage();
    CLString condition;
    CLObjectList none;
    if (ids) {
        // No contacts means no details to look for. Returning here avoids a condition with an
        // empty list and counts as success.
        if (ids->isEmpty())
            return;
        condition.append(u"contact_id IN (");
        // One placeholder for each id, bound in list order: three ids give "contact_id IN (?, ?,
        // ?)".
        for (int i = 0; i < ids->count(); ++i)
            condition.append(i == 0 ? u"?" : u", ?");
        condition.append(u")");
    }
    const CLStringList &columns = phones ? LocalContactRows::phoneColumns() : LocalContactRows::emailColumns();
    CLList<CLObjectHashMap> rows;
    const bool selected = manager && manager->WithObjectStore(tableId, [&](SqliteTable &table) {
        return table.selectMatching(columns, rows, condition, ids ? *ids : none);
    });
    if (!selected) {
        *ok = false;
        return;
    }
    for (const CLObjectHashMap *row : rows) {
        auto owner = contacts.find(LocalContactRows::ownerId(*row));
        // Expected when all rows were read for a filtered list: most then belong to contacts that
        // did not match. Rows whose contact was left out for want of a uid end here too.
        if (owner == contacts.end())
            continue;
        if (phones)
            LocalContactRows::addPhone(owner.value(), *row);
        else
            LocalContactRows::addEmail(owner.value(), *row);
    }
}

// Replaces a stored contact by checking that it exists, deleting and reinserting its child rows,
// then updating the main row. An early return can leave the children already deleted; saveContact
// undoes that by rolling back its transaction.
CLStatusCode LocalContactsBackendImpl::updateContact(const CLContact &contact)
{
    static const CLString operation(u"LocalContactsBackendImpl::updateContact");
    StorageManager *manager = storage();
    const int localId = static_cast<int>(contact.id().localId());
    const CLInteger id(localId);

    // An id that names no stored contact would leave phones and e-mails without a contact.
    CLObjectHashMap condition;
    condition.put(kId, new CLInteger(localId));
    CLList<CLObjectHashMap> existing;
    if (!manager->SelectWhere(
            StorageManager::TABLE_CONTACTS, LocalContactRows::contactColumns(), existing, condition)) {
        kTag.error(operation, CLString(u"Failed to query contact list"));
        return CLStatusCode(SC_UNKNOWN);
    }
    // Told apart from a failed query, so that the caller can see the contact is simply gone.
    if (existing.isEmpty())
        return CLStatusCode(SC_NOT_FOUND);

    // The contact's e-mail and phone rows are replaced by its current ones.
    const struct
    {
        int table;
        bool phones;
        const char16_t *failure;
    } children[] = {{StorageManager::TABLE_CONTACT_EMAILS, false, u"Failed to delete old emails"},
        {StorageManager::TABLE_CONTACT_PHONES, true, u"Failed to delete old phones"}};
    // Each table is emptied for this contact before its current rows go in, so numbers and
    // addresses removed from the contact disappear, and unchanged ones are not stored twice.
    for (const auto &child : children) {
        if (!manager->DeleteWhereEqual(child.table, kContactId, id)) {
            kTag.error(operation, CLString(child.failure));
            return CLStatusCode(SC_UNKNOWN);
        }
        CLList<CLObjectHashMap> rows;
        if (child.phones)
            LocalContactRows::appendPhoneRows(contact, localId, rows);
        else
            LocalContactRows::appendEmailRows(contact, localId, rows);
        const CLStatusCode inserted = insertRows(*manager, child.table, rows);
        if (!inserted.isSuccess())
            return inserted;
    }
    CLObjectHashMap *row = LocalContactRows::contactRow(contact);
    // Clears the import mark. A contact edited after an import no longer counts as part of it, and
    // removing that import by its bulk id leaves the contact in place.
    row->put(kBulkId, new CLString());
    // The row is addressed by its id column, which contactRow has filled from the contact's local
    // id.
    const bool updated = manager->Update(StorageManager::TABLE_CONTACTS, kId, *row);
    delete row;
    if (!updated) {
        kTag.error(operation, CLString(u"Failed to update contacts table"));
        return CLStatusCode(SC_UNKNOWN);
    }
    return CLStatusCode();
}

bool LocalContactsBackendImpl::saveContacts(
    QList<CLContact> &contacts, bool batch, QList<CLContactId> &savedIds, QString &bulkId, QList<int> &steps)
{
    static const CLString operation(u"LocalContactsBackendImpl::saveContacts");
    // A batch shares one fresh id, by which removeContacts can later find and delete the whole
    // import. Contacts saved otherwise get an empty one.
    bulkId = batch ? QUuid::createUuid().toString() : QString();
    StorageManager *manager = storage();
    SqliteTable *contactsTable = manager ? manager->GetObjectStore(StorageManager::TABLE_CONTACTS) : nullptr;
    if (!contactsTable)
        return false;

    // Rows are prepared before the transaction begins, so a failure in this loop needs no
    // rollback.
    CLList<CLObjectHashMap> rows;
    for (CLContact &contact : contacts) {
        CLContactUuid uuid = contact.detail<CLContactUuid>();
        // A row without a uid would be skipped on reading, so one is made where it is missing.
        // This changes the caller's contact at once, even if the save fails later.
        if (uuid.isEmpty()) {
            uuid.setUuid(QUuid::createUuid());
            contact.saveDetail(&uuid);
        }
        CLObjectHashMap *row = LocalContactRows::contactRow(contact);
        row->put(kBulkId, new CLString(bulkId));
        if (!rows.add(row)) {
            delete row;
            return false;
        }
    }

    if (!manager->Begin(kUserDatabase)) {
        kTag.error(operation, CLString(u"Failed to start transaction"));
        return false;
    }
    int64_t firstRowId = 0;
    // Main rows go first, because the phone and e-mail rows need the ids that this insert
    // produces.
    const CLStatusCode inserted = contactsTable->insert(LocalContactRows::contactInsertColumns(), rows, &firstRowId);
    if (!inserted.isSuccess()) {
        kTag.error(
            operation, CLString::format(u"Error inserting contacts: %s", CLString(inserted.message()).toUnicode()));
        manager->Rollback(kUserDatabase);
        return false;
    }
    // The first of two progress values: ten contacts give 5 here and 10 after the commit, one
    // contact gives 0 and then 1. A save that fails in between leaves just this one in the list.
    steps.append(contacts.size() / 2);

    CLList<CLObjectHashMap> phones;
    CLList<CLObjectHashMap> emails;
    QList<CLContactId> ids;
    ids.reserve(contacts.size());
    for (int i = 0; i < contacts.size(); ++i) {
        // The insert reports just the first row id, and the others are counted up from it: with 41
        // for the first, three contacts get 41, 42 and 43. This rests on new rows getting
        // consecutive ids in list order.
        const CLContactId id(firstRowId + i, LocalContactsBackend::Uri);
        ids.append(id);
        LocalContactRows::appendPhoneRows(contacts.at(i), static_cast<int>(id.localId()), phones);
        LocalContactRows::appendEmailRows(contacts.at(i), static_cast<int>(id.localId()), emails);
    }
    // If the phones fail, the e-mails are not tried; either failure rolls back the contact rows as
    // well.
    const bool saved = insertRows(*manager, StorageManager::TABLE_CONTACT_PHONES, phones).isSuccess()
        && insertRows(*manager, StorageManager::TABLE_CONTACT_EMAILS, emails).isSuccess();
    if (!finishTransaction(*manager, saved, operation))
        return false;
    // The ids are the caller's only once they are stored.
    for (int i = 0; i < contacts.size(); ++i)
        contacts[i].setId(ids.at(i));
    savedIds = ids;
    steps.append(contacts.size());
    return true;
}

// Deletes from the three tables in one transaction, child rows before the contacts they point to,
// so a failure leaves neither orphaned details nor half-removed contacts.
bool LocalContactsBackendImpl::removeContacts(const QList<qint64> &localIds)
{
    static const CLString operation(u"LocalContactsBackend::removeContacts");
    StorageManager *manager = storage();
    if (!manager || !manager->Begin(kUserDatabase)) {
        kTag.error(operation, CLString(u"Failed to start transaction"));
        return false;
    }
    bool removed = true;
    const struct
    {
        int table;
        const CLString &column;
    } deletions[] = {{StorageManager::TABLE_CONTACT_EMAILS, kContactId},
        {StorageManager::TABLE_CONTACT_PHONES, kContactId}, {StorageManager::TABLE_CONTACTS, kId}};
    for (const auto &deletion : deletions) {
        CLObjectList *ids = integerList(localIds);
        // After a failed deletion the && skips the remaining ones, and the transaction is rolled
        // back below.
        removed = removed && manager->DeleteWhereIn(deletion.table, deletion.column, *ids);
        delete ids;
    }
    return finishTransaction(*manager, removed, operation);
}

// Marks the ids handed out here. Methods that take an id compare its URI with this one first,
// since a local id of another back-end could equal a row id in these tables.
const QString LocalContactsBackend::Uri = QStringLiteral("contacts:local");

LocalContactsBackend::LocalContactsBackend(Communicator *communicator)
    : d(new LocalContactsBackendImpl(communicator))
{ }

LocalContactsBackend::~LocalContactsBackend()
{
    // Must come before the delete, so that the implementation object still exists while requests
    // are shut down.
    shutdownRequests();
    delete d;
}

QString LocalContactsBackend::uri() const
{
    return Uri;
}

// Reads one contact with three queries under a single lock. If a query fails the result is an
// empty contact, not one that lacks its phones or e-mails without saying so.
CLContact LocalContactsBackend::getContact(const CLContactId &id, CLStatusCode *status)
{
    static const CLString operation(u"LocalContactsBackend::getContact");
    CLStatusCode ignored;
    // Lets the code below set a result without testing for null each time.
    CLStatusCode &result = status ? *status : ignored;
    if (id.backendUri() != Uri) {
        result = CLStatusCode(SC_INVALID_ARGUMENT);
        return CLContact();
    }
    std::lock_guard<std::mutex> locker(d->mutex);
    StorageManager *manager = d->storage();
    CLObjectHashMap condition;
    condition.put(kId, new CLInteger(static_cast<int>(id.localId())));
    CLList<CLObjectHashMap> rows;
    if (!manager
        || !manager->SelectWhere(StorageManager::TABLE_CONTACTS, LocalContactRows::contactColumns(), rows, condition)) {
        kTag.error(operation, CLString(u"Failed to query contact list"));
        result = CLStatusCode(SC_UNKNOWN);
        return CLContact();
    }
    if (rows.isEmpty()) {
        result = CLStatusCode(SC_NOT_FOUND);
        return CLContact();
    }
    CLContact contact = LocalContactRows::contactFromRow(*rows.get(0));
    // A row without a uid is reported as SC_UNKNOWN. From here on the status is replaced just by
    // failures, so this verdict is not overwritten by a success.
    result = contact.isEmpty() ? CLStatusCode(SC_UNKNOWN) : CLStatusCode();

    // One condition serves both child tables, which name their owner in the same column.
    CLObjectHashMap owner;
    owner.put(kContactId, new CLInteger(static_cast<int>(id.localId())));
    CLList<CLObjectHashMap> phones;
    if (!manager->SelectWhere(StorageManager::TABLE_CONTACT_PHONES, LocalContactRows::phoneColumns(), phones, owner)) {
        kTag.error(operation, CLString(u"Failed to query phone numbers"));
        result = CLStatusCode(SC_UNKNOWN);
        return CLContact();
    }
    for (const CLObjectHashMap *row : phones)
        LocalContactRows::addPhone(contact, *row);
    CLList<CLObjectHashMap> emails;
    if (!manager->SelectWhere(StorageManager::TABLE_CONTACT_EMAILS, LocalContactRows::emailColumns(), emails, owner)) {
        kTag.error(operation, CLString(u"Failed to query emails"));
        result = CLStatusCode(SC_UNKNOWN);
        return CLContact();
    }
    for (const CLObjectHashMap *row : emails)
        LocalContactRows::addEmail(contact, *row);
    if (!contact.isEmpty())
        contact.setId(CLContactId(id.localId(), Uri));
    return contact;
}

// Reads the id column alone, which spares building contacts and querying the child tables. Ids are
// appended to whatever out already holds.
CLStatusCode LocalContactsBackend::listContactIds(QList<CLContactId> &out)
{
    std::lock_guard<std::mutex> locker(d->mutex);
    StorageManager *manager = d->storage();
    CLStringList columns;
    columns.append(kId);
    CLList<CLObjectHashMap> rows;
    if (!manager || !manager->Select(StorageManager::TABLE_CONTACTS, columns, rows)) {
        kTag.error(CLString(u"LocalContactsBackend::listContactIds"), CLString(u"Failed to query contact list"));
        return CLStatusCode(SC_UNKNOWN);
    }
    for (const CLObjectHashMap *row : rows)
        out.append(CLContactId(LocalContactRows::rowId(*row), Uri));
    return CLStatusCode();
}

CLStatusCode LocalContactsBackend::listContacts(QList<CLContact> &out, const ContactSearchFilter &filter)
{
    // A blank filter means the full list. This must be settled before locking, because the other
    // overload takes the same mutex and a thread locking a std::mutex twice is undefined, in
    // practice often a deadlock.
    if (filter.text.trimmed().isEmpty())
        return listContacts(out);
    std::lock_guard<std::mutex> locker(d->mutex);
    return d->readContacts(out, &filter, u"LocalContactsBackend::listContacts");
}

CLStatusCode LocalContactsBackend::listContacts(QList<CLContact> &out)
{
    std::lock_guard<std::mutex> locker(d->mutex);
    return d->readContacts(out, nullptr, u"LocalContactsBackend::listContacts");
}

// Updates a contact that already has a local id; one without a valid id is handed to the base
// class. The foreign-id check comes second, as an invalid id has no back-end to compare.
CLStatusCode LocalContactsBackend::saveContact(CLContact &contact)
{
    static const CLString operation(u"LocalContactsBackend::saveContact");
    // Handed over before the mutex is taken, so the base class is free to call back into methods
    // that lock.
    if (!contact.id().isValid())
        return ContactManagerBackend::saveContact(contact);
    if (contact.id().backendUri() != Uri)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        StorageManager *manager = d->storage();
        // The transaction has to be open before updateContact runs, since that deletes the old
        // phones and e-mails before it writes the new ones.
        if (!manager || !manager->Begin(kUserDatabase)) {
            kTag.error(operation, CLString(u"Failed to start transaction"));
            return CLStatusCode(SC_UNKNOWN);
        }
        const CLStatusCode updated = d->updateContact(contact);
        // A failed update keeps its own status, such as SC_NOT_FOUND. If the update went well and
        // just the commit failed, its success status would mislead, so SC_UNKNOWN takes its place.
        if (!finishTransaction(*manager, updated.isSuccess(), operation))
            return updated.isSuccess() ? CLStatusCode(SC_UNKNOWN) : updated;
    }
    // Reached after a successful commit and outside the locked block, so a receiver that reads the
    // contact gets the new data.
    d->post(ContactsUpdatedEvent(QList<CLContactId>() << contact.id()));
    return CLStatusCode();
}

// The import path: saves the helper's contacts as one batch, then reports progress and hands back
// the bulk id for a later removal of the whole import.
CLStatusCode LocalContactsBackend::saveContacts(SaveContactsHelper *progress)
{
    if (!progress || !progress->contacts || progress->contacts->isEmpty())
        return CLStatusCode(SC_UNKNOWN);
    QList<CLContactId> ids;
    QString bulkId;
    QList<int> steps;
    bool saved;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        saved = d->saveContacts(*progress->contacts, true, ids, bulkId, steps);
    }
    // Signalled once the mutex is free, so that a receiver may call back in.
    for (int step : steps) {
        // Repeated values are not signalled: for one contact with progress at 0, the step 0 is
        // passed over and 1 is sent. The field is set before the signal, so a receiver reading it
        // sees the new value.
        if (step != progress->progress) {
            progress->progress = step;
            emit progress->importProgressChanged(step);
        }
    }
    if (!saved)
        return CLStatusCode(SC_UNKNOWN);
    // Set on success alone, so the helper never names an import that was rolled back.
    progress->bulkId = bulkId;
    d->post(ContactsAddedEvent(ids, bulkId));
    return CLStatusCode();
}

// Saves the contacts as new ones without an import mark. The transaction covers all of them, so
// each gets the same status; an empty list returns false and adds none.
bool LocalContactsBackend::saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses)
{
    if (contacts.isEmpty())
        return false;
    QList<CLContactId> ids;
    QString bulkId;
    bool saved;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        // Collected because the shared method asks for it, then dropped: this overload reports no
        // progress.
        QList<int> steps;
        saved = d->saveContacts(contacts, false, ids, bulkId, steps);
    }
    if (statuses) {
        for (int i = 0; i < contacts.size(); ++i)
            statuses->append(saved ? CLStatusCode() : CLStatusCode(SC_UNKNOWN));
    }
    if (saved)
        d->post(ContactsAddedEvent(ids, bulkId));
    return saved;
}

CLStatusCode LocalContactsBackend::setFavoriteContact(const CLContactId &id, bool favorite)
{
    static const CLString operation(u"LocalContactsBackend::setFavoriteContact");
    if (id.backendUri() != Uri)
        return CLStatusCode(SC_BUG);
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        StorageManager *manager = d->storage();
        CLObjectHashMap condition;
        condition.put(kId, new CLInteger(static_cast<int>(id.localId())));
        CLStringList columns;
        columns.append(kId);
        CLList<CLObjectHashMap> existing;
        // An SQL update that matches no row is not an error, so the contact is looked up first to
        // be able to answer SC_NOT_FOUND.
        if (!manager || !manager->SelectWhere(StorageManager::TABLE_CONTACTS, columns, existing, condition)) {
            kTag.error(operation, CLString(u"Failed to update contact"));
            return CLStatusCode(SC_UNKNOWN);
        }
        if (existing.isEmpty()) {
            kTag.warning(operation, CLString::format(u"No contact with id %d", static_cast<int>(id.localId())));
            return CLStatusCode(SC_NOT_FOUND);
        }
        // Holds just the key and the flag. Nothing here clears bulk_id as updateContact does.
        CLObjectHashMap row;
        row.put(kId, new CLInteger(static_cast<int>(id.localId())));
        row.put(kFavorite, new CLInteger(favorite ? 1 : 0));
        if (!manager->Update(StorageManager::TABLE_CONTACTS, kId, row)) {
            kTag.error(operation, CLString(u"Failed to update contact"));
            return CLStatusCode(SC_UNKNOWN);
        }
    }
    d->post(ContactsUpdatedEvent(QList<CLContactId>() << id));
    return CLStatusCode();
}

// The 0 is no count; a caller has to look at the status to tell this from an empty address book.
int LocalContactsBackend::contactsCount(CLStatusCode *status)
{
    if (status)
        *status = CLStatusCode(SC_NOT_IMPLEMENTED);
    return 0;
}

// Undoes an import: collects the ids that carry its mark under the lock, then passes them to the
// overload below, which deletes them and posts the event.
CLStatusCode LocalContactsBackend::removeContacts(const QString &bulkId)
{
    static const CLString operation(u"LocalContactsBackend::removeContacts");
    // Contacts saved singly or edited since their import are stored with an empty bulk id, so an
    // empty argument would select all of those for deletion.
    if (bulkId.isEmpty()) {
        kTag.error(operation, CLString(u"Empty 'bulkId'"));
        return CLStatusCode(SC_INVALID_ARGUMENT);
    }
    QList<CLContactId> ids;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        StorageManager *manager = d->storage();
        CLObjectHashMap condition;
        condition.put(kBulkId, new CLString(bulkId));
        CLStringList columns;
        columns.append(kId);
        CLList<CLObjectHashMap> rows;
        if (!manager || !manager->SelectWhere(StorageManager::TABLE_CONTACTS, columns, rows, condition)) {
            kTag.error(operation, CLString::format(u"Failed to query contacts in bulk: %s", CLString(bulkId)));
            return CLStatusCode(SC_UNKNOWN);
        }
        for (const CLObjectHashMap *row : rows)
            ids.append(CLContactId(LocalContactRows::rowId(*row), Uri));
    }
    // Also the answer for an import whose contacts have since been removed or edited.
    if (ids.isEmpty())
        return CLStatusCode(SC_NOT_FOUND);
    // Called after the block above has released the mutex, because this overload locks it again.
    if (!removeContacts(ids, nullptr))
        return CLStatusCode(SC_UNKNOWN);
    kTag.debug(operation, CLString::format(u"Removed %d contacts in bulkId: %s", ids.size(), CLString(bulkId)));
    return CLStatusCode();
}

bool LocalContactsBackend::removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses)
{
    static const CLString operation(u"LocalContactsBackend::removeContacts");
    QList<qint64> localIds;
    for (const CLContactId &id : ids) {
        // Ids of other back-ends are left out with a warning, so that they cannot hit a local row
        // with the same number; the local ones are still removed.
        if (id.backendUri() == Uri)
            localIds.append(id.localId());
        else
            kTag.warning(operation, CLString(u"Trying to remove unknown contact (maybe remote?)"));
    }
    // Nothing to delete, so no transaction is begun and no event posted. The status list still
    // gets one entry for each id passed in.
    if (localIds.isEmpty()) {
        if (statuses) {
            for (int i = 0; i < ids.size(); ++i)
                statuses->append(CLStatusCode(SC_INVALID_ARGUMENT));
        }
        return false;
    }
    bool removed;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        removed = d->removeContacts(localIds);
    }
    // Posted once the deletion is committed and the mutex is free, so a receiver may list the
    // contacts again at once.
    if (removed)
        d->post(ContactsDeletedEvent(ids));
    if (statuses) {
        for (int i = 0; i < ids.size(); ++i)
            statuses->append(removed ? CLStatusCode() : CLStatusCode(SC_UNKNOWN));
    }
    return removed;
}

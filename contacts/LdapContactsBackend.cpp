/*
 * Serves the contacts of one LDAP directory from a SQLite cache. Reads hold the shared lock of d,
 * build contacts from cached rows through LdapContactFiller and then lay the stored preferences
 * over them. Favourite flags and preferred numbers live in a StorageManager table, keyed by
 * repository id and distinguished name; changing them leaves the cache alone and posts a
 * ContactsUpdatedEvent. Preparing and refreshing are passed to d with the updater timer. Without
 * an open database the lists succeed and stay empty, while a single contact gives SC_NOT_FOUND.
 */
#include "LdapContactsBackend.h"

#include "CLContactFavorite.h"
#include "CLContactUuid.h"
#include "CLInteger.h"
#include "CLObjectHashMap.h"
#include "Communicator.h"
#include "ContactsUpdatedEvent.h"
#include "EventDispatcher.h"
#include "LDAPContactRepository.h"
#include "LdapCacheWriter.h"
#include "LdapContactFiller.h"
#include "LdapContactsBackend_p.h"
#include "SearchFolding.h"
#include "StorageManager.h"

#include <QHash>

#include <sqlite3.h>

namespace {

const CLString kRepositoryId(u"repository_id");
const CLString kContactUid(u"contact_uid");
const CLString kIsFavorite(u"is_favorite");
const CLString kPreferredNumber(u"preferred_number");
const CLString kPreferredBlf(u"preferred_blf");

const QString kVoiceCall = QStringLiteral("voiceCall");
const QString kBusyLamp = QStringLiteral("busyLamp");

// A phone search matches the last digits of a long number.
constexpr int kSuffixDigits = 9;
// No stored value folds to more (ß doubles): a longer text matches nothing,
// and SQLite would refuse its pattern from 50,000 characters on.
constexpr int kMaxFoldedLength = 2 * LdapCacheWriter::kMaxValueLength;

// What the favourites table holds for one entry. An empty number means that no such preference is
// stored.
struct Preferences
{
    bool favorite = false;
    QString number;
    QString blf;
};

// The text is fetched before its size, because the fetch may convert the column to UTF-16 and so
// change the byte count. The count is halved as QString wants 16-bit units. NULL gives a null
// string.
QString columnText(sqlite3_stmt *statement, int column)
{
    const void *text = sqlite3_column_text16(statement, column);
    return text ? QString::fromUtf16(static_cast<const char16_t *>(text), sqlite3_column_bytes16(statement, column) / 2)
                : QString();
}

// A column that is absent or holds something other than a string reads as empty.
QString text(const CLObjectHashMap &row, const CLString &column)
{
    const auto *value = dynamic_cast<const CLString *>(row.get(column));
    return value ? value->toQString() : QString();
}

// One statement with its text parameters bound in order.
class Statement
{
public:
    Statement(sqlite3 *database, const QString &sql, const QStringList &parameters = QStringList())
    {
        const QByteArray utf8 = sql.toUtf8();
        m_ok = sqlite3_prepare_v2(database, utf8.constData(), -1, &m_statement, nullptr) == SQLITE_OK;
        // SQLite numbers parameters from 1, so parameters[0] is ?1. The first failed bind ends the
        // loop and leaves ok() false.
        for (int i = 0; m_ok && i < parameters.size(); ++i)
            m_ok = sqlite3_bind_text16(
                       m_statement, i + 1, parameters[i].utf16(), parameters[i].size() * 2, SQLITE_TRANSIENT)
                == SQLITE_OK;
    }
    // Finalizing a null statement does nothing, so this also holds after a failed prepare.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_ok; }
    sqlite3_stmt *get() const { return m_statement; }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return m_ok ? sqlite3_step(m_statement) : SQLITE_ERROR; }

private:
    sqlite3_stmt *m_statement = nullptr;
    bool m_ok = false;
};

// Runs after fillContact, so that the stored choice comes on top of the number picked from the
// directory rows. A stored number that no phone of the contact has any more changes nothing. When
// two phones share the busy lamp number, firstBlfOnly keeps to the first; otherwise the preference
// is set for both in turn.
void applyPreferences(CLContact &contact, const Preferences &preferences, bool firstBlfOnly)
{
    if (preferences.favorite) {
        CLContactFavorite favorite;
        favorite.setValue(FAVORITE_FLAG, true);
        contact.saveDetail(&favorite);
    }
    bool blfSet = false;
    for (const CLContactPhoneNumber &phone : contact.phoneNumbers()) {
        if (!preferences.number.isEmpty() && phone.number() == preferences.number)
            contact.setPreferredDetail(phone, kVoiceCall);
        if (!preferences.blf.isEmpty() && phone.number() == preferences.blf && !(firstBlfOnly && blfSet)) {
            contact.setPreferredDetail(phone, kBusyLamp);
            blfSet = true;
        }
    }
}

} // namespace

LdapContactsBackend::LdapContactsBackend(
    Communicator *communicator, const LDAPContactRepository *repository, const QString &caFile)
    : d(new LdapContactsBackendImpl(communicator, repository, caFile))
{ }

LdapContactsBackend::~LdapContactsBackend()
{
    // Raised first, so that a list read under way gives up at its next check. d is deleted last
    // because those reads work on it.
    d->stopping = true;
    shutdownRequests();
    delete d;
}

CLStatusCode LdapContactsBackend::Initialize(CLTimer *updater)
{
    return d->initialize(updater);
}

void LdapContactsBackend::stop()
{
    // Only raises the flag and does not wait for work under way to end.
    d->stopping = true;
}

CLStatusCode LdapContactsBackend::synchronizeContacts(CLTimer *updater)
{
    return d->synchronize(updater);
}

void LdapContactsBackend::setMinuteLength(int milliseconds)
{
    d->minuteMs = milliseconds;
}

QString LdapContactsBackend::cacheLocation() const
{
    // The handle and the record are read under one lock, so the location belongs to the database
    // that was checked.
    std::shared_lock<std::shared_mutex> locker(d->lock);
    return d->database ? d->record.cacheLocation : QString();
}

QString LdapContactsBackend::uri() const
{
    return d->uri();
}

namespace {

// The favourites rows of one directory, by distinguished name.
QHash<QString, Preferences> readPreferences(StorageManager *store, int repositoryId, const QString &uid = QString())
{
    QHash<QString, Preferences> found;
    if (!store)
        return found;
    CLStringList columns;
    for (const CLString *column : {&kContactUid, &kIsFavorite, &kPreferredNumber, &kPreferredBlf})
        columns.add(new CLString(*column));
    CLObjectHashMap conditions;
    conditions.put(kRepositoryId, new CLInteger(repositoryId));
    // The condition is added only for a given uid; otherwise the repository id alone selects the
    // rows.
    if (!uid.isEmpty())
        conditions.put(kContactUid, new CLString(uid));
    CLList<CLObjectHashMap> rows;
    store->SelectWhere(StorageManager::TABLE_SYNCHED_REPOSITORY_FAVORITES, columns, rows, conditions);
    for (const CLObjectHashMap *row : rows) {
        Preferences preferences;
        const auto *favorite = dynamic_cast<const CLInteger *>(row->get(kIsFavorite));
        preferences.favorite = favorite && favorite->intValue() != 0;
        preferences.number = text(*row, kPreferredNumber);
        preferences.blf = text(*row, kPreferredBlf);
        found.insert(text(*row, kContactUid), preferences);
    }
    return found;
}

// The entry's distinguished name; empty when the cache has no such row.
QString contactUid(sqlite3 *database, qint64 id)
{
    Statement statement(database, QStringLiteral("SELECT assigned_uid FROM Contacts WHERE id = ?1"));
    if (!statement.ok() || sqlite3_bind_int64(statement.get(), 1, id) != SQLITE_OK)
        return QString();
    return statement.step() == SQLITE_ROW ? columnText(statement.get(), 0) : QString();
}

} // namespace

// Reads in two passes: the entries first, then their attribute rows, which are grouped by entry
// before any contact is filled. Without a filter, or with a blank one, the whole directory is
// returned. The result reaches out only at the end, so a failed or aborted read leaves out as it
// was.
CLStatusCode LdapContactsBackend::readContacts(QList<CLContact> &out, const ContactSearchFilter *filter)
{
    // Held until the return, since the database handle and the record are used all the way
    // through. Other readers may run at the same time.
    std::shared_lock<std::shared_mutex> locker(d->lock);
    if (!d->database)
        return CLStatusCode();
    const QHash<QString, Preferences> preferences = readPreferences(d->storage(), d->record.id);

    // A search answers one page: a short text matches nearly every entry, and
    // building them all held each keystroke for hundreds of milliseconds.
    QString matching;
    QStringList parameters;
    const QString searched = filter ? filter->text.trimmed() : QString();
    if (!searched.isEmpty() && filter->type == ContactSearchFilter::PhoneSearch) {
        bool isNumber = false;
        const qlonglong number = searched.toLongLong(&isNumber);
        QString condition;
        // "+33155667788" parses as a number and is cut to "155667788", so it also finds
        // "0155667788". Shorter text, such as "1234", and text that is no number must equal the
        // whole value. A parsed number holds no LIKE wildcard, so this pattern needs no escape.
        if (searched.size() > 8 && isNumber && number != 0) {
            condition = QStringLiteral("LIKE ?1");
            parameters << QLatin1Char('%') + searched.right(kSuffixDigits);
        } else {
            condition = QStringLiteral("= ?1");
            parameters << searched;
        }
        // The limit is inside the subquery, after DISTINCT, so it counts contacts and not matching
        // attribute rows.
        matching = QStringLiteral(" WHERE id IN (SELECT DISTINCT contact_id FROM ContactAttributes WHERE value ")
            + condition + QStringLiteral(" LIMIT %1)").arg(SearchResultLimit);
    } else if (!searched.isEmpty()) {
        // Without case or accents on both sides ("conceicao" finds "Conceição"):
        // the entry's values are stored folded.
        if (SearchFolding::fold(searched).size() > kMaxFoldedLength)
            return CLStatusCode();
        matching = QStringLiteral(" WHERE search_text LIKE ?1 ESCAPE '\\' LIMIT %1").arg(SearchResultLimit);
        parameters << SearchFolding::containsPattern(searched);
    }
    const QString contactsSql = QStringLiteral("SELECT id, assigned_uid FROM Contacts") + matching;

    // Maps a cache id to its position in built, because attribute rows can arrive in any order.
    // built, uids and rows share these positions.
    QHash<qint64, int> indexOf;
    QList<CLContact> built;
    QStringList uids;
    QStringList ids; // of a search: the attribute rows are read for these alone
    {
        Statement contacts(d->database, contactsSql, parameters);
        int step;
        while ((step = contacts.step()) == SQLITE_ROW) {
            if (d->stopping)
                return CLStatusCode(SC_ABORTED);
            const qint64 id = sqlite3_column_int64(contacts.get(), 0);
            CLContact contact;
            contact.setId(CLContactId(id, d->uri()));
            CLContactUuid uuid;
            uuid.setValue(UUID_VALUE, columnText(contacts.get(), 1));
            contact.saveDetail(&uuid);
            // Must precede the append: the size before it is the index the contact is about to
            // get.
            indexOf.insert(id, built.size());
            if (!matching.isEmpty())
                ids.append(QString::number(id));
            built.append(contact);
            uids.append(columnText(contacts.get(), 1));
        }
        // The loop also ends on an error, and only SQLITE_DONE shows that every row was read.
        if (step != SQLITE_DONE)
            return CLStatusCode(SC_UNKNOWN);
    }
    // No match is an empty answer, not a failure.
    if (built.isEmpty())
        return CLStatusCode();

    // The ids are the cache's own integers; the match is not run a second time.
    const QString attributesSql = QStringLiteral("SELECT contact_id, key, value FROM ContactAttributes")
        + (ids.isEmpty() ? QString()
                         : QStringLiteral(" WHERE contact_id IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')'));
    QVector<QVector<LdapContactFiller::Row>> rows(built.size());
    {
        Statement attributes(d->database, attributesSql);
        int step;
        while ((step = attributes.step()) == SQLITE_ROW) {
            const auto index = indexOf.constFind(sqlite3_column_int64(attributes.get(), 0));
            // Rows of an entry that the first pass did not return are skipped.
            if (index != indexOf.constEnd())
                rows[*index].append({columnText(attributes.get(), 1), columnText(attributes.get(), 2)});
        }
        if (step != SQLITE_DONE)
            return CLStatusCode(SC_UNKNOWN);
    }
    for (int i = 0; i < built.size(); ++i) {
        // Checked for each contact here as well, since filling a large directory takes time after
        // the queries are done.
        if (d->stopping)
            return CLStatusCode(SC_ABORTED);
        LdapContactFiller::fillContact(rows[i], built[i], d->repository);
        const auto found = preferences.constFind(uids[i]);
        if (found != preferences.constEnd())
            applyPreferences(built[i], *found, false);
    }
    out.append(built);
    return CLStatusCode();
}

CLStatusCode LdapContactsBackend::listContacts(QList<CLContact> &out, const ContactSearchFilter &filter)
{
    return readContacts(out, &filter);
}

CLStatusCode LdapContactsBackend::listContacts(QList<CLContact> &out)
{
    return readContacts(out, nullptr);
}

// The status is optional, and a local one takes its place when the caller passes null. An id of
// another back-end, a closed cache and an unknown row all give SC_NOT_FOUND with an empty contact.
CLContact LdapContactsBackend::getContact(const CLContactId &id, CLStatusCode *status)
{
    CLStatusCode ignored;
    CLStatusCode &result = status ? *status : ignored;
    std::shared_lock<std::shared_mutex> locker(d->lock);
    // The back-end URI is compared first, because the local id is just a row number and could
    // match an unrelated entry of this cache.
    const QString uid = d->database && id.backendUri() == d->uri() ? contactUid(d->database, id.localId()) : QString();
    if (uid.isEmpty()) {
        result = CLStatusCode(SC_NOT_FOUND);
        return CLContact();
    }
    Statement attributes(d->database, QStringLiteral("SELECT key, value FROM ContactAttributes WHERE contact_id = ?1"));
    if (!attributes.ok() || sqlite3_bind_int64(attributes.get(), 1, id.localId()) != SQLITE_OK) {
        result = CLStatusCode(SC_UNKNOWN);
        return CLContact();
    }
    QVector<LdapContactFiller::Row> rows;
    int step;
    while ((step = attributes.step()) == SQLITE_ROW)
        rows.append({columnText(attributes.get(), 0), columnText(attributes.get(), 1)});
    if (step != SQLITE_DONE) {
        result = CLStatusCode(SC_UNKNOWN);
        return CLContact();
    }
    CLContact contact;
    contact.setId(id);
    LdapContactFiller::fillContact(rows, contact, d->repository);
    const QHash<QString, Preferences> preferences = readPreferences(d->storage(), d->record.id, uid);
    // The hash is keyed by uid and was read for this uid alone, so its first element is the only
    // one.
    if (!preferences.isEmpty())
        applyPreferences(contact, preferences.begin().value(), true);
    result = CLStatusCode();
    return contact;
}

// Ids are appended as they are read, so after SC_UNKNOWN the list may already hold some of them.
CLStatusCode LdapContactsBackend::listContactIds(QList<CLContactId> &out)
{
    std::shared_lock<std::shared_mutex> locker(d->lock);
    if (!d->database)
        return CLStatusCode();
    Statement ids(d->database, QStringLiteral("SELECT id FROM Contacts"));
    int step;
    while ((step = ids.step()) == SQLITE_ROW)
        out.append(CLContactId(sqlite3_column_int64(ids.get(), 0), d->uri()));
    return step == SQLITE_DONE ? CLStatusCode() : CLStatusCode(SC_UNKNOWN);
}

namespace {

// Writes the columns of row into the entry's favourites row, which keeps its
// other columns; an entry without one gets a row that is no favourite.
bool writeFavoriteRow(StorageManager *store, int repositoryId, const QString &uid, CLObjectHashMap &row)
{
    row.put(kRepositoryId, new CLInteger(repositoryId));
    row.put(kContactUid, new CLString(uid));
    if (!readPreferences(store, repositoryId, uid).isEmpty()) {
        CLStringList keys;
        keys.add(new CLString(kRepositoryId));
        keys.add(new CLString(kContactUid));
        return store->UpdateWhere(StorageManager::TABLE_SYNCHED_REPOSITORY_FAVORITES, keys, row);
    }
    // A new row needs a favourite flag, but one that setFavoriteContact has already put there is
    // kept.
    if (!row.get(kIsFavorite))
        row.put(kIsFavorite, new CLInteger(0));
    return store->InsertOrReplace(StorageManager::TABLE_SYNCHED_REPOSITORY_FAVORITES, row);
}

} // namespace

// The shared lock is enough because the cache is only read here; the change goes to the
// StorageManager.
CLStatusCode LdapContactsBackend::setFavoriteContact(const CLContactId &id, bool favorite)
{
    {
        std::shared_lock<std::shared_mutex> locker(d->lock);
        const QString uid
            = d->database && id.backendUri() == d->uri() ? contactUid(d->database, id.localId()) : QString();
        StorageManager *store = d->storage();
        if (uid.isEmpty() || !store)
            return CLStatusCode(SC_NOT_FOUND);
        // Marking again keeps the preferred numbers stored with the contact.
        CLObjectHashMap row;
        row.put(kIsFavorite, new CLInteger(favorite ? 1 : 0));
        if (!writeFavoriteRow(store, d->record.id, uid, row))
            return CLStatusCode(SC_UNKNOWN);
    }
    // Posted after the block above has released the lock, so the lock is not held while the event
    // is handed over. Without a dispatcher the change is stored all the same.
    if (d->communicator && d->communicator->GetEventDispatcher())
        d->communicator->GetEventDispatcher()->Post(ContactsUpdatedEvent({id}));
    return CLStatusCode();
}

// Stores only the preferred voice call and busy lamp numbers. Other edits to the contact are not
// written, as its details come from the directory.
CLStatusCode LdapContactsBackend::saveContact(CLContact &contact)
{
    const CLContactId id = contact.id();
    if (!id.isValid() || id.backendUri() != d->uri())
        return CLStatusCode(SC_INVALID_ARGUMENT);
    {
        std::shared_lock<std::shared_mutex> locker(d->lock);
        const QString uid = d->database ? contactUid(d->database, id.localId()) : QString();
        StorageManager *store = d->storage();
        if (uid.isEmpty() || !store)
            return CLStatusCode(SC_NOT_FOUND);
        // A contact that is no favourite keeps its preferences too.
        CLObjectHashMap row;
        CLStatusCode found;
        const CLContactPhoneNumber voice(contact.preferredDetail(kVoiceCall, &found));
        // A preference that is missing or has no number is left out of the row, so a number stored
        // earlier stays in place on an update.
        if (found.isSuccess() && !voice.number().isEmpty())
            row.put(kPreferredNumber, new CLString(voice.number()));
        const CLContactPhoneNumber lamp(contact.preferredDetail(kBusyLamp, &found));
        if (found.isSuccess() && !lamp.number().isEmpty())
            row.put(kPreferredBlf, new CLString(lamp.number()));
        if (!writeFavoriteRow(store, d->record.id, uid, row))
            return CLStatusCode(SC_UNKNOWN);
    }
    if (d->communicator && d->communicator->GetEventDispatcher())
        d->communicator->GetEventDispatcher()->Post(ContactsUpdatedEvent({id}));
    return CLStatusCode();
}

CLStatusCode LdapContactsBackend::saveContacts(SaveContactsHelper *)
{
    return CLStatusCode(SC_NOT_SUPPORTED);
}

bool LdapContactsBackend::saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses)
{
    // One status per contact, so that the entries appended line up with the contacts passed in.
    if (statuses) {
        for (int i = 0; i < contacts.size(); ++i)
            statuses->append(CLStatusCode(SC_NOT_SUPPORTED));
    }
    return false;
}

// The 0 is no count: the status, when given, tells a caller not to read it as an empty directory.
int LdapContactsBackend::contactsCount(CLStatusCode *status)
{
    if (status)
        *status = CLStatusCode(SC_NOT_IMPLEMENTED);
    return 0;
}

CLStatusCode LdapContactsBackend::removeContacts(const QString &)
{
    return CLStatusCode(SC_NOT_SUPPORTED);
}

// Refuses the whole list and leaves the statuses untouched, so callers have only the result to go
// by.
bool LdapContactsBackend::removeContacts(const QList<CLContactId> &, QList<CLStatusCode> *)
{
    return false;
}

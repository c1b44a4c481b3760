/*
 * Keeps the sorted contact rows with their letter headers and turns contact events into row
 * changes. Loaded contacts come from the updater's thread: contactsReady takes them and either
 * resets an empty model with them or queues them in waiting, from where feedRows moves them into
 * rows in short time slices. Updates and deletions are applied directly, whether the contact is in
 * rows or still in waiting. Binary search and merging rely on both lists staying in keyLess order,
 * and rowIds must match the valid ids in rows, so rows are added and dropped through insertRows,
 * removeRows or setRows.
 */
#include "AddressBookModel.h"
#include "AddressBookModel_p.h"

#include "CLContactFavorite.h"
#include "CLContactName.h"
#include "Communicator.h"
#include "ContactCollator.h"
#include "ContactIdsEvent.h"
#include "ContactListResetEvent.h"
#include "ContactOperations.h"
#include "OperatorManager.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const QChar kRecordSeparator(0x1E);
// Contacts of any other backend go under '$' while directoryGrouping is on; see rowLetter.
const QString kLocalUri = QStringLiteral("contacts:local");
constexpr int kDirectoryFreeOpCo = 3;
// favoritesLimitReached compares with >=, so it turns true at the ninth favourite.
constexpr int kFavoritesLimit = 9;
// Waiting rows go in for this long at a time, half a 60 Hz frame: the GUI
// thread is never held for more than a frame.
constexpr qint64 kFeedSliceMs = 8;

} // namespace

AddressBookModelPrivate::AddressBookModelPrivate(Communicator *communicator)
    : AbstractContactsModelPrivate(communicator)
    , updater(communicator)
{
    // The generation number is kept so that contactsReady can tell whether a delivery was prepared
    // with these same patterns.
    patternsGeneration = updater.setNamePatterns(nameFormat, sortFormat);
}

AddressBookModel *AddressBookModelPrivate::model() const
{
    return static_cast<AddressBookModel *>(q);
}

// Kept out of the constructor because model() needs q, which AddressBookModel sets only once this
// object exists.
void AddressBookModelPrivate::init()
{
    QObject::connect(&updater, &AddressBookModelUpdater::contactsReady, model(), &AddressBookModel::contactsReady);
}

bool AddressBookModelPrivate::isRowValid(int row) const
{
    return row >= 0 && row < rows.size();
}

// The grouping flag is copied into the row so that the static rowLetter can work from a row alone.
// prepareContact has to run before the row is compared with others, because key reads a field that
// it fills.
AddressBookRow AddressBookModelPrivate::makeRow(const CLContact &contact) const
{
    AddressBookRow row {contact, directoryGrouping};
    prepareContact(row.contact);
    return row;
}

// A header is a contact of type 1 with the letter as its first name and no id set. It goes through
// makeRow like a contact, so it has a sort key and takes part in searches and sorts.
AddressBookRow AddressBookModelPrivate::makeHeader(QChar letter) const
{
    CLContact header;
    header.setType(1);
    CLContactName name;
    name.setValue(NAME_FIRST, QString(letter));
    header.saveDetail(&name);
    return makeRow(header);
}

QString AddressBookModelPrivate::key(const AddressBookRow &row)
{
    return row.contact.value(DISPLAY_ORDER_STRING);
}

// With grouping on, a contact with a valid id from a backend other than kLocalUri belongs to '$'.
// Otherwise the first character of the sort key decides: ADAMS gives 'A', while 4YOU, an empty key
// or a key starting with a lower-case letter gives '#'. The result is never a null QChar, which
// insertHeaders and feedRows use for "no section yet".
QChar AddressBookModelPrivate::rowLetter(const AddressBookRow &row)
{
    const QString sortKey = key(row);
    if (row.directoryGrouping) {
        const CLContactId id = row.contact.id();
        if (row.contact.type() != 1 && id.isValid() && id.backendUri() != kLocalUri)
            return QLatin1Char('$');
        // A header made for the directory rows: its bare letter sorts under
        // U+2126, so it is known by its name.
        if (row.contact.type() == 1
            && (sortKey.startsWith(QLatin1Char('$')) || row.contact.value(NAME_FIRST) == QLatin1String("$")))
            return QLatin1Char('$');
    }
    const QChar first = sortKey.isEmpty() ? QChar() : sortKey.at(0);
    return first >= QLatin1Char('A') && first <= QLatin1Char('Z') ? first : QLatin1Char('#');
}

bool AddressBookModelPrivate::keyLess(const QString &a, const QString &b)
{
    return ContactCollator::compare(a, b) < 0;
}

// A valid id that is not in rowIds is answered without a scan; otherwise the rows are searched one
// by one from start. An invalid id skips the shortcut, since rowIds holds valid ids only.
int AddressBookModelPrivate::findRow(const CLContactId &id, int start) const
{
    if (id.isValid() && !rowIds.contains(id))
        return -1;
    for (int i = std::max(0, start); i < rows.size(); ++i) {
        if (rows.at(i).contact.id() == id)
            return i;
    }
    return -1;
}

// Binary search for the first row at or after from whose key is not less than sortKey; rows.size()
// if there is none. Headers are compared by their own keys like contacts. The caller must know
// that the rows before from sort no later than sortKey, as they are not looked at.
int AddressBookModelPrivate::lowerBound(const QString &sortKey, int from) const
{
    int low = std::max(0, from);
    int high = rows.size();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (keyLess(key(rows.at(middle)), sortKey))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Expects sorted rows without headers and puts one in wherever the letter changes: ADAM, ALAN, BOB
// becomes A, ADAM, ALAN, B, BOB. The null start value differs from any row letter, so the first
// row gets a header too.
void AddressBookModelPrivate::insertHeaders(QList<AddressBookRow> &sorted) const
{
    QChar previous;
    int i = 0;
    while (i < sorted.size()) {
        const QChar letter = rowLetter(sorted.at(i));
        if (letter != previous) {
            sorted.insert(i, makeHeader(letter));
            // Steps over the new header and over the contact it was made for, which has moved down
            // by one.
            i += 2;
        } else {
            ++i;
        }
        previous = letter;
    }
}

// items must not be empty, or the range announced to the views would end before it starts. The
// caller picks a place that keeps rows sorted.
void AddressBookModelPrivate::insertRows(int at, const QList<AddressBookRow> &items)
{
    model()->beginInsertRows(QModelIndex(), at, at + items.size() - 1);
    for (int i = 0; i < items.size(); ++i) {
        rows.insert(at + i, items.at(i));
        if (items.at(i).contact.id().isValid())
            rowIds.insert(items.at(i).contact.id());
    }
    model()->endInsertRows();
}

void AddressBookModelPrivate::removeRows(int first, int last)
{
    model()->beginRemoveRows(QModelIndex(), first, last);
    // The ids have to be read before the rows are erased.
    for (int i = first; i <= last; ++i)
        rowIds.remove(rows.at(i).contact.id());
    rows.erase(rows.begin() + first, rows.begin() + last + 1);
    model()->endRemoveRows();
}

// Sends no signals of its own: callers wrap it in beginResetModel and endResetModel. rowIds is
// built anew from the new rows.
void AddressBookModelPrivate::setRows(QList<AddressBookRow> &&all)
{
    rows = std::move(all);
    rowIds.clear();
    for (const AddressBookRow &row : qAsConst(rows)) {
        if (row.contact.id().isValid())
            rowIds.insert(row.contact.id());
    }
}

int AddressBookModelPrivate::findWaiting(const CLContactId &id) const
{
    for (int i = 0; i < waiting.size(); ++i) {
        if (waiting.at(i).contact.id() == id)
            return i;
    }
    return -1;
}

// Sorts the items if needed, drops those whose id is already shown, waiting or earlier in the same
// list, and merges the rest into waiting. Pass sorted as true only for items already in keyLess
// order, since std::merge needs both inputs sorted. Rows without a valid id are never taken for
// duplicates.
void AddressBookModelPrivate::queueRows(QList<AddressBookRow> &items, bool sorted)
{
    const auto byKey = [](const AddressBookRow &a, const AddressBookRow &b) { return keyLess(key(a), key(b)); };
    if (!sorted)
        std::stable_sort(items.begin(), items.end(), byKey);
    QSet<CLContactId> queued;
    for (const AddressBookRow &row : qAsConst(waiting))
        queued.insert(row.contact.id());
    items.erase(std::remove_if(items.begin(), items.end(),
                    [&](const AddressBookRow &row) {
                        const CLContactId id = row.contact.id();
                        if (!id.isValid())
                            return false;
                        if (rowIds.contains(id) || queued.contains(id)) {
                            qWarning("Ignoring would-be duplicated contact '%llu'", (unsigned long long)id.localId());
                            return true;
                        }
                        queued.insert(id);
                        return false;
                    }),
        items.end());
    QList<AddressBookRow> merged;
    merged.reserve(waiting.size() + items.size());
    std::merge(waiting.begin(), waiting.end(), items.begin(), items.end(), std::back_inserter(merged), byKey);
    waiting = std::move(merged);
    feedRows();
}

// Moves waiting rows into rows until the slice is used up, then posts itself for the rest. The
// time is checked only after an insertion, so each call with rows waiting makes progress.
// Neighbours going to the same place are inserted as one run, with one signal pair for the views.
// Example: with A, ADAM, B, BOB shown and ALAN, ANNA, CARL waiting, ALAN and ANNA go in together
// at row 2 without a header, then CARL goes in at row 6 behind a new header C.
void AddressBookModelPrivate::feedRows()
{
    QElapsedTimer slice;
    slice.start();
    int taken = 0;
    int from = 0; // the waiting rows are sorted: each goes in at or after the one before
    while (taken < waiting.size()) {
        const int pos = lowerBound(key(waiting.at(taken)), from);
        // The waiting rows that go in at the same place, with the headers they need.
        QList<AddressBookRow> run;
        // The section the run starts in is that of the row above. At the top there is none, so the
        // first item brings its own header.
        QChar letter = pos > 0 ? rowLetter(rows.at(pos - 1)) : QChar();
        do {
            const AddressBookRow &item = waiting.at(taken);
            if (rowLetter(item) != letter) {
                letter = rowLetter(item);
                run.append(makeHeader(letter));
            }
            run.append(item);
            ++taken;
        } while (taken < waiting.size() && (pos == rows.size() || !keyLess(key(rows.at(pos)), key(waiting.at(taken)))));
        // A contact that now follows another section's rows gets its own header back.
        if (pos < rows.size() && rows.at(pos).contact.type() != 1 && rowLetter(rows.at(pos)) != letter)
            run.append(makeHeader(rowLetter(rows.at(pos))));
        insertRows(pos, run);
        // Valid within this call only. The next slice starts from 0 again, because events may have
        // changed the rows in between.
        from = pos + run.size();
        if (slice.elapsed() >= kFeedSliceMs)
            break;
    }
    // Done after the loop, so that taken stays a correct index into waiting while the runs are
    // built.
    waiting.erase(waiting.begin(), waiting.begin() + taken);
    if (!waiting.isEmpty() && !feedScheduled) {
        feedScheduled = true;
        // The model is the timer's context object, so the call is dropped if the model is
        // destroyed first. The flag keeps a second timer from being started and is cleared before
        // feeding, so that feedRows can schedule the next slice.
        QTimer::singleShot(0, model(), [this] {
            feedScheduled = false;
            feedRows();
        });
    }
}

// Takes the section header along when the contact was the only one under it. With A, ADAM, B, BOB,
// removing row 1 removes rows 0 and 1. i must be at least 1, as the row above is read.
void AddressBookModelPrivate::removeContactRow(int i)
{
    const bool headerAbove = rows.at(i - 1).contact.type() == 1;
    const bool lastOfSection = i + 1 >= rows.size() || rows.at(i + 1).contact.type() == 1;
    if (headerAbove && lastOfSection)
        removeRows(i - 1, i);
    else
        removeRows(i, i);
}

void AddressBookModelPrivate::onContactsAdded(const CommunicatorEvent &event)
{
    const QList<CLContactId> ids = ContactIdsEvent(event).getContactIds();
    if (ids.isEmpty()) {
        qWarning("Received empty update event");
        return;
    }
    // No row is made here: the contacts come back later through contactsReady.
    updater.requestContacts(ids);
}

// Reads each contact afresh and puts it at the place its new key asks for. If it cannot be read,
// the old row stays as it is.
void AddressBookModelPrivate::onContactsUpdated(const CommunicatorEvent &event)
{
    const auto operations = contacts();
    for (const CLContactId &id : ContactIdsEvent(event).getContactIds()) {
        int j = findRow(id);
        const int queued = j < 0 ? findWaiting(id) : -1;
        if (queued >= 0) {
            const CLContact fresh = operations ? operations->getContact(id, nullptr) : CLContact();
            if (fresh.isEmpty())
                continue;
            // Goes in at its new place.
            waiting.removeAt(queued);
            QList<AddressBookRow> item {makeRow(fresh)};
            queueRows(item, true);
            continue;
        }
        if (j < 0) {
            qWarning("Received update event for unknown contact");
            continue;
        }
        if (!operations)
            continue;
        const CLContact fresh = operations->getContact(id, nullptr);
        if (fresh.isEmpty())
            continue;
        const AddressBookRow item = makeRow(fresh);
        // Searched while the old row is still in the list, which is why the cases below have to
        // allow for it.
        int pos = lowerBound(key(item));
        const QChar oldLetter = rowLetter(rows.at(j));
        const QChar newLetter = rowLetter(item);
        // Row 0 is kept for a header, so a contact that sorts before all rows brings one along,
        // and both positions move down by one.
        if (pos == 0) {
            insertRows(0, {makeHeader(newLetter)});
            pos = 1;
            ++j;
        }
        // pos == j means the new key still fits right before the old row, pos == j + 1 right after
        // it. Either way the row keeps its place, and replacing it spares the views a removal and
        // an insertion.
        if (pos == j || pos == j + 1) {
            rows[j] = item;
            emit model()->dataChanged(model()->index(j, 0), model()->index(j, 0));
        } else {
            // Only the contact's own row goes, even if its header is left without contacts, so
            // that pos can be corrected by exactly one. A move from row 2 to pos 5 inserts at row
            // 4, since the removal shifted the later rows up. repairHeaders deals with the headers
            // afterwards.
            removeRows(j, j);
            insertRows(j < pos ? pos - 1 : pos, {item});
        }
        if (oldLetter != newLetter)
            repairHeaders();
    }
}

void AddressBookModelPrivate::onContactsDeleted(const CommunicatorEvent &event)
{
    const QList<CLContactId> ids = ContactIdsEvent(event).getContactIds();
    // A load may still bring them, or have brought them without their rows made yet.
    updater.forgetContacts(ids);
    for (const CLContactId &id : ids) {
        const int queued = findWaiting(id);
        // A waiting contact has no row yet, so no signal is needed.
        if (queued >= 0) {
            waiting.removeAt(queued);
            continue;
        }
        const int i = findRow(id);
        if (i < 0) {
            qWarning("Received delete event for unknown contact");
        } else if (i == 0) {
            qWarning("Zero should be section header");
        } else {
            removeContactRow(i);
        }
    }
}

// Drops the rows of one backend and has them loaded again. The reload can be requested first
// because its result is taken by contactsReady through the event loop, after this method has
// returned.
void AddressBookModelPrivate::onContactListReset(const CommunicatorEvent &event)
{
    const QString uri = ContactListResetEvent(event).getBackendUri();
    qDebug("Contact manager '%s' has been reset", qPrintable(uri));
    updater.requestContacts(uri);
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                      [&uri](const AddressBookRow &row) {
                          return row.contact.id().isValid() && row.contact.id().backendUri() == uri;
                      }),
        waiting.end());
    int i = 0;
    while (i < rows.size()) {
        const CLContactId id = rows.at(i).contact.id();
        if (!id.isValid() || id.backendUri() != uri) {
            ++i;
            continue;
        }
        if (i == 0) {
            qWarning("Zero should be section header");
            ++i;
            continue;
        }
        const int before = rows.size();
        removeContactRow(i);
        // The walk goes on at the row that moved into the removed place.
        if (before - rows.size() == 2)
            --i;
    }
}

void AddressBookModelPrivate::onCommunicatorStateChanged(int state)
{
    if (state == Communicator::COMMUNICATOR_STOPPING) {
        model()->beginResetModel();
        // Comes before the clearing, so that contacts of the ended session are not delivered into
        // the emptied model. A feedRows call still posted finds waiting empty and inserts nothing.
        updater.cancelLoads();
        setRows({});
        waiting.clear();
        model()->endResetModel();
    } else if (state == Communicator::COMMUNICATOR_STARTED) {
        OperatorManager *operators = communicator->GetOperatorManager();
        // Grouping is on unless an operator manager exists and reports kDirectoryFreeOpCo. It is
        // set before the load is requested, because rows copy the flag when they are made.
        directoryGrouping = !(operators && operators->IsCurrentOpCo(kDirectoryFreeOpCo));
        model()->beginResetModel();
        setRows({});
        waiting.clear();
        // An empty URI asks for the contacts of all backends.
        updater.requestContacts(QString());
        model()->endResetModel();
    }
}

// Compares neighbouring rows from the top and mends the headers where their letters differ. If BOB
// in A, ADAM, B, BOB has become CARL, the pair B, CARL turns the header into C. It reports each
// change with its own signals, so it must not run inside a reset or layout change.
void AddressBookModelPrivate::repairHeaders()
{
    if (rows.isEmpty())
        return;
    if (rows.at(0).contact.type() != 1)
        insertRows(0, {makeHeader(rowLetter(rows.at(0)))});
    int p = 0;
    while (p + 1 < rows.size()) {
        const int c = p + 1;
        const QChar previousLetter = rowLetter(rows.at(p));
        const QChar currentLetter = rowLetter(rows.at(c));
        const bool previousHeader = rows.at(p).contact.type() == 1;
        const bool currentHeader = rows.at(c).contact.type() == 1;
        if (previousLetter == currentLetter) {
            ++p;
        } else if (previousHeader && currentHeader) {
            // The upper header has no contacts left. p stays, so that the row moving up is
            // compared next.
            removeRows(p, p);
        } else if (!previousHeader && !currentHeader) {
            insertRows(c, {makeHeader(currentLetter)});
            // Lands on the contact that the new header was made for.
            p += 2;
        } else if (previousHeader) {
            rows[p] = makeHeader(currentLetter);
            emit model()->dataChanged(model()->index(p, 0), model()->index(p, 0));
            ++p;
        } else {
            ++p;
        }
    }
    // The loop removes a row only while another follows it, so at least one is left here. A header
    // at the very end has no contacts.
    if (rows.last().contact.type() == 1)
        removeRows(rows.size() - 1, rows.size() - 1);
}

AddressBookModel::AddressBookModel(Communicator *communicator, QObject *parent)
    : AbstractContactsModel(new AddressBookModelPrivate(communicator), parent)
{
    // The order matters: init connects to model(), which reads q.
    d()->q = this;
    d()->init();
}

AddressBookModel::~AddressBookModel() = default;

AddressBookModelPrivate *AddressBookModel::d() const
{
    return static_cast<AddressBookModelPrivate *>(d_ptr);
}

int AddressBookModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d()->rows.size();
}

CLContact AddressBookModel::contact(const QModelIndex &index) const
{
    if (!index.isValid() || !d()->isRowValid(index.row()))
        return CLContact();
    return d()->rows.at(index.row()).contact;
}

QVariant AddressBookModel::data(const QModelIndex &index, int role) const
{
    if (role == SectionLetterRole) {
        if (!index.isValid() || !d()->isRowValid(index.row()))
            return QVariant();
        return AddressBookModelPrivate::rowLetter(d()->rows.at(index.row()));
    }
    return AbstractContactsModel::data(index, role);
}

// Walks all rows on each call. Contacts still in waiting are not counted.
int AddressBookModel::favoritesCount() const
{
    int count = 0;
    for (const AddressBookRow &row : d()->rows) {
        const CLContactFavorite favorite = row.contact.detail<CLContactFavorite>();
        if (!favorite.isEmpty() && favorite.variantValue(FAVORITE_FLAG).toBool())
            ++count;
    }
    return count;
}

bool AddressBookModel::favoritesLimitReached() const
{
    return favoritesCount() >= kFavoritesLimit;
}

QModelIndex AddressBookModel::indexOf(const CLContactId &id) const
{
    const int row = d()->findRow(id);
    return row < 0 ? QModelIndex() : index(row, 0);
}

QModelIndex AddressBookModel::indexOf(const CLContactId &id, int start, int count) const
{
    const QList<AddressBookRow> &rows = d()->rows;
    if (start < 0 || start >= rows.size())
        return QModelIndex();
    // A range reaching past the last row is cut: with 12 rows, start 10 and count 5 cover rows 10
    // and 11.
    const int end = count < 1 ? rows.size() : std::min<int>(rows.size(), start + count);
    for (int i = start; i < end; ++i) {
        if (rows.at(i).contact.id() == id)
            return index(i, 0);
    }
    return QModelIndex();
}

CLContactId AddressBookModel::contactId(const QModelIndex &index) const
{
    return contact(index).id();
}

// Uses only the first match of the contact service. The index is invalid if that contact has no
// row, even when later matches do.
QModelIndex AddressBookModel::indexOfNumber(const QString &number) const
{
    const auto operations = d()->contacts();
    if (number.isEmpty() || !operations)
        return QModelIndex();
    QList<CLContact> results;
    if (!operations->findContactsByNumber(number, &results, nullptr, nullptr).isSuccess() || results.isEmpty())
        return QModelIndex();
    return indexOf(results.first().id());
}

// Looks in the shown rows only, so a contact still waiting gives SC_NOT_FOUND. contact is left
// unchanged on failure.
CLStatusCode AddressBookModel::refreshContact(CLContact &contact) const
{
    if (!contact.id().isValid())
        return SC_INVALID_ARGUMENT;
    const int row = d()->findRow(contact.id());
    if (row < 0)
        return SC_NOT_FOUND;
    contact = d()->rows.at(row).contact;
    return CLStatusCode();
}

// Saves through the contact service and does not touch the rows. For a contact without a valid id
// the returned index is invalid even on success, so callers have to check status. One with a valid
// id must already have a row.
QModelIndex AddressBookModel::saveContact(CLContact &contact, CLStatusCode *status)
{
    const auto operations = d()->contacts();
    CLStatusCode result = SC_INVALID_OPERATION;
    QModelIndex saved;
    if (contact.id().isValid()) {
        const QModelIndex row = indexOf(contact.id());
        if (!row.isValid()) {
            result = SC_NOT_FOUND;
        } else if (operations) {
            result = operations->saveContact(contact);
            if (result.isSuccess())
                saved = row;
        }
    } else if (operations) {
        result = operations->saveContact(contact);
    }
    if (status)
        *status = result;
    return saved;
}

// Checks the stages a contact passes through: the updater's requests and results, then the waiting
// rows and their posted slice.
bool AddressBookModel::isSettled() const
{
    AddressBookModelPrivate *p = d();
    return p->waiting.isEmpty() && !p->feedScheduled && !p->updater.isBusy();
}

void AddressBookModel::contactsReady()
{
    AddressBookModelPrivate *p = d();
    QElapsedTimer timer;
    timer.start();
    QList<CLContact> taken;
    bool sortedAndCurrent = false;
    p->updater.takePrepared(taken, p->patternsGeneration, &sortedAndCurrent);
    // One take collects all deliveries so far, so a later wake may find nothing.
    if (taken.isEmpty())
        return;
    // Milliseconds since the start, after taking, preparing, sorting and inserting. On the
    // queueing path the sort happens in queueRows and counts in the last figure.
    QStringList stats;
    stats << QString::number(timer.elapsed());
    // The updater prepared them; again only when the name settings changed meanwhile.
    QList<AddressBookRow> items;
    items.reserve(taken.size());
    for (const CLContact &contact : qAsConst(taken)) {
        items.append({contact, p->directoryGrouping});
        if (!sortedAndCurrent)
            p->prepareContact(items.last().contact);
    }
    stats << QString::number(timer.elapsed());
    // With nothing shown or waiting, a single reset is cheaper than many insertions. waiting has
    // to be empty too, because setRows does not look at it.
    if (p->rows.isEmpty() && p->waiting.isEmpty()) {
        // A contact saved while the first load ran comes both with the load
        // and as its own delivery; both may be taken at once.
        QSet<CLContactId> seen;
        items.erase(std::remove_if(items.begin(), items.end(),
                        [&seen](const AddressBookRow &row) {
                            const CLContactId id = row.contact.id();
                            if (!id.isValid())
                                return false;
                            if (seen.contains(id))
                                return true;
                            seen.insert(id);
                            return false;
                        }),
            items.end());
        if (!sortedAndCurrent) {
            std::stable_sort(items.begin(), items.end(), [](const AddressBookRow &a, const AddressBookRow &b) {
                return AddressBookModelPrivate::keyLess(
                    AddressBookModelPrivate::key(a), AddressBookModelPrivate::key(b));
            });
        }
        stats << QString::number(timer.elapsed());
        // Still outside the reset, since items is not part of the model yet.
        p->insertHeaders(items);
        beginResetModel();
        p->setRows(std::move(items));
        endResetModel();
    } else {
        stats << QString::number(timer.elapsed());
        p->queueRows(items, sortedAndCurrent);
    }
    stats << QString::number(timer.elapsed());
    qDebug("Address-book model update stats: %s", qPrintable(stats.join(QStringLiteral(", "))));
}

// Prepares shown and waiting rows again with the new name patterns, and sorts the shown ones if
// the order changed. The updater gets the patterns first, so that a load finishing later either
// uses them or is recognised as outdated by its generation.
void AddressBookModel::resort(bool sortOrderChanged)
{
    AddressBookModelPrivate *p = d();
    p->patternsGeneration = p->updater.setNamePatterns(p->nameFormat, p->sortFormat);
    // Rows still waiting go in with their new keys once the shown ones are in order.
    struct Requeue
    {
        AddressBookModelPrivate *p;
        QList<AddressBookRow> rows;
        // Runs on each way out of resort, the early returns included, so the rows taken from
        // waiting are always queued again. They are sorted there, as their keys may have changed.
        ~Requeue()
        {
            if (!rows.isEmpty())
                p->queueRows(rows, false);
        }
    } requeue {p, {}};
    requeue.rows.swap(p->waiting);
    for (AddressBookRow &row : requeue.rows)
        p->prepareContact(row.contact);
    if (p->rows.isEmpty())
        return;
    emit layoutAboutToBeChanged();
    for (AddressBookRow &row : p->rows)
        p->prepareContact(row.contact);
    if (!sortOrderChanged) {
        emit layoutChanged();
        return;
    }
    // Each row is paired with its old position, so that persistent indexes can follow it. Headers
    // are sorted along with the contacts.
    QList<std::pair<AddressBookRow, int>> pairs;
    pairs.reserve(p->rows.size());
    for (int i = 0; i < p->rows.size(); ++i)
        pairs.append({p->rows.at(i), i});
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
        return AddressBookModelPrivate::keyLess(
            AddressBookModelPrivate::key(a.first), AddressBookModelPrivate::key(b.first));
    });
    QVector<int> newRowOf(pairs.size());
    for (int i = 0; i < pairs.size(); ++i) {
        p->rows[i] = pairs.at(i).first;
        // If the row formerly at 3 is now at 1, newRowOf[3] becomes 1.
        newRowOf[pairs.at(i).second] = i;
    }
    QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex &old : qAsConst(from))
        to.append(index(newRowOf.value(old.row()), 0));
    changePersistentIndexList(from, to);
    emit layoutChanged();
    // Waits until layoutChanged is out, because it inserts and removes rows with signals of its
    // own.
    p->repairHeaders();
}

#include "ContactsSearchModel.h"

#include "AddressBookModel.h"

#include "AbstractContactsModel_p.h"
#include "CLContactPhoneNumber.h"
#include "ContactIdsEvent.h"
#include "ContactListResetEvent.h"
#include "ContactOperations.h"
#include "ContactRequestReceiver.h"
#include "ContactSearchRequest.h"
#include "LocalContactRows.h"
#include "LocalContactsBackend.h"
#include "SearchFolding.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegExp>
#include <QTimer>
#include <QtDebug>

namespace {

const QString kVoiceCall = QStringLiteral("voiceCall");

// The GUI thread's share of one turn of the event loop while the local book is scanned.
constexpr qint64 kScanSliceNs = 4000000;
// Longer texts cannot match a name (the local book's own search cuts them there too).
constexpr int kMaxSearchLength = 256;

} // namespace

class ContactsSearchModelPrivate : public AbstractContactsModelPrivate
{
public:
    using AbstractContactsModelPrivate::AbstractContactsModelPrivate;
    ~ContactsSearchModelPrivate() override { dropRequests(); }

    ContactsSearchModel *model() const { return static_cast<ContactsSearchModel *>(q); }

    bool isRowValid(int row) const override { return row >= 0 && row < rows.size(); }

    int findRow(const CLContactId &id) const
    {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).id() == id)
                return i;
        }
        return -1;
    }

    int findQueued(const CLContactId &id) const
    {
        for (int i = 0; i < queued.size(); ++i) {
            if (queued.at(i).id() == id)
                return i;
        }
        return -1;
    }

    void onContactsUpdated(const CommunicatorEvent &event) override
    {
        const auto operations = contacts();
        for (const CLContactId &id : ContactIdsEvent(event).getContactIds()) {
            const int i = findRow(id);
            const int waiting = i < 0 ? findQueued(id) : -1;
            if (i < 0 && waiting < 0) {
                if (!searchText.isEmpty())
                    qWarning("Received update event for unknown contact");
                continue;
            }
            CLContact fresh = operations ? operations->getContact(id, nullptr) : CLContact();
            if (fresh.isEmpty())
                continue;
            if (waiting >= 0) {
                queued[waiting] = fresh;
                continue;
            }
            prepareContact(fresh);
            rows[i] = fresh;
            emit model()->dataChanged(model()->index(i, 0), model()->index(i, 0));
        }
    }

    void onContactsDeleted(const CommunicatorEvent &event) override
    {
        for (const CLContactId &id : ContactIdsEvent(event).getContactIds()) {
            const int i = findRow(id);
            const int waiting = i < 0 ? findQueued(id) : -1;
            if (waiting >= 0) {
                queued.removeAt(waiting);
                continue;
            }
            if (i < 0) {
                if (!searchText.isEmpty())
                    qWarning("Received delete event for unknown contact");
                continue;
            }
            model()->beginRemoveRows(QModelIndex(), i, i);
            rows.removeAt(i);
            model()->endRemoveRows();
        }
    }

    // A refresh renumbers a directory's cache: its rows, and answers still on
    // their way, would name other entries now. The search runs again (the
    // answers of the other sources, cancelled with it, come again too).
    void onContactListReset(const CommunicatorEvent &) override
    {
        if (searchText.isEmpty())
            return;
        dropRequests();
        model()->beginResetModel();
        rows.clear();
        model()->endResetModel();
        startRequests(searchText);
    }

    // Cancels the requests of the current search; answers already queued
    // find their generation outdated and are dropped.
    void dropRequests()
    {
        ++generation;
        typedNumberSettled = false;
        queued.clear();
        feeder->stop();
        stopLocalScan();
        const QList<QPointer<ContactSearchRequest>> old = requests;
        requests.clear();
        for (const QPointer<ContactSearchRequest> &request : old) {
            if (!request)
                continue;
            request->cancel();
            // Safe while its search runs: deleting waits for a delivery under way.
            delete request.data();
        }
    }

    bool isCurrent(ContactSearchRequest *request, quint64 requestGeneration) const
    {
        return request && requestGeneration == generation && requests.contains(request);
    }

    void startRequests(const QString &text)
    {
        auto operations = contacts();
        if (!operations) {
            checkFinished();
            return;
        }
        const ContactSearchFilter filter(text, ContactSearchFilter::TextSearch);
        const quint64 current = generation;
        const bool localHere = takeLocalSnapshot();
        for (const QString &uri : operations->listBackendUris()) {
            if (localHere && uri == LocalContactsBackend::Uri)
                continue;
            auto *request = new ContactSearchRequest;
            request->setFilter(filter);
            const QPointer<ContactSearchRequest> guarded(request);
            ContactRequestReceiver::Connect(
                request, model(),
                [this, guarded, current] {
                    if (isCurrent(guarded, current))
                        appendResults(guarded->results());
                },
                [this, guarded, current](ContactAsyncRequest::State state) {
                    if (state == ContactAsyncRequest::STATE_FINISHED && isCurrent(guarded, current))
                        finishRequest(guarded);
                });
            requests.append(guarded);
            // A refused request never finishes: release it now.
            if (!operations->startRequest(request, uri).isSuccess()) {
                requests.removeOne(guarded);
                delete request;
            }
        }
        operations.reset(); // what follows may tell the window, which must not hold the service
        if (localHere)
            startLocalScan(text);
        checkFinished();
    }

    // Every request has answered and every answer is in the rows.
    void checkFinished()
    {
        if (!requests.isEmpty() || !queued.isEmpty() || scanning)
            return;
        // A number nobody has is offered even when no source answered with a contact
        // (an empty address book, no directory): the row is otherwise added with an answer.
        if (rows.isEmpty() && typedNumberRow && !typedNumberSettled
            && ContactsSearchModel::isDialableText(searchText)) {
            appendResults({}); // inserts the row and comes back here
            return;
        }
        emit model()->searchFinished();
    }

    void finishRequest(ContactSearchRequest *request)
    {
        requests.removeOne(request);
        delete request;
        checkFinished();
    }

    static bool hasVoiceNumber(const CLContact &contact, const QString &number)
    {
        return preferredVoiceNumber(contact).number().compare(number, Qt::CaseSensitive) == 0;
    }

    // The number row goes with the first answer, unless an answer has the number: once per
    // search, however many sources and scan slices answer.
    void appendResults(QList<CLContact> results)
    {
        const QString text = searchText;
        const bool candidate = typedNumberRow && !typedNumberSettled && ContactsSearchModel::isDialableText(text);
        bool found = false;
        for (const CLContact &result : qAsConst(results)) {
            if (found || !candidate)
                break;
            found = hasVoiceNumber(result, text);
        }
        if (candidate)
            typedNumberSettled = true;
        if (candidate && !found) {
            CLContact typed;
            CLContactPhoneNumber phone;
            phone.setNumber(text);
            typed.saveDetail(&phone);
            typed.setPreferredDetail(phone, kVoiceCall);
            results.append(typed);
        }
        if (results.isEmpty())
            return;
        queued.append(results);
        feedRows();
    }

    // Moves queued answers into the rows a batch at a time, so that a search
    // that matches thousands of contacts never holds the GUI thread for long;
    // the rest follows on the next turns of the event loop.
    void feedRows()
    {
        const int count = qMin(queued.size(), ContactsSearchModel::RowsPerBatch);
        if (count == 0)
            return;
        QList<CLContact> batch = queued.mid(0, count);
        queued.erase(queued.begin(), queued.begin() + count);
        for (CLContact &contact : batch)
            prepareContact(contact);
        const int first = rows.size();
        model()->beginInsertRows(QModelIndex(), first, first + batch.size() - 1);
        rows.append(batch);
        model()->endInsertRows();
        if (queued.isEmpty())
            checkFinished();
        else
            feeder->start();
    }

    // The local book searched here, over the contacts the address book already
    // holds, instead of by its back-end: that one builds every match from its
    // table rows, which took near half a second for a one-letter search of
    // 10,000 contacts before the first row showed. Here the scan runs in
    // slices of a few milliseconds and the first matches show at once.
    struct LocalEntry
    {
        CLContact contact;
        QString text; // its search text, made on first use
    };

    // The address book is loaded and idle, with at least one local contact:
    // only then does it hold the whole local book.
    bool takeLocalSnapshot()
    {
        if (!addressBook || !addressBook->isSettled())
            return false;
        if (!localStale)
            return !local.isEmpty();
        local.clear();
        const int count = addressBook->rowCount();
        local.reserve(count);
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = addressBook->index(row, 0);
            if (index.data(AbstractContactsModel::SectionHeaderRole).toBool())
                continue;
            const CLContact contact = addressBook->contact(index);
            if (contact.id().backendUri() == LocalContactsBackend::Uri)
                local.append({contact, QString()});
        }
        localStale = false;
        return !local.isEmpty();
    }

    void startLocalScan(const QString &text)
    {
        const int nul = text.indexOf(QChar(0));
        needle = SearchFolding::fold(text.left(qMin(nul < 0 ? text.size() : nul, kMaxSearchLength)));
        scanPosition = 0;
        scanning = true;
        scanner->start();
    }

    void scanSlice()
    {
        if (!scanning)
            return;
        QElapsedTimer slice;
        slice.start();
        QList<CLContact> found;
        while (scanPosition < local.size() && slice.nsecsElapsed() < kScanSliceNs) {
            LocalEntry &entry = local[scanPosition++];
            if (entry.text.isNull())
                entry.text = LocalContactRows::searchText(entry.contact);
            if (entry.text.contains(needle))
                found.append(entry.contact);
        }
        scanning = scanPosition < local.size();
        if (scanning)
            scanner->start();
        if (!found.isEmpty())
            appendResults(found);
        else
            checkFinished();
    }

    void stopLocalScan()
    {
        scanning = false;
        scanner->stop();
    }

    bool typedNumberRow = false;
    // The current search has its number row, or an answer that has the number.
    bool typedNumberSettled = false;
    QString searchText;
    QList<CLContact> rows;
    // Answers of the current search not yet in the rows, in arrival order.
    QList<CLContact> queued;
    QTimer *feeder = nullptr;
    QList<QPointer<ContactSearchRequest>> requests;
    quint64 generation = 0;
    QPointer<AddressBookModel> addressBook;
    QVector<LocalEntry> local;
    bool localStale = true;
    QString needle;
    int scanPosition = 0;
    bool scanning = false;
    QTimer *scanner = nullptr;
};

ContactsSearchModel::ContactsSearchModel(Communicator *communicator, QObject *parent)
    : AbstractContactsModel(new ContactsSearchModelPrivate(communicator), parent)
{
    d()->q = this;
    d()->feeder = new QTimer(this);
    d()->feeder->setSingleShot(true);
    d()->feeder->setInterval(0);
    connect(d()->feeder, &QTimer::timeout, this, [this] { d()->feedRows(); });
    d()->scanner = new QTimer(this);
    d()->scanner->setSingleShot(true);
    d()->scanner->setInterval(0);
    connect(d()->scanner, &QTimer::timeout, this, [this] { d()->scanSlice(); });
    d()->init();
    // Created after sign-in, the model would miss the start event that loads the name orders.
    d()->reloadOrders();
}

ContactsSearchModel::~ContactsSearchModel() = default;

ContactsSearchModelPrivate *ContactsSearchModel::d() const
{
    return static_cast<ContactsSearchModelPrivate *>(d_ptr);
}

int ContactsSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d()->rows.size();
}

CLContact ContactsSearchModel::contact(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || !d()->isRowValid(index.row()))
        return CLContact();
    return d()->rows.at(index.row());
}

CLStatusCode ContactsSearchModel::remove(const QModelIndex &index)
{
    const auto operations = d()->contacts();
    if (!index.isValid() || index.model() != this || !d()->isRowValid(index.row()) || !operations)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    return operations->removeContact(d()->rows.at(index.row()).id());
}

bool ContactsSearchModel::favoritesLimitReached() const
{
    // Not "fewer than nine contacts": that answered "reached" for a short address book
    // without a single favourite, and "not reached" for a long one full of them.
    return d()->addressBook && d()->addressBook->favoritesLimitReached();
}

void ContactsSearchModel::setAddressBookModel(AddressBookModel *addressBook)
{
    if (d()->addressBook)
        disconnect(d()->addressBook, nullptr, this, nullptr);
    d()->addressBook = addressBook;
    d()->local.clear();
    d()->localStale = true;
    if (!addressBook)
        return;
    // Any change to the book: take its contacts afresh at the next search.
    const auto stale = [this] { d()->localStale = true; };
    connect(addressBook, &QAbstractItemModel::modelReset, this, stale);
    connect(addressBook, &QAbstractItemModel::rowsInserted, this, stale);
    connect(addressBook, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(addressBook, &QAbstractItemModel::rowsMoved, this, stale);
    connect(addressBook, &QAbstractItemModel::dataChanged, this, stale);
    connect(addressBook, &QAbstractItemModel::layoutChanged, this, stale);
}

void ContactsSearchModel::resort(bool) { }

void ContactsSearchModel::setTypedNumberRowEnabled(bool enabled)
{
    d()->typedNumberRow = enabled;
}

bool ContactsSearchModel::isTypedNumberRowEnabled() const
{
    return d()->typedNumberRow;
}

QString ContactsSearchModel::searchText() const
{
    return d()->searchText;
}

int ContactsSearchModel::pendingRequestCount() const
{
    return d()->requests.size();
}

bool ContactsSearchModel::isSearching() const
{
    return !d()->requests.isEmpty() || !d()->queued.isEmpty() || d()->scanning;
}

bool ContactsSearchModel::isDialableText(const QString &text)
{
    // Up to 15 digits behind an optional "+" and non-zero digit, or 2 to 24 of digits, "+", "#" and "*".
    static const QRegExp dialable(QStringLiteral("(?:(?:\\+[1-9])?[0-9]{1,15})|[0-9+#*]{2,24}"));
    QRegExp copy(dialable); // QRegExp keeps match state: one per call
    return copy.exactMatch(text);
}

bool ContactsSearchModel::search(const QString &text)
{
    ContactsSearchModelPrivate *p = d();
    if (p->searchText.localeAwareCompare(text) == 0)
        return true;
    p->dropRequests();
    beginResetModel();
    p->searchText = text;
    p->rows.clear();
    endResetModel();
    if (!text.isEmpty())
        p->startRequests(text);
    return true;
}

/*
 * Loads contacts on a thread of its own, prepares and sorts them, and hands them to the GUI
 * thread. Requests are queued under m_requestMutex; run takes all of them at once, process reads
 * the contacts and deliver appends them to m_results under m_resultMutex. A wake through the event
 * counter, or a queued signal without one, then makes contactsReady fire in the updater's own
 * thread, whose receiver collects the results with takePrepared. The two mutexes are never held
 * together. Cancelling raises m_cancels, which the loading thread compares with the value it noted
 * when it took its requests.
 */
#include "AddressBookModelUpdater.h"

#include "AbstractContactsModel_p.h"

#include "Communicator.h"
#include "ContactCollator.h"
#include "ContactOperations.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

AddressBookModelUpdater::AddressBookModelUpdater(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , m_communicator(communicator)
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this, &AddressBookModelUpdater::onWake);
    } else {
        qWarning("Address-book updater: no event counter (%d), falling back to queued signals", errno);
    }
    // Started last, because the thread uses the wake descriptor and the other members.
    m_thread = std::thread([this] { run(); });
}

AddressBookModelUpdater::~AddressBookModelUpdater()
{
    {
        std::lock_guard<std::mutex> locker(m_requestMutex);
        // Set under the mutex, so that the thread cannot miss it between testing its condition and
        // going to sleep. The higher cancel count makes a running load stop at its next check.
        m_stop = true;
        ++m_cancels;
    }
    m_requestCondition.notify_one();
    // The thread may still write to the descriptor, so it is closed only after the join, and after
    // the notifier watching it is gone.
    m_thread.join();
    delete m_wakeNotifier;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void AddressBookModelUpdater::announceDelivery()
{
    if (m_wakeFd < 0) {
        QMetaObject::invokeMethod(this, &AddressBookModelUpdater::contactsReady, Qt::QueuedConnection);
        return;
    }
    const std::uint64_t one = 1;
    // Only a full counter (2^64 - 2 pending wakes) could refuse; a wake is pending then anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

// Reading resets the counter to zero, so several deliveries made before this point lead to one
// signal: three writes are read as 3 and emitted once.
void AddressBookModelUpdater::onWake()
{
    std::uint64_t count = 0;
    if (::read(m_wakeFd, &count, sizeof count) != sizeof count)
        return;
    emit contactsReady();
}

void AddressBookModelUpdater::requestContacts(const QString &backendUri)
{
    {
        std::lock_guard<std::mutex> locker(m_requestMutex);
        // A full load covers whatever is queued, so the queue is emptied. A load of one backend
        // replaces only the queued requests for that backend, single contacts included.
        if (backendUri.isEmpty()) {
            m_requests.clear();
        } else {
            // Walks backwards, so that a removal does not shift entries still to be visited.
            for (int i = m_requests.size() - 1; i >= 0; --i) {
                if (m_requests.at(i).id.backendUri() == backendUri)
                    m_requests.removeAt(i);
            }
        }
        // Kind 1 asks for a whole backend, and its id only carries the URI. Kind 0 asks for the
        // one contact named by the id.
        m_requests.append({1, CLContactId(0, backendUri)});
    }
    m_requestCondition.notify_all();
}

void AddressBookModelUpdater::requestContacts(const QList<CLContactId> &ids)
{
    {
        std::lock_guard<std::mutex> locker(m_requestMutex);
        for (const CLContactId &id : ids)
            m_requests.append({0, id});
    }
    m_requestCondition.notify_all();
}

void AddressBookModelUpdater::cancelLoads()
{
    {
        // Only what was asked for so far: a request made after this (the next
        // sign-in's) is kept, however late the loading thread wakes up.
        std::lock_guard<std::mutex> locker(m_requestMutex);
        m_requests.clear();
        ++m_cancels;
    }
    // A delivery made before the count went up is dropped here, a later one
    // sees the count and drops itself.
    std::lock_guard<std::mutex> locker(m_resultMutex);
    m_results.clear();
    m_deliveries = 0;
}

void AddressBookModelUpdater::forgetContacts(const QList<CLContactId> &ids)
{
    const QSet<CLContactId> gone(ids.begin(), ids.end());
    std::lock_guard<std::mutex> locker(m_resultMutex);
    // Erasing keeps the order of the rest, so a sorted delivery stays sorted.
    m_results.erase(std::remove_if(m_results.begin(), m_results.end(),
                        [&gone](const CLContact &contact) { return gone.contains(contact.id()); }),
        m_results.end());
    // A load may have read them before they were deleted.
    if (m_loading)
        m_deletedDuringLoad.unite(gone);
}

// Results already waiting were prepared with the old patterns, so they are marked as outdated. The
// new generation number also exposes a delivery being prepared right now: it started with 4, finds
// 5 when it appends and clears m_resultsCurrent.
int AddressBookModelUpdater::setNamePatterns(const QString &nameFormat, const QString &sortFormat)
{
    std::lock_guard<std::mutex> locker(m_resultMutex);
    m_nameFormat = nameFormat;
    m_sortFormat = sortFormat;
    m_resultsCurrent = m_results.isEmpty();
    return ++m_generation;
}

// Hands over all results and says whether they can be used as they are. That needs exactly one
// delivery, because two sorted lists put end to end, such as ADAM, ZOE and BOB, are not sorted as
// a whole. The patterns must also be the ones the caller knows.
void AddressBookModelUpdater::takePrepared(QList<CLContact> &out, int generation, bool *sortedAndCurrent)
{
    std::lock_guard<std::mutex> locker(m_resultMutex);
    *sortedAndCurrent = m_deliveries == 1 && m_resultsCurrent && generation == m_generation;
    out.append(m_results);
    m_results.clear();
    m_deliveries = 0;
    m_resultsCurrent = true;
}

// Takes up to max results, or all for a negative max, and returns whether more are left. With 120
// results and max 50, three calls return true, true and false.
bool AddressBookModelUpdater::takeResults(QList<CLContact> &out, int max)
{
    std::lock_guard<std::mutex> locker(m_resultMutex);
    m_deliveries = std::max(m_deliveries, 2); // what is left is no longer one whole delivery
    if (m_results.isEmpty())
        return false;
    if (max < 0 || max >= m_results.size()) {
        out.append(m_results);
        m_results.clear();
        return false;
    }
    out.append(m_results.mid(0, max));
    m_results.erase(m_results.begin(), m_results.begin() + max);
    return true;
}

void AddressBookModelUpdater::run()
{
    for (;;) {
        std::unique_lock<std::mutex> locker(m_requestMutex);
        m_requestCondition.wait(locker, [this] { return m_stop || !m_requests.isEmpty(); });
        if (m_stop)
            return;
        QList<Request> taken;
        taken.swap(m_requests);
        // Noted under the same lock as the swap: an earlier cancel has already emptied the queue,
        // and a later one makes isCanceled true for this batch.
        m_takenAtCancel = m_cancels;
        // Set before the queue looks empty, so that isBusy never sees a gap.
        m_processing = true;
        locker.unlock();
        setLoading(true);
        process(taken);
        setLoading(false);
        m_processing = false;
    }
}

// The order of the checks matters: a load puts its contacts into m_results before m_processing is
// cleared, so one that ends between the two checks is still seen in the second.
bool AddressBookModelUpdater::isBusy()
{
    {
        std::lock_guard<std::mutex> locker(m_requestMutex);
        if (!m_requests.isEmpty() || m_processing)
            return true;
    }
    std::lock_guard<std::mutex> locker(m_resultMutex);
    return m_loading || !m_results.isEmpty();
}

void AddressBookModelUpdater::setLoading(bool loading)
{
    std::lock_guard<std::mutex> locker(m_resultMutex);
    m_loading = loading;
    // The deleted ids matter only to the batch being loaded, so they are dropped at its start and
    // at its end.
    m_deletedDuringLoad.clear();
}

bool AddressBookModelUpdater::isCanceled() const
{
    return m_cancels != m_takenAtCancel;
}

// Copies the patterns first, so that preparing and sorting run without the lock and do not hold up
// the GUI thread.
void AddressBookModelUpdater::deliver(QList<CLContact> &loaded)
{
    QString nameFormat;
    QString sortFormat;
    int generation;
    {
        std::lock_guard<std::mutex> locker(m_resultMutex);
        nameFormat = m_nameFormat;
        sortFormat = m_sortFormat;
        generation = m_generation;
    }
    if (isCanceled())
        return;
    for (CLContact &contact : loaded)
        AbstractContactsModelPrivate::prepareContact(contact, nameFormat, sortFormat);
    std::stable_sort(loaded.begin(), loaded.end(), [](const CLContact &a, const CLContact &b) {
        return ContactCollator::compare(a.value(DISPLAY_ORDER_STRING), b.value(DISPLAY_ORDER_STRING)) < 0;
    });
    {
        // cancelLoads raises the count before it takes this mutex, so checking under the lock
        // leaves no gap between the check and the append.
        std::lock_guard<std::mutex> locker(m_resultMutex);
        // A sign-out meanwhile: these contacts belong to nobody any more.
        if (isCanceled())
            return;
        if (!m_deletedDuringLoad.isEmpty()) {
            loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                             [this](const CLContact &contact) { return m_deletedDuringLoad.contains(contact.id()); }),
                loaded.end());
        }
        m_results.append(loaded);
        ++m_deliveries;
        if (generation != m_generation)
            m_resultsCurrent = false;
    }
    announceDelivery();
}

// Loads whole backends one by one and delivers each as soon as it is read; single contacts are
// gathered and follow as one delivery. Cancelling is noticed between the service calls, not during
// one.
void AddressBookModelUpdater::process(const QList<Request> &taken)
{
    // Held over the load: the contact service's Stop waits for it.
    const auto contacts = m_communicator->LeaseContactOperations();
    if (!contacts || isCanceled())
        return;
    QList<CLContactId> singles;
    for (const Request &request : taken) {
        if (isCanceled())
            return;
        if (request.kind == 0) {
            singles.append(request.id);
            continue;
        }
        const QString uri = request.id.backendUri();
        if (uri.isEmpty())
            qDebug("Loading contacts list...");
        else
            qDebug("Loading contacts from: '%s'", uri.toLocal8Bit().constData());
        QElapsedTimer timer;
        timer.start();
        QList<CLContact> loaded;
        const CLStatusCode status = contacts->listContacts(loaded, uri);
        if (!status.isSuccess()) {
            qWarning("Error loading contacts: %s", qPrintable(status.message()));
            // A failed load does not stop the remaining requests.
            continue;
        }
        qDebug("Time to load %d contacts: %d ms", loaded.size(), int(timer.elapsed()));
        if (!loaded.isEmpty())
            deliver(loaded);
    }
    if (singles.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    const int count = singles.size();
    qDebug("Loading %d contacts...", count);
    QList<CLContact> loaded;
    // Each round takes the contacts of one backend, so that the service is asked once per backend:
    // from a1, b1, a2 the first batch is a1, a2. The first entry always matches its own URI, so
    // the list shrinks each time.
    while (!singles.isEmpty()) {
        const QString uri = singles.first().backendUri();
        QList<CLContactId> batch;
        // Going backwards keeps the remaining positions valid, and prepending restores the
        // requested order.
        for (int i = singles.size() - 1; i >= 0; --i) {
            if (singles.at(i).backendUri() == uri)
                batch.prepend(singles.takeAt(i));
        }
        if (isCanceled()) {
            qWarning("Contacts load canceled!");
            return;
        }
        QList<CLContact> found;
        if (contacts->listContacts(found, batch).isSuccess())
            loaded.append(found);
    }
    qDebug("Time to load %d contacts: %d ms", count, int(timer.elapsed()));
    deliver(loaded);
}

/*
 * Turns the records of the Lync client into contacts and passes its change notices on as events. A
 * complete load converts each record and swaps a fresh number map into the implementation object;
 * a phone lookup then reads that map, while a search that misses it goes through startRequest and
 * runSearch to the client itself. The implementation object is registered as a raw pointer with
 * the Lync service and the event dispatcher, so the destructor has to detach it from both before
 * deleting it. Writing calls are refused without reaching the client.
 */
#include "LyncContactsBackend.h"

#include "CLContactAvatar.h"
#include "CLContactDisplayInfo.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "CLTimer.h"
#include "Communicator.h"
#include "ContactListResetEvent.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "ContactsUpdatedEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "LogTag.h"
#include "LyncLoginManager.h"
#include "LyncPluginInterface.h"
#include "LyncStateEvent.h"

#include <QMap>

#include <limits>
#include <mutex>

namespace {

const LogTag kTag(CLString(u"LyncContactsBackend"));

const QString kVoiceCall = QStringLiteral("voiceCall");

// How long the client may settle after it last became ready before its list is read again.
constexpr int kSettleTimeMs = 1000;

} // namespace

const QString LyncContactsBackend::Uri = QStringLiteral("contacts:lync");

// Receives both the plug-in's contact notices and the dispatcher's state events. The notices only
// post events; the number map changes solely in a complete listContacts.
class LyncContactsBackendImpl final : public EventListener, public orbluma::lp::LyncContactListener
{
public:
    explicit LyncContactsBackendImpl(Communicator *communicator)
        : communicator(communicator)
    { }

    // Asked anew on each use and null without a communicator, so callers check the result before
    // using it.
    LyncLoginManager *lync() const { return communicator ? communicator->GetLyncLoginManager() : nullptr; }
    EventDispatcher *dispatcher() const { return communicator ? communicator->GetEventDispatcher() : nullptr; }
    bool isReady() const
    {
        LyncLoginManager *service = lync();
        return service && service->IsLyncReady();
    }

    // Without a dispatcher the event is dropped silently.
    void post(const CommunicatorEvent &event) const
    {
        if (EventDispatcher *events = dispatcher())
            events->Post(event);
    }

    QList<CLContactId> idList(int id) const
    {
        return QList<CLContactId>() << CLContactId(id, LyncContactsBackend::Uri);
    }

    void onContactListReset() override
    {
        kTag.debug(CLString(u"Contact events"), CLString(u"Contact list reset"));
        post(ContactListResetEvent(LyncContactsBackend::Uri));
    }
    void onContactAdded(int id) override
    {
        kTag.debug(CLString(u"Contact events"), CLString::format(u"Contact added: %d", id));
        post(ContactsAddedEvent(idList(id)));
    }
    void onContactUpdated(int id) override
    {
        kTag.debug(CLString(u"Contact events"), CLString::format(u"Contact updated: %d", id));
        post(ContactsUpdatedEvent(idList(id)));
    }
    void onContactDeleted(int id) override
    {
        kTag.debug(CLString(u"Contact events"), CLString::format(u"Contact deleted: %d", id));
        post(ContactsDeletedEvent(idList(id)));
    }

    // The client became ready: its list is read again once it settled. Every
    // notice starts the wait afresh, on one timer.
    void OnEvent(const CommunicatorEvent &event) override
    {
        // A state other than ready neither starts a wait nor cancels one that is pending.
        if (!LyncStateEvent(event).IsReady())
            return;
        // Cancelling first keeps a single run pending: ready notices at 0 ms and 400 ms give one
        // reset at about 1400 ms, not two.
        settleTimer.cancel(&settled);
        settleTimer.schedule(&settled, kSettleTimeMs);
    }

    // Drops a pending list reset and waits until none runs.
    void endSettling() { settleTimer.stop(true); }

    class SettledTask : public CLTimer::Task
    {
    public:
        explicit SettledTask(LyncContactsBackendImpl *owner)
            : m_owner(owner)
        { }
        // Only posts the reset; loading the list is left to whoever handles that event.
        void run(CLTimer *) override { m_owner->post(ContactListResetEvent(LyncContactsBackend::Uri)); }

    private:
        LyncContactsBackendImpl *m_owner;
    };

    Communicator *const communicator;
    std::mutex lock; // guards contactsByNumber
    // Keyed by the number exactly as the client writes it, so a lookup must match character for
    // character: "+1 555" does not find "+1555".
    QMap<QString, CLContact> contactsByNumber;
    // The task outlives the timer that may run it.
    SettledTask settled {this};
    CLTimer settleTimer {CLString(u"LyncSettle")};
};

LyncContactsBackend::LyncContactsBackend(Communicator *communicator)
    : d(new LyncContactsBackendImpl(communicator))
{
    if (LyncLoginManager *service = d->lync())
        service->SetLyncContactListener(d);
    if (EventDispatcher *events = d->dispatcher())
        events->Subscribe(d, LyncStateEvent::Type);
}

LyncContactsBackend::~LyncContactsBackend()
{
    // The plug-in must not call a listener that is gone, whatever the order
    // in which the contact and Lync services stop.
    if (LyncLoginManager *service = d->lync())
        service->SetLyncContactListener(nullptr);
    // Unsubscribing comes before the timer is stopped, since a later ready event would schedule
    // the task again.
    if (EventDispatcher *events = d->dispatcher())
        events->Unsubscribe(d, LyncStateEvent::Type);
    d->endSettling();
    // Requests have to end while this object is still whole: runSearch reads d, and once the base
    // destructor runs the override is no longer reached.
    shutdownRequests();
    delete d;
}

QString LyncContactsBackend::uri() const
{
    return Uri;
}

// Converts one record without asking the client again, so getContact, complete loads and searches
// yield contacts of the same shape. The avatar detail is present only if the record has a photo.
CLContact LyncContactsBackend::toContact(const LyncContact &record)
{
    CLContact contact;
    contact.setId(CLContactId(record.getId(), Uri));
    CLContactName name;
    contact.saveDetail(&name);
    CLContactPhoneNumber phone;
    phone.setNumber(record.getPhoneNumber());
    contact.saveDetail(&phone);
    contact.setPreferredDetail(phone, kVoiceCall);
    // The contact's own display info is fetched, changed in one value and saved back, which keeps
    // whatever else it holds.
    CLContactDisplayInfo info = contact.detail<CLContactDisplayInfo>();
    info.setValue(DISPLAY_NAME, record.getDisplayName());
    contact.saveDetail(&info);
    if (!record.getPhoto().isEmpty()) {
        CLContactAvatar avatar;
        avatar.setValue(AVATAR_DATA, record.getPhoto());
        contact.saveDetail(&avatar);
    }
    return contact;
}

// An id of another back-end gives SC_INVALID_ARGUMENT; an absent service, an id out of range or a
// record without a number gives SC_UNKNOWN. Both failures return an empty contact.
CLContact LyncContactsBackend::getContact(const CLContactId &id, CLStatusCode *status)
{
    // Stands in for a null status, so the code below can write the result unconditionally.
    CLStatusCode ignored;
    if (!status)
        status = &ignored;
    if (id.backendUri() != Uri) {
        *status = CLStatusCode(SC_INVALID_ARGUMENT);
        return CLContact();
    }
    LyncLoginManager *service = d->lync();
    // The client's ids are 32-bit: a larger one is no contact of it.
    const qint64 localId = id.localId();
    // Without this check the cast would cut the id down: 4294967297 would become 1 and fetch a
    // different contact.
    const bool inRange = localId >= std::numeric_limits<int>::min() && localId <= std::numeric_limits<int>::max();
    const LyncContact record = service && inRange ? service->GetContact(static_cast<int>(localId)) : LyncContact();
    // An empty number is the sign for "no such contact", so a record that merely lacks a number is
    // reported as unknown too.
    if (record.getPhoneNumber().isEmpty()) {
        *status = CLStatusCode(SC_UNKNOWN);
        return CLContact();
    }
    *status = CLStatusCode();
    return toContact(record);
}

CLStatusCode LyncContactsBackend::listContactIds(QList<CLContactId> &)
{
    return CLStatusCode(SC_NOT_IMPLEMENTED);
}

CLStatusCode LyncContactsBackend::listContacts(QList<CLContact> &out, const ContactSearchFilter &filter)
{
    if (filter.type == ContactSearchFilter::PhoneSearch) {
        std::lock_guard<std::mutex> locker(d->lock);
        // The text is compared as it stands, neither trimmed nor normalised. A miss leaves the
        // output untouched and ends in the same status as the other filter types.
        auto found = d->contactsByNumber.constFind(filter.text);
        if (found != d->contactsByNumber.constEnd()) {
            out.append(found.value());
            return CLStatusCode();
        }
    }
    return CLStatusCode(SC_TIMED_OUT);
}

// While the client is not ready, or when it returns no records, the output stays as it was and the
// map of the previous load remains in use.
CLStatusCode LyncContactsBackend::listContacts(QList<CLContact> &out)
{
    LyncLoginManager *service = d->lync();
    if (!service || !service->IsLyncReady())
        return CLStatusCode();
    // The client is read and the new map built without the mutex, so phone lookups need not wait
    // for a slow load.
    const QList<LyncContact> records = service->LoadContacts();
    if (records.isEmpty())
        return CLStatusCode();
    QMap<QString, CLContact> byNumber;
    for (const LyncContact &record : records) {
        const CLContact contact = toContact(record);
        out.append(contact);
        // If two records share a number, both are in the output but the map keeps the later one.
        byNumber.insert(record.getPhoneNumber(), contact);
    }
    std::lock_guard<std::mutex> locker(d->lock);
    // The mutex covers only the swap. The locker is destroyed before byNumber, so the old map is
    // freed after the mutex is released.
    d->contactsByNumber.swap(byNumber);
    return CLStatusCode();
}

CLStatusCode LyncContactsBackend::saveContact(CLContact &)
{
    return CLStatusCode(SC_NOT_SUPPORTED);
}

CLStatusCode LyncContactsBackend::saveContacts(SaveContactsHelper *)
{
    return CLStatusCode(SC_NOT_SUPPORTED);
}

bool LyncContactsBackend::saveContacts(QList<CLContact> &contacts, QList<CLStatusCode> *statuses)
{
    if (statuses) {
        // One status is appended per contact, so the entries line up with the input; the caller
        // may pass null to do without them.
        for (int i = 0; i < contacts.size(); ++i)
            statuses->append(CLStatusCode(SC_NOT_IMPLEMENTED));
    }
    return false;
}

CLStatusCode LyncContactsBackend::setFavoriteContact(const CLContactId &, bool)
{
    return CLStatusCode(SC_NOT_SUPPORTED);
}

int LyncContactsBackend::contactsCount(CLStatusCode *status)
{
    if (status)
        *status = CLStatusCode(SC_NOT_IMPLEMENTED);
    return 0;
}

CLStatusCode LyncContactsBackend::removeContacts(const QString &)
{
    return CLStatusCode(SC_NOT_SUPPORTED);
}

bool LyncContactsBackend::removeContacts(const QList<CLContactId> &ids, QList<CLStatusCode> *statuses)
{
    if (statuses) {
        for (int i = 0; i < ids.size(); ++i)
            statuses->append(CLStatusCode(SC_NOT_IMPLEMENTED));
    }
    return false;
}

// Refuses before the base class takes the request on, so nothing is started that could not be
// answered.
bool LyncContactsBackend::startRequest(ContactAsyncRequest *request)
{
    if (!d->isReady())
        return false;
    return ContactManagerBackend::startRequest(request);
}

CLStatusCode LyncContactsBackend::runSearch(QList<CLContact> &out, const ContactSearchFilter &filter)
{
    LyncLoginManager *service = d->lync();
    // Checked again although startRequest did so, because the client may have stopped being ready
    // in between.
    if (!service || !service->IsLyncReady())
        return CLStatusCode(SC_UNKNOWN);
    const bool exact = filter.type == ContactSearchFilter::PhoneSearch;
    // Surrounding blanks are removed here but not in the memory lookup, so " 123 " misses the map
    // and can still match in this search.
    for (const LyncContact &record : service->SearchContacts(filter.text.trimmed(), exact))
        out.append(toContact(record));
    return CLStatusCode();
}

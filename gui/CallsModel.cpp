/*
 * Keeps a row for each call it knows and follows it from the first ring or dial to its end.
 * Service events enter through OnEvent(), which finds the row by call id or by the item's address
 * and changes it; the public methods ask the service to dial, answer or hang up and leave later
 * states to those events. Rows come and go through append() and removeRow(), which keep views and
 * the busy signal in step. A row's contact comes from a number lookup, from late search results
 * and from address book changes. Do-not-disturb requests stay pending until an event confirms them
 * or the timer fails them.
 */
#include "CallsModel.h"

#include "ActiveCallEvent.h"
#include "AddressBookModel.h"
#include "CLContactDisplayInfo.h"
#include "CallsForwardingEvent.h"
#include "CallsForwardingSettings.h"
#include "CallsOperations.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactOperations.h"
#include "ContactRequestReceiver.h"
#include "ContactSearchRequest.h"
#include "DoNotDisturbEvent.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "IncomingCallEvent.h"
#include "LoginNameSource.h"
#include "ServiceId.h"
#include "ServiceNumbers.h"
#include "TestAccount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace {

// The one value of the registration source with which mayStartCall() lets an ordinary account
// dial.
constexpr int kRegistered = 3;
// The limit when there is no configuration, and the default handed to it otherwise.
constexpr int kDefaultConferenceSize = 4;
constexpr int kActionDndCfw = 46;
constexpr int kDndTimeoutCode = 480;
// Keeps the low seven bits of a state, so that two states can be compared without the pending
// flag.
constexpr int kDndStateMask = 0x7F;

} // namespace

// One call. The item's address is given to the service as the call's user data, so it must stay
// the same for the row's life; this is why the list holds pointers and not values.
struct CallsModelItem
{
    int direction = CallsModel::CALL_DIRECTION_UNKNOWN;
    int state = CallsModel::CALL_STATE_NULL;
    // Empty on a dialled row until the service reports the call with its id.
    CLString callId;
    CLContact contact;
    // The name from the network or the one the call was placed with; used when the address book
    // has none.
    QString displayName;
    CLContactPhoneNumber number;
    // Named values from setCallData() and the status codes of refusals.
    QMap<QString, QVariant> extra;
};

// Owns the rows and is subscribed to the service's events from its constructor to its destructor.
// It uses the communicator in both without a test, so that must be valid and outlive the model.
class CallsModelPrivate : public EventListener
{
public:
    CallsModelPrivate(Communicator *communicator, AddressBookModel *addressBook, CallsModel *q)
        : communicator(communicator)
        , addressBook(addressBook)
        , q(q)
    {
        EventDispatcher *dispatcher = communicator->GetEventDispatcher();
        dispatcher->Subscribe(this, ActiveCallEvent::Type);
        dispatcher->Subscribe(this, IncomingCallEvent::Type);
        dispatcher->Subscribe(this, DoNotDisturbEvent::Type);
        dispatcher->Subscribe(this, CallsForwardingEvent::Type);
        dispatcher->Subscribe(this, CommunicatorStateChangedEvent::Type);
        // The model's QObject base is already built at this point, so it can be the timer's
        // parent.
        dndTimer = new QTimer(q);
        dndTimer->setObjectName(QStringLiteral("dndConfirmationTimer"));
        dndTimer->setSingleShot(true);
        dndTimer->setInterval(CallsModel::DndConfirmationTimeoutMs);
    }

    ~CallsModelPrivate() override
    {
        EventDispatcher *dispatcher = communicator->GetEventDispatcher();
        // Unsubscribed before the rows are deleted, so that no later event meets a freed row.
        dispatcher->Unsubscribe(this, CommunicatorStateChangedEvent::Type);
        dispatcher->Unsubscribe(this, CallsForwardingEvent::Type);
        dispatcher->Unsubscribe(this, DoNotDisturbEvent::Type);
        dispatcher->Unsubscribe(this, IncomingCallEvent::Type);
        dispatcher->Unsubscribe(this, ActiveCallEvent::Type);
        qDeleteAll(rows);
        // Searches still running have callbacks that use this object, so they go with it. The
        // pointer is null for a request that is already gone, and deleting null does nothing.
        for (const QPointer<ContactSearchRequest> &request : qAsConst(requests))
            delete request.data();
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        const CommunicatorEventType &type = event.GetType();
        if (type == ActiveCallEvent::Type) {
            onActiveCall(ActiveCallEvent(event));
        } else if (type == IncomingCallEvent::Type) {
            onIncomingCall(IncomingCallEvent(event));
        } else if (type == DoNotDisturbEvent::Type) {
            // Any report of the state ends the wait, whether or not it is the state that was asked
            // for.
            dndTimer->stop();
            const int confirmed
                = DoNotDisturbEvent(event).IsEnabled() ? CallsModel::DND_STATE_ON : CallsModel::DND_STATE_OFF;
            // A pending state differs from the confirmed one by its flag, so the confirmation of a
            // request is signalled too.
            if (confirmed != dndState) {
                dndState = confirmed;
                emit q->dndStateChanged(dndState);
            }
        } else if (type == CallsForwardingEvent::Type) {
            emit q->cfwSettingsChanged();
        } else if (type == CommunicatorStateChangedEvent::Type) {
            // Signed out: no call of that session goes on, and its do-not-disturb
            // state, or a change it waits for, is no state of the next session's.
            if (CommunicatorStateChangedEvent(event).GetState() == Communicator::COMMUNICATOR_STOPPED) {
                // Taken from the end, so the remaining rows keep their numbers, and one by one, so
                // that views see each call go.
                while (!rows.isEmpty())
                    removeRow(rows.size() - 1);
                dndTimer->stop();
                if (dndState != CallsModel::DND_STATE_ERROR) {
                    dndState = CallsModel::DND_STATE_ERROR;
                    emit q->dndStateChanged(dndState);
                }
            }
        }
    }

    ServiceLease<CallsOperations> calls() const { return communicator->LeaseCallsOperations(); }

    // Returns -1 when no row has the id. An empty id matches the first dialled row that has none
    // yet.
    int rowOf(const CLString &callId) const
    {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->callId == callId)
                return i;
        }
        return -1;
    }

    bool isTestAccount() const
    {
        const auto login = communicator->LeaseService<LoginNameSource>(kLoginServiceId);
        return login && TestAccount::IsTestAccountName(login->GetLoginName());
    }

    // Checked for calls dialled through makeCall(); incoming and spontaneous calls get their rows
    // without it.
    bool mayStartCall() const
    {
        const int state = communicator->GetState().state;
        if (state != Communicator::COMMUNICATOR_STARTED) {
            qWarning("Cannot start new calls in state '%d'", state);
            return false;
        }
        // Test accounts may dial without being registered, and without a source the registration
        // is not checked.
        if (!isTestAccount() && registrationState) {
            const int registration = registrationState();
            if (registration != kRegistered) {
                qWarning("Cannot start new calls due to session state '%d'", registration);
                return false;
            }
        }
        ConfigurationManager *configuration = communicator->GetConfigurationManager();
        const int maximum = configuration
            ? configuration->GetInt(CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, kDefaultConferenceSize, nullptr)
            : kDefaultConferenceSize;
        // Rows in every state count, ringing and held ones too: with a maximum of 4, three rows
        // allow one more call and four do not.
        return rows.size() < maximum;
    }

    // Tries the service numbers, then the contacts that are known at once, then starts searches.
    // An empty result may therefore be filled in later by takeResults(), which finds the row by
    // its number.
    CLContact contactForNumber(const QString &number)
    {
        const QString serviceName = ServiceNumbers::nameOf(communicator, number);
        if (!serviceName.isEmpty()) {
            CLContact named;
            CLContactDisplayInfo info = named.detail<CLContactDisplayInfo>();
            info.setValue(DISPLAY_NAME, serviceName);
            named.saveDetail(&info);
            return named;
        }
        const auto contacts = communicator->LeaseContactOperations();
        if (!contacts || number.isEmpty())
            return CLContact();
        QList<CLContact> found;
        QList<ContactSearchRequest *> pending;
        contacts->findContactsByNumber(number, &found, &pending, nullptr);
        if (!found.isEmpty()) {
            CLContact chosen = found.last();
            // Swaps in the address book's copy of the contact, where there is an address book.
            if (addressBook)
                addressBook->refreshContact(chosen);
            // With a contact found, the prepared searches are not needed; they have not been
            // started and belong to this method.
            qDeleteAll(pending);
            return chosen;
        }
        for (ContactSearchRequest *request : qAsConst(pending)) {
            // Heard before it starts: a search may end on the pool thread before start() returns.
            const QPointer<ContactSearchRequest> guarded(request);
            ContactRequestReceiver::Connect(
                request, q, [this, guarded] { takeResults(guarded); },
                [this, guarded](ContactAsyncRequest::State state) { searchStateChanged(guarded, state); });
            // searchStateChanged() releases a request that has started; one that does not start
            // has to be released here.
            if (request->start())
                requests.append(request);
            else
                request->deleteLater();
        }
        return CLContact();
    }

    // A later search's answer, and its end (which releases it).
    void takeResults(ContactSearchRequest *request);
    void searchStateChanged(ContactSearchRequest *request, ContactAsyncRequest::State state);

    // A final answer that turned the call away (a cancel of our own is none).
    static bool isRefusal(int status) { return status >= 400 && status != 487; }

    // Joins the service's call state and media state into one row state. A connected call with
    // media state 3 becomes CALL_STATE_HOLD; with another media state than 3 or 4 it is
    // CALL_STATE_CONNECTED.
    static int mapState(const ActiveCallInfo &call)
    {
        const int media = call.GetMediaState();
        const bool held = media == 3 || media == 4;
        switch (call.GetCallState()) {
        case ActiveCallInfo::CALL_STATE_DIALLING:
        case ActiveCallInfo::CALL_STATE_RINGING:
            return CallsModel::CALL_STATE_CONNECTING;
        case ActiveCallInfo::CALL_STATE_CONNECTED:
            return held ? CallsModel::CALL_STATE_HOLD : CallsModel::CALL_STATE_CONNECTED;
        case ActiveCallInfo::CALL_STATE_IN_CONFERENCE:
            // Inside a conference active and held media have states of their own; other media
            // states show the call as plainly connected.
            if (media == ActiveCallInfo::MEDIA_STATE_ACTIVE)
                return CallsModel::CALL_STATE_IN_CONFERENCE;
            return held ? CallsModel::CALL_STATE_HOLD_IN_CONFERENCE : CallsModel::CALL_STATE_CONNECTED;
        case ActiveCallInfo::CALL_STATE_ENDED:
            return CallsModel::CALL_STATE_DISCONNECTED;
        default:
            return CallsModel::CALL_STATE_NULL;
        }
    }

    // Takes over the item and returns its index. The busy signal is sent just for the step from no
    // rows to one, after the views know the row.
    QModelIndex append(CallsModelItem *item)
    {
        const int row = rows.size();
        q->beginInsertRows(QModelIndex(), row, row);
        rows.append(item);
        q->endInsertRows();
        if (rows.size() == 1)
            emit q->lyncBusyChanged(true);
        return q->index(row, 0);
    }

    void removeRow(int row)
    {
        q->beginRemoveRows(QModelIndex(), row, row);
        // The item lives until here, so slots of rowsAboutToBeRemoved can still read its last
        // state and its refusal code.
        delete rows.takeAt(row);
        q->endRemoveRows();
        if (rows.isEmpty())
            emit q->lyncBusyChanged(false);
    }

    // The caller owns the result and hands it to append(). The contact lookup may start a search
    // whose answer is matched by number, so the item need not be in the list yet.
    CallsModelItem *newItem(int direction, int state, const GenericCallInfo &call)
    {
        auto *item = new CallsModelItem;
        item->direction = direction;
        item->state = state;
        item->callId = call.GetId();
        const QString number = call.GetNumber().toQString();
        item->number.setNumber(number);
        item->displayName = call.GetDisplayName().toQString();
        item->contact = contactForNumber(number);
        return item;
    }

    void onActiveCall(const ActiveCallEvent &event)
    {
        const ActiveCallInfo call = event.GetCallInfo();
        const CLString id = call.GetId();
        switch (event.GetEventType()) {
        // A call has become active. Its row is sought by user data or, without that, by id; a call
        // with no row gets a new one.
        case 1: {
            int row = -1;
            const auto operations = calls();
            // The item's address given to MakeNamedCall() or AnswerCall(), or 0 for a call started
            // without one.
            const CallsOperations::UserData userData = operations ? operations->GetCallUserData(id) : 0;
            if (userData) {
                for (int i = 0; i < rows.size() && row < 0; ++i) {
                    // The value is compared and not turned back into a pointer, since its row may
                    // have been removed.
                    if (reinterpret_cast<CallsOperations::UserData>(rows.at(i)) == userData)
                        row = i;
                }
            } else {
                row = rowOf(id);
                // No row has the id, so the first row still waiting for one is taken as this call.
                for (int i = 0; i < rows.size() && row < 0; ++i) {
                    if (rows.at(i)->callId.isEmpty())
                        row = i;
                }
            }
            if (row >= 0) {
                // A dialled row gets its id here; the later events find it by that id.
                rows[row]->callId = id;
                rows[row]->state = mapState(call);
                emit q->dataChanged(q->index(row, 0), q->index(row, 0));
                return;
            }
            // Reached by calls that makeCall() did not place, such as those from
            // CallsController::call(), unless a waiting row took the id above.
            const QModelIndex added = append(newItem(CallsModel::CALL_DIRECTION_OUTGOING, mapState(call), call));
            emit q->spontaneousCallAdded(added);
            return;
        }
        case 2: {
            // Changes of a call without a row are ignored.
            const int row = rowOf(id);
            if (row < 0)
                return;
            CallsModelItem *item = rows.at(row);
            const int state = mapState(call);
            // A refused hold or resume is kept until the call's state next changes.
            if (event.GetReason() >= 300)
                item->extra.insert(QLatin1String(CallsModel::HoldRefusalStatusData), event.GetReason());
            else if (state != item->state)
                item->extra.remove(QLatin1String(CallsModel::HoldRefusalStatusData));
            item->state = state;
            // Sent even when the state is the same, as the refusal code may have changed.
            emit q->dataChanged(q->index(row, 0), q->index(row, 0));
            return;
        }
        case 3: {
            const int row = rowOf(id);
            if (row < 0)
                return;
            CallsModelItem *item = rows.at(row);
            // Applies to a dialled call that was turned down before it connected, and relies on
            // the order of the state values. An end with status 486 while connecting is kept as
            // the refusal; 487 or an end after the call was up is not.
            if (isRefusal(event.GetReason()) && item->direction == CallsModel::CALL_DIRECTION_OUTGOING
                && (item->state < CallsModel::CALL_STATE_CONNECTED
                    || item->state == CallsModel::CALL_STATE_DISCONNECTED)) {
                // State and code are written before removeRow(), as slots of rowsAboutToBeRemoved
                // are the last that can read them.
                item->state = CallsModel::CALL_STATE_DISCONNECTED;
                item->extra.insert(QLatin1String(CallsModel::RefusalStatusData), event.GetReason());
            }
            removeRow(row);
            return;
        }
        default:
            return;
        }
    }

    void onIncomingCall(const IncomingCallEvent &event)
    {
        const IncomingCallInfo call = event.GetCallInfo();
        if (event.GetEventType() == 1) {
            // The same call offered again (a line registered twice gets each of the
            // registrar's forks): one row, so that one window rings and goes with it.
            for (const CallsModelItem *item : qAsConst(rows)) {
                if (item->direction == CallsModel::CALL_DIRECTION_INCOMING && item->callId == call.GetId())
                    return;
            }
            const QModelIndex added
                = append(newItem(CallsModel::CALL_DIRECTION_INCOMING, CallsModel::CALL_STATE_RINGING, call));
            emit q->incomingCallAdded(added);
        } else if (event.GetEventType() == 2) {
            // An answer that could not go through (the other call stayed up):
            // the call rings on.
            const int row = rowOf(call.GetId());
            // Just a row that answer() has moved to connecting goes back to ringing, and a reason
            // of 0 or less is no failure.
            if (row < 0 || event.GetReason() <= 0 || rows.at(row)->state != CallsModel::CALL_STATE_CONNECTING)
                return;
            rows[row]->state = CallsModel::CALL_STATE_RINGING;
            emit q->dataChanged(q->index(row, 0), q->index(row, 0));
        } else if (event.GetEventType() == 3) {
            const int row = rowOf(call.GetId());
            if (row < 0)
                return;
            // Answered here: the call goes on as an active call with the same id.
            if (rows.at(row)->state >= CallsModel::CALL_STATE_CONNECTING && event.GetReason() == 0)
                return;
            // Set before the removal, so that whoever reads the row as it goes sees a finished
            // call.
            rows[row]->state = CallsModel::CALL_STATE_DISCONNECTED;
            removeRow(row);
        }
    }

    // A row takes the contact when it has the row's number, or loses its id
    // when it was that contact and no longer has the number.
    void followContact(const CLContact &contact, bool inserted)
    {
        for (int i = 0; i < rows.size(); ++i) {
            CallsModelItem *item = rows.at(i);
            // A newly added contact does not push out a saved contact that the row already has.
            if (inserted && item->contact.id().isValid())
                continue;
            const QString number = item->number.number();
            bool found = false;
            for (const CLContactPhoneNumber &phone : contact.phoneNumbers()) {
                // The strings must be equal: "0123" does not match "+0123".
                if (phone.number() == number) {
                    item->contact = contact;
                    // The contact's own detail replaces the bare number, along with what else it
                    // holds.
                    item->number = phone;
                    found = true;
                    break;
                }
            }
            if (found) {
                emit q->contactUpdated(q->index(i, 0));
            } else if (item->contact.id().isValid() && item->contact.id() == contact.id()) {
                // Just the id is cleared; the remaining details still give the row its name and
                // picture.
                item->contact.setId(CLContactId());
                emit q->contactUpdated(q->index(i, 0));
            }
        }
    }

    Communicator *communicator;
    // Not owned; it turns null when the address book is deleted first.
    QPointer<AddressBookModel> addressBook;
    CallsModel *q;
    QList<CallsModelItem *> rows;
    // The searches that were started and have not finished.
    QList<QPointer<ContactSearchRequest>> requests;
    // Stays in the error state until the service first reports or a request is made.
    int dndState = CallsModel::DND_STATE_ERROR;
    QTimer *dndTimer = nullptr; // owned by the model
    // May be empty, which turns the registration check off.
    CallsModel::RegistrationStateSource registrationState;
};

CallsModel::CallsModel(Communicator *communicator, AddressBookModel *addressBook, QObject *parent)
    : QAbstractListModel(parent)
    , d(new CallsModelPrivate(communicator, addressBook, this))
{
    // Lets the type travel through queued connections under this name.
    qRegisterMetaType<CallsModel::DndState>("CallsModel::DndState");
    connect(d->dndTimer, &QTimer::timeout, this, &CallsModel::onDndStateChangeTimeout);
    if (addressBook) {
        connect(addressBook, &QAbstractItemModel::dataChanged, this, &CallsModel::contactsChanged);
        connect(addressBook, &QAbstractItemModel::rowsInserted, this, &CallsModel::contactsAdded);
        // Heard before the removal, since afterwards the contacts' ids could no longer be looked
        // up in the address book.
        connect(addressBook, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CallsModel::contactsAboutToBeRemoved);
        // The first load fills the address book with a reset instead of insertions.
        connect(addressBook, &QAbstractItemModel::modelReset, this, [this, addressBook] {
            // A reset to an empty book has no rows to go through.
            if (addressBook->rowCount() > 0)
                contactsAdded(QModelIndex(), 0, addressBook->rowCount() - 1);
        });
    }
}

CallsModel::~CallsModel()
{
    delete d;
}

int CallsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->rows.size();
}

// The text depends on the direction just before the call connects; with an unknown direction it is
// then empty.
QString CallsModel::stateText(int state, int direction)
{
    switch (state) {
    case CALL_STATE_NULL:
    case CALL_STATE_RINGING:
        if (direction == CALL_DIRECTION_OUTGOING)
            return tr("Calling...");
        if (direction == CALL_DIRECTION_INCOMING)
            return tr("Ringing...");
        return QString();
    case CALL_STATE_CONNECTING:
        return tr("Connecting...");
    case CALL_STATE_CONNECTED:
        return tr("Active");
    case CALL_STATE_HOLD:
        return tr("On hold");
    case CALL_STATE_IN_CONFERENCE:
        return tr("Conference");
    case CALL_STATE_HOLD_IN_CONFERENCE:
        return tr("Conference on hold");
    case CALL_STATE_TRANSFERING:
        return tr("Transferring");
    case CALL_STATE_DISCONNECTED:
        return tr("Disconnected");
    default:
        return QString();
    }
}

QVariant CallsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= d->rows.size())
        return QVariant();
    const CallsModelItem *item = d->rows.at(index.row());
    // The guarded pointer is read once; null stands for no address book and is tested at each use.
    AddressBookModel *addressBook = d->addressBook;
    switch (role) {
    case Qt::DisplayRole: {
        QString name = data(index, AbstractContactsModel::DisplayNameRole).toString();
        if (name.isEmpty())
            name = item->number.number();
        // This arg() fills both places in one pass, so a "%2" inside a caller's name stays as it
        // is.
        return QStringLiteral("%1 (%2)").arg(name, stateText(item->state, item->direction));
    }
    case CallIdRole:
        return item->callId.toQString();
    case RemoteNumberRole:
        return item->number.number();
    case CallStateTextRole:
        return stateText(item->state, item->direction);
    case AbstractContactsModel::DisplayNameRole: {
        const QVariant name = addressBook
            ? addressBook->contactData(item->contact, AbstractContactsModel::DisplayNameRole)
            : QVariant();
        // The address book's name comes first, then the name that came with the call. With neither
        // the value is null, and the display text falls back to the number.
        if (name.isNull() && !item->displayName.isEmpty())
            return item->displayName;
        return name;
    }
    case AbstractContactsModel::AvatarRole:
        return addressBook ? addressBook->contactData(item->contact, role) : QVariant();
    default:
        break;
    }
    // 256 is Qt::UserRole; the standard roles not handled above have no value here.
    if (role < 256)
        return QVariant();
    const auto operations = d->calls();
    ActiveCallInfo call;
    // The roles below need a call that the service lists as active, so a row still being dialled
    // gives no value for them.
    if (!operations || !operations->GetActiveCall(item->callId, call))
        return QVariant();
    if (role == CallStartTimeRole) {
        QDateTime start = call.GetStateTime().toQDateTime().toLocalTime();
        // Cuts the milliseconds, so that a start at 10:15:05.730 is given as 10:15:05.000.
        return start.addMSecs(-start.time().msec());
    }
    return addressBook ? addressBook->contactData(item->contact, role) : QVariant();
}

QModelIndex CallsModel::makeCall(const QString &number, bool *alreadyActive, bool forceNew)
{
    CLContactPhoneNumber phone;
    phone.setNumber(number);
    return makeCall(phone, CLContact(), alreadyActive, forceNew);
}

QModelIndex CallsModel::makeNamedCall(const QString &number, const QString &name, bool *alreadyActive)
{
    CLContactPhoneNumber phone;
    phone.setNumber(number);
    CLContact named;
    CLContactDisplayInfo info = named.detail<CLContactDisplayInfo>();
    info.setValue(DISPLAY_NAME, name);
    named.saveDetail(&info);
    named.saveDetail(&phone);
    // The address book's contact of the number still gives the call its picture.
    const CLContact known = d->contactForNumber(number);
    // The name is passed on its own, so that it wins over the known contact's name. A non-empty
    // contact spares the overload a second lookup.
    return makeCall(phone, known.isEmpty() ? named : known, alreadyActive, false, name);
}

QModelIndex CallsModel::makeCall(
    const CLContactPhoneNumber &number, const CLContact &contact, bool *alreadyActive, bool forceNew)
{
    return makeCall(number, contact, alreadyActive, forceNew, QString());
}

// The overloads end here. It returns the row of the new call or of one already going on to that
// number, and an invalid index when the number is empty, dialling is not allowed or the service
// declines.
QModelIndex CallsModel::makeCall(const CLContactPhoneNumber &number, const CLContact &contact, bool *alreadyActive,
    bool forceNew, const QString &chosenName)
{
    const QString wanted = number.number();
    if (wanted.isEmpty())
        return QModelIndex();
    // Set from here on; with an empty number the flag keeps the caller's value.
    if (alreadyActive)
        *alreadyActive = false;
    for (int i = 0; i < d->rows.size(); ++i) {
        const CallsModelItem *item = d->rows.at(i);
        // A held call does not count as going on, so its number can be dialled a second time.
        if (item->number.number() != wanted || item->state == CALL_STATE_HOLD
            || item->state == CALL_STATE_HOLD_IN_CONFERENCE)
            continue;
        if (alreadyActive)
            *alreadyActive = true;
        // With forceNew the flag still reports the existing call, but a second one is placed.
        if (!forceNew)
            return index(i, 0);
        break;
    }
    const auto operations = d->calls();
    if (!operations || !d->mayStartCall())
        return QModelIndex();
    auto *item = new CallsModelItem;
    item->direction = CALL_DIRECTION_OUTGOING;
    item->state = CALL_STATE_NULL;
    item->number = number;
    // A contact given by the caller is kept as it is; otherwise the number is looked up, which may
    // start searches.
    item->contact = contact.isEmpty() ? d->contactForNumber(wanted) : contact;
    // The name the call was placed with (a history row's or a missed caller's, the
    // contact's) stays in its history entry, also once the address book no longer has it.
    QString name = chosenName.isEmpty() ? contact.value(DISPLAY_NAME) : chosenName;
    // The address book is asked when neither the caller nor the given contact supplied a name.
    if (name.isEmpty() && d->addressBook && !item->contact.isEmpty())
        name = d->addressBook->contactData(item->contact, AbstractContactsModel::DisplayNameRole).toString();
    if (name == wanted)
        name.clear(); // a contact without a name is shown by its number
    item->displayName = name;
    // The call has no id yet, so the item's address goes along as user data; the event that
    // reports the call as active finds the row by it.
    if (!operations->MakeNamedCall(
            CLString(wanted), CLString(name), reinterpret_cast<CallsOperations::UserData>(item))) {
        // A declined call leaves no row, so the item still belongs to this method.
        delete item;
        return QModelIndex();
    }
    return d->append(item);
}

bool CallsModel::answer(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return false;
    CallsModelItem *item = d->rows.at(index.row());
    const auto operations = d->calls();
    if (item->direction != CALL_DIRECTION_INCOMING || !operations)
        return false;
    if (!operations->AnswerCall(item->callId, reinterpret_cast<CallsOperations::UserData>(item)))
        return false;
    // The answer may have been reported synchronously; find the row again.
    const int row = d->rows.indexOf(item);
    // The row is tested first, because an item that is no longer in the list has been deleted. The
    // state just moves forward: a call already reported as connected is not set back to
    // connecting.
    if (row >= 0 && item->state < CALL_STATE_CONNECTING) {
        item->state = CALL_STATE_CONNECTING;
        emit dataChanged(this->index(row, 0), this->index(row, 0));
    }
    return true;
}

// Asks the service to hang up; the row stays until the event that ends the call removes it.
bool CallsModel::terminate(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return false;
    const CallsModelItem *item = d->rows.at(index.row());
    if (item->callId.isEmpty())
        qWarning() << "Trying to terminate call with empty call-ID: " << item->number.number();
    return terminate(item->callId);
}

bool CallsModel::terminate(const CLString &callId)
{
    const auto operations = d->calls();
    return operations && operations->HangUpCall(callId);
}

int CallsModel::callDirection(const QModelIndex &index) const
{
    // This getter and those below look at the row number alone, so an index of a proxy model must
    // be mapped to this model first. A row past the end gives a default value.
    return index.isValid() && index.row() < d->rows.size() ? d->rows.at(index.row())->direction : 0;
}

int CallsModel::callState(const QModelIndex &index) const
{
    return index.isValid() && index.row() < d->rows.size() ? d->rows.at(index.row())->state : 0;
}

CLString CallsModel::callId(const QModelIndex &index) const
{
    return index.isValid() && index.row() < d->rows.size() ? d->rows.at(index.row())->callId : CLString();
}

CLContact CallsModel::contact(const QModelIndex &index) const
{
    return index.isValid() && index.row() < d->rows.size() ? d->rows.at(index.row())->contact : CLContact();
}

CLContactPhoneNumber CallsModel::phoneNumber(const QModelIndex &index) const
{
    return index.isValid() && index.row() < d->rows.size() ? d->rows.at(index.row())->number : CLContactPhoneNumber();
}

QModelIndex CallsModel::callIndex(const CLString &callId) const
{
    const int row = d->rowOf(callId);
    return row < 0 ? QModelIndex() : index(row, 0);
}

QVariant CallsModel::callData(const QModelIndex &index, const QString &name) const
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return QVariant();
    return d->rows.at(index.row())->extra.value(name);
}

void CallsModel::setCallData(const QModelIndex &index, const QString &name, const QVariant &value)
{
    // No signal follows; whoever needs the value has to ask callData(). It is lost with the row.
    if (index.isValid() && index.row() < d->rows.size())
        d->rows.at(index.row())->extra.insert(name, value);
}

CLStatusCode CallsModel::setDoNotDisturb(bool on)
{
    const int wanted = DND_STATE_PENDING | (on ? DND_STATE_ON : DND_STATE_OFF);
    // Compared without the pending flag: a second request for "on" while "on" is pending does
    // nothing and returns the default status, but "off" goes through.
    if ((wanted & kDndStateMask) == (d->dndState & kDndStateMask)) {
        qDebug("Ignoring user requested DND state change");
        return CLStatusCode();
    }
    bool changed = false;
    if (const auto operations = d->calls())
        changed = operations->SetDoNotDisturb(on);
    if (!changed) {
        qDebug("Failed to change DND state");
        return SC_UNKNOWN;
    }
    // Reached once the service has taken the request. The state is pending until a do-not-disturb
    // event confirms it or this timer runs out.
    d->dndTimer->start();
    d->dndState = wanted;
    emit dndStateChanged(d->dndState);
    return CLStatusCode();
}

CallsModel::DndState CallsModel::dndState() const
{
    return d->dndState;
}

CLStatusCode CallsModel::setCallsForwardingSettings(int type, const CallsForwardingSettings &settings)
{
    CLStatusCode status;
    if (const auto operations = d->calls())
        status = operations->SetCallsForwardingSettings(type, settings);
    else
        return SC_INVALID_OPERATION;
    if (status.code() == 0 || status.isSuccess()) {
        // Adding the flag leaves the on or off part of the state as it was. The timer is the one
        // that do-not-disturb requests use, and starting it renews a wait in progress.
        d->dndState |= DND_STATE_PENDING;
        d->dndTimer->start();
        emit dndStateChanged(d->dndState);
    }
    return status;
}

void CallsModel::setRegistrationStateSource(RegistrationStateSource source)
{
    d->registrationState = std::move(source);
}

void CallsModel::asyncResultsAvailable()
{
    // sender() is null when the slot is called directly; the handler then does nothing.
    d->takeResults(qobject_cast<ContactSearchRequest *>(sender()));
}

void CallsModel::asyncSearchStateChanged(ContactAsyncRequest::State state)
{
    d->searchStateChanged(qobject_cast<ContactSearchRequest *>(sender()), state);
}

void CallsModelPrivate::takeResults(ContactSearchRequest *request)
{
    if (!request)
        return;
    const QList<CLContact> results = request->results();
    qDebug("Found %d result(s)", results.size());
    // An empty answer leaves the rows with what they have, as another search may still find the
    // contact.
    if (results.isEmpty())
        return;
    // The first match, as the resolver takes it, in the address book's own copy.
    CLContact chosen = results.first();
    if (addressBook)
        addressBook->refreshContact(chosen);
    // The filter's text is the number searched for, so every row with that number gets the
    // contact, also one added after the search began.
    const QString number = request->filter().text;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i)->number.number() == number) {
            rows[i]->contact = chosen;
            emit q->contactUpdated(q->index(i, 0));
        }
    }
    qDebug() << "Contact found:" << chosen.displayName();
}

void CallsModelPrivate::searchStateChanged(ContactSearchRequest *request, ContactAsyncRequest::State state)
{
    // Other state changes do not release the request.
    if (!request || state != ContactAsyncRequest::STATE_FINISHED)
        return;
    requests.removeAll(request);
    // Deleted later and not at once, as the request may still be in the middle of reporting its
    // state.
    request->deleteLater();
}

void CallsModel::contactsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &)
{
    if (!d->addressBook || d->rows.isEmpty() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    // Passing false lets a changed contact replace the one a row has, or detach from a row whose
    // number it lost.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        d->followContact(d->addressBook->contact(d->addressBook->index(row, 0)), false);
}

void CallsModel::contactsAdded(const QModelIndex &, int first, int last)
{
    if (!d->addressBook || d->rows.isEmpty())
        return;
    // Passing true limits the update to rows without a saved contact. The model's reset handler
    // comes through here as well.
    for (int row = first; row <= last; ++row)
        d->followContact(d->addressBook->contact(d->addressBook->index(row, 0)), true);
}

void CallsModel::contactsAboutToBeRemoved(const QModelIndex &, int first, int last)
{
    if (!d->addressBook)
        return;
    for (int i = 0; i < d->rows.size(); ++i) {
        CallsModelItem *item = d->rows.at(i);
        const CLContactId id = item->contact.id();
        // Looks for the row's contact among the contacts being removed: with first 3 and last 5
        // the search covers 3 rows from row 3.
        if (!id.isValid() || !d->addressBook->indexOf(id, first, last - first + 1).isValid())
            continue;
        // The call goes on with the details it has; without the id it no longer refers to a saved
        // contact.
        item->contact.setId(CLContactId());
        emit contactUpdated(index(i, 0));
    }
}

void CallsModel::onDndStateChangeTimeout()
{
    // Nothing to fail when the state has been settled in the meantime.
    if (!(d->dndState & DND_STATE_PENDING))
        return;
    qWarning("DND state change timed out in status '%d'", d->dndState);
    // The on or off part is dropped too, since without an answer it is not known which state
    // holds.
    d->dndState = DND_STATE_ERROR;
    emit dndStateChanged(DND_STATE_ERROR);
    // The entry is skipped when the log service is not available; the signal has gone out by then.
    if (const auto errorLog = d->communicator->LeaseService<ErrorLogManager>(kErrorLogServiceId))
        errorLog->AddEntry(kActionDndCfw, kDndTimeoutCode, CLString());
}

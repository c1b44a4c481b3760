#pragma once

#include "CLContact.h"
#include "CLContactPhoneNumber.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "ContactAsyncRequest.h"

#include <QAbstractListModel>
#include <QVariant>
#include <QVector>

#include <functional>

class AddressBookModel;
class CallsModelPrivate;
class Communicator;
struct CallsForwardingSettings;

// The calls the user sees (ringing, dialling, connected, held), one row per
// call. Follows the call service through the call events, places, answers and
// ends calls through CallsOperations, names each call from the address book
// and carries the user's do-not-disturb state. The calls, that state and a
// change waiting for confirmation (the child timer "dndConfirmationTimer") end
// with the session: between sessions the state is DND_STATE_ERROR, as at start.
//
// Threads: GUI thread only (events through the GUI bridge, queued search signals).
class CallsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum CallState {
        CALL_STATE_NULL = 0,
        CALL_STATE_RINGING = 1,
        CALL_STATE_CONNECTING = 2,
        CALL_STATE_CONNECTED = 3,
        CALL_STATE_HOLD = 4,
        CALL_STATE_IN_CONFERENCE = 5,
        CALL_STATE_HOLD_IN_CONFERENCE = 6,
        CALL_STATE_TRANSFERING = 7,
        CALL_STATE_DISCONNECTED = 8,
    };
    Q_ENUM(CallState)

    enum CallDirection {
        CALL_DIRECTION_UNKNOWN = 0,
        CALL_DIRECTION_INCOMING = 1,
        CALL_DIRECTION_OUTGOING = 2,
    };
    Q_ENUM(CallDirection)

    // The low seven bits hold the state; DND_STATE_PENDING marks a change
    // this model asked for that waits for confirmation.
    typedef int DndState;
    enum DndStates {
        DND_STATE_ERROR = 0,
        DND_STATE_ON = 1,
        DND_STATE_OFF = 2,
        DND_STATE_PENDING = 0x80,
    };

    enum Roles {
        CallIdRole = 356,
        RemoteNumberRole = 357,
        CallStateTextRole = 358,
        CallStartTimeRole = 359,
    };

    static constexpr int DndConfirmationTimeoutMs = 35000;

    // The SIP registration state (3: registered), asked before a new call
    // unless the test account is signed in.
    using RegistrationStateSource = std::function<int()>;

    CallsModel(Communicator *communicator, AddressBookModel *addressBook, QObject *parent = nullptr);
    ~CallsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QModelIndex makeCall(const CLContactPhoneNumber &number, const CLContact &contact, bool *alreadyActive = nullptr,
        bool forceNew = false);
    QModelIndex makeCall(const QString &number, bool *alreadyActive = nullptr, bool forceNew = false);
    // A call to a party the user knows by a name the address book may not hold
    // (a missed caller's own): the call shows that name and its history entry keeps it.
    QModelIndex makeNamedCall(const QString &number, const QString &name, bool *alreadyActive = nullptr);
    bool answer(const QModelIndex &index);
    bool terminate(const QModelIndex &index);
    bool terminate(const CLString &callId);

    int callDirection(const QModelIndex &index) const;
    int callState(const QModelIndex &index) const;
    CLString callId(const QModelIndex &index) const;
    CLContact contact(const QModelIndex &index) const;
    CLContactPhoneNumber phoneNumber(const QModelIndex &index) const;
    QModelIndex callIndex(const CLString &callId) const;
    QVariant callData(const QModelIndex &index, const QString &name) const;
    void setCallData(const QModelIndex &index, const QString &name, const QVariant &value);
    // The call data under which a row that the far end refused before it was
    // answered keeps the refusal's SIP status while its removal is announced.
    static constexpr const char *RefusalStatusData = "refusalStatus";
    // The call data under which a row keeps the SIP status of the far end's refusal of
    // the hold or resume asked for last, until the call's state changes: the state
    // the row shows is the one the call stayed in.
    static constexpr const char *HoldRefusalStatusData = "holdRefusalStatus";

    CLStatusCode setDoNotDisturb(bool on);
    DndState dndState() const;
    CLStatusCode setCallsForwardingSettings(int type, const CallsForwardingSettings &settings);

    // None by default: the registration state is then not consulted.
    void setRegistrationStateSource(RegistrationStateSource source);

    // The text of a state for a direction, as role 358 shows it.
    static QString stateText(int state, int direction);

signals:
    void incomingCallAdded(QModelIndex index);
    void spontaneousCallAdded(QModelIndex index);
    void contactUpdated(QModelIndex index);
    void dndStateChanged(CallsModel::DndState state);
    void cfwSettingsChanged();
    // True when the first call appears, false when the last one goes (the Lync presence).
    void lyncBusyChanged(bool busy);

public slots:
    void asyncResultsAvailable();
    void asyncSearchStateChanged(ContactAsyncRequest::State state);
    void contactsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles = {});
    void contactsAdded(const QModelIndex &parent, int first, int last);
    void contactsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onDndStateChangeTimeout();

private:
    // chosenName, when not empty, names the call over the contact's own name.
    QModelIndex makeCall(const CLContactPhoneNumber &number, const CLContact &contact, bool *alreadyActive,
        bool forceNew, const QString &chosenName);

    friend class CallsModelPrivate;
    CallsModelPrivate *d;
};

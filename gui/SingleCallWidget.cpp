/*
 * Runs the window of one call from ringing to its end, and keeps it open after a missed call so
 * that the user can call back. bind() takes a row of the calls model; from then on the model's
 * signals drive the window, through dataChanged() when the call connects and callsRemoved() when
 * its row goes. Answer, hang-up and hold only send a request, and the window changes when the
 * model reports the result. The phase is kept in callState, whose tokens also tie the sound
 * controller's ringing and conversation to the life of the call.
 */
#include "SingleCallWidget.h"

#include "AbstractContactsModel.h"
#include "CLContactPhoneNumber.h"
#include "CallTransferWidget.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactCardWidget.h"
#include "ErrorLogModel.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "NumpadWidget.h"
#include "PhoneNumberResolver.h"
#include "PopupPlacement.h"
#include "SoundController.h"
#include "StateIcon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSharedPointer>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Record of a call ringing in this window. rejected tells loseCall() whether a vanished call was
// turned down or missed; ringingStopped tells the token's deleter that a click has already
// silenced it.
struct CallIncomingState
{
    CLString callId;
    bool answered = false;
    bool rejected = false;
    bool ringingStopped = false;
};

} // namespace

// Holding one of these tokens is what keeps ringing or counts a call in
// conversation in the sound controller; dropping it ends that.
typedef QSharedPointer<CLString> CallConnectedStatePtr;
typedef QSharedPointer<CallIncomingState> CallIncomingStatePtr;
// QVariant holds these pointers only as declared metatypes; isConnected() and isIncoming() tell
// the phases apart by the stored type.
Q_DECLARE_METATYPE(CallConnectedStatePtr)
Q_DECLARE_METATYPE(CallIncomingStatePtr)

const char *const SingleCallWidget::CallIdMimeType = "application/x-call-id";

namespace {

QString imagePath(const char *name)
{
    return QStringLiteral(":/images/v2/Calls_tab/%1.png").arg(QLatin1String(name));
}

// Relies on the order of the CallsModel states: any value between these two bounds counts as
// connected, held calls included.
bool isConnectedState(int state)
{
    return state >= CallsModel::CALL_STATE_CONNECTED && state <= CallsModel::CALL_STATE_HOLD_IN_CONFERENCE;
}

} // namespace

// Listens to the sign-in state on the GUI thread, where the core's events are dispatched.
class SingleCallWidgetPrivate : public QObject, public EventListener
{
    Q_OBJECT

public:
    // callsModel is used without a null check, so it must be given and must outlive this object.
    SingleCallWidgetPrivate(SingleCallWidget *q, const SingleCallWidget::Services &services)
        : callsModel(services.callsModel)
        , communicator(services.communicator)
        , sound(services.soundController)
        , dialog(q)
    { }

    // Follows the sign-in state from now on; the window is built.
    void listen()
    {
        // Without a dispatcher signedIn keeps its initial true, and the call-back button does not
        // wait for a sign-in.
        if (EventDispatcher *dispatcher = communicator ? communicator->GetEventDispatcher() : nullptr) {
            // Read before subscribing, as OnEvent() acts only on a state that differs from this
            // one.
            signedIn = communicator->GetState().state == Communicator::COMMUNICATOR_STARTED;
            dispatcher->Subscribe(this, CommunicatorStateChangedEvent::Type);
        }
    }

    ~SingleCallWidgetPrivate() override
    {
        if (EventDispatcher *dispatcher = communicator ? communicator->GetEventDispatcher() : nullptr)
            dispatcher->Unsubscribe(this, CommunicatorStateChangedEvent::Type);
    }

    CallsModel *callsModel;
    Communicator *communicator;
    // Turns null by itself if the controller is destroyed before the window.
    QPointer<SoundController> sound;
    // Remote number of the last bound call. It outlives the call, since attachCall() compares with
    // it and recall() dials it; an empty one is shown as private.
    QString number;
    // The party's name as the window last showed it: a call back goes out under it.
    QString partyName;
    // Adds up over the window's life: a second missed call attached to the same window is titled
    // with 2.
    int missedCalls = 0;
    // Follows its row when the model moves it; invalid while the window has no call.
    QPersistentModelIndex call;
    // The phase: null, a CallIncomingStatePtr or a CallConnectedStatePtr. Replacing the value
    // drops the window's old token, so one assignment changes the phase and ends the sound state
    // that belonged to it.
    QVariant callState;
    bool dragging = false;
    // Closes put off while a drag runs; mousePressEvent() looks at the count after the drop.
    int closesDuringDrag = 0;
    QWidget *layoutWidget = nullptr;
    // The call's state as the title reads it ("Calling...", "Active 00:04"),
    // inside the window, where a desktop without titles still shows it.
    QLabel *stateLabel = nullptr;
    // Why the call is not in the state last asked for (a refused hold or resume).
    QLabel *noticeLabel = nullptr;
    ContactCardWidget *contactCard = nullptr;
    CallTransferWidget *callTransferWidget = nullptr;
    NumpadWidget *numpadWidget = nullptr;
    QToolButton *acceptButton = nullptr;
    QToolButton *holdCheckButton = nullptr;
    QToolButton *micMuteButton = nullptr;
    QToolButton *extraOptionsButton = nullptr;
    QToolButton *hangupButton = nullptr;
    QToolButton *recallButton = nullptr;
    QAction *showDialpadAction = nullptr;
    QAction *transferAction = nullptr;
    QTimer *durationTimer = nullptr;
    // Keeps the call-back button, shown where hang-up was, from taking a click meant for hang-up.
    QTimer *recallGuard = nullptr;
    // A call back can go out only while signed in; the last one asked for was refused.
    bool signedIn = true;
    bool recallRefused = false;
    SingleCallWidget *dialog;

    // Empty without a communicator, so callers test the lease before use and keep it in a local
    // for the whole operation.
    ServiceLease<CallsOperations> operations() const
    {
        return communicator ? communicator->LeaseCallsOperations() : ServiceLease<CallsOperations>();
    }

    bool isConnected() const { return callState.canConvert<CallConnectedStatePtr>(); }
    bool isIncoming() const { return callState.canConvert<CallIncomingStatePtr>(); }
    // Read from the token, not from the model, so it does not depend on the call's row; empty when
    // there is no conversation.
    CLString connectedCallId() const
    {
        const CallConnectedStatePtr token = callState.value<CallConnectedStatePtr>();
        return token ? *token : CLString();
    }

    // Reports the start at once and leaves the end to the deleter, which runs when the last copy
    // of the pointer goes. Start and end are thus paired whichever path drops the token.
    CallConnectedStatePtr newConnectedToken(const CLString &callId)
    {
        QPointer<SoundController> controller = sound;
        if (controller)
            controller->activeCallStarted();
        return CallConnectedStatePtr(new CLString(callId), [controller](CLString *id) {
            if (controller)
                controller->activeCallEnded();
            delete id;
        });
    }

    // Works like newConnectedToken(), but the deleter stays quiet if mouseReleaseEvent() has
    // already reported the stop, so one start gets one stop.
    CallIncomingStatePtr newIncomingToken(const CLString &callId)
    {
        QPointer<SoundController> controller = sound;
        if (controller)
            controller->ringingStarted();
        auto *state = new CallIncomingState;
        state->callId = callId;
        return CallIncomingStatePtr(state, [controller](CallIncomingState *record) {
            if (controller && !record->ringingStopped)
                controller->ringingStopped();
            delete record;
        });
    }

    static QString privateNumber() { return PhoneNumberResolver::tr("Private number"); }

    // The title of a call without a name: a number the user chose is no unknown caller.
    QString nameless(const QModelIndex &index) const
    {
        // An unnamed outgoing call to 100 is titled 100; an unnamed incoming one is titled
        // Unknown, whatever its number.
        const QString remote = index.data(CallsModel::RemoteNumberRole).toString();
        if (!remote.isEmpty() && callsModel->callDirection(index) == CallsModel::CALL_DIRECTION_OUTGOING)
            return remote;
        return tr("Unknown");
    }

    // Makes the window show this call: at construction, from attachCall() or after recall(). It
    // clears what the last call left, then sets the buttons by state. A call that is already
    // connected goes on through dataChanged(), which creates its token.
    void bind(const QModelIndex &index)
    {
        // Set first, because updateCallContact() and dataChanged() ignore an index that is not the
        // current call.
        call = index;
        recallRefused = false;
        const QString remote = index.data(CallsModel::RemoteNumberRole).toString();
        if (remote != number)
            number = remote;
        updateCallContact(index);
        contactCard->setRemoteNumber(number.isEmpty() ? privateNumber() : number);
        recallButton->hide();
        hangupButton->show();
        showNotice();
        const int state = callsModel->callState(index);
        if (state == CallsModel::CALL_STATE_RINGING) {
            // The ringing token and the Answer button are for incoming calls alone.
            if (callsModel->callDirection(index) != CallsModel::CALL_DIRECTION_INCOMING)
                return;
            callState = QVariant::fromValue(newIncomingToken(callsModel->callId(index)));
            acceptButton->show();
            // Hang-up stays visible beside Answer, as it is what rejects a ringing call.
            for (QWidget *button : {recallButton, holdCheckButton, micMuteButton, extraOptionsButton})
                button->hide();
        } else if (state == CallsModel::CALL_STATE_NULL) {
            acceptButton->hide();
        }
        dialog->setWindowTitle(index.data(CallsModel::CallStateTextRole).toString());
        if (isConnectedState(state))
            dataChanged(index, index);
    }

    void showDuration()
    {
        if (!isConnected())
            return;
        const QModelIndex index = callsModel->callIndex(connectedCallId());
        if (!index.isValid())
            return;
        const QDateTime start = index.data(CallsModel::CallStartTimeRole).toDateTime();
        // A start time that is unknown, or ahead of the local clock, counts as 0 seconds and not
        // as a negative duration.
        const qint64 seconds = start.isValid() ? qMax<qint64>(0, start.secsTo(QDateTime::currentDateTime())) : 0;
        dialog->setWindowTitle(
            index.data(CallsModel::CallStateTextRole).toString() + SingleCallWidget::durationText(seconds));
    }

    // Lets go of a call whose row is about to be removed. A refused call shows its reason for a
    // moment, a missed one leaves the call-back button, one lost during a drag waits for the drop,
    // and otherwise the window closes.
    void loseCall()
    {
        // Read while the row still exists; after the reset of call the reason is out of reach.
        const int refusal = callsModel->callData(call, QLatin1String(CallsModel::RefusalStatusData)).toInt();
        if (refusal > 0 && !isIncoming() && !isConnected() && !dragging) {
            // Refused before it was answered: say why for a moment, then go.
            dialog->setWindowTitle(QStringLiteral("%1: %2").arg(
                call.data(CallsModel::CallStateTextRole).toString(), SingleCallWidget::refusalText(refusal)));
            call = QPersistentModelIndex();
            for (QWidget *button : {acceptButton, holdCheckButton, micMuteButton, extraOptionsButton, hangupButton})
                button->hide();
            // attachCall() may bind a new call during the wait, and the check then keeps the
            // window open. With the dialog as context, the timer does nothing once the window is
            // destroyed.
            QTimer::singleShot(SingleCallWidget::RefusalShownMs, dialog, [this] {
                if (!call.isValid() && callState.isNull())
                    dialog->close();
            });
            return;
        }
        // Reset before close(), since closeEvent() would otherwise treat the call as still up.
        call = QPersistentModelIndex();
        if (isIncoming()) {
            acceptButton->hide();
            // This copy keeps the record alive past the reset of callState below, so for a missed
            // call the ringing ends only as the function returns.
            const CallIncomingStatePtr token = callState.value<CallIncomingStatePtr>();
            if (!token->rejected) {
                ++missedCalls;
                dialog->setWindowTitle(tr("%n Missed call(s)", "", missedCalls));
                hangupButton->hide();
                // Started before updateRecall(), which keeps the button disabled while the guard
                // runs; the timeout calls updateRecall() again to enable it.
                recallGuard->start();
                // A caller without a number cannot be called back, so the button stays hidden
                // then.
                recallButton->setVisible(!number.isEmpty());
                callState = QVariant();
                updateRecall();
                return;
            }
        }
        durationTimer->stop();
        // The drag still runs inside this window's mousePressEvent(), so closing is left to that
        // method.
        if (dragging) {
            ++closesDuringDrag;
            return;
        }
        // close() may only hide the window, so the token is dropped here and does not wait for the
        // destructor.
        callState = QVariant();
        dialog->close();
    }

    // The keys of the buttons. A button's text replaces its shortcut with the
    // text's mnemonic, so these are set again after every text.
    void setShortcuts()
    {
        acceptButton->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Return));
        holdCheckButton->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_H));
        micMuteButton->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
        hangupButton->setShortcut(QKeySequence(QKeySequence::Cancel));
        for (QToolButton *button : {extraOptionsButton, recallButton})
            button->setShortcut(QKeySequence());
    }

    // The tooltips come after setShortcuts(), because they read each button's shortcut and
    // setText() has just replaced it.
    void retranslate()
    {
        // Short labels: the style ships no pictures for these buttons.
        acceptButton->setText(SingleCallWidget::tr("Answer"));
        holdCheckButton->setText(SingleCallWidget::tr("Hold"));
        micMuteButton->setText(SingleCallWidget::tr("Mute"));
        extraOptionsButton->setText(SingleCallWidget::tr("More"));
        hangupButton->setText(SingleCallWidget::tr("Hang up"));
        recallButton->setText(SingleCallWidget::tr("Recall"));
        setShortcuts();
        // Appends the key in the platform's notation, for example "Answer call (Ctrl+Return)"; a
        // button without a key gets the bare text.
        const auto withShortcut = [](QToolButton *button, const QString &text) {
            const QKeySequence key = button->shortcut();
            button->setToolTip(
                key.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        };
        withShortcut(acceptButton, SingleCallWidget::tr("Answer call"));
        withShortcut(holdCheckButton, SingleCallWidget::tr("Toggle hold"));
        withShortcut(micMuteButton, SingleCallWidget::tr("Toggle microphone mute"));
        withShortcut(extraOptionsButton, SingleCallWidget::tr("More options"));
        withShortcut(hangupButton, SingleCallWidget::tr("Hangup"));
        showDialpadAction->setText(tr("&Show Dialpad"));
        transferAction->setText(tr("&Transfer"));
        // Only a placeholder needs the new language; a contact's own name stays as it is.
        if (call.isValid() && call.data(AbstractContactsModel::DisplayNameRole).toString().isEmpty())
            contactCard->setDisplayName(nameless(call));
        if (number.isEmpty())
            contactCard->setRemoteNumber(privateNumber());
        updateRecall();
    }

    // Whether the missed-call window's call back can go out now; the button says why not.
    bool recallOffered() const { return !call.isValid() && callState.isNull() && !recallButton->isHidden(); }

    // Run this after a change to signedIn or to the guard, as the button does not follow them by
    // itself.
    void updateRecall()
    {
        recallButton->setEnabled(signedIn && !recallGuard->isActive());
        recallButton->setToolTip(
            signedIn ? SingleCallWidget::tr("Recall") : SingleCallWidget::tr("You must be logged in to call back."));
        showNotice();
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        const bool started = CommunicatorStateChangedEvent(event).GetState() == Communicator::COMMUNICATOR_STARTED;
        // State changes that leave the sign-in as it was must not clear a refusal that is still
        // shown.
        if (started == signedIn)
            return;
        signedIn = started;
        recallRefused = false;
        updateRecall();
    }

public slots:
    // Runs from bind() and again when the model reports a new name or picture; an index of another
    // call is ignored.
    void updateCallContact(const QModelIndex &index)
    {
        if (!call.isValid() || index != call)
            return;
        const QImage image = index.data(AbstractContactsModel::AvatarRole).value<QImage>();
        contactCard->setAvatar(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
        const QString name = index.data(AbstractContactsModel::DisplayNameRole).toString();
        // An empty name does not replace the last one known, so a call back still goes out under
        // that one.
        if (!name.isEmpty())
            partyName = name;
        contactCard->setDisplayName(name.isEmpty() ? nameless(index) : name);
    }

    // Runs from bind() and on the model's changes to this call. The first connected state swaps
    // token and buttons and starts the timer; later ones only refresh hold, mute, notice and
    // title.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &)
    {
        if (!call.isValid() || topLeft != call)
            return;
        const int state = callsModel->callState(call);
        if (!isConnectedState(state))
            return;
        if (!isConnected()) {
            for (QWidget *button : {recallButton, acceptButton})
                button->hide();
            for (QWidget *button : {holdCheckButton, micMuteButton, extraOptionsButton, hangupButton})
                button->show();
            // The new token is built before the assignment drops the incoming one, so the sound
            // controller hears of the conversation before the ringing ends.
            callState = QVariant::fromValue(newConnectedToken(callsModel->callId(call)));
            callTransferWidget->setCurrentCall(call);
            durationTimer->start();
        }
        // The other connected states are the held ones: they check the hold button and disable
        // mute.
        const bool active = state == CallsModel::CALL_STATE_CONNECTED || state == CallsModel::CALL_STATE_IN_CONFERENCE;
        holdCheckButton->setChecked(!active);
        micMuteButton->setEnabled(active);
        showNotice();
        showDuration();
    }

    // Why the call is not as last asked: a refused hold or resume, a call back that cannot go out.
    void showNotice()
    {
        // Shows one reason at most: a refused hold or resume first, then a missing sign-in, then a
        // refused call back.
        QString text;
        if (call.isValid()
            && callsModel->callData(call, QLatin1String(CallsModel::HoldRefusalStatusData)).toInt() > 0) {
            // The present state tells which request failed: a call still active was refused the
            // hold, a held one the resume.
            const int state = callsModel->callState(call);
            const bool active
                = state == CallsModel::CALL_STATE_CONNECTED || state == CallsModel::CALL_STATE_IN_CONFERENCE;
            text = active ? SingleCallWidget::tr("The call could not be put on hold.")
                          : SingleCallWidget::tr("The call could not be taken off hold.");
        } else if (recallOffered() && !signedIn) {
            text = SingleCallWidget::tr("You must be logged in to call back.");
        } else if (recallOffered() && recallRefused) {
            text = SingleCallWidget::tr("The call back could not be started.");
        }
        const bool shown = !text.isEmpty();
        // isVisibleTo() answers for the label even before the window is shown, when isVisible()
        // would be false. An unchanged notice returns here, so routine row changes do not resize
        // the window.
        if (shown == noticeLabel->isVisibleTo(dialog) && text == noticeLabel->text())
            return;
        noticeLabel->setText(text);
        noticeLabel->setVisible(shown);
        // The window grows by the notice's lines (and shrinks back) rather than squeezing the card.
        if (!dialog->isVisible())
            return;
        // The layouts learn of the notice now, not at their next pass, so the size fits it.
        for (QWidget *widget : {layoutWidget, static_cast<QWidget *>(dialog)}) {
            // The inner layout goes first, as the dialog's own layout takes its measure from it.
            if (QLayout *layout = widget->layout())
                layout->activate();
        }
        // The height the window is placed with, as tall as the notice's lines need at its width:
        // Qt's own adjustment would make it taller than that and stretch the card.
        QLayout *layout = dialog->layout();
        const int height = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                                 : dialog->sizeHint().height();
        dialog->resize(dialog->width(), height);
    }

    // Connected to rowsAboutToBeRemoved, while loseCall() can still read the row. Calls are
    // top-level rows, so removals under a valid parent are skipped. With the call in row 2,
    // removing rows 1 to 3 ends it.
    void callsRemoved(const QModelIndex &parent, int first, int last)
    {
        if (parent.isValid() || !call.isValid())
            return;
        if (call.row() >= first && call.row() <= last)
            loseCall();
    }

    // Buttons and token stay as they are until dataChanged() sees the connected state.
    void accept()
    {
        if (!isIncoming() || !call.isValid())
            return;
        if (callsModel->answer(call))
            callState.value<CallIncomingStatePtr>()->answered = true;
    }

    void hangup()
    {
        if (!call.isValid())
            return;
        const CallIncomingStatePtr token = callState.value<CallIncomingStatePtr>();
        const bool rejecting = isIncoming();
        if (rejecting)
            token->rejected = true; // set first: the row may go while terminating
        // If the request fails, a later end of the call must again count as missed and not as
        // rejected.
        if (!callsModel->terminate(call) && rejecting)
            token->rejected = false;
    }

    void hold(bool checked)
    {
        const auto calls = operations();
        if (!call.isValid() || !isConnected() || !calls)
            return;
        // The click has already toggled the button, so a request that fails at once is undone
        // here; a refusal that the model records later is told by showNotice().
        if (!calls->HoldCall(connectedCallId(), checked))
            holdCheckButton->setChecked(!checked);
    }

    void mute(bool checked)
    {
        // Without a device to mute the button must not claim it is muted.
        if (!sound || !sound->setCallMicrophoneMute(checked))
            micMuteButton->setChecked(!checked);
    }

    void dialTone(const QString &text)
    {
        const auto calls = operations();
        if (isConnected() && calls)
            calls->DialDtmf(connectedCallId(), CLString(text));
    }

    void showDialpad()
    {
        if (isConnected())
            PopupPlacement::showBeside(numpadWidget, extraOptionsButton);
    }

    void showTransfer()
    {
        if (isConnected())
            PopupPlacement::showBeside(callTransferWidget, extraOptionsButton);
    }

    // A blind transfer needs the target's voice number, the other kind the id of another call. The
    // popup hides only on success, so after a failure the user can pick another target.
    void transfer(const QModelIndex &target, CallTransferWidget::TransferType type)
    {
        const auto calls = operations();
        if (!isConnected() || !calls)
            return;
        bool done = false;
        if (type == CallTransferWidget::BlindTransfer) {
            const QString to = target.data(AbstractContactsModel::VoiceNumberRole).toString();
            done = !to.isEmpty() && calls->TransferCallToNumber(connectedCallId(), CLString(to));
        } else {
            const QString to = target.data(CallsModel::CallIdRole).toString();
            done = !to.isEmpty() && calls->TransferCall(connectedCallId(), CLString(to));
        }
        if (done)
            callTransferWidget->hide();
    }

    // Calls the party back in this same window, once the last call and its token are gone and if
    // its number is known.
    void recall()
    {
        if (!callState.isNull() || call.isValid() || number.isEmpty())
            return;
        if (recallGuard->isActive())
            return;
        // Disabled for the time of the request, so that one click makes one call. On success
        // bind() hides the button; on failure updateRecall() sets it anew.
        recallButton->setEnabled(false);
        const QModelIndex index = callsModel->makeNamedCall(number, partyName);
        if (index.isValid()) {
            bind(index);
            return;
        }
        recallRefused = true;
        updateRecall();
    }
};

// The order matters: listen() and bind() use the widgets and timers, so these are built first.
// retranslate() comes last, because its texts depend on the bound call and on the sign-in state.
SingleCallWidget::SingleCallWidget(const QModelIndex &call, const Services &services, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
            | Qt::WindowCloseButtonHint)
    , d(new SingleCallWidgetPrivate(this, services))
{
    qRegisterMetaType<CallConnectedStatePtr>("CallConnectedStatePtr");
    qRegisterMetaType<CallIncomingStatePtr>("CallIncomingStatePtr");
    setObjectName(QStringLiteral("singleCallWidget"));
    setAcceptDrops(true);

    d->layoutWidget = new QWidget(this);
    d->layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    d->contactCard = new ContactCardWidget(d->layoutWidget);
    d->contactCard->setObjectName(QStringLiteral("contactCard"));
    // Each button shows its picture; a checkable one another when checked.
    const auto makeButton = [this](const char *name, const char *image, const char *checkedImage = nullptr) {
        auto *button = new QToolButton(d->layoutWidget);
        button->setObjectName(QLatin1String(name));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIcon(StateIcon::make(imagePath(image), checkedImage ? imagePath(checkedImage) : QString()));
        button->setCheckable(checkedImage != nullptr);
        return button;
    };
    d->acceptButton = makeButton("acceptButton", "answer");
    d->holdCheckButton = makeButton("holdCheckButton", "hold", "resume");
    d->micMuteButton = makeButton("micMuteButton", "mute", "mute_on");
    // Mute may be in effect from before this window; later changes arrive through
    // microphoneMuteChanged.
    d->micMuteButton->setChecked(d->sound && d->sound->microphoneMuteInEffect());
    d->extraOptionsButton = makeButton("extraOptionsButton", "more");
    d->extraOptionsButton->setPopupMode(QToolButton::InstantPopup);
    d->hangupButton = makeButton("hangupButton", "hangup");
    d->recallButton = makeButton("recallButton", "recall");

    d->stateLabel = new QLabel(d->layoutWidget);
    d->stateLabel->setObjectName(QStringLiteral("callStateLabel"));
    d->noticeLabel = new QLabel(d->layoutWidget);
    d->noticeLabel->setObjectName(QStringLiteral("callNoticeLabel"));
    d->noticeLabel->setWordWrap(true);
    d->noticeLabel->setTextFormat(Qt::PlainText);
    d->noticeLabel->hide();
    auto *card = new QVBoxLayout;
    card->setSpacing(0);
    card->addWidget(d->contactCard, 1);
    card->addWidget(d->stateLabel);
    card->addWidget(d->noticeLabel);
    auto *row = new QHBoxLayout(d->layoutWidget);
    row->addLayout(card, 1);
    for (QToolButton *button : {d->acceptButton, d->holdCheckButton, d->micMuteButton, d->extraOptionsButton,
             d->hangupButton, d->recallButton})
        row->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->layoutWidget);
    // Only hang-up starts visible; the others appear as the call's state allows.
    for (QToolButton *button :
        {d->acceptButton, d->holdCheckButton, d->micMuteButton, d->extraOptionsButton, d->recallButton})
        button->hide();

    d->callTransferWidget = new CallTransferWidget(services.communicator, this);
    d->callTransferWidget->setCallsModel(d->callsModel);
    d->callTransferWidget->setContactsModel(services.contacts);
    d->numpadWidget = new NumpadWidget(this);
    // As a popup, the keypad closes by itself on a click outside it.
    d->numpadWidget->setWindowFlags(Qt::Popup);
    d->numpadWidget->setToneMode(true);

    auto *menu = new QMenu(d->extraOptionsButton);
    d->showDialpadAction = menu->addAction(StateIcon::make(imagePath("numpad")), QString());
    d->showDialpadAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_D));
    d->transferAction = menu->addAction(StateIcon::make(imagePath("transfer")), QString());
    d->transferAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_T));
    d->extraOptionsButton->setMenu(menu);
    // Added to the window as well as the menu, so that the shortcuts work while the menu is
    // closed.
    addAction(d->showDialpadAction);
    addAction(d->transferAction);

    d->durationTimer = new QTimer(this);
    d->durationTimer->setInterval(1000);
    d->recallGuard = new QTimer(this);
    d->recallGuard->setSingleShot(true);
    d->recallGuard->setInterval(LateClickGuardMs);
    connect(d->recallGuard, &QTimer::timeout, d, &SingleCallWidgetPrivate::updateRecall);

    connect(d->callsModel, &CallsModel::contactUpdated, d, &SingleCallWidgetPrivate::updateCallContact);
    connect(d->callsModel, &QAbstractItemModel::dataChanged, d, &SingleCallWidgetPrivate::dataChanged);
    connect(d->callsModel, &QAbstractItemModel::rowsAboutToBeRemoved, d, &SingleCallWidgetPrivate::callsRemoved);
    connect(d->acceptButton, &QToolButton::clicked, d, &SingleCallWidgetPrivate::accept);
    connect(d->hangupButton, &QToolButton::clicked, d, &SingleCallWidgetPrivate::hangup);
    // Hold and mute listen to clicked, which setChecked() does not emit. Code that sets the
    // buttons to the real state, or undoes a failed request, therefore sends no new request.
    connect(d->holdCheckButton, &QToolButton::clicked, d, &SingleCallWidgetPrivate::hold);
    connect(d->micMuteButton, &QToolButton::clicked, d, &SingleCallWidgetPrivate::mute);
    if (d->sound)
        connect(d->sound, &SoundController::microphoneMuteChanged, d->micMuteButton, &QToolButton::setChecked);
    connect(d->recallButton, &QToolButton::clicked, d, &SingleCallWidgetPrivate::recall);
    connect(d->numpadWidget, &NumpadWidget::keyPressed, d, &SingleCallWidgetPrivate::dialTone);
    connect(d->showDialpadAction, &QAction::triggered, d, &SingleCallWidgetPrivate::showDialpad);
    connect(d->transferAction, &QAction::triggered, d, &SingleCallWidgetPrivate::showTransfer);
    connect(d->callTransferWidget, &CallTransferWidget::callTransferTriggered, d, &SingleCallWidgetPrivate::transfer);
    connect(d->callTransferWidget, &CallTransferWidget::callTransferCanceled, d->callTransferWidget, &QWidget::hide);
    connect(d->durationTimer, &QTimer::timeout, d, &SingleCallWidgetPrivate::showDuration);

    d->listen();
    if (call.isValid())
        d->bind(call);
    retranslate();
}

SingleCallWidget::~SingleCallWidget()
{
    // Drops the token first: ringing or the conversation count ends here.
    d->callState = QVariant();
    // It has no QObject parent, so it is deleted by hand; its destructor ends the event
    // subscription.
    delete d;
}

// Lets a window whose call is over, such as a missed one, take the next call of the same number.
// False leaves the window unchanged, either because it is still busy or because the number
// differs. Two calls without a number match, as both are empty.
bool SingleCallWidget::attachCall(const QModelIndex &call)
{
    if (d->call.isValid() || !d->callState.isNull())
        return false;
    if (call.data(CallsModel::RemoteNumberRole).toString() != d->number)
        return false;
    d->bind(call);
    return true;
}

// Begins with a dash because showDuration() appends it to the state text. 64 seconds give " -
// 01:04"; 3725 seconds are 62 minutes, which reaches the hour form and gives " - 01h02:05".
// Seconds must not be negative.
QString SingleCallWidget::durationText(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (minutes < 60)
        return QStringLiteral(" - %1:%2").arg(two(minutes), two(seconds % 60));
    return QStringLiteral(" - %1h%2:%3").arg(two(minutes / 60), two(minutes % 60), two(seconds % 60));
}

// 603 has a text of its own. For the rest, the reason from the error log serves as the key for its
// translation in that model's context; without a reason the result is empty.
QString SingleCallWidget::refusalText(int status)
{
    if (status == 603)
        return tr("call declined");
    QString reason;
    ErrorLogModel::errorLogActionText(2, status, &reason); // the call-setup reasons of the error log
    return reason.isEmpty() ? QString() : QCoreApplication::translate("ErrorLogModel", reason.toLatin1().constData());
}

QSize SingleCallWidget::sizeHint() const
{
    QSize hint = QDialog::sizeHint();
    // Room for four buttons, as many as a conversation shows, so the width does not change with
    // the buttons in view. A card 200 wide and buttons 32 wide give 200 + 128 + 48 = 376.
    hint.setWidth(d->contactCard->sizeHint().width() + 4 * d->hangupButton->sizeHint().width() + 48);
    return hint;
}

void SingleCallWidget::retranslate()
{
    d->retranslate();
}

void SingleCallWidget::reject()
{
    // Escape with the hang-up button hidden: the window closes as by its close
    // button, which ends a call still up rather than hiding its window. A
    // ringing call's own Escape is its hang-up button's, which takes it while
    // the window is the active one; one that comes here is a key for no window
    // (as after another window closed), and closing on it would leave the call
    // ringing with no window that can answer it.
    if (d->isIncoming() && d->call.isValid())
        return;
    close();
}

void SingleCallWidget::changeEvent(QEvent *event)
{
    // Title changes are copied to the state label here, so the rest of the code sets only the
    // window title. The label is still null if the title changes before it is built.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::WindowTitleChange && d->stateLabel)
        d->stateLabel->setText(windowTitle());
    QDialog::changeEvent(event);
}

// Without a call the window simply closes. From CALL_STATE_CONNECTING on, closing asks for the
// call's end and the window stays; loseCall() closes it when the row goes.
void SingleCallWidget::closeEvent(QCloseEvent *event)
{
    if (!d->call.isValid()) {
        event->accept();
        return;
    }
    const int state = d->callsModel->callState(d->call);
    if (state >= CallsModel::CALL_STATE_CONNECTING) {
        d->callsModel->terminate(d->call);
        event->ignore();
        return;
    }
    // Closing is also put off while a drag runs, and counted for mousePressEvent().
    if (d->dragging) {
        ++d->closesDuringDrag;
        event->ignore();
        return;
    }
    event->accept();
}

// Starts a drag of the call when the left button goes down on the card during a conversation;
// dropped on another call's window, it transfers.
void SingleCallWidget::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !d->call.isValid() || !d->isConnected())
        return;
    // The position is relative to the window, while the card's rectangle and the hot spot are in
    // the card's own coordinates.
    const QPoint inCard = d->contactCard->mapFrom(this, event->pos());
    if (!d->contactCard->rect().contains(inCard))
        return;
    auto *mime = new QMimeData;
    // dropEvent() reads the id back with the same Latin-1 encoding.
    mime->setData(QLatin1String(CallIdMimeType), d->call.data(CallsModel::CallIdRole).toString().toLatin1());
    QPixmap picture(d->contactCard->size());
    picture.fill(QColor(255, 255, 255, 204));
    d->contactCard->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // exec() runs its own event loop, in which the window can be destroyed; no member may be
    // touched after it until this pointer is checked.
    QPointer<SingleCallWidget> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(picture);
    drag->setHotSpot(inCard);
    // Set before exec(), so that loseCall() and closeEvent() hold back while the drag is running.
    d->dragging = true;
    d->closesDuringDrag = 0;
    const Qt::DropAction action = drag->exec(Qt::LinkAction);
    if (!self)
        return;
    d->dragging = false;
    // The drop was taken and the call ended meanwhile, so the close that was put off happens now.
    if (action != Qt::IgnoreAction && d->closesDuringDrag > 0)
        close();
}

// A click that reaches the window itself silences the ringing without rejecting the call. The flag
// makes this happen once and keeps the token's deleter from reporting the stop again.
void SingleCallWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    if (!d->isIncoming())
        return;
    const CallIncomingStatePtr token = d->callState.value<CallIncomingStatePtr>();
    if (token->ringingStopped)
        return;
    token->ringingStopped = true;
    if (d->sound)
        d->sound->ringingStopped();
}

void SingleCallWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Only a call in conversation can be transferred, and not onto itself: source() is this window
    // for a drag it started.
    if (!d->isConnected() || event->source() == this)
        return;
    const QMimeData *mime = event->mimeData();
    if (mime->hasFormat(QLatin1String(CallIdMimeType)) || AbstractContactsModel::hasContactMimeData(mime))
        event->acceptProposedAction();
}

void SingleCallWidget::dropEvent(QDropEvent *event)
{
    const auto calls = d->operations();
    // Checked again, as the call may have ended since the drag entered.
    if (!d->call.isValid() || !d->isConnected() || !calls || event->source() == this)
        return;
    const QMimeData *mime = event->mimeData();
    if (mime->hasFormat(QLatin1String(CallIdMimeType))) {
        // A dragged call is joined to this one by its id; a dragged contact, below, is transferred
        // to by number.
        const QString dragged = QString::fromLatin1(mime->data(QLatin1String(CallIdMimeType)));
        calls->TransferCall(d->connectedCallId(), CLString(dragged));
        event->acceptProposedAction();
        return;
    }
    CLStatusCode status;
    const CLContact contact = AbstractContactsModel::contactFromMimeData(mime, &status);
    const QString number = status.isSuccess() ? NumpadWidget::numberToDial(contact) : QString();
    // Unreadable contact data or a contact with no number to dial leaves the drop unaccepted.
    if (number.isEmpty())
        return;
    calls->TransferCallToNumber(d->connectedCallId(), CLString(number));
    event->acceptProposedAction();
}

void SingleCallWidget::paintEvent(QPaintEvent *)
{
    // Has the style draw the widget's background, which is how a style sheet's background reaches
    // a QWidget subclass.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

#include "SingleCallWidget.moc"

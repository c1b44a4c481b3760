/*
 * Turns the line's registration reports, network and Lync changes and button clicks into one
 * single-shot timer, whose timeout asks the session service to register again. Session events
 * reach registrationStateChanged through the private listener, while the application's signals
 * arrive directly. Since there is only one timer, a new start replaces the pending wait instead of
 * adding a second retry. The sign-in is checked again at the timeout, because it may have ended
 * since the timer was armed.
 */
#include "AutoReconnectWidget.h"

#include "EventDispatcher.h"
#include "EventListener.h"
#include "LogTag.h"
#include "OrbilineApplication.h"
#include "ServiceId.h"
#include "SessionManager.h"
#include "SessionStateEvent.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const LogTag kTag(u"QB_GUI");
}

// Follows the session service's SessionStateEvent (delivered on the GUI thread)
// into the widget's registrationStateChanged.
class AutoReconnectWidgetImpl : public EventListener
{
public:
    explicit AutoReconnectWidgetImpl(AutoReconnectWidget *owner)
        : owner(owner)
    { }

    ~AutoReconnectWidgetImpl() override
    {
        // Still null when there was no application at construction, and then there is nothing to
        // unsubscribe. The dispatcher must outlive this object.
        if (dispatcher)
            dispatcher->Unsubscribe(this, SessionStateEvent::Type);
    }

    void listen(EventDispatcher *sessionEvents)
    {
        dispatcher = sessionEvents;
        dispatcher->Subscribe(this, SessionStateEvent::Type);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        if (event.GetType() == SessionStateEvent::Type)
            owner->registrationStateChanged(SessionStateEvent(event).GetState());
    }

    AutoReconnectWidget *owner;
    EventDispatcher *dispatcher = nullptr;
    QTimer retryTimer;
    QLabel *heading = nullptr;
    QLabel *text = nullptr;
    QPushButton *button = nullptr;
    AutoReconnectWidget::ReconnectFunction reconnect;
    AutoReconnectWidget::SignedInFunction signedIn;
    int lineLostRetryMs = AutoReconnectWidget::LineLostRetryMs;
    // 0 is none of the RegistrationState values: no report has come since the start or the last
    // sign-out, so lyncReadinessChanged has nothing to retry.
    int registrationState = 0;
};

AutoReconnectWidget::AutoReconnectWidget(QWidget *parent)
    : TranslatableWidget(parent)
    , d(new AutoReconnectWidgetImpl(this))
{
    d->retryTimer.setSingleShot(true);
    d->retryTimer.setInterval(d->lineLostRetryMs);
    d->heading = new QLabel(this);
    d->heading->setObjectName(QStringLiteral("headingText"));
    d->text = new QLabel(this);
    d->text->setObjectName(QStringLiteral("normalText"));
    d->text->setWordWrap(true);
    d->button = new QPushButton(this);
    d->button->setObjectName(QStringLiteral("reconnectButton"));
    d->button->setProperty("buttonStyle", QStringLiteral("secondary"));
    d->button->setCursor(Qt::PointingHandCursor);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(d->heading, 0);
    layout->addWidget(d->text, 1, Qt::AlignTop);
    layout->addWidget(d->button, 0);
    retranslate();

    // Without an application the user counts as signed out, so the default never lets a retry
    // through.
    d->signedIn = [] {
        OrbilineApplication *application = OrbilineApplication::instance();
        return application && application->communicator()->GetState().state == Communicator::COMMUNICATOR_STARTED;
    };
    connect(d->button, &QPushButton::clicked, this, &AutoReconnectWidget::reconnectClicked);
    connect(&d->retryTimer, &QTimer::timeout, this, &AutoReconnectWidget::reconnectNow);
    if (OrbilineApplication *application = OrbilineApplication::instance()) {
        connect(application, &OrbilineApplication::lyncStateChanged, this, &AutoReconnectWidget::lyncReadinessChanged);
        connect(application, &OrbilineApplication::networkOnlineStateChanged, this,
            &AutoReconnectWidget::networkOnlineStateChanged);
        connect(application, &OrbilineApplication::communicatorStateChanged, this, [this](Communicator::State state) {
            if (state != Communicator::COMMUNICATOR_STARTED)
                signedOut();
        });
        Communicator *communicator = application->communicator();
        d->listen(communicator->GetEventDispatcher());
        // The session service is leased anew for each retry, and a missing one counts as a refused
        // request. The communicator is captured as a plain pointer, so this function must not run
        // after it is gone.
        d->reconnect = [communicator] {
            const auto session = communicator->LeaseService<SessionManager>(kSessionServiceId);
            return session && session->Reconnect().isSuccess();
        };
    }
}

AutoReconnectWidget::~AutoReconnectWidget()
{
    // Unsubscribes from the session events and ends the timer while the widget itself still
    // exists; the labels and the button are the widget's children and go later with it.
    delete d;
}

void AutoReconnectWidget::setReconnectFunction(ReconnectFunction reconnect)
{
    d->reconnect = std::move(reconnect);
}

void AutoReconnectWidget::setSignedInFunction(SignedInFunction signedIn)
{
    // An empty function works differently by caller: reconnectNow then skips the check and goes
    // ahead, while the Lync and network slots do nothing.
    d->signedIn = std::move(signedIn);
}

void AutoReconnectWidget::setLineLostRetryMs(int milliseconds)
{
    // Read when the next lost line arms the timer; a wait already running keeps its length.
    d->lineLostRetryMs = milliseconds;
}

const QTimer *AutoReconnectWidget::retryTimer() const
{
    return &d->retryTimer;
}

const QPushButton *AutoReconnectWidget::reconnectButton() const
{
    return d->button;
}

void AutoReconnectWidget::retranslate()
{
    d->heading->setText(tr("Network connection lost"));
    d->text->setText(tr("No connection..."));
    d->button->setText(tr("Reconnect now"));
}

void AutoReconnectWidget::registrationStateChanged(int state)
{
    d->registrationState = state;
    if (state == Registered) {
        d->retryTimer.stop();
        emit reconnectingChanged(false);
        return;
    }
    // Undoes the "Reconnecting..." text and the disabled button of an earlier click. Registering
    // goes no further: it neither arms the timer nor emits the signal.
    retranslate();
    d->button->setEnabled(true);
    if (state == NotRegistered) {
        // Repeated reports do not push the retry back: with the line lost at 0 s and reported lost
        // again at 5 s, the retry still comes at 20 s.
        if (!d->retryTimer.isActive())
            d->retryTimer.start(d->lineLostRetryMs);
        emit reconnectingChanged(true);
    }
}

void AutoReconnectWidget::reconnectClicked()
{
    // Restarts the timer even when the long wait is running: a click 5 s after the line was lost
    // brings the retry at 5.5 s, not at 20 s.
    d->retryTimer.start(ButtonRetryMs);
    d->button->setText(tr("Reconnecting..."));
    d->button->setEnabled(false);
}

void AutoReconnectWidget::signedOut()
{
    d->retryTimer.stop();
    d->registrationState = 0;
    retranslate();
    d->button->setEnabled(true);
}

void AutoReconnectWidget::reconnectNow()
{
    static const CLString operation(u"AutoReconnectWidget::reconnectNow");
    // A retry armed before a sign-out would register the line again while the
    // user is signed out, or beside the next sign-in's own registration.
    if (d->signedIn && !d->signedIn()) {
        kTag.debug(operation, u"Not signed in: no reconnect");
        signedOut();
        return;
    }
    // An accepted request is only a start: the button keeps its state until
    // registrationStateChanged reports how the line fares.
    const bool accepted = d->reconnect && d->reconnect();
    if (!accepted) {
        kTag.warning(operation, u"Reconnect request failed");
        retranslate();
    }
}

void AutoReconnectWidget::lyncReadinessChanged(bool isReady)
{
    if (!d->signedIn || !d->signedIn())
        return;
    // A wait of 0 fires on the next pass of the event loop and replaces a longer one: with the
    // line lost at 0 s and Lync ready at 3 s, the retry comes at 3 s.
    if (isReady && d->registrationState == NotRegistered)
        d->retryTimer.start(0);
}

void AutoReconnectWidget::networkOnlineStateChanged(bool isOnline)
{
    // While signed out, a network change touches neither the button nor the timer.
    if (!d->signedIn || !d->signedIn())
        return;
    d->button->setEnabled(true);
    d->button->setVisible(isOnline);
    if (isOnline && !d->retryTimer.isActive())
        d->retryTimer.start(0);
}

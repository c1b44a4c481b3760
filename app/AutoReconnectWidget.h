#pragma once

#include "TranslatableWidget.h"

#include <functional>

class AutoReconnectWidgetImpl;
class QPushButton;
class QTimer;

// The panel shown while the signed-in user's line has lost its registration:
// a heading, a short text and a "Reconnect now" button. It retries the
// registration by itself 20 s after the line is reported lost, at once when
// the network or the Lync client comes back, and 500 ms after the button is
// pressed, only while the user is signed in; reconnectingChanged tells the main
// window whether a reconnection is under way.
//
// The line's state arrives on registrationStateChanged (the session service's
// registration states); a retry calls the reconnect function, which asks the
// session service to register again.
//
// Threads: GUI thread only.
class AutoReconnectWidget : public TranslatableWidget
{
    Q_OBJECT

public:
    // The session service's registration states.
    enum RegistrationState {
        NotRegistered = 1,
        Registering = 2,
        Registered = 3,
    };

    static constexpr int LineLostRetryMs = 20000;
    static constexpr int ButtonRetryMs = 500;

    // Asks for a new registration; false when the request was refused.
    using ReconnectFunction = std::function<bool()>;
    // Whether the user is signed in (the Communicator started).
    using SignedInFunction = std::function<bool()>;

    explicit AutoReconnectWidget(QWidget *parent = nullptr);
    ~AutoReconnectWidget() override;

    void setReconnectFunction(ReconnectFunction reconnect);
    // By default the application's Communicator is asked.
    void setSignedInFunction(SignedInFunction signedIn);
    // The wait after a lost line; LineLostRetryMs unless a test shortens it.
    void setLineLostRetryMs(int milliseconds);

    const QTimer *retryTimer() const;
    const QPushButton *reconnectButton() const;

signals:
    void reconnectingChanged(bool isReconnecting);

public slots:
    void reconnectClicked();
    void reconnectNow();
    void lyncReadinessChanged(bool isReady);
    void networkOnlineStateChanged(bool isOnline);
    void registrationStateChanged(int state);
    // A sign-out (or any state but signed in) ends every retry: the timer stops,
    // and the line's state is forgotten until the next sign-in reports it.
    void signedOut();

protected:
    void retranslate() override;

private:
    AutoReconnectWidgetImpl *d;
};

#pragma once

#include "TranslatableWidget.h"

#include <QByteArray>

class AutoUpdateWidgetImpl;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

// The panel shown while a sign-in waits for the user's answer to an update
// offer. Its prompt offers to download and install the update, or to put an
// optional one off (a mandatory one: to leave the program); the download page
// shows the installer's progress and can cancel it; the finish page launches
// the verified installer or goes back to the sign-in. The user's decision ends
// the held sign-in through the update service: PostponeUpdate lets it go on,
// RejectUpdate ends it with "SC_UPDATE_REQUIRED", upon which the main window
// quits. updateDismissed tells the main window the sign-in goes on.
//
// Threads: GUI thread only; the download's events arrive through the event bridge.
class AutoUpdateWidget : public TranslatableWidget
{
    Q_OBJECT

public:
    // The stage in the high bits, the page in the low four.
    enum State {
        StatePrompt = 0x00,
        StateDownloading = 0x11,
        StateFailed = 0x22,
        StateCancelled = 0x32,
        StateComplete = 0x42,
    };

    explicit AutoUpdateWidget(QWidget *parent = nullptr);
    ~AutoUpdateWidget() override;

    int state() const;
    bool isMandatory() const;
    // The public key the installers are checked against; the build's own
    // unless a test pins its own.
    void setInstallerPublicKey(const QByteArray &publicKey);

    QLabel *promptText() const;
    QPushButton *downloadButton() const;
    QPushButton *postponeButton() const;
    QProgressBar *progressBar() const;
    QPushButton *cancelButton() const;
    QLabel *finishHeading() const;
    QPushButton *finishButton() const;

signals:
    void updateDismissed();

public slots:
    void onUpdateAvailable(QString version, bool mandatory);
    void continueUpdate();
    void postponeUpdate();
    void downloadCancelled();
    void finishUpdate();

protected:
    // The texts are set as each page is shown.
    void retranslate() override { }

private:
    friend class AutoUpdateWidgetImpl;
    AutoUpdateWidgetImpl *d;
};

#pragma once

#include <QDialog>
#include <QModelIndex>

class CallsModel;
class Communicator;
class QAbstractItemModel;
class SingleCallWidgetPrivate;
class SoundController;

// The small window of one call: who is calling or being called, the call's
// state and duration, and the buttons to answer, hold, mute, hang up, dial
// tones, transfer and call back. It follows its row of the calls model; a
// window whose incoming call ended unanswered stays as a missed-call window
// that can call back or adopt the next call from the same number. While the
// user is signed out its call-back button is disabled, and the window says
// why, as it says so of a call back refused.
//
// Drops: another call window's call ("application/x-call-id") joins the two
// calls (attended transfer); a contact ("application/x-qb-contact") takes the
// call to the contact's preferred voice number (blind transfer).
//
// Threads: GUI thread only.
class SingleCallWidget : public QDialog
{
    Q_OBJECT

public:
    static const char *const CallIdMimeType;

    // What a call window acts through; none is owned. contacts is the full
    // contact list offered as transfer targets.
    struct Services
    {
        CallsModel *callsModel = nullptr;
        Communicator *communicator = nullptr;
        SoundController *soundController = nullptr;
        QAbstractItemModel *contacts = nullptr;
    };

    SingleCallWidget(const QModelIndex &call, const Services &services, QWidget *parent = nullptr);
    ~SingleCallWidget() override;

    // A missed-call window adopts a new row from its number; true when it did.
    bool attachCall(const QModelIndex &call);

    // The title's duration part for a call that has lasted that many seconds.
    static QString durationText(qint64 seconds);
    // How long a call the far end refused shows why before its window closes.
    static constexpr int RefusalShownMs = 4000;
    // How long a missed call's call-back button, shown where hang-up was, takes no click.
    static constexpr int LateClickGuardMs = 1000;
    // The reason of a refusal by its SIP status: "callee is busy", "not found"...
    static QString refusalText(int status);

    QSize sizeHint() const override;

public slots:
    void reject() override;

protected:
    void retranslate();
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class SingleCallWidgetPrivate;
    SingleCallWidgetPrivate *d;
};

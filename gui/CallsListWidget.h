#pragma once

#include "CLContact.h"
#include "CLContactPhoneNumber.h"

#include <QModelIndex>
#include <QWidget>

class CallsListWidgetPrivate;
class Communicator;
class RecentCallsModel;

// The "Calls" tab: a search field with a dialpad popup, pickup and voicemail
// speed dials, four tabs filtering the history by kind, and the recent calls.
// It places no call itself: it emits phoneNumberDialed for a number and
// makeCallTriggered for the selected row. Missed calls on screen for 1.5 s
// are marked read.
//
// Threads: GUI thread only.
class CallsListWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ReadDelayMs = 1500;

    CallsListWidget(RecentCallsModel *model, Communicator *communicator, QWidget *parent = nullptr);
    ~CallsListWidget() override;

    // Tall and wide enough for the dial pad that opens below the search field.
    QSize sizeHint() const override;

    // The first selected row's number: the contact's preferred voice number
    // when the row has a contact (copied to contact when given), else the
    // number of the history entry; an empty detail without a selection.
    CLContactPhoneNumber selectedPhoneNumber(CLContact *contact = nullptr) const;
    // True while voicemail messages wait.
    bool requiresUserAttention() const;

signals:
    void phoneNumberDialed(QString number);
    void makeCallTriggered();
    void userAttentionRequiredChanged(bool requiresAttention);
    // "Create contact" / "Edit contact": the contact to open in the editor.
    void contactEditRequested(CLContact contact);

public slots:
    void onMessageWaitingIndication(bool waiting);
    void callsTypeFilterChanged(int callTypeMask);
    void onCallVoicemailPressed();
    void onShowNumpadPressed();
    void onSpeedDialTriggered(int id);
    void onSearchTextChanged(QString text);
    void onNumpadTextChanged(QString text);
    void onNumpadCallTriggered();
    void listItemActivated(const QModelIndex &index);
    void listItemContextMenuRequested(const QPoint &pos);
    void makeCall();
    void copySelectedNumber();
    void saveSelectedContact();
    void onUnreadMissedCallsChanged(uint count);

protected:
    void retranslate();
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class CallsListWidgetPrivate;
    CallsListWidgetPrivate *d;
};

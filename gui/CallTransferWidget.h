#pragma once

#include <QItemSelection>
#include <QModelIndex>
#include <QVariant>
#include <QWidget>

class CallTransferWidgetPrivate;
class Communicator;

// A popup in which the user picks where a call goes: another active call (an
// attended transfer) or a contact or typed number (a blind transfer). The call
// window shows it for its call; without a calls model it serves as a plain
// number picker (call forwarding), the owner keeping what it needs in userData.
//
// Return in the number field and the button do the same: the chosen target,
// else the typed number; the button is enabled exactly when that chooses.
//
// The chosen target is emitted as an index: of the calls model for a call
// (role 356 holds its id), or of the contact list or the search results for a
// contact or a typed number (role 270 holds the number to dial).
//
// Threads: GUI thread only.
class CallTransferWidget : public QWidget
{
    Q_OBJECT

public:
    enum TransferType {
        BlindTransfer = 0,
        ConsultativeTransfer = 1,
    };
    Q_ENUM(TransferType)

    // Searches go to every contact back-end of communicator; without one the
    // popup only lists the contacts model.
    explicit CallTransferWidget(Communicator *communicator = nullptr, QWidget *parent = nullptr);
    ~CallTransferWidget() override;

    void setCallsModel(QAbstractItemModel *model);
    void setContactsModel(QAbstractItemModel *model);
    // The call being transferred, never offered as a target.
    void setCurrentCall(const QModelIndex &call);
    QModelIndex currentCall() const;
    void setUserData(const QVariant &data);
    QVariant userData() const;

signals:
    void callTransferTriggered(QModelIndex index, CallTransferWidget::TransferType type);
    void callTransferCanceled();

public slots:
    void doSearch();
    void updateCallsCount();
    void updateContactsCount();
    void cancelButtonClicked();
    void transferButtonClicked();
    void callsSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void contactsSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void callsRemoved(const QModelIndex &parent, int first, int last);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Takes the keyboard to the number field, its text selected.
    void showEvent(QShowEvent *event) override;
    // The search field's Return and Down.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CallTransferWidgetPrivate;
    CallTransferWidgetPrivate *d;
};

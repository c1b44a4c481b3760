#pragma once

#include "CLContact.h"

#include <QAbstractListModel>
#include <QPointer>

class Communicator;
class PhoneNumberResolver;
class RecentCallsModelImpl;

// The call history, one row per call entry of the history service, newest
// first, with the name found for each number and the count of unread missed
// calls. Unnamed numbers are looked up again as contacts change.
//
// Threads: GUI thread only (events through the GUI bridge, a Qt timer).
class RecentCallsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum CallType {
        CallReceived = 1,
        CallMade = 2,
        CallMissed = 4,
    };
    enum Roles {
        CallTypeRole = 356,
        NumberRole = 358,
        DurationRole = 359,
        TimeTextRole = 360,
    };
    static constexpr int SyncIntervalMs = 2500;
    static constexpr int SyncSoonMs = 500;

    explicit RecentCallsModel(Communicator *communicator, QObject *parent = nullptr);
    ~RecentCallsModel() override;

    // The resolver that names numbers and answers the contact roles (not owned).
    void setPhoneNumberResolver(PhoneNumberResolver *resolver);
    PhoneNumberResolver *phoneNumberResolver() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;

    // The resource of the row's icon by call type; empty for other types.
    static QString iconPath(int callType, bool read);

    uint unreadMissedCalls() const;
    CLContact contact(const QModelIndex &index) const;
    // Asks the history service; the model reloads on its group-deletion event.
    void clearHistory();
    void clear();

public slots:
    void resetUnreadMissedCalls();

signals:
    void unreadMissedCallsChanged(uint count);

private:
    friend class RecentCallsModelImpl;
    RecentCallsModelImpl *d;
};

#pragma once

#include "PhoneNumberResolver.h"

#include <QAbstractListModel>
#include <QPointer>

class Communicator;

// The call history, one row per history entry. Entries arrive with the
// history view; until then the model is empty.
//
// Threads: GUI thread only.
class RecentCallsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit RecentCallsModel(Communicator *communicator, QObject *parent = nullptr);

    // The resolver that names unknown numbers (not owned; cleared when it is destroyed).
    void setPhoneNumberResolver(PhoneNumberResolver *resolver);
    PhoneNumberResolver *phoneNumberResolver() const { return m_resolver; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    Communicator *m_communicator;
    QPointer<PhoneNumberResolver> m_resolver;
};

#pragma once

#include <QAbstractListModel>

class Communicator;

// The full contact list. Contacts arrive with the contact service; until then
// the model is empty.
//
// Threads: GUI thread only.
class AddressBookModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit AddressBookModel(Communicator *communicator, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    Communicator *m_communicator;
};

#include "AddressBookModel.h"

AddressBookModel::AddressBookModel(Communicator *communicator, QObject *parent)
    : QAbstractListModel(parent)
    , m_communicator(communicator)
{ }

int AddressBookModel::rowCount(const QModelIndex &parent) const
{
    return 0;
}

QVariant AddressBookModel::data(const QModelIndex &index, int role) const
{
    return QVariant();
}

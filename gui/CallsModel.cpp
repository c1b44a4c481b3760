#include "CallsModel.h"

CallsModel::CallsModel(Communicator *communicator, QObject *parent)
    : QAbstractListModel(parent)
    , m_communicator(communicator)
{ }

int CallsModel::rowCount(const QModelIndex &parent) const
{
    return 0;
}

QVariant CallsModel::data(const QModelIndex &index, int role) const
{
    return QVariant();
}

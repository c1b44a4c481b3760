#include "RecentCallsModel.h"

RecentCallsModel::RecentCallsModel(Communicator *communicator, QObject *parent)
    : QAbstractListModel(parent)
    , m_communicator(communicator)
{ }

void RecentCallsModel::setPhoneNumberResolver(PhoneNumberResolver *resolver)
{
    m_resolver = resolver;
}

int RecentCallsModel::rowCount(const QModelIndex &parent) const
{
    return 0;
}

QVariant RecentCallsModel::data(const QModelIndex &index, int role) const
{
    return QVariant();
}

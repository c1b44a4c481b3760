#include "ErrorLogModel.h"

namespace {
constexpr int kColumnCount = 3;
}

ErrorLogModel::ErrorLogModel(Communicator *communicator, QObject *parent)
    : QAbstractTableModel(parent)
    , m_communicator(communicator)
{ }

int ErrorLogModel::rowCount(const QModelIndex &parent) const
{
    return 0;
}

int ErrorLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ErrorLogModel::data(const QModelIndex &index, int role) const
{
    return QVariant();
}

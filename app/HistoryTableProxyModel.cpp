/*
 * Presents the first column of a source model as a three-column table with translated headers. A
 * cell read goes straight to the source row of the same number, with the column turned into one of
 * the recent-calls roles, so nothing is cached here. The source's change signals are not passed
 * on, so a reader has to finish before the source changes.
 */
#include "HistoryTableProxyModel.h"

#include "RecentCallsModel.h"

#include <QCoreApplication>

namespace {

constexpr int kColumns = 3;

const char *const kHeaders[kColumns] = {
    QT_TRANSLATE_NOOP("QAbstractTableModel", "Remote number"),
    QT_TRANSLATE_NOOP("QAbstractTableModel", "Duration (seconds)"),
    QT_TRANSLATE_NOOP("QAbstractTableModel", "Date/Time"),
};

int sourceRole(int column)
{
    switch (column) {
    case 0:
        return RecentCallsModel::NumberRole;
    case 1:
        return RecentCallsModel::DurationRole;
    case 2:
        return RecentCallsModel::TimeTextRole;
    default:
        return Qt::DisplayRole;
    }
}

} // namespace

HistoryTableProxyModel::HistoryTableProxyModel(const QAbstractItemModel *source)
    : m_source(source)
{ }

int HistoryTableProxyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->rowCount();
}

int HistoryTableProxyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant HistoryTableProxyModel::data(const QModelIndex &index, int) const
{
    if (!m_source || !index.isValid())
        return QVariant();
    // The caller's role is ignored: column 1 gives DurationRole whatever was asked for.
    return m_source->data(m_source->index(index.row(), 0), sourceRole(index.column()));
}

QVariant HistoryTableProxyModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QVariant();
    return QCoreApplication::translate("QAbstractTableModel", kHeaders[section]);
}

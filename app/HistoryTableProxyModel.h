#pragma once

#include <QAbstractTableModel>

// The call history as the three columns of its CSV export: remote number,
// duration in seconds and date/time, one row per row of the recent-calls
// model. Made for one export and dropped after it.
class HistoryTableProxyModel : public QAbstractTableModel
{
public:
    explicit HistoryTableProxyModel(const QAbstractItemModel *source);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const QAbstractItemModel *m_source;
};

#pragma once

#include <QAbstractListModel>

class Communicator;

// The calls in progress, one row per call. Calls arrive with the call service;
// until then the model is empty.
//
// Threads: GUI thread only.
class CallsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit CallsModel(Communicator *communicator, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    Communicator *m_communicator;
};

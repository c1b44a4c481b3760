#pragma once

#include <QAbstractTableModel>

class Communicator;

// The error log as a table of three columns. Rows arrive with the error-log
// view; until then the model is empty and announces nothing.
//
// Threads: GUI thread only.
class ErrorLogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ErrorLogModel(Communicator *communicator, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    // A new entry's text and the number of unread entries.
    void errorLogUpdated(QString text, int number);

private:
    Communicator *m_communicator;
};

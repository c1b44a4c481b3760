#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>

class Communicator;
class ErrorLogModelImpl;

// The error log since the services last started: three columns ("Date and
// Time", "Text", "Status"), newest first, with the number of unread entries
// announced by errorLogUpdated. Rows come from the error-log service's events.
//
// Threads: GUI thread only (the events arrive through the GUI bridge).
class ErrorLogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ErrorLogModel(Communicator *communicator, QObject *parent = nullptr);
    ~ErrorLogModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The untranslated sentence for a performed action and its error code.
    // reason (may be null) receives the call-setup reason of the actions that
    // carry one.
    static QString errorLogActionText(int action, int64_t code, QString *reason);

public slots:
    // Asks the service; the rows change when it confirms.
    void markAllAsRead();

signals:
    // A new unread entry's text and the number of unread entries; both empty on a reset.
    void errorLogUpdated(QString text = QString(), int number = 0);

private:
    friend class ErrorLogModelImpl;
    ErrorLogModelImpl *d;
};

#pragma once

#include <QTableView>

class ContactSelectionModel;
class EditContactDelegate;
class QSortFilterProxyModel;

// The import wizard's table of contacts read from a file: sortable by
// column, cells edited in place, the check box column ticks a row.
//
// Threads: GUI thread only.
class ContactSelectionListView : public QTableView
{
    Q_OBJECT

public:
    ContactSelectionListView(ContactSelectionModel *model, QWidget *parent = nullptr);

    // The source model (the view's own model is a sorting proxy on it).
    ContactSelectionModel *sourceModel() const;
    QSortFilterProxyModel *proxy() const { return m_proxy; }
    void setAllSelected(bool select);

signals:
    void selectedContactsChanged();

public slots:
    void itemPressed(const QModelIndex &index);
    void contactsDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitColumnsToTitles();

    ContactSelectionModel *m_source;
    EditContactDelegate *m_delegate;
    QSortFilterProxyModel *m_proxy;
};

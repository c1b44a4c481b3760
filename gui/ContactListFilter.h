#pragma once

#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

// The proxy between a contact list (the address book or search results) and
// its view: hides the letter header rows and, optionally, one excluded row of
// the source; everything else follows the filter and sorting its owner sets.
//
// Threads: GUI thread only.
class ContactListFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ContactListFilter(QObject *parent = nullptr);

    void setExcludedIndex(const QModelIndex &sourceIndex);
    QModelIndex excludedIndex() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QPersistentModelIndex m_excluded;
};

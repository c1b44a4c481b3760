#pragma once

#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

// The proxy between a contact list (the address book or search results) and
// its view: hides the letter header rows and, optionally, one excluded row of
// the source; everything else follows the filter and sorting its owner sets.
// A fixed text that ignores case also ignores accents, and a locale-aware sort
// follows the window's language.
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
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QPersistentModelIndex m_excluded;
};

#include "ContactListFilter.h"

#include "AbstractContactsModel.h"

ContactListFilter::ContactListFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{ }

void ContactListFilter::setExcludedIndex(const QModelIndex &sourceIndex)
{
    if (m_excluded != sourceIndex)
        m_excluded = sourceIndex;
    invalidateFilter();
}

QModelIndex ContactListFilter::excludedIndex() const
{
    return m_excluded;
}

bool ContactListFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid() || (m_excluded.isValid() && m_excluded == index))
        return false;
    if (index.data(AbstractContactsModel::SectionHeaderRole).toBool())
        return false;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

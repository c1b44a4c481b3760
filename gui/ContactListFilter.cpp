/*
 * Decides which contact rows a view shows and in what order. Section headers and one excluded row
 * are dropped, plain searches compare folded text, and locale-aware string sorting goes through
 * ContactCollator; other cases fall back to QSortFilterProxyModel.
 */
#include "ContactListFilter.h"

#include "AbstractContactsModel.h"
#include "ContactCollator.h"
#include "SearchFolding.h"

#include <algorithm>

ContactListFilter::ContactListFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{ }

// An invalid index ends the exclusion. Rows are compared by their column 0 index, so pass that
// column.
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
    const QRegExp filter = filterRegExp();
    // Just a non-empty, case-insensitive fixed string is folded; other patterns keep the base
    // class's matching.
    if (filter.patternSyntax() == QRegExp::FixedString && filter.caseSensitivity() == Qt::CaseInsensitive
        && !filter.pattern().isEmpty()) {
        const QString needle = SearchFolding::fold(filter.pattern());
        const int key = filterKeyColumn();
        // A key column of -1 searches all columns; a key of 2 sets the end to 3 and so tests
        // column 2 alone.
        const int columns = key < 0 ? sourceModel()->columnCount(sourceParent) : key + 1;
        for (int column = std::max(key, 0); column < columns; ++column) {
            const QModelIndex cell = sourceModel()->index(sourceRow, column, sourceParent);
            if (SearchFolding::fold(cell.data(filterRole()).toString()).contains(needle))
                return true;
        }
        return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool ContactListFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    // Both values must be strings: numbers or dates would lose their natural order if compared as
    // text.
    if (!isSortLocaleAware() || a.userType() != QMetaType::QString || b.userType() != QMetaType::QString)
        return QSortFilterProxyModel::lessThan(left, right);
    return ContactCollator::compare(a.toString(), b.toString()) < 0;
}

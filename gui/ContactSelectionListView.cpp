#include "ContactSelectionListView.h"

#include "ContactSelectionModel.h"
#include "EditContactDelegate.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStyle>

ContactSelectionListView::ContactSelectionListView(ContactSelectionModel *model, QWidget *parent)
    : QTableView(parent)
    , m_source(model)
    , m_delegate(new EditContactDelegate(this))
    , m_proxy(new QSortFilterProxyModel(this))
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setGridStyle(Qt::NoPen);
    setShowGrid(true);
    setItemDelegate(m_delegate);
    setSortingEnabled(true);
    setAlternatingRowColors(true);
    m_proxy->setSourceModel(model);
    m_proxy->setSortRole(ContactSelectionModel::SelectedRole);
    m_proxy->setDynamicSortFilter(true);
    setModel(m_proxy);
    horizontalHeader()->show();
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(150);
    horizontalHeader()->setMinimumSectionSize(30);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The check box column is as wide as its header's content; measuring every row
    // again on each arrival made reading a long file crawl.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    horizontalHeader()->resizeSection(0, style()->pixelMetric(QStyle::PM_IndicatorWidth) + 16);
    horizontalHeader()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    sortByColumn(1, Qt::AscendingOrder);
    connect(this, &QAbstractItemView::pressed, this, &ContactSelectionListView::itemPressed);
    connect(model, &QAbstractItemModel::dataChanged, this, &ContactSelectionListView::contactsDataChanged);
}

ContactSelectionModel *ContactSelectionListView::sourceModel() const
{
    return m_source;
}

void ContactSelectionListView::setAllSelected(bool select)
{
    m_source->setAllSelected(select);
}

void ContactSelectionListView::itemPressed(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
    scrollTo(index);
}

void ContactSelectionListView::contactsDataChanged(const QModelIndex &topLeft, const QModelIndex &)
{
    if (topLeft.column() == 0)
        emit selectedContactsChanged();
}

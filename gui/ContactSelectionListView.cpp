/*
 * Shows a ContactSelectionModel as a sortable table through a ContactListFilter proxy, so the
 * view's own indexes are proxy indexes while m_source and its signals speak of source rows. Ticks
 * and edits go through the proxy into the model. The model's dataChanged comes back from there and
 * is passed on as selectedContactsChanged when the change starts at the check box column.
 */
#include "ContactSelectionListView.h"

#include "ContactListFilter.h"
#include "ContactSelectionModel.h"
#include "EditContactDelegate.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>

ContactSelectionListView::ContactSelectionListView(ContactSelectionModel *model, QWidget *parent)
    : QTableView(parent)
    , m_source(model)
    , m_delegate(new EditContactDelegate(this))
    , m_proxy(new ContactListFilter(this))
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
    // This role gives the tick as a bool in column 0 and the plain text in the others, so one role
    // sorts every column; the display role has no value for column 0.
    m_proxy->setSortRole(ContactSelectionModel::SelectedRole);
    // Names in the order of the contact lists: "Álvaro" next to "Alberto", not after "Zé".
    m_proxy->setSortLocaleAware(true);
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
    // Starts sorted by first name; the proxy must already be the view's model for the sort to
    // reach it.
    sortByColumn(1, Qt::AscendingOrder);
    connect(this, &QAbstractItemView::pressed, this, &ContactSelectionListView::itemPressed);
    connect(model, &QAbstractItemModel::dataChanged, this, &ContactSelectionListView::contactsDataChanged);
}

void ContactSelectionListView::fitColumnsToTitles()
{
    // The names' columns are at least as wide as their titles, whatever the font size and language.
    QHeaderView *header = horizontalHeader();
    // Starts at 1 because the check box column keeps its fixed width. A column only grows here: at
    // 150 with a title needing 180 it becomes 180, at 200 it stays.
    for (int section = 1; section < header->count(); ++section)
        header->resizeSection(section, qMax(header->sectionSize(section), header->sectionSizeHint(section)));
}

void ContactSelectionListView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::LanguageChange)
        fitColumnsToTitles();
}

void ContactSelectionListView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    fitColumnsToTitles();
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
    // A select-all arrives as one change from column 0, and so does a row whose validity changed,
    // since that may untick it. An edit that leaves the validity alone starts at a later column
    // and is ignored.
    if (topLeft.column() == 0)
        emit selectedContactsChanged();
}

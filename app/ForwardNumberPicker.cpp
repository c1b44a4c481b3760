/*
 * Filters a contacts model by typed text and reports a choice or a cancellation. Typing goes from
 * the line edit to the proxy, the list shows the proxy's rows, and a click, an activation or Enter
 * ends in pick(). m_picked links pick() with hideEvent(): it is cleared on show and set on a pick,
 * so hiding can tell a choice from a dismissal.
 */
#include "ForwardNumberPicker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

ForwardNumberPicker::ForwardNumberPicker(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_filter(new QLineEdit(this))
    , m_view(new QListView(this))
    , m_proxy(new QSortFilterProxyModel(this))
{
    m_filter->setObjectName(QStringLiteral("cfwNumberFilter"));
    m_filter->setPlaceholderText(tr("Search contacts"));
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_view->setModel(m_proxy);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setUniformItemSizes(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_filter);
    layout->addWidget(m_view);
    setMinimumSize(220, 260);
    connect(m_filter, &QLineEdit::textChanged, m_proxy, &QSortFilterProxyModel::setFilterFixedString);
    connect(m_filter, &QLineEdit::returnPressed, this, [this] { pick(m_view->currentIndex()); });
    connect(m_view, &QAbstractItemView::activated, this, &ForwardNumberPicker::pick);
    connect(m_view, &QAbstractItemView::clicked, this, &ForwardNumberPicker::pick);
}

void ForwardNumberPicker::setContactsModel(QAbstractItemModel *model)
{
    m_proxy->setSourceModel(model);
}

void ForwardNumberPicker::pick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Set before the signal: a receiver that hides the pop-up from its slot would otherwise set
    // off a cancellation as well.
    m_picked = true;
    // The index belongs to the filter proxy, not to the source model, so its row counts filtered
    // rows.
    emit callTransferTriggered(index);
}

void ForwardNumberPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        // The filter field keeps the focus; the arrows walk the list.
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        // With nothing current, row() is -1, so Down selects row 0; at either end the selection
        // stays put.
        const int row = qBound(0, m_view->currentIndex().row() + step, m_proxy->rowCount() - 1);
        m_view->setCurrentIndex(m_proxy->index(row, 0));
        return;
    }
    QWidget::keyPressEvent(event);
}

void ForwardNumberPicker::showEvent(QShowEvent *event)
{
    m_picked = false;
    // Clearing a leftover text also resets the proxy through textChanged, which brings the full
    // list back.
    m_filter->clear();
    m_filter->setFocus();
    QWidget::showEvent(event);
}

void ForwardNumberPicker::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Escape and a click outside close a pop-up without a pick.
    if (!m_picked)
        emit callTransferCanceled();
}

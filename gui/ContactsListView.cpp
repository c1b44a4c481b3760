/*
 * Shows a model's rows as a single-selection list drawn by one ContactListDelegate. The
 * constructor tells the delegate which model roles to read; the property setters pass colours,
 * fonts and paddings on to it and then ask for a new layout. The view itself keeps the scroll
 * step, the width its name font needs and whether the last press was a right click. Its event
 * overrides add a selection on focus by keyboard and tooltips shown as plain text.
 */
#include "ContactsListView.h"

#include "AbstractContactsModel.h"
#include "ContactListDelegate.h"
#include "PlainTextToolTip.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

ContactsListView::ContactsListView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new ContactListDelegate(this))
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setVerticalScrollMode(ScrollPerPixel);
    // Lays rows out in batches between events, so a long list does not block the window.
    setLayoutMode(Batched);
    // One row's size then stands for all, which keeps the layout quick; the delegate must give
    // rows of equal height.
    setUniformItemSizes(true);
    m_delegate->setAvatarRole(AbstractContactsModel::AvatarRole);
    m_delegate->setIconRole(AbstractContactsModel::SourceIconRole);
    m_delegate->setTextRole(Qt::DisplayRole);
    m_delegate->setSecondaryTextRole(AbstractContactsModel::VoiceNumberRole);
    m_delegate->setNumberCountRole(AbstractContactsModel::PhoneNumberCountRole);
    setItemDelegate(m_delegate);
    setSelectionMode(SingleSelection);
}

ContactListDelegate *ContactsListView::contactListDelegate() const
{
    return m_delegate;
}

// The row look lives in the delegate; a change lays the rows out again (sizes follow paddings and fonts).
#define LUMADESK_DELEGATE_PROPERTY(Type, Param, getter, setter)                                                        \
    Type ContactsListView::getter() const                                                                              \
    {                                                                                                                  \
        return m_delegate->getter();                                                                                   \
    }                                                                                                                  \
    void ContactsListView::setter(Param value)                                                                         \
    {                                                                                                                  \
        m_delegate->setter(value);                                                                                     \
        scheduleDelayedItemsLayout();                                                                                  \
    }

// nameTextFont is not in this list because its setter also works out the minimum width.
LUMADESK_DELEGATE_PROPERTY(QImage, const QImage &, placeholderImage, setPlaceholderImage)
LUMADESK_DELEGATE_PROPERTY(QFont, const QFont &, extensionTextFont, setExtensionTextFont)
LUMADESK_DELEGATE_PROPERTY(QColor, const QColor &, textColor, setTextColor)
LUMADESK_DELEGATE_PROPERTY(QColor, const QColor &, extensionTextColor, setExtensionTextColor)
LUMADESK_DELEGATE_PROPERTY(QColor, const QColor &, highlightedTextColor, setHighlightedTextColor)
LUMADESK_DELEGATE_PROPERTY(QColor, const QColor &, windowColor, setWindowColor)
LUMADESK_DELEGATE_PROPERTY(QColor, const QColor &, highlightColor, setHighlightColor)
LUMADESK_DELEGATE_PROPERTY(QColor, const QColor &, separatorColor, setSeparatorColor)
LUMADESK_DELEGATE_PROPERTY(int, int, leftPadding, setLeftPadding)
LUMADESK_DELEGATE_PROPERTY(int, int, rightPadding, setRightPadding)
LUMADESK_DELEGATE_PROPERTY(int, int, topBottomPadding, setTopBottomPadding)
LUMADESK_DELEGATE_PROPERTY(int, int, nameRightPadding, setNameRightPadding)
LUMADESK_DELEGATE_PROPERTY(int, int, imageTopPadding, setImageTopPadding)
LUMADESK_DELEGATE_PROPERTY(int, int, imageRightPadding, setImageRightPadding)
LUMADESK_DELEGATE_PROPERTY(QString, const QString &, imageLocation, setImageLocation)

#undef LUMADESK_DELEGATE_PROPERTY

QFont ContactsListView::nameTextFont() const
{
    return m_delegate->nameTextFont();
}

void ContactsListView::setNameTextFont(const QFont &font)
{
    m_delegate->setNameTextFont(font);
    // With an "m" 10 pixels wide this gives 240; sizeHint() applies it, and updateGeometry() makes
    // the layout ask again.
    m_minimumWidth = 24 * QFontMetrics(font).boundingRect(QLatin1Char('m')).width();
    updateGeometry();
    scheduleDelayedItemsLayout();
}

void ContactsListView::setSearchText(const QString &text)
{
    m_delegate->setSearchText(text.trimmed().isEmpty() ? QString() : text);
    // There is no selection model before a model is set; clear() drops the current row too.
    if (selectionModel())
        selectionModel()->clear();
    scrollToTop();
    // Repaints the marks even when the list was already at the top and did not scroll.
    viewport()->update();
}

void ContactsListView::setScrollStep(int step)
{
    // Takes effect at the next updateGeometries().
    m_scrollStep = step;
}

QSize ContactsListView::sizeHint() const
{
    QSize hint = QAbstractScrollArea::sizeHint();
    if (hint.width() < m_minimumWidth)
        hint.setWidth(m_minimumWidth);
    return hint;
}

void ContactsListView::updateGeometries()
{
    QListView::updateGeometries();
    // Must follow the base class, which sets a step of its own.
    verticalScrollBar()->setSingleStep(m_scrollStep);
}

QStyleOptionViewItem ContactsListView::viewOptions() const
{
    QStyleOptionViewItem option = QListView::viewOptions();
    if (wordWrap())
        option.features = QStyleOptionViewItem::WrapText;
    QLocale numbers = locale();
    // Numbers formatted with this locale read 12345 and not 12,345.
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    option.locale = numbers;
    option.widget = this;
    return option;
}

void ContactsListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // On focus by keyboard the current row is selected if nothing is, so that the user sees where
    // the arrow keys start; a mouse press selects by itself.
    const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QItemSelectionModel *selection = selectionModel();
    if (byTab && selection && selection->currentIndex().isValid() && !selection->hasSelection())
        selection->select(selection->currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void ContactsListView::mousePressEvent(QMouseEvent *event)
{
    // Noted before the base class handles the press, since that emits pressed() and a slot may ask
    // rightButtonPressed().
    if (m_trackRightButton)
        m_rightButtonPressed = event->button() == Qt::RightButton;
    QListView::mousePressEvent(event);
}

bool ContactsListView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    // Row tooltips hold names from contact back-ends: never rendered as markup.
    auto *help = static_cast<QHelpEvent *>(event);
    // Away from the rows indexAt() is invalid and gives empty text, which hides a tooltip still
    // open.
    const QString text = indexAt(help->pos()).data(Qt::ToolTipRole).toString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), plainTextToolTip(text), viewport(), visualRect(indexAt(help->pos())));
    // Counts as handled, so the base class does not show its own tooltip as well.
    return true;
}

/*
 * Paints a tool button and, over one corner, a badge whose content comes from the custom state.
 * badgeRect works out size, place and text, and paintEvent draws them; both skip the badge when
 * the state is 0 or the base colour is invalid. The setters store a value and schedule a repaint,
 * and a new state also makes the style evaluate its rules again.
 */
#include "PushButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

PushButton::PushButton(QWidget *parent)
    : QToolButton(parent)
{
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
}

PushButton::PushButton(const QString &text, QWidget *parent)
    : PushButton(parent)
{
    setText(text);
}

void PushButton::setCustomState(int value)
{
    m_customState = value;
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void PushButton::setBadgeTextColor(const QColor &color)
{
    m_badgeTextColor = color;
    update();
}

void PushButton::setBadgeBaseColor(const QColor &color)
{
    m_badgeBaseColor = color;
    update();
}

void PushButton::setBadgeCorner(Qt::Corner corner)
{
    m_badgeCorner = corner;
    update();
}

void PushButton::setBadgeMarginSize(const QSize &size)
{
    m_badgeMarginSize = size;
    update();
}

bool PushButton::event(QEvent *event)
{
    // Disabled buttons show no tooltip.
    if (event->type() == QEvent::ToolTip && !isEnabled()) {
        event->accept();
        return true;
    }
    return QToolButton::event(event);
}

QRect PushButton::badgeRect(const QFontMetrics &metrics, QString *text) const
{
    if (m_customState == 0 || !m_badgeBaseColor.isValid())
        return QRect();
    QRect badge;
    QString number;
    if (m_customState < 0) {
        // The dot is a square of the font's ascent and has no text.
        badge = QRect(0, 0, metrics.ascent(), metrics.ascent());
    } else {
        number = QString::number(m_customState);
        badge = metrics.boundingRect(number);
        // Narrow numbers are widened to a square: a 7 x 14 box becomes 14 x 14, which the rounding
        // turns into a circle.
        if (badge.width() < badge.height())
            badge.setWidth(badge.height());
    }
    const QRect button = rect();
    const int dx = m_badgeMarginSize.width();
    const int dy = m_badgeMarginSize.height();
    switch (m_badgeCorner) {
    case Qt::TopLeftCorner:
        badge.moveTopLeft(button.topLeft() + QPoint(dx, dy));
        break;
    case Qt::TopRightCorner:
        badge.moveTopRight(button.topRight() + QPoint(-dx, dy));
        break;
    case Qt::BottomLeftCorner:
        badge.moveBottomLeft(button.bottomLeft() + QPoint(dx, -dy));
        break;
    case Qt::BottomRightCorner:
        // Margins push the badge inwards: in a 40 x 30 button with margins 2 and 3, its bottom
        // right moves from (39, 29) to (37, 26).
        badge.moveBottomRight(button.bottomRight() + QPoint(-dx, -dy));
        break;
    }
    if (text)
        *text = number;
    return badge;
}

void PushButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (m_customState == 0 || !m_badgeBaseColor.isValid())
        return;
    QPainter painter(this);
    QString text;
    const QRect badge = badgeRect(painter.fontMetrics(), &text);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_badgeBaseColor);
    painter.setBrush(QBrush(m_badgeBaseColor, Qt::SolidPattern));
    // Qt limits the radius to half the side, so 100 gives fully round ends.
    painter.drawRoundedRect(badge, 100, 100, Qt::AbsoluteSize);
    painter.restore();

    if (m_badgeTextColor.isValid())
        painter.setPen(m_badgeTextColor);
    if (!text.isEmpty())
        painter.drawText(badge, Qt::AlignCenter, text);
}

/*
 * Draws a title bar inside a window and turns left-button drags into moves of the parent. A press
 * stores its position within the header, and each move event places the parent so that this point
 * stays under the cursor. The close button just leads to the closeButtonPressed signal; what
 * closing means is up to whoever is connected.
 */
#include "HeaderWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

HeaderWidget::HeaderWidget(QWidget *parent)
    : TranslatableWidget(parent)
    , m_title(new QLabel(this))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("headerWidget"));
    m_title->setObjectName(QStringLiteral("titleText"));
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_close, 0);
    connect(m_close, &QToolButton::clicked, this, &HeaderWidget::closePressed);
    retranslate();
}

void HeaderWidget::setTitleText(const QString &text)
{
    m_title->setText(text);
}

void HeaderWidget::closePressed()
{
    emit closeButtonPressed();
}

void HeaderWidget::retranslate()
{
    m_close->setToolTip(tr("Close"));
}

void HeaderWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressX = event->pos().x();
        m_pressY = event->pos().y();
        setMouseTracking(true);
    }
}

void HeaderWidget::mouseReleaseEvent(QMouseEvent *)
{
    setMouseTracking(false);
}

void HeaderWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Pressed at (12, 8) with the cursor now at (500, 300) on screen, the parent goes to (488,
    // 292). This fits a frameless parent whose top-left corner is also the header's.
    if ((event->buttons() & Qt::LeftButton) && parentWidget())
        parentWidget()->move(event->globalPos() - QPoint(m_pressX, m_pressY));
}

void HeaderWidget::paintEvent(QPaintEvent *)
{
    // A QWidget subclass must draw this primitive itself, or style-sheet backgrounds and borders
    // do not show.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

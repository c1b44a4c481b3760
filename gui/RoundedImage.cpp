/*
 * Paints a picture, or the placeholder while there is none, clipped to an ellipse in the middle of
 * the widget. The placeholder's logical size governs both the size hint and the painted area,
 * while setPixmap() prepares the picture once so that painting need not fit it each time.
 */
#include "RoundedImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

RoundedImage::RoundedImage(const QPixmap &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_placeholderImage(placeholder)
{ }

QSize RoundedImage::logicalSize(const QPixmap &pixmap)
{
    // A pixmap 80 pixels wide with ratio 2 measures 40 logical pixels.
    const qreal ratio = pixmap.devicePixelRatio();
    return QSize(qRound(pixmap.width() / ratio), qRound(pixmap.height() / ratio));
}

void RoundedImage::setPixmap(const QPixmap &pixmap)
{
    if (pixmap.isNull()) {
        m_image = QPixmap();
    } else {
        const qreal ratio = pixmap.devicePixelRatio();
        // Keeps the picture's own pixel density: for a placeholder 40 pixels wide with ratio 1, a
        // picture with ratio 2 is scaled to 80 pixels.
        const QSize pixels(qRound(m_placeholderImage.width() * ratio), qRound(m_placeholderImage.height() * ratio));
        m_image = pixmap.scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_image.setDevicePixelRatio(ratio);
    }
    updateGeometry();
    update();
}

void RoundedImage::setBorderColor(const QColor &color)
{
    m_borderColor = color;
}

void RoundedImage::setPlaceholderImage(const QPixmap &placeholder)
{
    m_placeholderImage = placeholder;
    updateGeometry();
    update();
}

QSize RoundedImage::sizeHint() const
{
    // Leaves two pixels free on each side of the centred picture, so the outline is not cut off.
    return logicalSize(m_placeholderImage) + QSize(4, 4);
}

QSize RoundedImage::minimumSizeHint() const
{
    return sizeHint();
}

void RoundedImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A plain QWidget subclass has to draw this itself for a style sheet's background and border
    // to appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QPixmap &picture = m_image.isNull() ? m_placeholderImage : m_image;
    painter.save();
    if (m_borderColor.isValid())
        painter.setPen(m_borderColor);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSize size = logicalSize(m_placeholderImage);
    const QPoint centre = rect().center();
    const QRect target(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    QPainterPath circle;
    circle.addEllipse(target);
    // The inner save and restore limit the clip to the picture; otherwise it would also cut the
    // outer half of the outline.
    painter.save();
    painter.setClipPath(circle);
    painter.drawPixmap(target, picture);
    painter.restore();
    painter.drawEllipse(target);
    painter.restore();
}

void RoundedImage::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}

/*
 * Paints list rows by carving up one shrinking rectangle. paint fills the row, then takes the
 * avatar from the left, the picture and the secondary text from the right, and gives the name
 * whatever width is left. Optional parts read their own model roles, and a role of -1 skips the
 * lookup. sizeHint reserves room by the placeholder's size, while elidedName and
 * drawHighlightedText fit and mark the name.
 */
#include "ContactListDelegate.h"

#include "CallerText.h"
#include "SearchHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

// A picture's size in device-independent pixels.
QSize logicalSize(const QSize &pixels, qreal ratio)
{
    // A 96x96 image at ratio 2 gives 48x48.
    return QSize(qRound(pixels.width() / ratio), qRound(pixels.height() / ratio));
}

} // namespace

ContactListDelegate::ContactListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    setPlaceholderImage(QImage(QStringLiteral(":/images/blank_avatar.png")));
}

void ContactListDelegate::setPlaceholderImage(const QImage &image)
{
    m_placeholderImage = image;
    m_placeholderSize = logicalSize(image.size(), image.devicePixelRatio());
}

QSize ContactListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // With a 48x48 placeholder, the default paddings and a font 16 pixels high, a row is 48 + 6
    // pixels plus the text wide and 48 + 10 = 58 high.
    int width = m_placeholderSize.width() + 3 * m_leftPadding;
    const QString text = CallerText::oneLine(index.data(m_textRole).toString());
    if (!text.isEmpty())
        width += option.fontMetrics.boundingRect(text).width();
    const int height = 2 * m_topBottomPadding + qMax(m_placeholderSize.height(), option.fontMetrics.height());
    return QSize(width, height);
}

void ContactListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);

    // Names and numbers come from directories and callers: one line, no direction controls.
    const QString name = CallerText::oneLine(index.data(m_textRole).toString());
    QString secondary
        = m_secondaryTextRole != -1 ? CallerText::oneLine(index.data(m_secondaryTextRole).toString()) : QString();
    if (m_numberCountRole != -1) {
        const int count = index.data(m_numberCountRole).toInt();
        // The number shown counts as one, so a count of 3 appends (+2) and a count of 1 appends
        // nothing.
        if (count >= 2)
            secondary += QStringLiteral(" (+%1)").arg(count - 1);
    }

    const bool selected = opt.state & QStyle::State_Selected;
    QColor textColor = (selected || (opt.state & QStyle::State_MouseOver)) ? m_highlightedTextColor : m_textColor;
    if (!textColor.isValid())
        textColor = opt.palette.color(QPalette::Text);

    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled
        ? (opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive)
        : QPalette::Disabled;
    QBrush background;
    if (selected)
        background
            = m_highlightColor.isValid() ? QBrush(m_highlightColor) : opt.palette.brush(group, QPalette::AlternateBase);
    else
        background = m_windowColor.isValid() ? QBrush(m_windowColor) : opt.palette.brush(group, QPalette::Base);
    painter->fillRect(opt.rect, background);

    painter->save();
    // With a window colour but no separator colour the line blends into an unselected row.
    painter->setPen(m_separatorColor.isValid() ? m_separatorColor : m_windowColor);
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    painter->restore();

    // What is still free in the row. Each part drawn below cuts its own width and padding off, so
    // the order of the blocks decides the layout.
    QRect content = opt.rect.adjusted(m_leftPadding, m_topBottomPadding, -m_rightPadding, -m_topBottomPadding);

    if (m_imageLocation.compare(QLatin1String("invisible"), Qt::CaseInsensitive) != 0) {
        QImage image;
        if (m_avatarRole != -1)
            image = index.data(m_avatarRole).value<QImage>();
        if (image.isNull())
            image = m_placeholderImage;
        if (!image.isNull()) {
            // Avatars of different sizes are scaled to the placeholder's size, so that names line
            // up from row to row.
            const QRect target(
                QPoint(0, 0), logicalSize(m_placeholderImage.size(), m_placeholderImage.devicePixelRatio()));
            painter->save();
            painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            painter->translate(content.topLeft());
            QPainterPath circle;
            circle.addEllipse(target);
            // This inner save limits the round clip to the image. Outline and icon are drawn after
            // its restore, as the clip would cut into the pen and the icon's corner.
            painter->save();
            painter->setClipPath(circle);
            painter->drawImage(target, image);
            painter->restore();
            painter->setPen(textColor);
            painter->drawEllipse(target);
            if (m_iconRole != -1) {
                const QIcon icon = index.data(m_iconRole).value<QIcon>();
                if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
                    const QSize iconSize = icon.availableSizes().first();
                    QRect iconRect(QPoint(0, 0), iconSize);
                    iconRect.moveBottomRight(target.bottomRight());
                    icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
                }
            }
            painter->restore();
            content.setLeft(content.left() + target.width() + m_imageRightPadding);
        }
    }

    if (m_pixmapRole != -1) {
        const QPixmap pixmap = index.data(m_pixmapRole).value<QPixmap>();
        if (!pixmap.isNull()) {
            const QSize size = logicalSize(pixmap.size(), pixmap.devicePixelRatio());
            QRect place(QPoint(0, 0), size);
            place.moveCenter(QPoint(content.right() - size.width() / 2, content.center().y()));
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(place, pixmap);
            painter->restore();
            // With the default padding, a picture 20 pixels wide shrinks a free width of 200 to
            // 170.
            content.setWidth(content.width() - m_imageRightPadding - size.width());
        }
    }

    // A row named by its number does not show the number twice. An added (+1) makes the texts
    // differ, so the number is then drawn after all.
    if (!secondary.isEmpty() && secondary.compare(name, Qt::CaseSensitive) != 0) {
        painter->save();
        painter->setFont(m_extensionTextFont);
        // Measured after setFont, so that the bounds fit the font being drawn. The text is not
        // elided; the name gives way to it.
        const QRect bounds = painter->fontMetrics().boundingRect(content, Qt::AlignRight | Qt::AlignVCenter, secondary);
        painter->setPen(m_extensionTextColor.isValid() && !selected ? m_extensionTextColor : textColor);
        painter->drawText(bounds, Qt::AlignRight | Qt::AlignVCenter, secondary);
        painter->restore();
        content.setWidth(content.width() - m_nameRightPadding - bounds.width());
    }

    const QFontMetrics nameMetrics(m_nameTextFont);
    const QString shown = elidedName(name, nameMetrics, content.width());
    const QRect nameRect = nameMetrics.boundingRect(content, Qt::AlignLeft | Qt::AlignVCenter, shown);
    drawHighlightedText(painter, shown, nameRect, m_nameTextFont, textColor);
    painter->restore();
}

QString ContactListDelegate::elidedName(const QString &name, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    // Matches digits, star, hash and common separators after an optional plus: +49 30 1234567
    // loses its middle, Front Desk its end. Being static, the pattern is built once.
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9*#][0-9*# ().-]*$"));
    return metrics.elidedText(name, number.match(name).hasMatch() ? Qt::ElideMiddle : Qt::ElideRight, width);
}

// paint passes text that is already elided, so a match in the removed part is not marked. rect
// gives the position; its size does not clip.
void ContactListDelegate::drawHighlightedText(
    QPainter *painter, const QString &text, const QRect &rect, const QFont &font, const QColor &color) const
{
    // The name comes from contact back-ends: plain text only, never markup.
    QTextDocument document;
    // The default margin would shift the text away from rect.
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(text);
    // Declared after the document so that it is destroyed first, while the document still exists.
    SearchHighlighter highlighter(&document);
    highlighter.setSearchText(m_searchText);
    highlighter.setTextColor(color);
    highlighter.rehighlight();
    painter->save();
    painter->translate(rect.topLeft());
    document.drawContents(painter);
    painter->restore();
}

#pragma once

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace StylePainting {

// Paints the widget's style-sheet background, which a plain QWidget subclass
// leaves unpainted.
inline void paintBackground(QWidget *widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

} // namespace StylePainting

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a new call window goes: the first one in the middle of the screen,
// later ones stacked down from the top-right corner, a new column one window
// width to the left when the screen's bottom is reached.
class CallWindowPlacement
{
public:
    // The centre of a new window of the given size, given the screen's
    // available area and the rectangles of the open call windows.
    static QPoint centreFor(const QRect &available, const QSize &size, const QList<QRect> &openWindows);
    // The top-left corner that puts a window of that size at the centre.
    static QPoint topLeftFor(const QPoint &centre, const QSize &size);
};

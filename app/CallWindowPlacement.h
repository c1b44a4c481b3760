#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a new call window goes: the first one in the middle of the screen,
// later ones stacked down from the top-right corner, each just below the
// window in its way, a new column to the left when the screen's bottom is
// reached. Every window stays inside the screen's available area.
class CallWindowPlacement
{
public:
    // The centre of a new window of the given size, given the screen's
    // available area and the rectangles of the open call windows, whatever
    // their sizes.
    static QPoint centreFor(const QRect &available, const QSize &size, const QList<QRect> &openWindows);
    // The top-left corner that puts a window of that size at the centre,
    // moved as little as needed to keep the window inside the available area
    // (its top-left corner first when the window is larger than the area).
    static QPoint topLeftFor(const QPoint &centre, const QSize &size, const QRect &available = QRect());
    // The top-left corner that moves a placed window as little as needed to
    // lie inside the available area (its top-left corner first when it is
    // larger); a window already inside keeps its place.
    static QPoint keptInside(const QRect &placed, const QRect &available);
    // The top-left corner that moves a placed window off a rectangle that must
    // stay in sight: beside it (to its right, to its left), else below or above
    // it, inside the available area, covering the fewest of the other windows;
    // where no place leaves it whole, the place that covers least of it. A
    // window clear of it keeps its place.
    static QPoint clearOf(
        const QRect &placed, const QRect &inSight, const QRect &available, const QList<QRect> &others = {});
};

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
    // The work a placement took: the places it scored for the windows, and the
    // rectangles it compared with one another.
    struct Effort
    {
        qint64 places = 0;
        qint64 comparisons = 0;
    };
    // The top-left corners that move windows placed over a page off its
    // controls: each window covers none of the controls nor a window placed
    // before it; one that does moves the least that clears it, off the page
    // where the screen has room. Where the least moves leave no room for the
    // windows that come after, the moving windows are packed from the top-right
    // corner instead, as new call windows are. Where the screen cannot fit them
    // all apart, a window covers the least of the others it can while still
    // covering no control; one with no place clear of the controls covers the
    // least of them. Every window moved stays inside the available area; a
    // window in the way of nothing keeps its place, and so does one on another
    // screen (its centre off the available area) that covers no control. A
    // window moved minds the few dozen windows before it nearest its place,
    // and any other the place found covers while the screen may have room to
    // keep it clear of them all: a desk that gathered hundreds is placed in
    // work that grows modestly with their number.
    static QList<QPoint> keptClear(const QList<QRect> &windows, const QList<QRect> &controls, const QRect &page,
        const QRect &available, Effort *effort = nullptr);
};

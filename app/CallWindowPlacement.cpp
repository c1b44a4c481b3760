#include "CallWindowPlacement.h"

namespace {

QRect rectAt(const QPoint &centre, const QSize &size)
{
    return QRect(centre - QPoint(size.width() / 2, size.height() / 2), size);
}

// The area two rectangles share.
qint64 overlap(const QRect &one, const QRect &other)
{
    const QRect shared = one & other;
    return shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
}

// The open window that overlaps the given place, if any.
const QRect *inTheWay(const QList<QRect> &windows, const QRect &place)
{
    for (const QRect &window : windows) {
        if (window.intersects(place))
            return &window;
    }
    return nullptr;
}

} // namespace

QPoint CallWindowPlacement::centreFor(const QRect &available, const QSize &size, const QList<QRect> &openWindows)
{
    if (openWindows.isEmpty())
        return available.center();
    const QPoint half(size.width() / 2, size.height() / 2);
    QPoint centre = available.topRight() + QPoint(-half.x(), half.y());
    // Each step passes one open window, downwards or to a new column.
    for (int tries = 0; tries <= 2 * openWindows.count(); ++tries) {
        const QRect *window = inTheWay(openWindows, rectAt(centre, size));
        if (!window)
            break;
        QPoint next(centre.x(), window->bottom() + 1 + half.y());
        if (!available.contains(rectAt(next, size))) {
            next = QPoint(window->left() - size.width() + half.x(), available.top() + half.y());
            if (!available.contains(rectAt(next, size)))
                break;
        }
        centre = next;
    }
    return centre;
}

QPoint CallWindowPlacement::topLeftFor(const QPoint &centre, const QSize &size, const QRect &available)
{
    return keptInside(rectAt(centre, size), available);
}

QPoint CallWindowPlacement::keptInside(const QRect &placed, const QRect &available)
{
    QPoint topLeft = placed.topLeft();
    if (available.isEmpty())
        return topLeft;
    topLeft.setX(qMax(available.left(), qMin(topLeft.x(), available.right() + 1 - placed.width())));
    topLeft.setY(qMax(available.top(), qMin(topLeft.y(), available.bottom() + 1 - placed.height())));
    return topLeft;
}

QPoint CallWindowPlacement::clearOf(
    const QRect &placed, const QRect &inSight, const QRect &available, const QList<QRect> &others)
{
    if (!placed.intersects(inSight))
        return placed.topLeft();
    const QSize size = placed.size();
    const QPoint candidates[] = {
        {inSight.right() + 1, placed.top()},
        {inSight.left() - size.width(), placed.top()},
        {placed.left(), inSight.bottom() + 1},
        {placed.left(), inSight.top() - size.height()},
    };
    QPoint best = placed.topLeft();
    qint64 bestHidden = overlap(placed, inSight);
    qint64 bestCrowding = -1;
    for (const QPoint &candidate : candidates) {
        const QRect at(keptInside(QRect(candidate, size), available), size);
        const qint64 hidden = overlap(at, inSight);
        qint64 crowding = 0;
        for (const QRect &other : others)
            crowding += overlap(at, other);
        if (hidden < bestHidden || (hidden == bestHidden && bestCrowding >= 0 && crowding < bestCrowding)) {
            best = at.topLeft();
            bestHidden = hidden;
            bestCrowding = crowding;
        }
    }
    return best;
}

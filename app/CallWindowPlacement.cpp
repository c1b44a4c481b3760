#include "CallWindowPlacement.h"

#include <array>
#include <utility>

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

// The area a rectangle shares with each of the others, added up.
qint64 covered(const QRect &one, const QList<QRect> &others)
{
    qint64 area = 0;
    for (const QRect &other : others)
        area += overlap(one, other);
    return area;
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

QList<QPoint> CallWindowPlacement::keptClear(
    const QList<QRect> &windows, const QList<QRect> &controls, const QRect &page, const QRect &available)
{
    QList<QPoint> kept;
    QList<QRect> settled;
    QList<int> moving;
    // A window in the way of no control and of no window kept before it stays.
    for (int i = 0; i < windows.size(); ++i) {
        kept.append(windows.at(i).topLeft());
        if (covered(windows.at(i), controls) == 0 && covered(windows.at(i), settled) == 0)
            settled.append(windows.at(i));
        else
            moving.append(i);
    }
    struct Placing
    {
        QList<QPoint> to;
        qint64 hidden = 0; // of the controls
        qint64 crowding = 0; // of the windows
    };
    // Each moving window in turn where it hides the least of the controls, then
    // of the windows placed, then of the page; then, the least move that gets it
    // there, or packed (from the top, from the right) as new call windows stack.
    const auto place = [&](bool leastMove) {
        Placing placing {kept};
        QList<QRect> others = settled;
        for (int i : qAsConst(moving)) {
            const QRect window = windows.at(i);
            const QSize size = window.size();
            // The least move that clears a rectangle puts the window against one of
            // its edges, or of the screen's, on each axis, or leaves that axis alone.
            QList<int> lefts {window.left(), available.left(), available.right() + 1 - size.width()};
            QList<int> tops {window.top(), available.top(), available.bottom() + 1 - size.height()};
            const auto addEdges = [&](const QRect &obstacle) {
                lefts << obstacle.right() + 1 << obstacle.left() - size.width();
                tops << obstacle.bottom() + 1 << obstacle.top() - size.height();
            };
            for (const QRect &control : controls)
                addEdges(control);
            for (const QRect &other : qAsConst(others))
                addEdges(other);
            addEdges(page);
            std::array<qint64, 5> best {};
            QRect bestAt;
            bool found = false;
            for (int left : qAsConst(lefts)) {
                for (int top : qAsConst(tops)) {
                    const QRect at(keptInside(QRect(QPoint(left, top), size), available), size);
                    const QPoint moved = at.topLeft() - window.topLeft();
                    const std::array<qint64, 5> score {covered(at, controls), covered(at, others), overlap(at, page),
                        leastMove ? qint64(qAbs(moved.x())) + qAbs(moved.y()) : qint64(at.top()),
                        leastMove ? 0 : -qint64(at.left())};
                    if (!found || score < best) {
                        found = true;
                        best = score;
                        bestAt = at;
                    }
                }
            }
            placing.to[i] = bestAt.topLeft();
            placing.hidden += best[0];
            placing.crowding += best[1];
            others.append(bestAt);
        }
        return placing;
    };
    const Placing leastMoves = place(true);
    if (leastMoves.crowding == 0)
        return leastMoves.to;
    // The least moves can leave gaps too small for the windows that come after.
    const Placing packed = place(false);
    return std::make_pair(packed.hidden, packed.crowding) < std::make_pair(leastMoves.hidden, leastMoves.crowding)
        ? packed.to
        : leastMoves.to;
}

#include "CallWindowPlacement.h"

namespace {

bool anyContains(const QList<QRect> &windows, const QPoint &point)
{
    for (const QRect &window : windows) {
        if (window.contains(point))
            return true;
    }
    return false;
}

} // namespace

QPoint CallWindowPlacement::centreFor(const QRect &available, const QSize &size, const QList<QRect> &openWindows)
{
    if (openWindows.isEmpty())
        return available.center();
    QPoint centre = available.topRight() + QPoint(-size.width() / 2, size.height() / 2);
    for (int tries = 0; tries < openWindows.count(); ++tries) {
        if (!anyContains(openWindows, centre))
            break;
        QPoint next = centre + QPoint(0, size.height());
        if (!available.contains(next)) {
            next = QPoint(centre.x() - size.width(), size.height() / 2);
            if (!available.contains(next))
                break;
        }
        centre = next;
    }
    return centre;
}

QPoint CallWindowPlacement::topLeftFor(const QPoint &centre, const QSize &size)
{
    return centre - QPoint(size.width() / 2, size.height() / 2);
}

#include "CallWindowPlacement.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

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

// What a window may cover, in the order a placement minds it.
enum Kind { Control, Window, Page, Kinds };

using Hidden = std::array<qint64, Kinds>;

// No place a window can be: the coordinates of windows are far from it.
constexpr int kDropped = std::numeric_limits<int>::min();

// A rectangle by its edges, right and bottom past its last pixels.
struct Obstacle
{
    int left;
    int top;
    int right;
    int bottom;
    Kind kind;
};

// Above this many obstacles in a column, one sweep measures every place down it.
constexpr std::size_t kObstaclesMeasuredAlone = 8;

// A window being placed first minds this many of the windows placed before it,
// those nearest its place: more than a screen holds apart around it, so the
// placement of a desk that gathered hundreds grows only with their number past it.
constexpr int kWindowsMinded = 32;

// Where the place found meets windows not minded, they join those minded, up to
// this many in all.
constexpr int kWindowsMindedAtMost = 2 * kWindowsMinded;

Obstacle obstacle(const QRect &rect, Kind kind)
{
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(), kind};
}

// The area two rectangles share.
qint64 overlap(const Obstacle &one, const Obstacle &other)
{
    const int width = qMin(one.right, other.right) - qMax(one.left, other.left);
    const int height = qMin(one.bottom, other.bottom) - qMax(one.top, other.top);
    return width > 0 && height > 0 ? qint64(width) * height : 0;
}

// How far apart two rectangles lie, across and down added up: 0 where they meet
// or touch.
qint64 gap(const Obstacle &one, const Obstacle &other)
{
    const int across = qMax(0, qMax(one.left - other.right, other.left - one.right));
    const int down = qMax(0, qMax(one.top - other.bottom, other.top - one.bottom));
    return qint64(across) + down;
}

// Each value clamped, the first of each kept, in order; scratch keeps its room
// from one call to the next.
template <typename Clamp>
void distinctInPlace(std::vector<int> &values, Clamp clamp, std::vector<std::pair<int, int>> &scratch)
{
    scratch.clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = clamp(values[i]);
        scratch.emplace_back(values[i], int(i));
    }
    std::sort(scratch.begin(), scratch.end());
    for (std::size_t i = 1; i < scratch.size(); ++i) {
        if (scratch[i].first == scratch[i - 1].first)
            values[std::size_t(scratch[i].second)] = kDropped;
    }
    values.erase(std::remove(values.begin(), values.end(), kDropped), values.end());
}

// What a window of the given size hides of each kind at each of the tops, for
// one left edge after another. Down a column, the part of an obstacle it hides
// grows, holds and shrinks linearly: one sweep over the points where that pace
// changes, put in order once for the window, gives every top at once, however
// many obstacles the column meets.
class ColumnSweep
{
public:
    void prepare(const std::vector<Obstacle> &obstacles, int height, const std::vector<int> &tops)
    {
        m_changes.clear();
        for (std::size_t i = 0; i < obstacles.size(); ++i) {
            const Obstacle &obstacle = obstacles[i];
            m_changes.push_back({obstacle.top - height, int(i), 1});
            m_changes.push_back({obstacle.top, int(i), -1});
            m_changes.push_back({obstacle.bottom - height, int(i), -1});
            m_changes.push_back({obstacle.bottom, int(i), 1});
        }
        std::sort(m_changes.begin(), m_changes.end(),
            [](const Change &one, const Change &other) { return one.at < other.at; });
        m_order.resize(tops.size());
        for (std::size_t i = 0; i < tops.size(); ++i)
            m_order[i] = int(i);
        std::sort(m_order.begin(), m_order.end(), [&tops](int one, int other) { return tops[one] < tops[other]; });
        m_hidden.resize(tops.size());
    }

    void measure(const std::vector<Obstacle> &obstacles, int left, int width, const std::vector<int> &tops)
    {
        m_widths.resize(obstacles.size());
        for (std::size_t i = 0; i < obstacles.size(); ++i)
            m_widths[i] = qMax(0, qMin(left + width, obstacles[i].right) - qMax(left, obstacles[i].left));
        Hidden value {};
        Hidden pace {};
        int at = m_changes.empty() ? 0 : m_changes.front().at;
        std::size_t next = 0;
        const auto advance = [&](int to) {
            for (int kind = 0; kind < Kinds; ++kind)
                value[kind] += pace[kind] * (to - at);
            at = to;
        };
        for (int index : m_order) {
            const int top = tops[std::size_t(index)];
            for (; next < m_changes.size() && m_changes[next].at <= top; ++next) {
                const Change &change = m_changes[next];
                const int shared = m_widths[std::size_t(change.obstacle)];
                if (shared == 0)
                    continue;
                advance(change.at);
                pace[obstacles[std::size_t(change.obstacle)].kind] += change.sign * qint64(shared);
            }
            advance(qMax(top, at));
            m_hidden[std::size_t(index)] = value;
        }
    }

    const Hidden &hidden(std::size_t top) const { return m_hidden[top]; }

private:
    struct Change
    {
        int at;
        int obstacle;
        int sign;
    };
    std::vector<Change> m_changes;
    std::vector<int> m_order;
    std::vector<int> m_widths;
    std::vector<Hidden> m_hidden;
};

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

QList<QPoint> CallWindowPlacement::keptClear(const QList<QRect> &windows, const QList<QRect> &controls,
    const QRect &page, const QRect &available, Effort *effort)
{
    qint64 comparisons = 0;
    qint64 places = 0;
    const auto coveredCounting = [&comparisons](const QRect &one, const QList<QRect> &others) {
        comparisons += others.size();
        return covered(one, others);
    };
    QList<QPoint> kept;
    QList<QRect> settled;
    QList<int> moving;
    // A window in the way of no control stays where it is on another screen, the
    // user's to arrange there; here, where it is in the way of no window kept before it.
    for (int i = 0; i < windows.size(); ++i) {
        const QRect &window = windows.at(i);
        kept.append(window.topLeft());
        const bool onAnotherScreen = !available.isEmpty() && !available.contains(window.center());
        if (coveredCounting(window, controls) == 0 && (onAnotherScreen || coveredCounting(window, settled) == 0))
            settled.append(window);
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
        // Every window kept or placed so far, in order, and which of them the
        // window being placed minds.
        std::vector<Obstacle> placed;
        for (const QRect &window : qAsConst(settled))
            placed.push_back(obstacle(window, Window));
        std::vector<char> minded;
        std::vector<QSize> noRoom;
        std::vector<std::pair<qint64, int>> nearest;
        std::vector<Obstacle> obstacles;
        std::vector<const Obstacle *> inColumn;
        std::vector<int> lefts;
        std::vector<int> tops;
        ColumnSweep sweep;
        std::vector<std::pair<int, int>> scratch;
        std::vector<int> allTops;
        for (int i : qAsConst(moving)) {
            const QRect window = windows.at(i);
            const QSize size = window.size();
            const QPoint inside(available.right() + 1 - size.width(), available.bottom() + 1 - size.height());
            const auto clampedLeft
                = [&](int left) { return available.isEmpty() ? left : qMax(available.left(), qMin(left, inside.x())); };
            const auto clampedTop
                = [&](int top) { return available.isEmpty() ? top : qMax(available.top(), qMin(top, inside.y())); };
            // The windows nearest this one's place first: those a least move meets.
            minded.assign(placed.size(), placed.size() <= std::size_t(kWindowsMinded));
            if (placed.size() > std::size_t(kWindowsMinded)) {
                const Obstacle from = obstacle(window, Window);
                nearest.clear();
                for (std::size_t j = 0; j < placed.size(); ++j)
                    nearest.emplace_back(gap(from, placed[j]), -int(j));
                comparisons += qint64(placed.size());
                std::nth_element(nearest.begin(), nearest.begin() + kWindowsMinded, nearest.end());
                for (auto it = nearest.begin(); it != nearest.begin() + kWindowsMinded; ++it)
                    minded[std::size_t(-it->second)] = 1;
            }
            obstacles.clear();
            for (const QRect &control : controls)
                obstacles.push_back(obstacle(control, Control));
            int windowsMinded = 0;
            for (std::size_t j = 0; j < placed.size(); ++j) {
                if (minded[j]) {
                    obstacles.push_back(placed[j]);
                    ++windowsMinded;
                }
            }
            obstacles.push_back(obstacle(page, Page));
            // The best place among the obstacles minded, its score counting them alone.
            const auto search = [&](std::array<qint64, 5> &best, QPoint &bestAt) {
                // The least move that clears a rectangle puts the window against one of
                // its edges, or of the screen's, on each axis, or leaves that axis alone.
                lefts.assign({window.left(), available.left(), inside.x()});
                for (const Obstacle &obstacle : obstacles)
                    lefts.insert(lefts.end(), {obstacle.right, obstacle.left - size.width()});
                distinctInPlace(lefts, clampedLeft, scratch);
                bool prepared = false;
                bool found = false;
                const auto consider = [&](const QPoint &at, const Hidden &hides) {
                    const QPoint moved = at - window.topLeft();
                    const std::array<qint64, 5> score {hides[Control], hides[Window], hides[Page],
                        leastMove ? qint64(qAbs(moved.x())) + qAbs(moved.y()) : qint64(at.y()),
                        leastMove ? 0 : -qint64(at.x())};
                    if (!found || score < best) {
                        found = true;
                        best = score;
                        bestAt = at;
                    }
                };
                for (int left : lefts) {
                    inColumn.clear();
                    for (const Obstacle &obstacle : obstacles) {
                        if (obstacle.left < left + size.width() && obstacle.right > left)
                            inColumn.push_back(&obstacle);
                    }
                    comparisons += qint64(obstacles.size());
                    if (inColumn.size() > kObstaclesMeasuredAlone) {
                        if (!prepared) {
                            allTops.assign({window.top(), available.top(), inside.y()});
                            for (const Obstacle &obstacle : obstacles)
                                allTops.insert(allTops.end(), {obstacle.bottom, obstacle.top - size.height()});
                            distinctInPlace(allTops, clampedTop, scratch);
                            sweep.prepare(obstacles, size.height(), allTops);
                            prepared = true;
                        }
                        sweep.measure(obstacles, left, size.width(), allTops);
                        comparisons += qint64(obstacles.size());
                        places += qint64(allTops.size());
                        for (std::size_t t = 0; t < allTops.size(); ++t)
                            consider(QPoint(left, allTops[t]), sweep.hidden(t));
                        continue;
                    }
                    // Down a column, only what the column meets changes the score: only
                    // its edges can be where the window is best placed. Each place is left
                    // as soon as it hides more than the best (controls come first, then windows).
                    tops.assign({window.top(), available.top(), inside.y()});
                    for (const Obstacle *obstacle : inColumn)
                        tops.insert(tops.end(), {obstacle->bottom, obstacle->top - size.height()});
                    distinctInPlace(tops, clampedTop, scratch);
                    places += qint64(tops.size());
                    for (int top : tops) {
                        const Obstacle at {left, top, left + size.width(), top + size.height(), Window};
                        Hidden hides {};
                        bool worse = false;
                        for (const Obstacle *obstacle : inColumn) {
                            ++comparisons;
                            hides[obstacle->kind] += overlap(at, *obstacle);
                            if (found
                                && (hides[Control] > best[0]
                                    || (hides[Control] == best[0] && hides[Window] > best[1]))) {
                                worse = true;
                                break;
                            }
                        }
                        if (!worse)
                            consider(QPoint(left, top), hides);
                    }
                }
            };
            // A window the place found meets but did not mind joins those minded and
            // the search runs again, as long as the screen may have room: a place
            // clear of the controls and of the windows minded may be clear of all.
            // Where a window found no room, none as large looks again: the windows
            // placed since only take more of the screen.
            const bool mayHaveRoom = std::none_of(noRoom.begin(), noRoom.end(),
                [&size](const QSize &smaller) { return smaller.boundedTo(size) == smaller; });
            std::array<qint64, 5> best {};
            QPoint bestAt;
            bool found = false;
            for (;;) {
                std::array<qint64, 5> score {};
                QPoint at;
                search(score, at);
                const Obstacle there {at.x(), at.y(), at.x() + size.width(), at.y() + size.height(), Window};
                const bool clearOfMinded = score[0] == 0 && score[1] == 0;
                bool added = false;
                if (mayHaveRoom && windowsMinded < int(placed.size())) {
                    comparisons += qint64(placed.size()) - windowsMinded;
                    for (std::size_t j = 0; j < placed.size(); ++j) {
                        const qint64 hidden = minded[j] ? 0 : overlap(there, placed[j]);
                        if (hidden == 0)
                            continue;
                        score[1] += hidden;
                        if (clearOfMinded && windowsMinded < kWindowsMindedAtMost) {
                            minded[j] = 1;
                            obstacles.insert(obstacles.end() - 1, placed[j]);
                            ++windowsMinded;
                            added = true;
                        }
                    }
                }
                if (!found || score < best) {
                    found = true;
                    best = score;
                    bestAt = at;
                }
                if (!added)
                    break;
            }
            if ((best[0] != 0 || best[1] != 0) && mayHaveRoom) {
                noRoom.erase(std::remove_if(noRoom.begin(), noRoom.end(),
                                 [&size](const QSize &larger) { return larger.expandedTo(size) == larger; }),
                    noRoom.end());
                noRoom.push_back(size);
            }
            placing.to[i] = bestAt;
            placing.hidden += best[0];
            placing.crowding += best[1];
            placed.push_back(obstacle(QRect(bestAt, size), Window));
        }
        return placing;
    };
    const Placing leastMoves = place(true);
    Placing chosen = leastMoves;
    // The least moves can leave gaps too small for the windows that come after.
    if (leastMoves.crowding != 0) {
        const Placing packed = place(false);
        if (std::make_pair(packed.hidden, packed.crowding) < std::make_pair(leastMoves.hidden, leastMoves.crowding))
            chosen = packed;
    }
    if (effort) {
        effort->places = places;
        effort->comparisons = comparisons;
    }
    return chosen.to;
}

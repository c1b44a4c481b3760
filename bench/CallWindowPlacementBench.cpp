// Windows left from a session placed off the sign-in page's controls
// (CallWindowPlacement::keptClear), beside the placement it replaced, which
// scored every pair of edges against every window for each window: 24, 48, 96
// and 192 windows, stacked as calls came (the missed-call window's size at
// 100 %, the main window's at the sign-in page on a 1280x800 screen), and of
// many sizes strewn over the screen (768 of each for the placement alone);
// and on a 3840x2160 screen, windows all around the page and rows of 40 to 160
// far below, with two over the controls. The counters give the rectangles each
// compared.
//
// Run from a release tree: build/release/bench/CallWindowPlacementBench

#include "CallWindowPlacement.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

const QRect kScreen(0, 0, 1280, 800);
const QRect kMainWindow(477, 169, 361, 451);
const QList<QRect> kControls {QRect(807, 169, 31, 25), QRect(486, 316, 343, 290)};

const QRect kLargeScreen(0, 0, 3840, 2160);
const QRect kLargeMainWindow(1740, 855, 361, 451);
const QList<QRect> kLargeControls {QRect(2070, 855, 31, 25), QRect(1749, 1002, 343, 290)};

qint64 g_comparisons = 0;

QList<QRect> stacked(int count)
{
    QList<QRect> windows;
    const QSize size(410, 87);
    for (int i = 0; i < count; ++i) {
        const QPoint centre = CallWindowPlacement::centreFor(kScreen, size, windows);
        windows.append(QRect(CallWindowPlacement::topLeftFor(centre, size, kScreen), size));
    }
    return windows;
}

QList<QRect> strewn(int count)
{
    QList<QRect> windows;
    quint32 seed = 1;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int(seed >> 8);
    };
    for (int i = 0; i < count; ++i) {
        const QSize size(300 + next() % 200, 90 + next() % 40);
        windows.append(QRect(
            QPoint(next() % (kScreen.width() - size.width()), next() % (kScreen.height() - size.height())), size));
    }
    return windows;
}

QList<QRect> besideAndBelow(int below)
{
    const QSize size(410, 87);
    QList<QRect> windows {QRect(QPoint(1760, 1050), size), QRect(QPoint(1900, 840), size)};
    for (int column = 0; column < 3; ++column) {
        const int left = kLargeMainWindow.left() - size.width() + column * size.width();
        windows.append(QRect(QPoint(left, kLargeMainWindow.top() - size.height()), size));
        windows.append(QRect(QPoint(left, kLargeMainWindow.bottom() + 1), size));
    }
    for (int row = 0; row < 5; ++row) {
        windows.append(QRect(QPoint(kLargeMainWindow.left() - size.width(), kLargeMainWindow.top() + row * 87), size));
        windows.append(QRect(QPoint(kLargeMainWindow.right() + 1, kLargeMainWindow.top() + row * 87), size));
    }
    for (int i = 0; i < below; ++i)
        windows.append(QRect(QPoint(i % 9 * 420, kLargeScreen.bottom() + 1 - size.height() - i / 9 * 90), size));
    // In the main window's order: top to bottom, left to right.
    std::sort(windows.begin(), windows.end(), [](const QRect &one, const QRect &other) {
        return one.y() != other.y() ? one.y() < other.y() : one.x() < other.x();
    });
    return windows;
}

// The placement before: every candidate scored against every window.
qint64 overlap(const QRect &one, const QRect &other)
{
    ++g_comparisons;
    const QRect shared = one & other;
    return shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
}

qint64 covered(const QRect &one, const QList<QRect> &others)
{
    qint64 area = 0;
    for (const QRect &other : others)
        area += overlap(one, other);
    return area;
}

QList<QPoint> keptClearBefore(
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
                    const QRect at(CallWindowPlacement::keptInside(QRect(QPoint(left, top), size), available), size);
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

template <QList<QRect> (*Layout)(int)> void BM_KeptClear(benchmark::State &state)
{
    const QList<QRect> windows = Layout(int(state.range(0)));
    CallWindowPlacement::Effort effort;
    for (auto _ : state)
        benchmark::DoNotOptimize(CallWindowPlacement::keptClear(windows, kControls, kMainWindow, kScreen, &effort));
    state.counters["comparisons"] = double(effort.comparisons);
}

template <QList<QRect> (*Layout)(int)> void BM_KeptClearBefore(benchmark::State &state)
{
    const QList<QRect> windows = Layout(int(state.range(0)));
    for (auto _ : state) {
        g_comparisons = 0;
        benchmark::DoNotOptimize(keptClearBefore(windows, kControls, kMainWindow, kScreen));
    }
    state.counters["comparisons"] = double(g_comparisons);
}

void BM_KeptClearLarge(benchmark::State &state)
{
    const QList<QRect> windows = besideAndBelow(int(state.range(0)));
    CallWindowPlacement::Effort effort;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CallWindowPlacement::keptClear(windows, kLargeControls, kLargeMainWindow, kLargeScreen, &effort));
    }
    state.counters["comparisons"] = double(effort.comparisons);
}

void BM_KeptClearBeforeLarge(benchmark::State &state)
{
    const QList<QRect> windows = besideAndBelow(int(state.range(0)));
    for (auto _ : state) {
        g_comparisons = 0;
        benchmark::DoNotOptimize(keptClearBefore(windows, kLargeControls, kLargeMainWindow, kLargeScreen));
    }
    state.counters["comparisons"] = double(g_comparisons);
}

} // namespace

BENCHMARK_TEMPLATE(BM_KeptClear, stacked)->Arg(24)->Arg(48)->Arg(96)->Arg(192)->Arg(768)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_KeptClearBefore, stacked)->Arg(24)->Arg(48)->Arg(96)->Arg(192)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_KeptClear, strewn)->Arg(24)->Arg(48)->Arg(96)->Arg(192)->Arg(768)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_KeptClearBefore, strewn)->Arg(24)->Arg(48)->Arg(96)->Arg(192)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_KeptClearLarge)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptClearBeforeLarge)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

#include "WindowFitting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <qpa/qwindowsysteminterface.h>

#include <string>

namespace {

QApplication *g_widgets = nullptr;

QApplication &widgets()
{
    static int argc = 1;
    static char name[] = "WindowFittingTest";
    static char *argv[] = {name, nullptr};
    if (!g_widgets) {
        g_widgets = new QApplication(argc, argv);
        // As the program's application object does.
        g_widgets->installEventFilter(new WindowFitting(g_widgets));
    }
    return *g_widgets;
}

class WidgetsEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // Qt 5's offscreen platform drops its screens without freeing them.
        static auto *screens = new QList<QScreen *>();
        if (g_widgets)
            *screens = QGuiApplication::screens();
        delete g_widgets;
        g_widgets = nullptr;
    }
};

const auto *const kWidgetsEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// Ten minutes of a call: its duration label changes once a second.
constexpr int kPasses = 600;

struct Placement
{
    const char *name;
    QPoint offset; // from the available area's top-left corner; negative: from its bottom-right
    QSize size;
};

// A window whose label changes, as a call window's duration does.
class ChangingWindow : public QWidget
{
public:
    ChangingWindow()
    {
        auto *layout = new QVBoxLayout(this);
        label = new QLabel(QStringLiteral("00:00"), this);
        layout->addWidget(label);
    }

    // One duration update and the layout pass it brings.
    void tick(int second)
    {
        label->setText(QStringLiteral("%1:%2")
                           .arg(second / 60, 2, 10, QLatin1Char('0'))
                           .arg(second % 60, 2, 10, QLatin1Char('0')));
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        QCoreApplication::processEvents();
    }

    QLabel *label = nullptr;
};

// The size a window's frame adds to it on this platform.
QSize frameExtra()
{
    static const QSize extra = [] {
        QWidget probe;
        probe.resize(100, 100);
        probe.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&probe));
        return probe.frameGeometry().size() - probe.size();
    }();
    return extra;
}

// A window shown for the first time under a style sheet: its size and its minimum.
struct Fresh
{
    QSize size;
    QSize minimum;
};

Fresh freshAt(const QString &styleSheet)
{
    qApp->setStyleSheet(styleSheet);
    ChangingWindow window;
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    const Fresh fresh {window.size(), window.minimumSize()};
    qApp->setStyleSheet(QString());
    return fresh;
}

QPoint topLeftOf(const QRect &available, const Placement &placement)
{
    const QPoint offset = placement.offset;
    const QSize frame = placement.size + frameExtra();
    return QPoint(offset.x() >= 0 ? available.left() + offset.x()
                                  : available.right() + 1 + offset.x() - frame.width() + placement.size.width(),
        offset.y() >= 0 ? available.top() + offset.y()
                        : available.bottom() + 1 + offset.y() - frame.height() + placement.size.height());
}

} // namespace

// A window that fits its screen stays where it is through many layout passes,
// whatever the parity of its width and height, at the screen's edges too.
TEST(WindowFittingTest, AWindowThatFitsStaysPut)
{
    widgets();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const Placement cases[] = {
        {"even width and height", {427, 120}, {358, 400}},
        {"odd width", {427, 120}, {359, 400}},
        {"odd height", {427, 120}, {358, 401}},
        {"odd width and height", {427, 120}, {359, 401}},
        {"against the top-left corner", {0, 0}, {200, 150}},
        {"against the bottom-right corner", {-200, -150}, {200, 150}},
        {"odd, against the bottom-right corner", {-201, -151}, {201, 151}},
    };
    for (const Placement &placement : cases) {
        SCOPED_TRACE(placement.name);
        ChangingWindow window;
        window.setMinimumSize(placement.size);
        window.resize(placement.size);
        const QPoint topLeft = topLeftOf(available, placement);
        window.move(topLeft);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        ASSERT_EQ(window.frameGeometry(), QRect(topLeft, placement.size + frameExtra()));
        ASSERT_TRUE(available.contains(window.frameGeometry()));
        for (int second = 1; second <= kPasses; ++second) {
            window.tick(second);
            if (window.frameGeometry().topLeft() != topLeft || window.size() != placement.size) {
                ADD_FAILURE() << "after " << second << " passes at " << window.x() << "," << window.y() << " "
                              << window.width() << "x" << window.height();
                break;
            }
        }
    }
}

// A window partly off its screen moves the least that brings it in, then stays;
// one larger than the screen is bounded to it.
TEST(WindowFittingTest, AWindowThatDoesNotFitMovesTheLeast)
{
    widgets();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize extra = frameExtra();
    struct Case
    {
        const char *name;
        QRect placed; // the window
        QRect fitted; // its frame
    };
    const QPoint origin = available.topLeft();
    const int right = available.right() + 1;
    const int bottom = available.bottom() + 1;
    const Case cases[] = {
        {"past the right edge", QRect(right - 99, origin.y() + 50, 200, 100),
            QRect(QPoint(right - 200 - extra.width(), origin.y() + 50), QSize(200, 100) + extra)},
        {"past the bottom edge, odd size", QRect(origin.x() + 31, bottom - 10, 201, 151),
            QRect(QPoint(origin.x() + 31, bottom - 151 - extra.height()), QSize(201, 151) + extra)},
        {"past the top-left corner", QRect(origin - QPoint(40, 30), QSize(200, 100)),
            QRect(origin, QSize(200, 100) + extra)},
        {"wider than the screen", QRect(origin.x() + 10, origin.y() + 20, available.width() + 101, 100),
            QRect(origin.x(), origin.y() + 20, available.width(), 100 + extra.height())},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        ChangingWindow window;
        window.resize(test.placed.size());
        window.move(test.placed.topLeft());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        window.tick(0);
        const auto text = [](const QRect &rect) {
            return QStringLiteral("%1,%2 %3x%4")
                .arg(rect.x())
                .arg(rect.y())
                .arg(rect.width())
                .arg(rect.height())
                .toStdString();
        };
        EXPECT_EQ(text(window.frameGeometry()), text(test.fitted));
        for (int second = 1; second <= kPasses / 10; ++second)
            window.tick(second);
        EXPECT_EQ(text(window.frameGeometry()), text(test.fitted)) << "moved on later passes";
    }
}

// After a font change a window takes the size it opens with at that font,
// unless the user has sized it. The window system reports each size the
// program gives a window, some after the next was given: a late report is no
// resize of the user's.
TEST(WindowFittingTest, AFontChangeSizesTheWindowUnlessTheUserHas)
{
    widgets();
    const QString largerFont = QStringLiteral("QLabel { font-size: 40px; }");
    const QSize fresh = freshAt(largerFont).size;
    const struct
    {
        const char *name;
        QSize reported;
        bool users;
    } cases[] = {
        {"a late report of a size the program gave", {300, 200}, false},
        {"a size the user gave", {333, 222}, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        ChangingWindow window;
        window.resize(300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.resize(320, 220);
        QCoreApplication::processEvents();
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(
            window.windowHandle(), QRect(window.geometry().topLeft(), test.reported));
        QCoreApplication::processEvents();
        ASSERT_EQ(window.size(), test.reported);
        qApp->setStyleSheet(largerFont);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(window.size(), test.users ? test.reported : fresh);
        qApp->setStyleSheet(QString());
    }
}

// A window the user has sized keeps the user's size through font changes,
// grown only as far as each font needs: back at a font that allows it, it has
// the user's size again, not the larger font's nor a fresh start's; at a font
// that needs more in one direction, it grows in that one alone. On show
// through the changes, and hidden through them then shown again.
TEST(WindowFittingTest, AUserSizedWindowTakesBackItsSizeWhenTheFontAllows)
{
    widgets();
    const QString smaller;
    const QString middle = QStringLiteral("QLabel { font-size: 20px; }");
    const QString larger = QStringLiteral("QLabel { font-size: 40px; }");
    const QSize atSmaller = freshAt(smaller).minimum;
    const QSize atMiddle = freshAt(middle).minimum;
    const QSize atLarger = freshAt(larger).minimum;
    // Narrower and lower than the larger font needs; wider than the middle one does, not as high.
    const QSize users(atLarger.width() - 1, atSmaller.height() + 1);
    ASSERT_LT(atMiddle.width(), users.width());
    ASSERT_GT(atMiddle.height(), users.height());
    const struct
    {
        const char *name;
        QString backTo;
        QSize expected;
    } cases[] = {
        {"back at the font it was sized at", smaller, users},
        {"at a font that needs more height", middle, QSize(users.width(), atMiddle.height())},
    };
    for (const auto &test : cases) {
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (hidden ? ", hidden through the changes" : ", on show"));
            ChangingWindow window;
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(
                window.windowHandle(), QRect(window.geometry().topLeft(), users));
            QCoreApplication::processEvents();
            ASSERT_EQ(window.size(), users);
            for (const QString &font : {larger, test.backTo}) {
                if (hidden)
                    window.hide();
                qApp->setStyleSheet(font);
                for (int pass = 0; pass < 3; ++pass)
                    QCoreApplication::processEvents();
                if (hidden) {
                    window.show();
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
                    QCoreApplication::processEvents();
                }
                if (font == larger) {
                    ASSERT_EQ(window.size(), users.expandedTo(atLarger)) << "grown for the larger font";
                }
            }
            EXPECT_EQ(window.size(), test.expected);
            qApp->setStyleSheet(QString());
        }
    }
}

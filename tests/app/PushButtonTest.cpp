#include "PushButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QScreen>
#include <QToolTip>

namespace {

QApplication *g_widgets = nullptr;

QApplication &widgets()
{
    static int argc = 1;
    static char name[] = "PushButtonTest";
    static char *argv[] = {name, nullptr};
    if (!g_widgets)
        g_widgets = new QApplication(argc, argv);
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

const QColor kBadgeRed(0xe6, 0x00, 0x00);

struct BadgeCase
{
    const char *name;
    int customState;
    QColor base;
};

} // namespace

// The voicemail button's badge: a round count at the top-right corner, 1 px in
// from both edges; wider for two digits; a dot of the font's ascent for -1;
// nothing without a valid base colour or with state 0.
TEST(PushButtonTest, TheBadgeSitsInItsCornerAndFitsItsText)
{
    widgets();
    const BadgeCase cases[] = {
        {"one digit", 3, kBadgeRed},
        {"two digits", 12, kBadgeRed},
        {"dot", -1, kBadgeRed},
        {"no colour", 5, QColor()},
        {"no count", 0, kBadgeRed},
    };
    for (const BadgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        PushButton button;
        button.resize(48, 40);
        button.setCustomState(c.customState);
        button.setBadgeBaseColor(c.base);
        button.setBadgeTextColor(Qt::white);
        button.setBadgeCorner(Qt::TopRightCorner);
        button.setBadgeMarginSize(QSize(1, 1));
        const QFontMetrics metrics(button.font());
        QString text;
        const QRect badge = button.badgeRect(metrics, &text);

        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image);

        if (c.customState == 0 || !c.base.isValid()) {
            EXPECT_TRUE(badge.isNull());
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    ASSERT_NE(image.pixelColor(x, y).rgb(), kBadgeRed.rgb()) << x << "," << y;
            }
            continue;
        }
        EXPECT_EQ(badge.topRight(), button.rect().topRight() + QPoint(-1, 1));
        if (c.customState < 0) {
            EXPECT_TRUE(text.isEmpty());
            EXPECT_EQ(badge.size(), QSize(metrics.ascent(), metrics.ascent()));
        } else {
            EXPECT_EQ(text, QString::number(c.customState));
            const QRect textBox = metrics.boundingRect(text);
            EXPECT_EQ(badge.height(), textBox.height());
            EXPECT_EQ(badge.width(), qMax(textBox.width(), textBox.height()));
        }
        // Painted in the badge colour inside the badge, left of it the button's own look.
        const QColor edgeOfText = image.pixelColor(badge.left() + badge.width() / 2, badge.top() + 1);
        EXPECT_EQ(edgeOfText.rgb(), kBadgeRed.rgb());
        EXPECT_NE(image.pixelColor(badge.left() - 3, badge.center().y()).rgb(), kBadgeRed.rgb());
    }
}

// Disabled buttons swallow tooltip events; enabled ones pass them on.
TEST(PushButtonTest, ADisabledButtonShowsNoTooltip)
{
    widgets();
    PushButton button(QStringLiteral("Voicemail"));
    button.setToolTip(QStringLiteral("Call voicemail"));
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        button.setEnabled(enabled);
        QToolTip::hideText();
        QHelpEvent tooltip(QEvent::ToolTip, QPoint(2, 2), button.mapToGlobal(QPoint(2, 2)));
        EXPECT_TRUE(QCoreApplication::sendEvent(&button, &tooltip));
        EXPECT_EQ(QToolTip::isVisible(), enabled);
    }
}

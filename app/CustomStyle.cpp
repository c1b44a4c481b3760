/*
 * Lays the program's look over Qt's Fusion style: each override answers the few cases it cares
 * about and hands the rest to the base style. Colours reach widgets through polish(), which Qt
 * calls with the application's palette when the style is set, while layouts, dialogs and line
 * edits ask for metrics and icons as they need them.
 */
#include "CustomStyle.h"

#include <QStyleFactory>

namespace {
constexpr int kLayoutMargin = 9;
constexpr int kLayoutSpacing = 6;
} // namespace

// The proxy takes ownership of the Fusion style it is given.
CustomStyle::CustomStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion")))
{ }

void CustomStyle::polish(QPalette &palette)
{
    // The base goes first so that the brushes below win; roles not set here keep what the base
    // left.
    QProxyStyle::polish(palette);
    const QBrush text(QColor(74, 77, 78));
    const QBrush white(Qt::white);
    const QBrush highlight(QColor(0, 124, 146));
    // Every colour group gets the same brushes, so disabled text looks no paler than enabled text.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto colorGroup = static_cast<QPalette::ColorGroup>(group);
        palette.setBrush(colorGroup, QPalette::WindowText, text);
        palette.setBrush(colorGroup, QPalette::Text, text);
        palette.setBrush(colorGroup, QPalette::ButtonText, text);
        palette.setBrush(colorGroup, QPalette::ToolTipText, text);
        palette.setBrush(colorGroup, QPalette::Window, white);
        palette.setBrush(colorGroup, QPalette::Base, white);
        palette.setBrush(colorGroup, QPalette::ToolTipBase, white);
        palette.setBrush(colorGroup, QPalette::Button, white);
        palette.setBrush(colorGroup, QPalette::Highlight, highlight);
    }
}

QPalette CustomStyle::standardPalette() const
{
    // Fusion's colours, without the brushes set in polish().
    return baseStyle()->standardPalette();
}

int CustomStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_LayoutLeftMargin:
    case PM_LayoutTopMargin:
    case PM_LayoutRightMargin:
    case PM_LayoutBottomMargin:
        // Holds for layouts that set no margins of their own; HeaderWidget's explicit 0 still
        // wins.
        return kLayoutMargin;
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing:
        return kLayoutSpacing;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QIcon CustomStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    switch (icon) {
    case SP_LineEditClearButton: {
        QIcon clear;
        // Two sizes let QIcon pick the sharper image for larger or high-density drawing.
        clear.addFile(QStringLiteral(":/images/v2/Calls_tab/clear.png"), QSize(16, 16));
        clear.addFile(QStringLiteral(":/images/v2/Calls_tab/clear_32x32.png"), QSize(32, 32));
        return clear;
    }
    case SP_MessageBoxQuestion:
        return QIcon(QStringLiteral(":/images/v2/help-hi_64x64.png"));
    case SP_MessageBoxWarning:
        return QIcon(QStringLiteral(":/images/v2/warning-hi_64x64.png"));
    case SP_MessageBoxInformation:
        return QIcon(QStringLiteral(":/images/v2/tutorials-hi_64x64.png"));
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

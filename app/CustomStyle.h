#pragma once

#include <QProxyStyle>

// The application's style: Qt's "fusion" with the program's palette, layout
// margins and message-box and clear-button icons.
class CustomStyle : public QProxyStyle
{
    Q_OBJECT

public:
    CustomStyle();

    void polish(QPalette &palette) override;
    using QProxyStyle::polish;
    QPalette standardPalette() const override;
    int pixelMetric(
        PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    QIcon standardIcon(
        StandardPixmap icon, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
};

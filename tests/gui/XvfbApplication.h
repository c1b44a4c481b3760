#pragma once

#include "../app/XvfbDisplay.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

#include <gtest/gtest.h>

inline void initLumadeskResources()
{
    Q_INIT_RESOURCE(lumadesk);
}

// The one application object of a screenshot test: on a virtual X server,
// Fusion style, the brand font loaded. Make it before anything else makes one.
inline QApplication &XvfbApplication(const char *testName)
{
    static XvfbDisplay server;
    static const bool started = server.start();
    EXPECT_TRUE(started) << "Xvfb did not start";
    static int argc = 1;
    static QByteArray name(testName);
    static char *argv[] = {name.data(), nullptr};
    static QApplication *app = [] {
        auto *created = new QApplication(argc, argv);
        initLumadeskResources();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/KestraneRg-Regular.ttf"));
        return created;
    }();
    return *app;
}

// The brand font at a pixel size, unhinted so that references hold across machines.
inline QFont BrandFont(int pixels)
{
    QFont font(QStringLiteral("Kestrane Rg"));
    font.setPixelSize(pixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

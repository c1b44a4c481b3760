#pragma once

#include "ScreenshotComparison.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

// The screenshot tests of the program's windows: one virtual X server per test
// program and the references stored in tests/app/screenshots.
namespace screenshots {

// The test program's one virtual X server, started before the application object.
inline XvfbDisplay &display()
{
    static XvfbDisplay server;
    static const bool started = server.start();
    EXPECT_TRUE(started) << "Xvfb did not start";
    return server;
}

inline QString referencePath(const QString &name)
{
    return referencePath(QStringLiteral(LUMADESK_SCREENSHOTS_DIR), name);
}

inline void expectMatches(const QImage &image, const QString &name)
{
    expectMatches(image, QStringLiteral(LUMADESK_SCREENSHOTS_DIR), name);
}

} // namespace screenshots

#include "ProgramProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {
constexpr int kStartTimeoutMs = 60000;
constexpr int kQuitTimeoutMs = 30000;
} // namespace

// Started on a machine without a display and with an empty home, the program
// chooses the build's operator profile, shows the login window and stops
// cleanly when asked to quit, also when asked while it is still starting.
TEST(ProgramSmokeTest, StartsToTheLoginWindowAndQuitsCleanlyOnRequest)
{
    struct Case
    {
        const char *name;
        const char *quitAfter; // the log line after which the quit is asked for
    };
    const Case cases[] = {
        {"at the login window", "Main window shown"},
        {"while the core starts", "Loaded OpCo"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ProgramProcess program(home.path());
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForLog(QString::fromUtf8(test.quitAfter), kStartTimeoutMs))
            << program.errors().constData();
        EXPECT_TRUE(program.logText().contains(QStringLiteral("Loaded OpCo 'Kestrane Portugal'")));

        program.signal(SIGTERM);
        ASSERT_TRUE(program.waitForExit(kQuitTimeoutMs));
        const QByteArray errors = program.errors();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << errors.constData();
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
        EXPECT_FALSE(errors.contains("runtime error")) << errors.constData();
    }
}

#include "ProgramProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {
constexpr int kStartTimeoutMs = 60000;
constexpr int kQuitTimeoutMs = 30000;
const QString kWindowShown = QStringLiteral("Main window shown");
} // namespace

// Started on a machine without a display and with an empty home, the program
// chooses the build's operator profile, shows the login window and stops
// cleanly when asked to quit.
TEST(ProgramSmokeTest, StartsToTheLoginWindowAndQuitsCleanlyOnRequest)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramProcess program(home.path());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLog(kWindowShown, kStartTimeoutMs)) << program.errors().constData();
    EXPECT_TRUE(program.logText().contains(QStringLiteral("Loaded OpCo 'Kestrane Portugal'")));

    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit(kQuitTimeoutMs));
    const QByteArray errors = program.errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.constData();
    EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
    EXPECT_FALSE(errors.contains("runtime error")) << errors.constData();
}

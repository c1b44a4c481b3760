#pragma once

#include "OrbilineApplication.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>

#include <vector>

// The application object of a test program: one per program, its core set up
// with the build's operator profiles, destroyed after the last test.
class TestApplication : public OrbilineApplication
{
public:
    using OrbilineApplication::OrbilineApplication;
    // The core's start without the crash handler, which belongs to the program.
    CLStatusCode initializeCore() { return initialize(); }
};

namespace {

constexpr int kWaitMs = 30000;

TestApplication *g_application = nullptr;

TestApplication &application()
{
    if (!g_application) {
        static int argc = 3;
        static char name[] = "lumadesk-test";
        static char configOption[] = "-config";
        static char configPath[] = LUMADESK_OPERATORS_FILE;
        static char *argv[] = {name, configOption, configPath, nullptr};
        g_application = new TestApplication(argc, argv, QLatin1String("Kestrane Lumadesk"), QLatin1String("2.0.1"));
        EXPECT_TRUE(g_application->initializeCore().isSuccess());
    }
    return *g_application;
}

class ApplicationEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // Qt 5's offscreen platform drops its screens without freeing them; keep
        // them reachable so that the leak check sees only this program's leaks.
        static auto *screens = new std::vector<QScreen *>();
        if (g_application) {
            for (QScreen *screen : QGuiApplication::screens())
                screens->push_back(screen);
        }
        delete g_application;
        g_application = nullptr;
    }
};

const auto *const kApplicationEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Serves events until done() holds, at most kWaitMs.
template <typename Predicate> bool waitUntil(Predicate done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs the event loop until the application quits; -1 when it does not within the wait.
inline int runUntilQuit(OrbilineApplication &app)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(kWaitMs);
    return app.exec();
}

inline bool waitForState(Communicator::State state)
{
    return waitUntil([state] { return application().communicator()->GetState().state == state; });
}

} // namespace

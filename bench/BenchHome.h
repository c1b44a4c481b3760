#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

// A benchmark's program services keep their files in a home of their own,
// gone with the run; GUI benchmarks draw offscreen unless told otherwise.
// Made before the application object.
class BenchHome
{
public:
    BenchHome()
    {
        setenv("HOME", m_home.path().toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8().constData(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }

private:
    QTemporaryDir m_home;
};

// Serves events until done() holds, at most timeoutMs.
inline bool serveUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

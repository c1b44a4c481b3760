#pragma once

// Markers a death test's child leaves for its parent to look for, and a watchdog
// that turns a hang in the child's exit into an exit code of its own.

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

// A fresh path for a marker named name. The "threadsafe" death test's child runs
// the test afresh up to its exit (and may get a home of its own): it takes its
// parent's folder from the environment.
inline std::string freshDeathTestMarker(const char *name)
{
    static const char kVariable[] = "LUMADESK_DEATH_TEST_FOLDER";
    static std::unique_ptr<QTemporaryDir> folder;
    if (!qEnvironmentVariableIsSet(kVariable)) {
        folder = std::make_unique<QTemporaryDir>();
        qputenv(kVariable, QFile::encodeName(folder->path()));
    }
    const std::string path = (qEnvironmentVariable(kVariable) + QLatin1Char('/') + QLatin1String(name)).toStdString();
    std::remove(path.c_str());
    return path;
}

inline void writeDeathTestMarker(const std::string &path)
{
    std::ofstream(path) << "written";
}

inline bool deathTestMarkerExists(const std::string &path)
{
    return std::ifstream(path).good();
}

// Ends the process with code 99 after limit, whatever it is doing then.
inline void endAfterAHang(std::chrono::seconds limit)
{
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        ::_exit(99);
    }).detach();
}

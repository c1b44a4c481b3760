#pragma once

#include "CLStatusCode.h"

#include <QPointer>
#include <QString>

#include <functional>

class InstallSettings;
class OrbilineApplication;
class QSplashScreen;

// Starts the core behind the splash screen and makes sure an operator profile
// is chosen (from the settings, else from the installer's values).
//
// Threads: GUI thread.
class ProgramStart
{
public:
    ProgramStart() = default;
    ~ProgramStart();
    ProgramStart(const ProgramStart &) = delete;
    ProgramStart &operator=(const ProgramStart &) = delete;

    // The splash stays at least this long when the start was quick, and
    // closes at once when the start took kQuickStartMs or more.
    static constexpr int SplashMinimumMs = 1500;
    static constexpr int QuickStartMs = 1000;

    // Asks the user for the operator profile when the installation names
    // none; true when a profile is chosen afterwards.
    using FirstRunStep = std::function<bool()>;

    // Empty on success; otherwise the text for the critical message box.
    QString startCore(
        OrbilineApplication &application, const InstallSettings &install, const FirstRunStep &firstRun = {});

    // How long the splash stays after a start that took elapsedMs: 0 means close now.
    static int splashDelayAfter(int elapsedMs);

    // Destroys the splash if it is still there (the program ends before its
    // time was up); before the application object goes.
    void closeSplash();

private:
    QPointer<QSplashScreen> m_splash;
};

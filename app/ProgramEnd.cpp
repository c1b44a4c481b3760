#include "ProgramEnd.h"

#include "OrbilineApplication.h"
#include "ProgramStart.h"
#include "QuitBudget.h"
#include "UnplannedExit.h"

#include <QWidget>

void ProgramEnd::armFromTheStart()
{
    UnplannedExit::Arm(&OrbilineApplication::endWithoutQuit);
}

void ProgramEnd::tearDown(OrbilineApplication *application, QWidget *window, ProgramStart &start)
{
    // Also a loop that ended without the quit ends within the budget, and a
    // start meanwhile waits for the end.
    QuitBudget::Start(OrbilineApplication::QuitTimeoutMs);
    application->refuseHandOversUntilGone();
    start.closeSplash();
    delete window;
    delete application;
    UnplannedExit::Disarm();
}

void ProgramEnd::tearDownFailedStart(OrbilineApplication *application, ProgramStart &start)
{
    start.closeSplash();
    delete application;
    UnplannedExit::Disarm();
}

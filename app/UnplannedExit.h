#pragma once

#include <functional>

// An exit() the program did not ask for: Qt's X11 platform ends the process
// that way from inside the event loop when the display goes (the X server
// stopped, the session's connection cut), before the main window as during the
// teardown. The statics would then go while the core's threads still wait on
// them, and the process hung, deaf to SIGTERM. While armed, such an exit runs
// the last words (what must hold however the program ends) and ends the
// process at once with the exit's own code; the sign-out it skips cannot run
// without the event loop.
//
// An exit on the thread that armed runs the last words before any static goes,
// also those made after Arm: that thread's own objects go first. An exit on
// another thread runs them before the statics made until Arm.
//
// Threads: Arm and Disarm on the main thread; the last words run on the
// thread that called exit().
class UnplannedExit
{
public:
    // From now until Disarm. The first call hooks the process's exit.
    static void Arm(std::function<void()> lastWords);
    // The program's own end follows: exit() runs as usual again.
    static void Disarm();
};

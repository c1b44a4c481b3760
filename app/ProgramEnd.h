#pragma once

class OrbilineApplication;
class ProgramStart;
class QWidget;

// The program's end, however it comes. From the application object's first
// moment (the SIP stack's threads run from the core's start, before any
// window) to the last step of its teardown, a display that goes ends the
// process at once after its last words (UnplannedExit,
// OrbilineApplication::endWithoutQuit); only then may exit() destroy the
// statics.
//
// Threads: GUI thread.
class ProgramEnd
{
public:
    // Right after the application object is made, in the first instance.
    static void armFromTheStart();

    // After the event loop, whether a quit ended it or not (the desktop's
    // session ending): the quit's budget bounds the rest, later starts wait
    // for the end (SingleInstanceApp::refuseHandOversUntilGone), the splash, the
    // window and the application object go (the core's stop still serves the
    // display's events), and the process's exit runs as usual again.
    // window may be null.
    static void tearDown(OrbilineApplication *application, QWidget *window, ProgramStart &start);

    // After a start that failed: the application object goes, and the exit runs as usual.
    static void tearDownFailedStart(OrbilineApplication *application, ProgramStart &start);
};

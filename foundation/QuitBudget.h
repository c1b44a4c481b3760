#pragma once

// The time a quit may take, from the user's quit to the end of the process.
// The waits on the way (the core's stop, the SIP stack's teardown, the sound
// library's probe) take what is left of it instead of a time of their own, so
// that they cannot add up. In the program, a quit that overruns it all the same
// (a wait on a peer that knows no limit) ends the process shortly after.
//
// Threads: any. Process-wide and never destroyed, so that the waits of the
// process's exit may still ask.
class QuitBudget
{
public:
    // Starts the budget, ms from now. A quit under way keeps its own.
    static void Start(int ms);
    // True once a quit has started the budget.
    static bool IsRunning();
    // The milliseconds left of a started budget (0 once spent); -1 without a quit.
    static int RemainingMs();
    // ms, or what is left of a started budget when that is less.
    static int Bound(int ms);

    // From now on (or at once, when a quit runs already), the process ends
    // graceMs after the budget whatever still runs: the log says so first
    // (its lines are on disk as they are written) and the exit code is 0, as
    // for any quit. For the program only: a test program ends its own way.
    static void EndProcessAfterOverrun(int graceMs);
    // Run by that end, on its own thread, right before the process ends: what
    // the user asked for at the quit that the overrun would otherwise skip.
    static void SetLastStep(void (*step)());
};

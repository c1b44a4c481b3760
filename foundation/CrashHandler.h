#pragma once

#include "CLString.h"

class CrashDump;

// The process-wide crash handler. Once installed it catches SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP and SIGABRT on an alternate signal stack, writes a
// dump of the crashing thread (registers, stack frames, raw stack, the process
// map; see CrashDumpFormat.h) into the user's private folder (PrivateFolder),
// and hands over to the failure callback, which ends the process. A crash on
// another thread parks the main thread first, so that the windows and
// anything else it serves stop at once.
//
// Inside the crashed process only async-signal-safe work is done: no heap, no
// locks, no Qt. Reading the dump back, naming functions and lines and building
// the report text (CrashDump, buildReport) belong in another process, such as
// the program started anew by the callback.
//
// Dump files are created exclusively with mode 0600 and never through a link;
// a name already taken (another crash in the same minute, or a planted file) is
// left alone and the next one is used ("-2" after the time stamp, and so on).
// Without a private folder no dump is written.
//
// Threads: install on the main thread before other threads start (the
// alternate stack covers the installing thread). A crash on any thread runs
// the handler on that thread; a second crash while one is handled ends the
// process at once.
class CrashHandler
{
public:
    // Learns of a crash. Called inside the signal handler on the crashing thread
    // after the dump has been written; may use only async-signal-safe calls and
    // should end the process (returning ends it through the default action).
    class FailureCallback
    {
    public:
        virtual ~FailureCallback();
        virtual void onFailure() = 0;
    };

    // Installs the signal handlers (on every call) and stores callback,
    // replacing an earlier one. Computes the crash folder on the first call.
    static void install(FailureCallback *callback);

    // The crash folder (ending with "/"), and, once a crash has fixed them, the
    // dump's file name and time stamp (empty before). fileName and timeStamp may
    // be null. Not for the signal handler's callback: see dumpFilePath.
    static void getDumpFilePath(CLString &folder, CLString *fileName, CLString *timeStamp);
    // The full path of this crash's dump as a C string; empty before a crash
    // and when no dump of this crash could be written. Async-signal-safe.
    static const char *dumpFilePath();
    // The signal of the crash being handled; 0 before. Async-signal-safe.
    static int caughtSignal();

    // Ends the process with code, for failure callbacks. Not _exit: before a
    // call that never returns the address sanitizer unpoisons the stack, which
    // on the alternate signal stack reads the thread's stack through the heap,
    // and the crashed thread may hold the heap's lock. Never returns, though
    // not declared so (the declaration alone brings that call back).
    // Async-signal-safe, on the crashing thread or a child forked from it.
    static void endProcess(int code);

    // Starts the program at path with the given arguments (argv[0] included,
    // null-terminated) and the process's environment, and waits for it to end,
    // at most timeoutMs. Async-signal-safe, for failure callbacks.
    static bool runAndWait(const char *path, const char *const argv[], int timeoutMs);

    // The crash report text of a dump read back; false when the dump holds no
    // crash or report cannot reserve room.
    static bool buildReport(const CrashDump &dump, CLString &report, const CLString &appName, const CLString &version);

    // The time stamp of a dump's name: "0" + the year's last digit, then month,
    // day, hour and minute, two digits each, local time. seconds since 1970 (UTC)
    // and the local offset east of UTC in seconds. Async-signal-safe.
    static void formatTimeStamp(int64_t seconds, long utcOffset, char out[11]);
};

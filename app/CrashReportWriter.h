#pragma once

#include <QString>

// The report half of a crash, run in the program started anew by the crash
// handler's callback: reads the dump back, writes "crash_info_<stamp>.log"
// beside it and copies both into the application-data folder (an existing
// file there is kept). A dump that is not the crash handler's own (a link, a
// file of another user or open to others, or outside a private folder) gets no
// report and is copied nowhere.
//
// Threads: main thread of the report process.
class CrashReportWriter
{
public:
    // The application name and version are the crashed program's own. Answers
    // the process's exit code: 0 when the report was written.
    static int run(const QString &dumpPath, const QString &appName, const QString &version);
};

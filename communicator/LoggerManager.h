#pragma once

#include "CLStatusCode.h"
#include "CLString.h"
#include "Service.h"

class Communicator;
class LoggerInterface;

// The logger service (kLoggerServiceId, first in the service list): installs the file sink
// "lumadesk.log" at program start and, at each sign-in, moves it to the
// operator's log folder with its size limit and applies its level mask.
//
// The sink is registered with the Logger at the first Init and stays there,
// owned by the Logger, for the rest of the process; a new folder or size swaps
// the file behind it under the sink's own lock, and destroying the manager
// closes the file the same way, because other threads keep logging (while a
// sign-in runs, and at exit) and the Logger's sink list takes no lock. A later
// logger manager takes the same sink up again.
//
// Threads: construction, Init and destruction on the main thread; Start and
// Stop on the thread of the service sequence. ConfigureFileLogger is called by
// one thread at a time.
class LoggerManager : public Service
{
public:
    // communicator null: no folder is known, so no sink is installed.
    explicit LoggerManager(Communicator *communicator);
    // Closes the file behind the sink; lines logged afterwards are dropped.
    ~LoggerManager() override;

    // The default sink: the application-data folder, 50 MiB. Always true.
    bool Init() override;
    // Folder, size limit and level from the configuration; always success.
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Installs or replaces the file sink. An empty folder is the
    // application-data folder; "${AppDataDir}" at its start (in any case)
    // stands for it. A folder outside the user's own folders (judged where
    // its links lead), or one that cannot be made or written, gives way to
    // the application-data folder. With a sink installed, an empty folder
    // with 50 MiB keeps it as it is.
    void ConfigureFileLogger(const CLString &folder, int sizeMiB);

    // The file the sink writes; empty without a sink.
    CLString GetLogFilePath() const;

private:
    // The log file in that folder as the system will open it; empty when the
    // folder may not or cannot be used.
    CLString ResolveLogFile(const CLString &folder) const;

    Communicator *m_communicator;
    LoggerInterface *m_fileSink = nullptr; // owned by the Logger
};

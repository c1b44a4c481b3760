#pragma once

#include <QString>

namespace ocp {

// A receiver of the module's log lines. The module formats its lines itself
// and hands them to every registered sink, so that it needs none of the
// program's logging classes. Levels: 0 debug, 1 info, 2 warning, 3 error.
// Called on the thread that logs (the thread of the session).
class LogMsgCallback
{
public:
    virtual ~LogMsgCallback() = default;

    virtual void log(int level, const QString &line) = 0;
    // Lines below this level are not formatted for this sink.
    virtual int minimumLevel() const { return 0; }
};

} // namespace ocp

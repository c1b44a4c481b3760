/*
 * Turns each line of the call-server session into a program log entry, choosing the log method by
 * number: 0 debug, 1 info, 3 error, and any other level, 2 included, a warning, so an unexpected
 * number is still logged.
 */
#include "OcapiMsgLogger.h"

#include "CLString.h"
#include "LogTag.h"

namespace {

const LogTag kTag(u"OCAPI");

} // namespace

void OcapiMsgLogger::log(int level, const QString &line)
{
    // The line in the local 8-bit encoding, one character per byte.
    const CLString text(line.toLocal8Bit().constData(), 0);
    const CLString operation;
    switch (level) {
    case 0:
        kTag.debug(operation, text);
        break;
    case 1:
        kTag.info(operation, text);
        break;
    case 3:
        kTag.error(operation, text);
        break;
    default:
        kTag.warning(operation, text);
        break;
    }
}

OcapiMsgLogger *OcapiMsgLogger::instance()
{
    static OcapiMsgLogger logger;
    return &logger;
}

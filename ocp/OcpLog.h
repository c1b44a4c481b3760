#pragma once

#include <QString>

namespace ocp {

class LogMsgCallback;
class OcpLogTag;

// The module's log sinks: one module-wide list (a sink registered twice is
// held once), not owned and not locked; register, unregister and log on the
// session's thread.
void registerLogMsgCallback(LogMsgCallback *sink);
void unregisterLogMsgCallback(LogMsgCallback *sink);

// Formats the message with printf rules (text arguments as UTF-8) and hands
// "<tag>| <scope> | <message>" (or "<tag>| <message>" without a scope) to every
// sink whose minimum level it reaches. Nothing is formatted when no sink is
// registered or the level is above 4. Agent passwords and session ids inside
// the message are masked before any sink sees it.
void logMessage(const OcpLogTag &tag, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));

#define OCP_LOG_HELPER(name, level)                                                                                    \
    template <typename... Args> void name(const OcpLogTag &tag, const char *format, Args... args)                      \
    {                                                                                                                  \
        logMessage(tag, level, format, args...);                                                                       \
    }
OCP_LOG_HELPER(debug, 0)
OCP_LOG_HELPER(info, 1)
OCP_LOG_HELPER(warning, 2)
OCP_LOG_HELPER(error, 3)
#undef OCP_LOG_HELPER

// The text with the values of the credential and session fields of OCAPI
// documents (elements and attributes named password, currentPassword,
// newPassword, sessionId, newSessionId or nonce) replaced by "***".
QString maskSecrets(const QString &text);

} // namespace ocp

/*
 * Distributes log lines to the registered sinks. A message is formatted and masked at most once,
 * when the first sink that wants its level is reached, and the finished line is reused for the
 * others. Sinks are held as plain pointers, so each must be unregistered before it is destroyed.
 */
#include "OcpLog.h"

#include "LogMsgCallback.h"
#include "OcpLogTag.h"

#include <QList>
#include <QRegularExpression>

#include <cstdarg>

namespace ocp {

namespace {

constexpr int kHighestLevel = 4;

QList<LogMsgCallback *> &sinks()
{
    // Created on first use, so registering works even during the start-up of other static objects.
    static QList<LogMsgCallback *> registered;
    return registered;
}

// The group does not capture, which keeps the numbering of the patterns below intact: there, \2 is
// the matched name that the closing tag has to repeat.
const QString kSecretNames = QStringLiteral("(?:password|currentPassword|newPassword|sessionId|newSessionId|nonce)");

} // namespace

void registerLogMsgCallback(LogMsgCallback *sink)
{
    if (sink && !sinks().contains(sink))
        sinks().append(sink);
}

void unregisterLogMsgCallback(LogMsgCallback *sink)
{
    sinks().removeAll(sink);
}

QString maskSecrets(const QString &text)
{
    // <oc:password>…</oc:password>, with or without a namespace prefix.
    static const QRegularExpression element(
        QStringLiteral("(<(?:[\\w.-]+:)?(%1)\\b[^>]*>)[^<]*(</(?:[\\w.-]+:)?\\2\\s*>)").arg(kSecretNames),
        QRegularExpression::CaseInsensitiveOption);
    // sessionId="…" or sessionId='…'
    static const QRegularExpression attribute(QStringLiteral("(\\b%1\\s*=\\s*)(\"[^\"]*\"|'[^']*')").arg(kSecretNames),
        QRegularExpression::CaseInsensitiveOption);
    QString masked(text);
    // <oc:nonce>abc</oc:nonce> becomes <oc:nonce>***</oc:nonce>; tags and prefix survive.
    masked.replace(element, QStringLiteral("\\1***\\3"));
    // Either quote style comes out with double quotes: nonce='abc' becomes nonce="***".
    masked.replace(attribute, QStringLiteral("\\1\"***\""));
    return masked;
}

void logMessage(const OcpLogTag &tag, int level, const char *format, ...)
{
    if (sinks().isEmpty() || level > kHighestLevel)
        return;
    QString line;
    bool formatted = false;
    // A sink may unregister itself while it logs: walk a copy.
    const QList<LogMsgCallback *> receivers = sinks();
    for (LogMsgCallback *sink : receivers) {
        if (level < sink->minimumLevel())
            continue;
        if (!formatted) {
            va_list arguments;
            va_start(arguments, format);
            const QString message = maskSecrets(QString::vasprintf(format, arguments));
            va_end(arguments);
            const QString *scope = tag.scope();
            line = scope ? QStringLiteral("%1| %2 | %3").arg(tag.paddedName(), *scope, message)
                         : QStringLiteral("%1| %2").arg(tag.paddedName(), message);
            formatted = true;
        }
        sink->log(level, line);
    }
}

} // namespace ocp

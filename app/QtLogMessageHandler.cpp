/*
 * Once installed, the handler runs on whichever thread emits the Qt message and passes it on
 * synchronously, with the source position as the operation and the text unchanged.
 */
#include "QtLogMessageHandler.h"

#include "CLString.h"
#include "LogTag.h"

#include <QDir>

#include <cstdio>

namespace {
const LogTag kTag(u"QB_GUI");
}

void QtLogMessageHandler::install()
{
    qInstallMessageHandler(&QtLogMessageHandler::handle);
}

void QtLogMessageHandler::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString file = context.file ? QString::fromUtf8(context.file).split(QDir::separator()).last() : QString();
    const CLString operation(QStringLiteral("%1:%2").arg(file).arg(context.line));
    const CLString text(message);
    switch (type) {
    case QtDebugMsg:
        kTag.debug(operation, text);
        break;
    case QtWarningMsg:
        kTag.warning(operation, text);
        break;
    case QtInfoMsg:
        kTag.info(operation, text);
        break;
    case QtCriticalMsg:
        kTag.error(operation, text);
        break;
    case QtFatalMsg:
        kTag.error(operation, text);
        // Qt ends the process next, possibly before the log is set up (no display).
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        break;
    }
}

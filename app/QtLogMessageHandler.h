#pragma once

#include <QString>
#include <QtGlobal>

// Forwards Qt's messages to the program's logger under the GUI tag "QB_GUI":
// the operation is "<file name>:<line>", debug at debug, warnings at warning,
// info at info, critical and fatal at error. A fatal message, after which Qt
// ends the process, also goes to the error output.
class QtLogMessageHandler
{
public:
    static void install();
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
};

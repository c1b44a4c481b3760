#pragma once

#include <QStringList>

class CallsModel;
class QMessageBox;

// The calls in progress that signing out or quitting would end, named for the
// question that asks first: the contact's name with the number, the number
// alone, or "Private number".
//
// Threads: GUI thread only.
class LiveCalls
{
public:
    static QStringList names(const CallsModel *calls);
    // The question's informative text, shown as plain text: names come from the network.
    static void setPlainInformativeText(QMessageBox &question, const QString &text);
};

#pragma once

#include <QIcon>
#include <QString>

// A button's picture from the resource images: one file for the button as it
// is and, for a checkable one, another for its checked state. Each file's
// "@2x" twin, where present, serves high-DPI screens.
class StateIcon
{
public:
    static QIcon make(const QString &off, const QString &on = QString());
};

/*
 * Maps button states to QIcon files; without an On file, Qt falls back to Off.
 */
#include "StateIcon.h"

QIcon StateIcon::make(const QString &off, const QString &on)
{
    QIcon icon;
    icon.addFile(off, QSize(), QIcon::Normal, QIcon::Off);
    if (!on.isEmpty())
        icon.addFile(on, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

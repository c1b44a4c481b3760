#include "SoundFileLocator.h"

#include <QCoreApplication>
#include <QDir>

QString SoundFileLocator::resolve(const QString &stored, const QString &programDir)
{
    if (stored.isEmpty() || QDir::isAbsolutePath(stored))
        return stored;
    // A relative setting names a file under the program's folder; a Windows
    // separator in it is a folder separator, not part of a name.
    QString relative = stored;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString base = programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
    return QDir::cleanPath(QDir(base).filePath(relative));
}

/*
 * Answers install-value lookups from a list of INI files fixed at construction. A lookup first
 * checks the key path, then opens each file in turn and stops at the first that yields a valid
 * value. In the default list the user's own file comes last, so a value there counts only when the
 * earlier files lack it.
 */
#include "IniInstallSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

const char16_t IniInstallSettings::FileName[] = u"install.ini";

IniInstallSettings::IniInstallSettings(const QStringList &files)
    : m_files(files)
{ }

QStringList IniInstallSettings::DefaultFiles()
{
    const QString fileName = QString::fromUtf16(FileName);
    return {ProgramDirectory().toQString() + QLatin1Char('/') + fileName,
        QStringLiteral("/etc/xdg/Kestrane Lumadesk/") + fileName, UserFile()};
}

QString IniInstallSettings::UserFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Kestrane Lumadesk/") + QString::fromUtf16(FileName);
}

bool IniInstallSettings::ReadValue(const CLString &keyPath, const CLString &name, CLString &out) const
{
    // The files know nothing of key paths, so a request for another key must be refused here or it
    // would be answered with this product's values.
    if (!keyPath.equals(CLString(ProductKey), true) || name.isEmpty())
        return false;
    for (const QString &file : m_files) {
        if (!QFileInfo(file).isFile())
            continue;
        QSettings settings(file, QSettings::IniFormat);
        const QVariant value = settings.value(name.toQString());
        if (!value.isValid())
            continue;
        // QSettings splits a text with commas into a list; the installer meant one text.
        if (value.type() == QVariant::StringList)
            out.set(value.toStringList().join(QLatin1Char(',')));
        else
            out.set(value.toString());
        return true;
    }
    return false;
}

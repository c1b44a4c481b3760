/*
 * Supplies the settings object shared by the whole process and finds the program's directory, from
 * which the default INI file list is built.
 */
#include "InstallSettings.h"

#include "IniInstallSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

const char16_t InstallSettings::ProductKey[] = u"Software\\Kestrane Lumadesk";

InstallSettings::~InstallSettings() = default;

const InstallSettings *InstallSettings::Default()
{
    // Built once, on the first call, so the program directory in its file list is fixed from then
    // on.
    static const IniInstallSettings settings(IniInstallSettings::DefaultFiles());
    return &settings;
}

CLString InstallSettings::ProgramDirectory()
{
    if (QCoreApplication::instance())
        return CLString(QCoreApplication::applicationDirPath());
    // Before the application object exists (and in tools and tests without one).
    return CLString(QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath());
}

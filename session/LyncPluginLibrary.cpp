/*
 * Finds the plug-in file in one folder, checks who can write to it, loads it and keeps its create
 * entry point for later calls. load stops at the first check that fails, leaving a reason in
 * words, and sets m_create only after the last one, so createWrapper gives null until a load has
 * succeeded. programFolder supplies the folder when the caller names none.
 */
#include "LyncPluginLibrary.h"

#include "LyncPluginInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owned by the user or root, and writable by no one else (links followed).
bool isOwnAndClosed(const QByteArray &path)
{
    struct stat status
    {
    };
    // The mask 022 picks the write bits of group and others: mode 0755 leaves 0 and passes, 0775
    // leaves 020 and is refused. A path that stat cannot examine is refused too.
    return ::stat(path.constData(), &status) == 0 && (status.st_uid == ::geteuid() || status.st_uid == 0)
        && (status.st_mode & 022) == 0;
}

} // namespace

bool LyncPluginLibrary::load(const QString &folder, QString *reason)
{
    QString ignored;
    if (!reason)
        reason = &ignored;
    const QString where = folder.isEmpty() ? programFolder() : folder;
    if (where.isEmpty()) {
        *reason = QStringLiteral("the program's folder is unknown");
        return false;
    }
    m_path = QDir(where).absoluteFilePath(QStringLiteral(ORBLUMA_LP_LIBRARY_NAME));
    if (!QFileInfo(m_path).isFile()) {
        *reason = QStringLiteral("no %1").arg(m_path);
        return false;
    }
    // Code another user could have written is not run in this program.
    if (!isOwnAndClosed(QFile::encodeName(m_path))
        || !isOwnAndClosed(QFile::encodeName(QFileInfo(m_path).absolutePath()))) {
        *reason = QStringLiteral("%1 or its folder can be changed by other users").arg(m_path);
        return false;
    }
    // An absolute path: the loader searches nowhere else.
    void *handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = dlerror();
        *reason = QString::fromLocal8Bit(error ? error : "unknown loader error");
        return false;
    }
    auto version = reinterpret_cast<OrblumaLpInterfaceVersion>(dlsym(handle, ORBLUMA_LP_VERSION_SYMBOL));
    void *create = dlsym(handle, ORBLUMA_LP_CREATE_SYMBOL);
    if (!version || !create) {
        *reason = QStringLiteral("%1 lacks its entry points").arg(m_path);
        dlclose(handle);
        return false;
    }
    // Asked before any wrapper is made, since a plug-in built against another layout would be
    // called through a mismatched virtual table.
    const int spoken = version();
    if (spoken != orbluma::lp::kInterfaceVersion) {
        *reason = QStringLiteral("%1 speaks interface version %2, not %3")
                      .arg(m_path)
                      .arg(spoken)
                      .arg(orbluma::lp::kInterfaceVersion);
        dlclose(handle);
        return false;
    }
    // The handle is let go without dlclose, which keeps the library mapped and this pointer valid.
    m_create = create;
    return true;
}

orbluma::lp::LyncWrapper *LyncPluginLibrary::createWrapper(
    orbluma::lp::LyncStateListener *state, orbluma::lp::LyncLogger *logger)
{
    if (!m_create)
        return nullptr;
    return reinterpret_cast<OrblumaLpCreateWrapper>(m_create)(state, logger);
}

QString LyncPluginLibrary::programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // No application object (a command-line tool, a test): the running program's own file.
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    // Empty when the link or its target does not exist; load then reports the folder as unknown.
    return program.exists() ? QFileInfo(program.symLinkTarget()).absolutePath() : QString();
}

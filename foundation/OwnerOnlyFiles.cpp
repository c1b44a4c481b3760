/*
 * Narrows permission bits and judges links. Making a folder, restricting a file and walking a tree
 * all end in one helper, which looks at the entry itself and changes it only when it is of the
 * expected kind; the link check merely inspects.
 */
#include "OwnerOnlyFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnerOnlyFiles {

namespace {

// Sets mode on path unless it is a link or already has it.
bool narrow(const QByteArray &path, mode_t type, mode_t mode)
{
    struct stat info;
    if (lstat(path.constData(), &info) != 0 || (info.st_mode & S_IFMT) != type)
        return false;
    // The mask includes the set-id and sticky bits, so 02700 does not pass for 0700.
    return (info.st_mode & 07777) == mode || chmod(path.constData(), mode) == 0;
}

} // namespace

bool makeFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !QDir().mkpath(parent))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    // An existing entry is no error yet: narrow() below tightens a folder and refuses anything
    // else.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // A link the user set up to a folder elsewhere is theirs to guard.
    struct stat target;
    if (QFileInfo(clean).isSymLink())
        return stat(native.constData(), &target) == 0 && S_ISDIR(target.st_mode);
    return narrow(native, S_IFDIR, 0700);
}

bool isOwnFolderLink(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat link;
    struct stat target;
    if (lstat(native.constData(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != geteuid())
        return false;
    // lstat above described the link itself; stat follows it to the folder.
    if (stat(native.constData(), &target) != 0 || !S_ISDIR(target.st_mode) || target.st_uid != geteuid())
        return false;
    // Mode 0775 passes only if the folder's group is the caller's effective group; 0777 fails.
    return (target.st_mode & S_IWOTH) == 0 && ((target.st_mode & S_IWGRP) == 0 || target.st_gid == getegid());
}

bool restrictFile(const QString &path)
{
    return narrow(QFile::encodeName(path), S_IFREG, 0600);
}

void restrictTree(const QString &root)
{
    // A root that is a link or no folder ends the walk before anything below it is touched.
    if (!narrow(QFile::encodeName(root), S_IFDIR, 0700))
        return;
    QDirIterator entries(root, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        // Must come before isDir(), which follows links.
        if (info.isSymLink())
            continue;
        if (info.isDir())
            narrow(QFile::encodeName(path), S_IFDIR, 0700);
        else
            restrictFile(path);
    }
}

} // namespace OwnerOnlyFiles

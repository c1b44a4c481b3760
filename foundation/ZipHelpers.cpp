/*
 * Collects the folders to pack, then writes their matching files into one zip archive. listFolders
 * fixes the list before the first file is added, and zipFolder goes through it in that order.
 * Success is judged only after the archive has been finished, from both the file's error and the
 * writer's status.
 */
#include "ZipHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <private/qzipwriter_p.h>

namespace {

// Links are skipped: they may lead out of the folder (a diagnostics archive
// must not carry files from elsewhere) or back up into it.
const QDir::Filters kNoLinks = QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;

// Adds the folder itself before going down: a holding b and d, with c inside b, gives a, a/b,
// a/b/c, a/d.
void appendFolders(const QDir &dir, bool recursive, QStringList &folders)
{
    folders.append(dir.absolutePath());
    if (!recursive)
        return;
    const QFileInfoList children = dir.entryInfoList(QDir::Dirs | kNoLinks);
    for (const QFileInfo &child : children)
        appendFolders(QDir(child.absoluteFilePath()), recursive, folders);
}

} // namespace

QStringList listFolders(const QString &folder, bool recursive)
{
    QStringList folders;
    const QFileInfo info(folder);
    // isDir looks through a link, so the starting folder may itself be one; kNoLinks applies only
    // to what lies beneath it.
    if (!info.isDir())
        return folders;
    appendFolders(QDir(info.absoluteFilePath()), recursive, folders);
    return folders;
}

bool zipFolder(const QString &folder, const QString &zipPath, const QStringList &nameFilters, bool recursive,
    QFileDevice::FileError *archiveError)
{
    if (archiveError)
        *archiveError = QFileDevice::NoError;
    // Tested before the archive is opened, because opening creates zipPath or empties an existing
    // file there.
    if (!QFileInfo(folder).isDir())
        return false;
    QFile archive(zipPath);
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (archiveError)
            *archiveError = QFileDevice::OpenError;
        return false;
    }
    QZipWriter writer(&archive);
    const QStringList folders = listFolders(folder, recursive);
    for (const QString &path : folders) {
        // The name filters apply to files alone; subfolders are visited whatever they are called.
        const QFileInfoList files = QDir(path).entryInfoList(nameFilters, QDir::Files | kNoLinks);
        for (const QFileInfo &file : files) {
            QFile input(file.absoluteFilePath());
            if (!input.open(QIODevice::ReadOnly))
                continue;
            // Each file is read into memory whole before it is added.
            writer.addFile(file.fileName(), input.readAll());
        }
    }
    // Writes the zip's central directory, which readers need to find the entries, so errors are
    // examined only afterwards.
    writer.close();
    // The writer does not check its writes; the file remembers a failed one.
    QFileDevice::FileError error = archive.error();
    // The file's own error, such as ResourceError, says more than the writer's status, which
    // counts only when the file reports none.
    if (error == QFileDevice::NoError && writer.status() != QZipWriter::NoError)
        error = QFileDevice::WriteError;
    archive.close();
    if (error == QFileDevice::NoError)
        error = archive.error();
    if (archiveError)
        *archiveError = error;
    return error == QFileDevice::NoError;
}

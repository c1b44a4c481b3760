#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

// Packs the files of folder that match nameFilters (all files when empty) into
// a new zip archive at zipPath, each under its bare file name; subfolders too
// when recursive. A file that cannot be read is left out, and so is every
// symbolic link, to a file or to a folder. False when folder
// does not exist (no archive is made) or when the archive cannot be written;
// archiveError (may be null) then tells an archive that could not be made
// (QFileDevice::OpenError) from one made but not written whole (another
// error; ResourceError for a full disk), and is NoError for a missing folder.
// Any thread; the folder should not change meanwhile.
bool zipFolder(const QString &folder, const QString &zipPath, const QStringList &nameFilters, bool recursive,
    QFileDevice::FileError *archiveError = nullptr);

// The absolute path of folder, followed when recursive by those of all its
// subfolders (hidden ones too), each folder before its own subfolders, by
// name within a folder. Links to folders are not followed.
// Empty when folder does not exist.
QStringList listFolders(const QString &folder, bool recursive);

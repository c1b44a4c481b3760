#pragma once

#include <QString>

// Folders and files that only their owner may read: the application data, the users'
// folders, the databases, logs and caches hold stored credentials, call history and
// contacts. New ones are made private; existing ones are narrowed to the owner.
namespace OwnerOnlyFiles {

// Makes the folder (its missing parents as the system's umask says) with mode 0700,
// or narrows an existing one to 0700; false when it is no folder or cannot be made.
bool makeFolder(const QString &path);
// Whether path is a link the user set up to a folder of their own: the link and the
// folder it leads to belong to the user, and no other user can change the folder's
// entries (not writable by others, nor by a group other than the user's own).
bool isOwnFolderLink(const QString &path);
// Narrows the file to mode 0600 (a link is left alone); false when that fails.
bool restrictFile(const QString &path);
// Narrows root and every folder (0700) and file (0600) under it, links not followed.
void restrictTree(const QString &root);

} // namespace OwnerOnlyFiles

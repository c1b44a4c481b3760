#include "PrivateFolder.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kFolderName[] = "lumadesk";

// Joins pieces into out; false when they do not fit.
bool join(char *out, size_t size, const char *const pieces[], int count)
{
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const size_t length = strlen(pieces[i]);
        if (used + length + 1 > size)
            return false;
        memcpy(out + used, pieces[i], length);
        used += length;
    }
    out[used] = '\0';
    return true;
}

// Creates path and its missing parents with mode 0700.
bool makePath(char *path)
{
    for (char *slash = strchr(path + 1, '/');; slash = strchr(slash + 1, '/')) {
        if (slash)
            *slash = '\0';
        const bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        if (slash)
            *slash = '/';
        if (!made)
            return false;
        if (!slash || slash[1] == '\0')
            return true;
    }
}

// True when no other user can move a folder on the way to folder aside and put
// one of theirs in its place: up to the root, each one (or link) belongs to the
// user or root, and only its owner may change a folder's entries unless the
// folder is sticky (as /tmp), where nobody removes what is not theirs. Cuts
// folder down as it goes.
bool nobodyElseCanReplace(char *folder)
{
    for (;;) {
        struct stat status;
        if (lstat(folder, &status) != 0 || (status.st_uid != geteuid() && status.st_uid != 0))
            return false;
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISDIR(status.st_mode))
                return false;
            if ((status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0)
                return false;
        }
        char *slash = strrchr(folder, '/');
        if (!slash || folder[1] == '\0')
            return true;
        slash[slash == folder ? 1 : 0] = '\0';
    }
}

// The folders of the absolute path as written, and where its links lead.
bool chainIsSafe(const char *path)
{
    char folder[PATH_MAX];
    const char *const pieces[] = {path};
    if (!join(folder, sizeof folder, pieces, 1) || !nobodyElseCanReplace(folder))
        return false;
    return realpath(path, folder) && nobodyElseCanReplace(folder);
}

// "<base>/lumadesk/" into out when that folder is, or has just been made, the user's own.
bool useFolder(const char *base, bool createBase, char *out, size_t size)
{
    if (!base || base[0] != '/')
        return false;
    char folder[4096];
    const char *const pieces[] = {base, "/", kFolderName};
    if (!join(folder, sizeof folder, pieces, 3))
        return false;
    if (createBase) {
        char parent[4096];
        const char *const baseOnly[] = {base};
        if (!join(parent, sizeof parent, baseOnly, 1) || !makePath(parent))
            return false;
    }
    if (!chainIsSafe(base))
        return false;
    if (mkdir(folder, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status;
    if (lstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
        return false;
    // A folder of the user's own left open by an older version: close it.
    if ((status.st_mode & 077) != 0 && chmod(folder, 0700) != 0)
        return false;
    const char *const withSlash[] = {folder, "/"};
    return join(out, size, withSlash, 2);
}

} // namespace

bool PrivateFolder::isPrivate(const char *path)
{
    struct stat status;
    return path && lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid()
        && (status.st_mode & 077) == 0;
}

bool PrivateFolder::find(char *out, size_t size)
{
    if (size > 0)
        out[0] = '\0';
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivate(runtime) && useFolder(runtime, false, out, size))
        return true;

    char dataHome[4096];
    const char *xdgData = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (xdgData && xdgData[0] == '/') {
        const char *const pieces[] = {xdgData};
        if (!join(dataHome, sizeof dataHome, pieces, 1))
            return false;
    } else if (home && home[0] == '/') {
        const char *const pieces[] = {home, "/.local/share"};
        if (!join(dataHome, sizeof dataHome, pieces, 2))
            return false;
    } else {
        return false;
    }
    if (useFolder(dataHome, true, out, size))
        return true;
    if (size > 0)
        out[0] = '\0';
    return false;
}

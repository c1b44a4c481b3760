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

// Whether no other user can change what the folder may hold: it belongs to
// the user or root, and only its owner may change its entries unless it is
// sticky (as /tmp), where nobody removes what is not theirs.
bool isClosedFolder(const struct stat &status)
{
    return S_ISDIR(status.st_mode) && (status.st_uid == geteuid() || status.st_uid == 0)
        && ((status.st_mode & 022) == 0 || (status.st_mode & S_ISVTX) != 0);
}

// Follows the links of a path: at most this many, as the system does.
constexpr int kMaxLinks = 40;

} // namespace

bool PrivateFolder::nobodyElseCanChange(const char *path)
{
    if (!path || path[0] != '/')
        return false;
    // "pending" holds what is still to walk, "current" the real folder reached
    // (no links in it, so that ".." is its parent as written).
    char pending[PATH_MAX];
    char current[PATH_MAX] = "/";
    const char *const start[] = {path};
    if (!join(pending, sizeof pending, start, 1))
        return false;
    struct stat status;
    if (lstat("/", &status) != 0 || !isClosedFolder(status))
        return false;
    int links = 0;
    size_t at = 0;
    for (;;) {
        while (pending[at] == '/')
            ++at;
        if (pending[at] == '\0')
            return true;
        const size_t end = at + strcspn(pending + at, "/");
        const size_t length = end - at;
        if (length == 1 && pending[at] == '.') {
            at = end;
            continue;
        }
        if (length == 2 && pending[at] == '.' && pending[at + 1] == '.') {
            char *slash = strrchr(current, '/');
            slash[slash == current ? 1 : 0] = '\0';
            at = end;
            continue;
        }
        char next[PATH_MAX];
        const size_t used = strlen(current);
        const size_t glue = current[used - 1] == '/' ? 0 : 1;
        if (used + glue + length + 1 > sizeof next)
            return false;
        memcpy(next, current, used);
        next[used] = '/';
        memcpy(next + used + glue, pending + at, length);
        next[used + glue + length] = '\0';
        // The folder it lies in is closed to others: only an entry of theirs
        // (in a sticky folder) could still be changed by them.
        if (lstat(next, &status) != 0 || (status.st_uid != geteuid() && status.st_uid != 0))
            return false;
        if (S_ISLNK(status.st_mode)) {
            // Walk on where it leads, then what followed it.
            char target[PATH_MAX];
            const ssize_t size = readlink(next, target, sizeof target - 1);
            if (size <= 0 || ++links > kMaxLinks)
                return false;
            target[size] = '\0';
            char rest[PATH_MAX];
            const char *const restPieces[] = {pending + end};
            const char *const walkOn[] = {target, "/", rest};
            if (!join(rest, sizeof rest, restPieces, 1) || !join(pending, sizeof pending, walkOn, 3))
                return false;
            at = 0;
            if (target[0] == '/')
                strcpy(current, "/");
            continue;
        }
        if (!isClosedFolder(status))
            return false;
        memcpy(current, next, strlen(next) + 1);
        at = end;
    }
}

namespace {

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
    if (!PrivateFolder::nobodyElseCanChange(base))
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

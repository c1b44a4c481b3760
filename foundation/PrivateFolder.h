#pragma once

#include <stddef.h>

// The user's private folder for the program's sockets, locks and crash dumps:
// "$XDG_RUNTIME_DIR/lumadesk" when the runtime folder is a real folder of the
// user's own that only the user can enter, else "<data home>/lumadesk", the
// data home being "$XDG_DATA_HOME" or "$HOME/.local/share". The folder is
// created with mode 0700 and used only when it is a real folder (not a link)
// owned by the user that nobody else can enter, below folders and links that
// no other user can replace (each of the user's or root's, and open to others
// only when sticky); a shared folder such as /tmp or the current directory is
// never used.
//
// Threads: any; the environment must not change meanwhile.
class PrivateFolder
{
public:
    // Writes the folder with a final "/" into out (size bytes, always ended
    // with a zero) and returns true; false (out empty) when no folder can be
    // made the user's own.
    static bool find(char *out, size_t size);

    // True when path is a real folder owned by the user with no access for
    // group or others.
    static bool isPrivate(const char *path);

    // True when no other user can change what the absolute path names, walked
    // as it is written: every folder on the way (and on the way of each link,
    // to where it leads) belongs to the user or root and is open to others'
    // writes only when sticky, every link and folder belongs to the user or
    // root, and the path ends in a folder.
    static bool nobodyElseCanChange(const char *path);
};

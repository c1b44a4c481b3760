#pragma once

#include <QString>

// Where a stored ring or notification tone lives on disk. The shipped tones
// are stored relative to the program's folder ("resources/sounds/..."), as
// are profiles written with Windows separators; a user's own file is usually
// an absolute path and is taken as it is.
class SoundFileLocator
{
public:
    // The path to hand to the sound layer; empty for an empty setting.
    // programDir empty: the running program's folder.
    static QString resolve(const QString &stored, const QString &programDir = QString());
};

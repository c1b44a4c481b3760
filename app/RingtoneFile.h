#pragma once

#include <QString>

// Whether a file the user picked can serve as a ringtone before the sound
// layer is asked to play it: a regular, readable file of at most MaxBytes
// that starts as a RIFF/WAVE file. Reads only the first 12 bytes, so a
// special file (a pipe, a device) or a huge one never holds the caller up.
class RingtoneFile
{
public:
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;

    static bool isPlayable(const QString &path);
};

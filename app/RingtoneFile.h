#pragma once

#include <QString>

// Whether a file the user picked can serve as a ringtone before the sound
// layer is asked to play it: a regular, readable file of at most MaxBytes, a
// RIFF/WAVE file whose format chunk, right after the file header, describes
// what the player plays (16-bit PCM, or 8-bit A-law or mu-law, with channels
// and a sample rate) and whose data chunk holds at least one 20 ms frame. Only
// the chunk headers are read, and only from a regular file, so a special file
// (a pipe, a device) or a huge one never holds the caller up.
class RingtoneFile
{
public:
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;

    // Why a file is no ringtone, so the user can be told.
    enum Verdict {
        Playable,
        Unreadable, // missing, no regular file, unreadable or larger than MaxBytes
        NotWave, // readable, but no RIFF/WAVE file
        UnplayableWave, // a WAV file in a format the player does not play, or without sound
    };

    static Verdict check(const QString &path);
    static bool isPlayable(const QString &path) { return check(path) == Playable; }
};

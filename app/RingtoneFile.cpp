/*
 * Judges a file from its first 36 bytes, then walks the chunk headers that follow until one is
 * named data. Checks run from file properties through header and format to the sound data, and the
 * first failure decides the verdict.
 */
#include "RingtoneFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr int kFormatPcm = 1;
constexpr int kFormatAlaw = 6;
constexpr int kFormatUlaw = 7;
// Chunks skipped while looking for the data; more is no sound file.
constexpr int kMaxChunks = 64;

quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

} // namespace

RingtoneFile::Verdict RingtoneFile::check(const QString &path)
{
    if (path.isEmpty())
        return Unreadable;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable() || info.size() > MaxBytes)
        return Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable;
    // The player reads the format chunk at this fixed place.
    const QByteArray head = file.read(36);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return NotWave;
    // A file cut off between bytes 12 and 35 already counts as WAVE, so it is unplayable rather
    // than NotWave.
    if (head.size() != 36 || head.mid(12, 4) != "fmt ")
        return UnplayableWave;
    const quint32 formatLength = le32(head, 16);
    const int format = le16(head, 20);
    const int channels = le16(head, 22);
    const quint32 rate = le32(head, 24);
    const int blockAlign = le16(head, 32);
    const int bits = le16(head, 34);
    if (formatLength < 16 || channels == 0 || rate == 0)
        return UnplayableWave;
    const bool pcm = format == kFormatPcm && bits == 16 && blockAlign == 2 * channels;
    const bool companded = (format == kFormatAlaw || format == kFormatUlaw) && bits == 8 && blockAlign == channels;
    if (!pcm && !companded)
        return UnplayableWave;

    // 12 bytes of file header and 8 of chunk header precede the format body: with length 16 the
    // next chunk starts at 36. 64 bits keep lengths near 4 GiB from wrapping.
    qint64 at = 20 + qint64(formatLength);
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        if (!file.seek(at))
            return UnplayableWave;
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return UnplayableWave;
        const quint32 length = le32(header, 4);
        at += 8;
        if (header.startsWith("data")) {
            // A data chunk may claim more than the file holds; what is there plays.
            const qint64 present = qMin<qint64>(length, info.size() - at);
            // Bytes in 20 ms: 8000 Hz mono 16-bit gives 8000 * 2 / 50 = 320. Below 50 bytes a
            // second this rounds down to 0, so an empty chunk needs its own check.
            const qint64 frame = qint64(rate) * blockAlign / 50;
            return present > 0 && present >= frame ? Playable : UnplayableWave;
        }
        at += length;
    }
    return UnplayableWave;
}

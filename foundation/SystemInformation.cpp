/*
 * Gathers processor, operating system and memory facts and lays them out as report text with CRLF
 * line ends. systemInformation asks operatingSystemName for the system line and takes its sizes
 * from one reading of /proc/meminfo, so the memory lines describe the same moment. A source that
 * cannot be read does not stop the report: names become empty and memory figures zero.
 */
#include "SystemInformation.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// "Name: value kB" lines of /proc/meminfo, in bytes.
QMap<QString, qulonglong> memoryFigures()
{
    QMap<QString, qulonglong> figures;
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return figures;
    // "MemTotal: 2048 kB" is stored as 2048 * 1024 = 2097152, while a line without the unit, such
    // as a page count, keeps its number. Names with parentheses, such as "Active(anon)", do not
    // match and are left out.
    const QRegularExpression pattern(QStringLiteral("^(\\w+):\\s+(\\d+)( kB)?$"));
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(line));
        if (match.hasMatch())
            figures.insert(
                match.captured(1), match.captured(2).toULongLong() * (match.captured(3).isEmpty() ? 1 : 1024));
    }
    return figures;
}

QString distributionName()
{
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The prefix is 12 characters long; the quotes around the value are dropped.
        if (line.startsWith("PRETTY_NAME="))
            return QString::fromUtf8(line.mid(12)).remove(QLatin1Char('"'));
    }
    return QString();
}

} // namespace

QString SystemInformation::operatingSystemName()
{
    QStringList parts;
    const QString distribution = distributionName();
    if (!distribution.isEmpty())
        parts.append(distribution);
    struct utsname names;
    // The three-argument arg() fills all places in one pass, so a percent sign in a name is not
    // taken for a place marker.
    if (uname(&names) == 0)
        parts.append(QStringLiteral("%1 %2 %3")
                         .arg(QString::fromUtf8(names.sysname), QString::fromUtf8(names.release),
                             QString::fromUtf8(names.machine)));
    return parts.join(QStringLiteral(", "));
}

QString SystemInformation::systemInformation()
{
    QString text = kLineEnd + QStringLiteral("System:") + kLineEnd;
    text += QStringLiteral(" Number of Processors: %1").arg(sysconf(_SC_NPROCESSORS_ONLN)) + kLineEnd;
#if defined(__x86_64__)
    text += QStringLiteral(" Processor Type: AMD x86-64") + kLineEnd;
    text += QStringLiteral(" Processor Architecture: AMD64") + kLineEnd;
#else
    struct utsname names;
    const QString machine = uname(&names) == 0 ? QString::fromUtf8(names.machine) : QString();
    text += QStringLiteral(" Processor Type: ") + machine + kLineEnd;
    text += QStringLiteral(" Processor Architecture: ") + machine + kLineEnd;
#endif
    text += QStringLiteral(" Operative System: ") + operatingSystemName() + kLineEnd;

    const QMap<QString, qulonglong> memory = memoryFigures();
    // A name missing from the map gives 0.
    const qulonglong total = memory.value(QStringLiteral("MemTotal"));
    const qulonglong available = memory.value(QStringLiteral("MemAvailable"));
    const qulonglong commitLimit = memory.value(QStringLiteral("CommitLimit"));
    const qulonglong committed = memory.value(QStringLiteral("Committed_AS"));
    text += kLineEnd + QStringLiteral("Memory:") + kLineEnd;
    // The share in use, in whole percent: with 8000 total and 2000 available, 100 - 25 = 75. The
    // test for zero avoids a division by zero when no figures were read.
    text += QStringLiteral(" Memory Load: %1").arg(total ? 100 - available * 100 / total : 0) + kLineEnd;
    text += QStringLiteral(" Total Physical Memory: %1").arg(total) + kLineEnd;
    text += QStringLiteral(" Available Physical Memory: %1").arg(available) + kLineEnd;
    text += QStringLiteral(" Total Virtual Memory: %1").arg(commitLimit) + kLineEnd;
    // Committed memory can exceed the limit when the kernel overcommits, and the unsigned
    // difference would then wrap to a huge number.
    text += QStringLiteral(" Available Virtual Memory: %1").arg(commitLimit > committed ? commitLimit - committed : 0)
        + kLineEnd;
    return text;
}

#include "CrashReportWriter.h"

#include "CLString.h"
#include "CrashDump.h"
#include "CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Exclusive and never through a link, like the dump beside it.
bool writeNewFile(const QString &path, const QByteArray &bytes)
{
    const int fd
        = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QFile file;
    const bool written
        = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && file.write(bytes) == bytes.size();
    file.close();
    return written;
}

} // namespace

int CrashReportWriter::run(const QString &dumpPath, const QString &appName, const QString &version)
{
    CrashDump dump;
    if (!dump.read(dumpPath).isSuccess())
        return 1;
    CLString report;
    if (!CrashHandler::buildReport(dump, report, CLString(appName), CLString(version)))
        return 1;

    const QString reportName = QStringLiteral("crash_info_%1.log").arg(dump.timeStamp());
    const QString reportPath = dump.folder() + reportName;
    const bool reportWritten = writeNewFile(reportPath, report.toQString().toLocal8Bit());

    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    if (!locations.isEmpty() && QDir().mkpath(locations.first())) {
        const QString target = locations.first() + QLatin1Char('/');
        QFile::copy(dumpPath, target + dump.fileName());
        if (reportWritten)
            QFile::copy(reportPath, target + reportName);
    }
    return reportWritten ? 0 : 1;
}

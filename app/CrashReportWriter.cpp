#include "CrashReportWriter.h"

#include "CLString.h"
#include "CrashDump.h"
#include "CrashHandler.h"
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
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

// A dump the crash handler wrote: a plain file (not a link) of the user's own
// that nobody else can read or write, alone in its name, in a private folder.
// Anything else was put there by someone else and gets no report.
bool isOwnDump(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()
        || (status.st_mode & 077) != 0 || status.st_nlink != 1)
        return false;
    return PrivateFolder::isPrivate(QFile::encodeName(QFileInfo(path).absolutePath()).constData());
}

} // namespace

int CrashReportWriter::run(const QString &dumpPath, const QString &appName, const QString &version)
{
    if (!isOwnDump(dumpPath))
        return 1;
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

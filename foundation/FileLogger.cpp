/*
 * Appends time-stamped lines to a UTF-8 log file, moving an oversized file aside once, when the
 * logger is constructed. The level methods differ only in their label and share one write
 * function, which formats the line first and takes the mutex just for the output. A stream exists
 * only if the file could be opened; without it, logging calls do nothing.
 */
#include "FileLogger.h"

#include "OwnerOnlyFiles.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QTextStream>

class FileLoggerPrivate
{
public:
    explicit FileLoggerPrivate(const QString &path)
        : name(u"FileLogger")
        , file(new QFile(path))
    { }
    // The stream goes first: its destructor may still flush into the file, which it does not own.
    ~FileLoggerPrivate()
    {
        delete stream;
        delete file;
    }

    void write(const QString &level, const CLString &tag, const CLString &operation, const CLString &message);

    CLString name;
    QMutex mutex;
    QFile *file;
    // Set only in FileLogger's constructor, so it can be tested without the mutex.
    QTextStream *stream = nullptr;
};

namespace {

// Moves an oversized log aside under "<path>.old", replacing an older one.
void rotateIfLarger(QFile &file, int64_t maxSize)
{
    // A log of exactly maxSize bytes stays; one byte more moves it.
    if (!file.exists() || file.size() <= maxSize)
        return;
    const QString oldPath = file.fileName() + QStringLiteral(".old");
    // The static rename leaves the QFile's own name unchanged, so the later open creates a fresh
    // log at the original path. It refuses to overwrite, hence the removal and second try below.
    // If that fails too, logging continues in the oversized file.
    if (QFile::rename(file.fileName(), oldPath))
        return;
    if (QFile::remove(oldPath))
        QFile::rename(file.fileName(), oldPath);
}

} // namespace

FileLogger::FileLogger(const CLString &path, int64_t maxSize)
    : d(new FileLoggerPrivate(path.toQString()))
{
    // Must come before the open, or output would follow the renamed file.
    rotateIfLarger(*d->file, maxSize);
    if (!d->file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        delete d->file;
        // Cleared so that the destructor does not delete the file twice.
        d->file = nullptr;
        return;
    }
    // The log names numbers, contacts and servers: the user's own.
    OwnerOnlyFiles::restrictFile(d->file->fileName());
    d->stream = new QTextStream(d->file);
    d->stream->setCodec("UTF-8");
}

FileLogger::~FileLogger()
{
    delete d;
}

bool FileLogger::isOpen() const
{
    // Reflects the open at construction; later write errors do not change it.
    return d->stream != nullptr;
}

const CLString &FileLogger::name() const
{
    return d->name;
}

void FileLoggerPrivate::write(
    const QString &level, const CLString &tag, const CLString &operation, const CLString &message)
{
    if (!stream)
        return;
    const QString time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString line = QLatin1Char('[') + time + QStringLiteral("] ") + level + QStringLiteral(" | ")
        + tag.toQString() + QStringLiteral(" | ") + operation.toQString() + QStringLiteral(" | ") + message.toQString();
    // Keeps lines from different threads whole. Qt::endl also flushes, so a finished line is
    // handed to the system before the lock is released.
    QMutexLocker lock(&mutex);
    *stream << line << Qt::endl;
}

void FileLogger::error(const CLString &tag, const CLString &operation, const CLString &message)
{
    // Labels are padded to seven characters, the length of "WARNING", to keep the columns aligned.
    static const QString level = QStringLiteral("ERROR  ");
    d->write(level, tag, operation, message);
}

void FileLogger::warning(const CLString &tag, const CLString &operation, const CLString &message)
{
    static const QString level = QStringLiteral("WARNING");
    d->write(level, tag, operation, message);
}

void FileLogger::info(const CLString &tag, const CLString &operation, const CLString &message)
{
    static const QString level = QStringLiteral("INFO   ");
    d->write(level, tag, operation, message);
}

void FileLogger::debug(const CLString &tag, const CLString &operation, const CLString &message)
{
    static const QString level = QStringLiteral("DEBUG  ");
    d->write(level, tag, operation, message);
}

// No level is filtered out: trace lines are written like errors.
void FileLogger::trace(const CLString &tag, const CLString &operation, const CLString &message)
{
    static const QString level = QStringLiteral("TRACE  ");
    d->write(level, tag, operation, message);
}

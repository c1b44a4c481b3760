/*
 * Wraps one stdio stream together with the path it is opened from, and runs file-system queries on
 * that path through POSIX calls. open() fills m_file and close() clears it; reads, writes and
 * seeks in between share the stream's single position. The queries go by name and need no open
 * stream. setPath() refuses to change the path under an open stream, while rename() changes it
 * once the system has done so.
 */
#include "CLFile.h"

#include "CLBuffer.h"
#include "CLList.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The returned array owns the bytes, so constData() is good only while it lives: within the same
// expression, or as long as a named copy is kept, as in rename().
QByteArray systemPath(const CLString &path)
{
    return QString::fromUtf16(path.toUnicode(), path.length()).toUtf8();
}

const char *stdioMode(int mode)
{
    switch (mode) {
    case CLFile::ModeWrite:
        return "wb";
    case CLFile::ModeAppend:
        return "ab";
    case CLFile::ModeReadUpdate:
        return "rb+";
    case CLFile::ModeWriteUpdate:
        return "wb+";
    case CLFile::ModeAppendUpdate:
        return "ab+";
    default:
        return "rb";
    }
}

const int kReadChunk = 512;

} // namespace

CLFile::CLFile(const CLString &path)
    : m_path(path)
{ }

CLFile::~CLFile()
{
    close();
}

bool CLFile::open(int mode)
{
    if (m_file && !close())
        return false;
    FILE *file = std::fopen(systemPath(m_path).constData(), stdioMode(mode));
    if (!file)
        return false;
    // stdio opens a directory for reading; the platform's file functions do not.
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return false;
    }
    // Stored only after the directory check, so a failed open leaves m_file null.
    m_file = file;
    return true;
}

bool CLFile::close()
{
    if (!m_file)
        return false;
    // fclose releases the stream even when flushing it fails.
    FILE *file = m_file;
    m_file = nullptr;
    return std::fclose(file) == 0;
}

bool CLFile::read(CLBuffer &out, int count)
{
    if (!m_file || count < 0 || !out.ensureAvailable(count))
        return false;
    // Without this case a count of 0 would compare 0 == 0 below and report true; it reports the
    // stream's end flag instead.
    if (count == 0)
        return std::feof(m_file) != 0;
    uint32_t length = out.length();
    size_t got = std::fread(out.data() + length, 1, static_cast<size_t>(count), m_file);
    // Counts only the bytes that came: with 10 held and 100 of 512 read, the length becomes 110
    // and the result rests on the end flag.
    out.setLength(static_cast<int>(length + got));
    return got == static_cast<size_t>(count) || std::feof(m_file) != 0;
}

bool CLFile::readAll(CLBuffer &out)
{
    if (!m_file)
        return false;
    // Stays -1 when the stream cannot seek, as with a pipe; that passes the limit test and skips
    // the single large read.
    off_t size = -1;
    if (fseeko(m_file, 0, SEEK_END) == 0)
        size = ftello(m_file);
    // A file that no buffer can hold is refused before any byte is read.
    if (size > static_cast<off_t>(INT_MAX - out.length()))
        return false;
    // Rewind even when the size is unknown, so the chunks below still read from the start.
    std::rewind(m_file);
    if (size > 0)
        read(out, static_cast<int>(size));
    // The end flag is set only when a read runs past the last byte, so a file read to exactly its
    // size still needs one more read here, which appends nothing and ends the loop. When the size
    // is unknown or 0, these chunks do all the reading.
    while (!std::feof(m_file)) {
        if (!read(out, kReadChunk))
            return false;
    }
    return true;
}

bool CLFile::write(const CLBuffer &bytes)
{
    // fwrite of one item of no bytes writes nothing and reports 0.
    if (!m_file || bytes.length() == 0)
        return false;
    // True can mean no more than that the bytes reached the stdio buffer; a later flush() or
    // close() may still report the failure.
    return std::fwrite(bytes.data(), bytes.length(), 1, m_file) == 1;
}

bool CLFile::flush()
{
    return m_file && std::fflush(m_file) == 0;
}

bool CLFile::isEOF() const
{
    return m_file && std::feof(m_file) != 0;
}

bool CLFile::seek(int64_t offset, int origin)
{
    if (!m_file)
        return false;
    int whence;
    switch (origin) {
    case FromStart:
        whence = SEEK_SET;
        break;
    case FromCurrent:
        whence = SEEK_CUR;
        break;
    case FromEnd:
        whence = SEEK_END;
        break;
    default:
        return false;
    }
    // A successful seek clears the end flag, so isEOF() is false afterwards, even at the end,
    // until a read comes up short.
    return fseeko(m_file, static_cast<off_t>(offset), whence) == 0;
}

// Moves to the end and back, restoring the position before end is judged, so a failed ftello there
// does not strand the stream. The seeks also clear the end flag.
int64_t CLFile::size()
{
    if (!m_file)
        return -1;
    off_t position = ftello(m_file);
    if (position < 0 || fseeko(m_file, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(m_file);
    if (fseeko(m_file, position, SEEK_SET) != 0 || end < 0)
        return -1;
    return static_cast<int64_t>(end);
}

bool CLFile::exists() const
{
    struct stat info;
    return ::stat(systemPath(m_path).constData(), &info) == 0;
}

bool CLFile::isDirectory() const
{
    struct stat info;
    return ::stat(systemPath(m_path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CLFile::remove()
{
    return ::unlink(systemPath(m_path).constData()) == 0;
}

bool CLFile::mkdir()
{
    // The process umask narrows these permissions; an existing path reports false.
    return ::mkdir(systemPath(m_path).constData(), 0777) == 0;
}

bool CLFile::rename(const CLString &newPath)
{
    QByteArray from = systemPath(m_path);
    QByteArray to = systemPath(newPath);
    // Never replace an existing file, as the platform's rename does not either.
    int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // An existing target gives EEXIST, which skips this fallback and reports false.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // The file system cannot refuse to replace: test first.
        struct stat info;
        // lstat does not follow links, so even a dangling symbolic link counts as an existing
        // target.
        if (::lstat(to.constData(), &info) == 0)
            return false;
        result = std::rename(from.constData(), to.constData());
    }
    if (result != 0)
        return false;
    m_path = newPath;
    return true;
}

bool CLFile::setPath(const CLString &path)
{
    if (m_file)
        return false;
    m_path = path;
    return true;
}

bool CLFile::list(CLArray<CLFile> &entries) const
{
    DIR *directory = ::opendir(systemPath(m_path).constData());
    if (!directory)
        return false;
    // Collected in a list first, because the count is unknown until the directory ends and the
    // array is sized once.
    CLList<CLFile> found;
    bool complete = true;
    // Bounded by the directory's size: readdir returns each entry once, then null.
    while (struct dirent *entry = ::readdir(directory)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // With a bare name, opening or querying the entry resolves against the process's working
        // directory, not this directory.
        CLFile *file = new CLFile(CLString(QString::fromUtf8(name)));
        if (!file || !found.add(file)) {
            delete file;
            complete = false;
            break;
        }
    }
    ::closedir(directory);
    if (!complete || !entries.resize(static_cast<uint32_t>(found.count())))
        return false; // `found` deletes what it collected
    // Taking from the front keeps the system's order, and the shrinking list ends the loop.
    for (uint32_t slot = 0; !found.isEmpty(); ++slot)
        entries.set(slot, found.removeAt(0));
    return true;
}

bool CLFile::equals(const CLObject *other) const
{
    auto *file = dynamic_cast<const CLFile *>(other);
    return file && file->m_path == m_path;
}

/*
 * Exercises CLFile and its two stream wrappers against real files in a temporary directory that
 * each test gets afresh. Files are mostly prepared and inspected through QFile, so that a mistake
 * in CLFile cannot hide itself by being made in both directions. The tests fix what each open mode
 * does to existing content, what a closed file answers, how reads append to a CLBuffer, and what
 * state remains after a failure. The streams work on a CLFile passed by pointer, so closing a
 * stream closes that file.
 */
#include "CLFile.h"
#include "CLBuffer.h"
#include "CLFileInputStream.h"
#include "CLFileOutputStream.h"
#include "CLInteger.h"
#include "CLString.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string bytesOf(const CLBuffer &buffer)
{
    return std::string(reinterpret_cast<const char *>(buffer.data()), buffer.length());
}

CLBuffer bufferOf(const std::string &text)
{
    return CLBuffer(text.data(), static_cast<int>(text.size()));
}

class CLFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    CLString pathOf(const QString &name) const { return CLString(m_dir.filePath(name)); }

    // An ASSERT in here leaves only this helper, and the calling test goes on. The content reaches
    // the disk when the local QFile is destroyed.
    void writeFile(const QString &name, const std::string &content)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content.data(), static_cast<qint64>(content.size())), qint64(content.size()));
    }

    // The marker text tells a file that cannot be opened from one that is empty.
    std::string readFile(const QString &name) const
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CLFileTest, OpenModesReadWriteAndAppendAsStdio)
{
    struct Case
    {
        const char *name;
        // The values 9 and -1 fall outside the named modes and are expected to read. Mode 3 keeps
        // the content and starts at offset 0, so writing "N" over "old" leaves "Nld".
        int mode;
        const char *write; // null: the open is read-only and a write fails
        std::string result;
    } cases[] = {
        {"0 reads", CLFile::ModeRead, nullptr, "old"},
        {"9 reads", 9, nullptr, "old"},
        {"-1 reads", -1, nullptr, "old"},
        {"1 truncates", CLFile::ModeWrite, "new", "new"},
        {"2 appends", CLFile::ModeAppend, "+", "old+"},
        {"3 updates in place", CLFile::ModeReadUpdate, "N", "Nld"},
        {"4 truncates for update", CLFile::ModeWriteUpdate, "x", "x"},
        {"5 appends for update", CLFile::ModeAppendUpdate, "!", "old!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the old content again, as the one before may have changed it.
        writeFile("f.txt", "old");
        CLFile file(pathOf("f.txt"));
        ASSERT_TRUE(file.open(c.mode));
        // For the reading modes "zz" is offered and must be refused, leaving "old" on the disk.
        bool written = file.write(bufferOf(c.write ? c.write : "zz"));
        if (written)
            file.flush(); // a failed write can still leave bytes buffered
        EXPECT_EQ(written, c.write != nullptr);
        // Closing comes before the check so that buffered bytes are on the disk when QFile reads
        // them.
        file.close();
        EXPECT_EQ(readFile("f.txt"), c.result);
    }
}

// A file that was never opened answers false throughout and -1 for its size. That holds for
// isEOF() too, so a loop that runs until the end of the file must check separately that the file
// is open.
TEST_F(CLFileTest, ClosedFileRefusesEveryOperation)
{
    writeFile("f.txt", "data");
    CLFile file(pathOf("f.txt"));
    CLBuffer out;
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.close());
    EXPECT_FALSE(file.read(out, 4));
    EXPECT_FALSE(file.readAll(out));
    EXPECT_FALSE(file.write(bufferOf("x")));
    EXPECT_FALSE(file.flush());
    EXPECT_FALSE(file.isEOF());
    EXPECT_FALSE(file.seek(0, CLFile::FromStart));
    EXPECT_EQ(file.size(), -1);
    EXPECT_EQ(out.length(), 0u);
    EXPECT_EQ(readFile("f.txt"), "data");

    CLFile missing(pathOf("missing.txt"));
    EXPECT_FALSE(missing.open(CLFile::ModeRead));
    EXPECT_FALSE(missing.isOpen());
}

TEST_F(CLFileTest, WritingAnEmptyBufferReportsFalse)
{
    CLFile file(pathOf("f.txt"));
    ASSERT_TRUE(file.open(CLFile::ModeWrite));
    EXPECT_FALSE(file.write(CLBuffer()));
    // A buffer built with just a size is expected to count as empty as well. Neither refusal harms
    // the open file, since the next write succeeds.
    EXPECT_FALSE(file.write(CLBuffer(8)));
    EXPECT_TRUE(file.write(bufferOf("ok")));
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readFile("f.txt"), "ok");
}

TEST_F(CLFileTest, ReadReportsExactCountsOrTheEnd)
{
    writeFile("f.txt", "abcdef");
    CLFile file(pathOf("f.txt"));
    ASSERT_TRUE(file.open(CLFile::ModeRead));
    EXPECT_EQ(file.size(), 6);
    CLBuffer out;
    EXPECT_TRUE(file.read(out, 4));
    EXPECT_FALSE(file.isEOF());
    EXPECT_EQ(file.size(), 6) << "size keeps the position";
    // Ten bytes are asked for and two are left. The read still succeeds, appends "ef" to the
    // "abcd" already held, and meets the end of the file.
    EXPECT_TRUE(file.read(out, 10)) << "short read at the end of the file";
    EXPECT_TRUE(file.isEOF());
    EXPECT_EQ(bytesOf(out), "abcdef");

    ASSERT_TRUE(file.seek(-2, CLFile::FromEnd));
    // Reads append, so the buffer has to be emptied before its content is compared.
    out.clear();
    EXPECT_TRUE(file.read(out, 2));
    EXPECT_EQ(bytesOf(out), "ef");
    ASSERT_TRUE(file.seek(1, CLFile::FromStart));
    // The second seek counts from the first: 1 + 1 gives offset 2, where "c" stands.
    ASSERT_TRUE(file.seek(1, CLFile::FromCurrent));
    out.clear();
    EXPECT_TRUE(file.read(out, 1));
    EXPECT_EQ(bytesOf(out), "c");
    EXPECT_FALSE(file.seek(0, 3)) << "unknown origin";
    EXPECT_FALSE(file.read(out, 0)) << "nothing asked and not at the end";
}

TEST_F(CLFileTest, ReadAllReadsFromTheStartWhateverThePosition)
{
    // The repeating alphabet makes a lost or shifted block visible in the comparison.
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += char('a' + i % 26);
    writeFile("big.bin", content);
    writeFile("empty.bin", "");

    CLFile big(pathOf("big.bin"));
    ASSERT_TRUE(big.open(CLFile::ModeRead));
    ASSERT_TRUE(big.seek(100, CLFile::FromStart));
    CLBuffer out(">", 1);
    ASSERT_TRUE(big.readAll(out));
    EXPECT_EQ(bytesOf(out), ">" + content) << "appended after what the buffer held";

    CLFile empty(pathOf("empty.bin"));
    ASSERT_TRUE(empty.open(CLFile::ModeRead));
    CLBuffer nothing;
    // An empty file is a success with nothing added, unlike a read() that gets no bytes.
    EXPECT_TRUE(empty.readAll(nothing));
    EXPECT_EQ(nothing.length(), 0u);

    CLFile writeOnly(pathOf("big.bin"));
    // Append mode is used because write mode would truncate the file on opening.
    ASSERT_TRUE(writeOnly.open(CLFile::ModeAppend));
    EXPECT_FALSE(writeOnly.readAll(nothing)) << "a file opened for writing cannot be read";
}

TEST_F(CLFileTest, FileSystemQueries)
{
    writeFile("f.txt", "x");
    CLFile file(pathOf("f.txt"));
    CLFile dir(pathOf("sub"));
    CLFile nested(pathOf("a/b"));
    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_FALSE(dir.exists());
    EXPECT_TRUE(dir.mkdir());
    EXPECT_TRUE(dir.isDirectory());
    EXPECT_FALSE(dir.mkdir()) << "already there";
    // The parent "a" does not exist, and mkdir() does not create it.
    EXPECT_FALSE(nested.mkdir()) << "one level only";
    EXPECT_FALSE(dir.remove()) << "a directory is not removed as a file";
    EXPECT_TRUE(dir.exists());
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(file.remove());
}

// On Linux fopen can open a directory for reading, so the reading modes need this check as much as
// the writing ones. Afterwards the object must look like any closed file.
TEST_F(CLFileTest, DirectoryIsNotOpenedInAnyMode)
{
    CLFile dir(pathOf("sub"));
    ASSERT_TRUE(dir.mkdir());
    for (int mode : {0, 1, 2, 3, 4, 5, 9}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(dir.open(mode));
        EXPECT_FALSE(dir.isOpen());
        EXPECT_EQ(dir.size(), -1);
    }
}

TEST_F(CLFileTest, FailedCloseStillLetsGoOfTheFile)
{
    // /dev/full takes the buffered bytes and refuses them when close flushes
    // them; the stream is gone all the same, so nothing may close it again.
    struct Case
    {
        const char *name;
        // Each function ends the open stream in its own way and returns the result. Opening over
        // an open file closes the old stream first, and that failure makes the open fail too.
        std::function<bool(CLFile &)> close;
    } cases[] = {
        {"close", [](CLFile &file) { return file.close(); }},
        {"open over it", [](CLFile &file) { return file.open(CLFile::ModeWrite); }},
        {"output stream", [](CLFile &file) { return CLFileOutputStream(&file).close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLFile file(CLString(u"/dev/full"));
        ASSERT_TRUE(file.open(CLFile::ModeWrite));
        // The write succeeds because the four bytes only reach the stream's buffer; the device
        // refuses them later, at the flush.
        ASSERT_TRUE(file.write(bufferOf("lost")));
        EXPECT_FALSE(c.close(file));
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.close());
        writeFile("next.txt", "next");
        // setPath() works only on a closed file, so its success also shows that the failed close
        // left the object reusable.
        ASSERT_TRUE(file.setPath(pathOf("next.txt")));
        ASSERT_TRUE(file.open(CLFile::ModeRead));
        CLBuffer out;
        EXPECT_TRUE(file.readAll(out));
        EXPECT_EQ(bytesOf(out), "next");
    } // the destructors close only the second file
}

TEST_F(CLFileTest, ReadingPastTwoGibibytesFailsAndKeepsTheBuffer)
{
    writeFile("f.txt", "abcdef");
    CLFile file(pathOf("f.txt"));
    ASSERT_TRUE(file.open(CLFile::ModeRead));
    CLBuffer out = bufferOf("x");
    // One byte held plus INT_MAX asked for is more than an int can count. The refusal must come
    // before the buffer grows and before the position moves, which is why the next read still gets
    // all six bytes.
    EXPECT_FALSE(file.read(out, INT_MAX));
    EXPECT_EQ(bytesOf(out), "x");
    EXPECT_EQ(out.capacity(), 1u);
    EXPECT_TRUE(file.read(out, 6));
    EXPECT_EQ(bytesOf(out), "xabcdef");

    // A (sparse) file larger than any buffer is refused at once.
    QFile large(m_dir.filePath("large.bin"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // The size is 2147483649, two more than INT_MAX. Resizing writes no data, so the test needs
    // hardly any disk space.
    ASSERT_TRUE(large.resize(qint64(INT_MAX) + 2));
    large.close();
    CLFile tooLarge(pathOf("large.bin"));
    ASSERT_TRUE(tooLarge.open(CLFile::ModeRead));
    CLBuffer all;
    EXPECT_FALSE(tooLarge.readAll(all));
    EXPECT_EQ(all.length(), 0u);
}

TEST_F(CLFileTest, RenameNeverReplacesAnExistingFile)
{
    writeFile("a.txt", "A");
    writeFile("b.txt", "B");
    CLFile file(pathOf("a.txt"));
    // The system's own rename replaces an existing target without a word, so the refusal has to
    // come from CLFile. The stored path changes only when the rename succeeds.
    EXPECT_FALSE(file.rename(pathOf("b.txt")));
    EXPECT_TRUE(file.path() == pathOf("a.txt"));
    EXPECT_EQ(readFile("b.txt"), "B");

    ASSERT_TRUE(file.rename(pathOf("c.txt")));
    EXPECT_TRUE(file.path() == pathOf("c.txt"));
    EXPECT_EQ(readFile("c.txt"), "A");
    EXPECT_EQ(readFile("a.txt"), "<missing>");
}

TEST_F(CLFileTest, SetPathOnlyWhileClosed)
{
    writeFile("a.txt", "A");
    CLFile file(pathOf("a.txt"));
    ASSERT_TRUE(file.open(CLFile::ModeRead));
    // A path changed while the file is open would no longer name the file being read.
    EXPECT_FALSE(file.setPath(pathOf("b.txt")));
    EXPECT_TRUE(file.path() == pathOf("a.txt"));
    ASSERT_TRUE(file.close());
    // The new path need not exist; "b.txt" was never created.
    EXPECT_TRUE(file.setPath(pathOf("b.txt")));
    EXPECT_TRUE(file.path() == pathOf("b.txt"));
}

TEST_F(CLFileTest, PathsReachTheSystemAsUtf8)
{
    // Above the Basic Multilingual Plane too: the surrogate pair must become one character.
    const QString name = QString::fromUtf8("Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9E.txt");
    CLFile file(pathOf(name));
    ASSERT_TRUE(file.open(CLFile::ModeWrite));
    ASSERT_TRUE(file.write(bufferOf("hi")));
    ASSERT_TRUE(file.close());
    // Reading through QFile checks the name on the disk independently of CLFile's own conversion.
    EXPECT_EQ(readFile(name), "hi");
    EXPECT_TRUE(file.exists());

    CLFile dir(CLString(m_dir.path()));
    CLArray<CLFile> entries;
    ASSERT_TRUE(dir.list(entries));
    ASSERT_EQ(entries.count(), 1u);
    // The listing has to turn the UTF-8 name back into the same UTF-16 text.
    EXPECT_EQ(entries.get(0)->path().toQString(), name);
}

TEST_F(CLFileTest, ListGivesBareNamesWithoutDotEntries)
{
    writeFile("a.txt", "");
    writeFile("b.txt", "");
    writeFile(".hidden", "");
    QDir(m_dir.path()).mkdir("sub");

    CLFile dir(CLString(m_dir.path()));
    CLArray<CLFile> entries;
    // Five slots against four real entries: any left over would show up in the count or as a null.
    entries.resize(5); // replaced by the listing
    ASSERT_TRUE(dir.list(entries));
    std::vector<QString> names;
    for (uint32_t i = 0; i < entries.count(); ++i) {
        ASSERT_NE(entries.get(i), nullptr);
        // An entry's path is the bare name, such as "a.txt", so it must be joined with the
        // directory's path before it can be used from elsewhere.
        names.push_back(entries.get(i)->path().toQString());
    }
    std::sort(names.begin(), names.end()); // the system's order is not fixed
    EXPECT_EQ(names, (std::vector<QString> {".hidden", "a.txt", "b.txt", "sub"}));

    CLFile missing(pathOf("missing"));
    EXPECT_FALSE(missing.list(entries));
    CLFile plainFile(pathOf("a.txt"));
    EXPECT_FALSE(plainFile.list(entries));
    EXPECT_EQ(entries.count(), 4u) << "a failed listing keeps the old entries";
}

TEST_F(CLFileTest, EqualsAnotherFileOnTheSamePath)
{
    CLFile a(CLString(u"x/y.txt")), sameAsA(CLString(u"x/y.txt")), other(CLString(u"x/z.txt"));
    CLString pathText(u"x/y.txt");
    CLInteger notAFile(0);
    EXPECT_TRUE(a.equals(&sameAsA));
    EXPECT_FALSE(a.equals(&other));
    EXPECT_FALSE(a.equals(&pathText));
    EXPECT_FALSE(a.equals(&notAFile));
    // The hash is that of the path text, in keeping with equality by path. Equal hashes do not
    // make a string equal to a file, as the check above shows.
    EXPECT_EQ(a.hashCode(), pathText.hashCode());
}

TEST_F(CLFileTest, InputStreamGivesNoByteAtTheEnd)
{
    writeFile("f.bin", "ab");
    CLFile file(pathOf("f.bin"));
    ASSERT_TRUE(file.open(CLFile::ModeRead));
    CLFileInputStream in(&file);
    uint8_t byte = 0;
    ASSERT_TRUE(in.read(&byte));
    EXPECT_EQ(byte, 'a');
    // Skipping "b" reaches offset 2, the end of the data, but it is the failed read after it that
    // is expected to report the end.
    ASSERT_TRUE(in.skip(1));
    EXPECT_FALSE(in.read(&byte)) << "no byte came, so no success";
    // A failed read leaves the caller's byte as it was, so the return value must be checked.
    EXPECT_EQ(byte, 'a');
    EXPECT_TRUE(in.isEOF());

    ASSERT_TRUE(in.seek(0, CLFile::FromStart));
    EXPECT_FALSE(in.isEOF());
    CLBuffer out;
    EXPECT_TRUE(in.read(out, 2));
    EXPECT_EQ(bytesOf(out), "ab");
    EXPECT_TRUE(in.close());
    EXPECT_FALSE(in.isEOF()) << "a closed file is not at its end";
    EXPECT_FALSE(in.read(&byte));
    EXPECT_FALSE(in.skip(0));
}

TEST_F(CLFileTest, OutputStreamWritesThroughToTheFile)
{
    CLFile file(pathOf("out.bin"));
    ASSERT_TRUE(file.open(CLFile::ModeWrite));
    CLFileOutputStream out(&file);
    // The cast selects the overload that writes a single byte.
    EXPECT_TRUE(out.write(uint8_t('a')));
    EXPECT_TRUE(out.write("bc", 2));
    EXPECT_FALSE(out.write("", 0)) << "one item of nothing is not written";
    EXPECT_TRUE(out.write(bufferOf("de")));
    EXPECT_TRUE(out.flush());
    // The file is still open here, so the bytes are visible to a second reader only because of the
    // flush.
    EXPECT_EQ(readFile("out.bin"), "abcde");
    EXPECT_TRUE(out.close());
    EXPECT_FALSE(out.flush());
    EXPECT_FALSE(out.write(uint8_t('x')));
    EXPECT_FALSE(out.write("x", 1));
    EXPECT_FALSE(out.close());
}

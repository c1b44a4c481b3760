/*
 * Checks zipFolder and listFolders on a real folder tree in a temporary directory. The fixture
 * builds the tree anew for each test; a test then packs it and reads the archive back with Qt's
 * private zip reader to compare names and contents. Entries carry bare file names without folders,
 * so files from different folders can share a name. The tests also fix what happens with missing
 * folders, archives that cannot be written and symbolic links.
 */
#include "ZipHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <private/qzipreader_p.h>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts and text lists.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Entry name -> content, read back with Qt's zip reader. That reader drops the
// leading dot of a stored name in its listing, so ".hidden.log" is listed as
// "hidden.log"; its data is found under the stored name.
QMap<QString, QByteArray> readArchive(const QString &path)
{
    // A map keeps one value per name, so two entries with the same name become one here. Tests
    // that expect duplicates have to walk the reader's list themselves.
    QMap<QString, QByteArray> entries;
    QZipReader reader(path);
    EXPECT_EQ(reader.status(), QZipReader::NoError);
    for (const QZipReader::FileInfo &info : reader.fileInfoList())
        entries.insert(info.filePath, reader.fileData(info.filePath));
    return entries;
}

class ZipHelpersTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // directory or folders.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath("logs");
        // "out" lies beside "logs", so an archive being written is never among the files to pack.
        // The folders have to exist before put is called, because opening a file for writing does
        // not create its parent folder.
        for (const char *folder : {"logs", "logs/sub", "logs/sub/.deep", "logs/empty", "out"})
            ASSERT_TRUE(QDir().mkpath(m_dir.filePath(folder)));
        put("logs/lumadesk.log", "top log");
        put("logs/history.csv", "a;b");
        put("logs/.hidden.log", "hidden");
        put("logs/notes.txt", "not packed");
        put("logs/sub/sip.log", "sub log");
        put("logs/sub/.deep/calls.csv", "deep csv");
        put("logs/sub/.deep/lumadesk.log", "deep log, same name as the top one");
    }

    // The path is relative to the temporary directory and not to m_root. A failed assertion leaves
    // only this function, and the caller goes on.
    void put(const char *relative, const QByteArray &content)
    {
        QFile file(m_dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    QString archivePath(const char *name) const { return m_dir.filePath(QStringLiteral("out/") + name); }

    QTemporaryDir m_dir;
    QString m_root;
    const QStringList m_filters = {"*.log", "*.csv"};
};

} // namespace

TEST_F(ZipHelpersTest, TopFolderOnlyPacksItsMatchingFilesUnderBareNames)
{
    const QString zip = archivePath("top.zip");
    ASSERT_TRUE(zipFolder(m_root, zip, m_filters, false));
    const QMap<QString, QByteArray> entries = readArchive(zip);
    EXPECT_EQ(entries.keys(), QStringList({"hidden.log", "history.csv", "lumadesk.log"}));
    EXPECT_EQ(entries.value("lumadesk.log"), QByteArray("top log"));
    // The content is asked for by the stored name with its dot, since the listed name would not
    // find it.
    EXPECT_EQ(QZipReader(zip).fileData(".hidden.log"), QByteArray("hidden"));
    EXPECT_EQ(entries.value("history.csv"), QByteArray("a;b"));
}

TEST_F(ZipHelpersTest, RecursivePackingAddsSubfolderFilesUnderBareNames)
{
    const QString zip = archivePath("all.zip");
    ASSERT_TRUE(zipFolder(m_root, zip, m_filters, true));
    QZipReader reader(zip);
    QStringList names;
    for (const QZipReader::FileInfo &info : reader.fileInfoList()) {
        // Subfolders add their files but no folder entries of their own.
        EXPECT_TRUE(info.isFile);
        names << info.filePath;
    }
    // Sorting keeps the order of entries in the archive out of the comparison.
    names.sort();
    // The two lumadesk.log files are both there, under the same name.
    EXPECT_EQ(
        names, QStringList({"calls.csv", "hidden.log", "history.csv", "lumadesk.log", "lumadesk.log", "sip.log"}));
}

TEST_F(ZipHelpersTest, NoFiltersPackEveryFile)
{
    const QString zip = archivePath("every.zip");
    ASSERT_TRUE(zipFolder(m_root, zip, QStringList(), false));
    EXPECT_EQ(readArchive(zip).keys(), QStringList({"hidden.log", "history.csv", "lumadesk.log", "notes.txt"}));
}

TEST_F(ZipHelpersTest, EmptyFolderGivesAValidEmptyArchive)
{
    const QString zip = archivePath("empty.zip");
    // An older archive of the same name is replaced.
    ASSERT_TRUE(zipFolder(m_root, zip, m_filters, false));
    // The first call leaves three files in the archive, so an empty listing afterwards shows that
    // the old content was replaced and not added to.
    ASSERT_TRUE(zipFolder(m_dir.filePath("logs/empty"), zip, m_filters, true));
    // Even a zip archive without entries has a closing record, so a file of size 0 would not be a
    // valid one.
    EXPECT_TRUE(QFileInfo(zip).size() > 0);
    EXPECT_TRUE(readArchive(zip).isEmpty());
}

TEST_F(ZipHelpersTest, FailsWithoutMakingAnArchiveWhenTheFolderIsMissing)
{
    const QString zip = archivePath("missing.zip");
    EXPECT_FALSE(zipFolder(m_dir.filePath("nowhere"), zip, m_filters, true));
    EXPECT_FALSE(QFileInfo::exists(zip));
    // A file is not a folder either.
    EXPECT_FALSE(zipFolder(m_dir.filePath("logs/notes.txt"), zip, m_filters, true));
    EXPECT_FALSE(QFileInfo::exists(zip));
}

// An archive that cannot be made is told from one that cannot be written whole.
TEST_F(ZipHelpersTest, ReportsAnArchiveThatCannotBeWritten)
{
    const struct
    {
        const char *name;
        QString zipPath;
        // NoError marks the case that should succeed, so this one value gives both the expected
        // error and the expected return value.
        QFileDevice::FileError error;
    } cases[] = {
        {"no such folder", m_dir.filePath("no/such/folder/out.zip"), QFileDevice::OpenError},
        // Opens, then every write fails as on a full disk.
        {"full disk", QStringLiteral("/dev/full"), QFileDevice::ResourceError},
        {"written", archivePath("written.zip"), QFileDevice::NoError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects ResizeError, so a zipFolder that left the variable alone would fail even
        // in the successful case.
        QFileDevice::FileError error = QFileDevice::ResizeError;
        EXPECT_EQ(zipFolder(m_root, c.zipPath, m_filters, false, &error), c.error == QFileDevice::NoError);
        EXPECT_EQ(error, c.error);
    }
    QFileDevice::FileError error = QFileDevice::ResizeError;
    // The call returns false with NoError. A caller therefore has to check the return value first
    // and use the error only to tell an archive problem from a missing source folder.
    EXPECT_FALSE(zipFolder(m_dir.filePath("nowhere"), archivePath("none.zip"), m_filters, false, &error));
    EXPECT_EQ(error, QFileDevice::NoError) << "a missing folder is no archive's fault";
}

TEST_F(ZipHelpersTest, ListsEachFolderBeforeItsSubfolders)
{
    const QString root = QFileInfo(m_root).absoluteFilePath();
    EXPECT_EQ(listFolders(m_root, false), QStringList({root}));
    // Hidden folders such as ".deep" are listed too, and the paths are absolute, which is why root
    // is made absolute for the comparison.
    EXPECT_EQ(listFolders(m_root, true), QStringList({root, root + "/empty", root + "/sub", root + "/sub/.deep"}));
    EXPECT_TRUE(listFolders(m_dir.filePath("nowhere"), true).isEmpty());
}

TEST_F(ZipHelpersTest, LinksAreNeitherPackedNorFollowed)
{
    put("secret.txt", "outside");
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("private")));
    put("private/keys.log", "outside too");
    // A relative link target is resolved from the folder that holds the link, so this one leads
    // from logs to secret.txt beside it.
    ASSERT_TRUE(QFile::link("../secret.txt", m_root + "/relative.log"));
    ASSERT_TRUE(QFile::link(m_dir.filePath("secret.txt"), m_root + "/sub/absolute.log"));
    ASSERT_TRUE(QFile::link(m_dir.filePath("private"), m_root + "/private"));
    // This link points back to the root, so a walk that followed it would enter the same folders
    // again and again.
    ASSERT_TRUE(QFile::link(m_root, m_root + "/sub/loop"));

    const QString root = QFileInfo(m_root).absoluteFilePath();
    EXPECT_EQ(listFolders(m_root, true), QStringList({root, root + "/empty", root + "/sub", root + "/sub/.deep"}));
    const QString zip = archivePath("links.zip");
    // Packing without filters makes sure the links are left out for being links and not for their
    // names. keys.log would appear if the linked folder were entered.
    ASSERT_TRUE(zipFolder(m_root, zip, QStringList(), true));
    QStringList names;
    // fileInfoList returns its list by value, so the loop can use it after the temporary reader is
    // gone.
    for (const QZipReader::FileInfo &info : QZipReader(zip).fileInfoList())
        names << info.filePath;
    names.sort();
    EXPECT_EQ(names,
        QStringList(
            {"calls.csv", "hidden.log", "history.csv", "lumadesk.log", "lumadesk.log", "notes.txt", "sip.log"}));
}

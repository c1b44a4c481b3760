#include "PrivateFolder.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

QString found()
{
    char folder[PATH_MAX];
    return PrivateFolder::find(folder, sizeof folder) ? QFile::decodeName(folder) : QString();
}

} // namespace

// The runtime folder is used only when it is the user's own and closed to
// others; otherwise the folder under the data home; never a shared one.
TEST(PrivateFolderTest, UsesTheRuntimeFolderOnlyWhenItIsTheUsersOwn)
{
    enum Runtime { Private, OpenToAll, Link, OtherOwner, Unset, Relative, PlantedSubfolder, PlantedLink };
    struct Case
    {
        const char *name;
        Runtime runtime;
        bool needsRoot;
        bool usesRuntime;
    };
    const Case cases[] = {
        {"private runtime folder", Private, false, true},
        {"runtime folder open to all", OpenToAll, false, false},
        {"runtime folder is a link", Link, false, false},
        {"runtime folder of another user", OtherOwner, true, false},
        {"no runtime folder", Unset, false, false},
        {"relative runtime folder", Relative, false, false},
        {"subfolder planted by another user", PlantedSubfolder, true, false},
        {"subfolder is a planted link", PlantedLink, false, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needsRoot && geteuid() != 0)
            continue;
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString runtime = root.path() + QStringLiteral("/runtime");
        const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(runtime) && QDir().mkpath(elsewhere));
        chmod(QFile::encodeName(runtime).constData(), 0700);
        chmod(QFile::encodeName(elsewhere).constData(), 0700);
        QString runtimeValue = runtime;
        switch (test.runtime) {
        case OpenToAll:
            chmod(QFile::encodeName(runtime).constData(), 0777);
            break;
        case Link:
            runtimeValue = root.path() + QStringLiteral("/link");
            ASSERT_TRUE(QFile::link(elsewhere, runtimeValue));
            break;
        case OtherOwner:
            ASSERT_EQ(chown(QFile::encodeName(runtime).constData(), kOtherUser, kOtherUser), 0);
            break;
        case Unset:
            runtimeValue = QString();
            break;
        case Relative:
            runtimeValue = QStringLiteral("runtime");
            break;
        case PlantedSubfolder:
            ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/lumadesk")));
            ASSERT_EQ(chown(QFile::encodeName(runtime + QStringLiteral("/lumadesk")).constData(), kOtherUser, 0), 0);
            break;
        case PlantedLink:
            ASSERT_TRUE(QFile::link(elsewhere, runtime + QStringLiteral("/lumadesk")));
            break;
        case Private:
            break;
        }
        const QString dataHome = root.path() + QStringLiteral("/data/share");
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtimeValue));
        ScopedEnvironment dataVariable("XDG_DATA_HOME", QFile::encodeName(dataHome));

        const QString folder = found();
        const QString expected = (test.usesRuntime ? runtime : dataHome) + QStringLiteral("/lumadesk/");
        EXPECT_EQ(folder, expected);
        EXPECT_TRUE(PrivateFolder::isPrivate(QFile::encodeName(folder).constData()));
        struct stat status;
        ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
}

// A folder on the way that another user could move aside and replace with one
// of theirs (open to others and not sticky, or a link of theirs) keeps the
// folder below it from being used; sticky folders open to all (/tmp) do not.
TEST(PrivateFolderTest, UsesNoFolderBehindOneAnotherUserCouldReplace)
{
    struct Case
    {
        const char *name;
        mode_t parentMode;
        bool linkOfAnotherUser;
        bool usesRuntime;
    };
    const Case cases[] = {
        {"parent closed to others", 0755, false, true},
        {"parent open to all", 0777, false, false},
        {"parent open to its group", 0770, false, false},
        {"sticky parent open to all", 01777, false, true},
        {"reached through another user's link", 0755, true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        if (test.linkOfAnotherUser && geteuid() != 0)
            continue;
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString parent = root.path() + QStringLiteral("/parent");
        const QString runtime = parent + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        chmod(QFile::encodeName(runtime).constData(), 0700);
        chmod(QFile::encodeName(parent).constData(), test.parentMode);
        QString runtimeValue = runtime;
        if (test.linkOfAnotherUser) {
            runtimeValue = root.path() + QStringLiteral("/link");
            ASSERT_TRUE(QFile::link(parent, runtimeValue));
            ASSERT_EQ(lchown(QFile::encodeName(runtimeValue).constData(), kOtherUser, kOtherUser), 0);
            runtimeValue += QStringLiteral("/runtime");
        }
        const QString dataHome = root.path() + QStringLiteral("/data/share");
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtimeValue));
        ScopedEnvironment dataVariable("XDG_DATA_HOME", QFile::encodeName(dataHome));
        EXPECT_EQ(found(), (test.usesRuntime ? runtimeValue : dataHome) + QStringLiteral("/lumadesk/"));

        // The same for the data home: then there is no folder at all.
        ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", QByteArray());
        ScopedEnvironment dataInParent("XDG_DATA_HOME", QFile::encodeName(runtimeValue + QStringLiteral("/share")));
        EXPECT_EQ(found(), test.usesRuntime ? runtimeValue + QStringLiteral("/share/lumadesk/") : QString());
        chmod(QFile::encodeName(parent).constData(), 0700);
    }
}

// Without a runtime folder and with no data home that can be made the user's
// own there is no folder at all: no falling back to the current directory or
// the temporary folder.
TEST(PrivateFolderTest, FindsNoFolderRatherThanASharedOne)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString notAFolder = root.path() + QStringLiteral("/file");
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case
    {
        const char *name;
        QString dataHome;
        QString home;
    };
    const Case cases[] = {
        {"data home is a file", notAFolder, QString()},
        {"no data home and no home", QString(), QString()},
        {"relative data home and home", QStringLiteral("share"), QStringLiteral("home")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QByteArray());
        ScopedEnvironment dataVariable("XDG_DATA_HOME", QFile::encodeName(test.dataHome));
        ScopedEnvironment homeVariable("HOME", QFile::encodeName(test.home));
        char folder[PATH_MAX] = "unchanged";
        EXPECT_FALSE(PrivateFolder::find(folder, sizeof folder));
        EXPECT_STREQ(folder, "");
    }
}

// The path is judged as it is written and walked: a link that lies in a folder
// others can change, or leads through one on its way, makes it unsafe even
// when the folder it ends in is closed; links of the user's own in closed
// folders, relative ones and ".." are followed as the system does.
TEST(PrivateFolderTest, APathIsSafeOnlyWhenNothingOnItsWayCanBeChangedByOthers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.path();
    const auto folder = [&](const char *name, mode_t mode) {
        const QString path = base + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    const auto link = [&](const char *target, const char *name) {
        EXPECT_EQ(symlink(target, QFile::encodeName(base + QLatin1Char('/') + QLatin1String(name)).constData()), 0);
    };
    folder("closed/data", 0700);
    chmod(QFile::encodeName(base + QStringLiteral("/closed")).constData(), 0700);
    folder("open", 0777);
    folder("sticky", 01777);
    link("../closed", "open/to-closed"); // in a folder open to all
    link("../closed", "sticky/to-closed"); // the user's own, in a sticky folder
    link("open/to-closed", "through-open"); // closed itself, but its way leads through "open"
    link("closed", "to-closed"); // the user's own, in a closed folder
    link("data", "closed/relative");
    link("loop-b", "loop-a");
    link("loop-a", "loop-b");
    folder("shared", 0777);

    struct Case
    {
        const char *path; // below the test's folder
        bool safe;
    } cases[] = {
        {"/closed/data", true},
        {"/to-closed/data", true},
        {"/closed/relative", true},
        {"/closed/data/../data/./", true},
        {"/sticky/to-closed/data", true},
        {"/open/to-closed/data", false},
        {"/through-open/data", false},
        {"/shared", false},
        {"/closed/missing", false},
        {"/loop-a", false},
    };
    for (const Case &c : cases) {
        const QByteArray path = QFile::encodeName(base) + c.path;
        SCOPED_TRACE(path.constData());
        EXPECT_EQ(PrivateFolder::nobodyElseCanChange(path.constData()), c.safe);
    }
    EXPECT_FALSE(PrivateFolder::nobodyElseCanChange("relative/path"));

    if (geteuid() == 0) {
        // Another user's link in a sticky folder is theirs to point elsewhere.
        const QByteArray theirs = QFile::encodeName(base + QStringLiteral("/sticky/to-closed"));
        ASSERT_EQ(lchown(theirs.constData(), kOtherUser, kOtherUser), 0);
        EXPECT_FALSE(PrivateFolder::nobodyElseCanChange((theirs + "/data").constData()));
    }
    chmod(QFile::encodeName(base + QStringLiteral("/open")).constData(), 0700);
    chmod(QFile::encodeName(base + QStringLiteral("/shared")).constData(), 0700);
}

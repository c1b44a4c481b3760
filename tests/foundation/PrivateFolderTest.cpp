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

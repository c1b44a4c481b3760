/*
 * Checks how install settings are looked up in a list of INI files: which file wins, which key
 * paths and names match, and what happens when nothing is found. Each test writes small files into
 * a temporary folder through write(), builds the settings over their paths and looks values up
 * through read().
 */
#include "IniInstallSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IniInstallSettingsTest : public ::testing::Test
{
protected:
    // The file is closed when the QFile goes out of scope, so its content is on disk before the
    // path is handed to a reader.
    QString write(const QString &name, const QByteArray &content)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The value is filled with "untouched" beforehand, so a failed lookup also shows that it left
    // the output alone.
    static bool read(const InstallSettings &settings, const char16_t *keyPath, const char16_t *name, QString *out)
    {
        CLString value(u"untouched");
        bool found = settings.ReadValue(CLString(keyPath), CLString(name), value);
        *out = value.toQString();
        return found;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(IniInstallSettingsTest, TheFirstFileThatHoldsAValueGivesIt)
{
    QString local = write("local.ini", "InstallOperator=2\nInstallLanguage = es_ES \n");
    QString system = write("system.ini", "[General]\nInstallOperator=0\nInstallLocale=2070\n");
    // The order of the list is the order of precedence, and a file that does not exist is passed
    // over. InstallOperator is in both files and comes from local as 2, not 0; InstallLocale is
    // only in system, under [General], and is still found.
    IniInstallSettings settings({dir.filePath("missing.ini"), local, system});

    // The table also pins the matching rules: blanks around a value are dropped, a key path in
    // capitals is accepted, a value name in the wrong case is not, and other registry keys give
    // nothing.
    struct Case
    {
        const char16_t *keyPath;
        const char16_t *name;
        bool found;
        const char *value;
    } cases[] = {
        {InstallSettings::ProductKey, u"InstallOperator", true, "2"},
        {InstallSettings::ProductKey, u"InstallLanguage", true, "es_ES"},
        {InstallSettings::ProductKey, u"InstallLocale", true, "2070"},
        {u"SOFTWARE\\KESTRANE LUMADESK", u"InstallLocale", true, "2070"},
        {InstallSettings::ProductKey, u"installoperator", false, "untouched"},
        {InstallSettings::ProductKey, u"Absent", false, "untouched"},
        {u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", u"Release", false, "untouched"},
        {u"SOFTWARE\\Policies\\Microsoft\\Office\\16.0\\Lync", u"TelephonyMode", false, "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        QString value;
        EXPECT_EQ(read(settings, c.keyPath, c.name, &value), c.found);
        EXPECT_EQ(value, QString::fromLatin1(c.value));
    }
}

// QSettings, for one, reads an unquoted comma in an INI file as a list separator, so a reader
// built on it has to put the parts together again.
TEST_F(IniInstallSettingsTest, ATextWithCommasStaysOneValue)
{
    IniInstallSettings settings({write("install.ini", "InstallLanguage=a,b\n")});
    QString value;
    EXPECT_TRUE(read(settings, InstallSettings::ProductKey, u"InstallLanguage", &value));
    EXPECT_EQ(value, QStringLiteral("a,b"));
}

TEST_F(IniInstallSettingsTest, WithoutFilesEveryValueIsAbsent)
{
    // An empty list is valid and simply finds nothing. The default list, in contrast, has entries
    // and begins in the program's own directory.
    IniInstallSettings settings({});
    QString value;
    EXPECT_FALSE(read(settings, InstallSettings::ProductKey, u"InstallOperator", &value));
    EXPECT_FALSE(IniInstallSettings::DefaultFiles().isEmpty());
    EXPECT_TRUE(IniInstallSettings::DefaultFiles().first().startsWith(InstallSettings::ProgramDirectory().toQString()));
}

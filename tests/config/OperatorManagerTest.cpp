/*
 * Checks how operator profiles travel from an XML document into an OperatorManager and back out
 * through its queries. Some tests hand plain XML to ParseChunk() through parsed(); others write an
 * enciphered file to disk and let Setup() find, decipher and parse it. What was loaded is then
 * compared as short texts built by names() and property(), so a failed expectation shows the whole
 * result. Managers, temporary folders and log captures are made inside the tests, and a LogCapture
 * has to exist before the call whose messages it is to hold.
 */
#include "OperatorManager.h"
#include "ConfigurationProperties.h"
#include "LDAPContactRepository.h"
#include "Operator.h"
#include "OperatorManagerCategory.h"

#include "LogCapture.h"
#include "OperatorsDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace OperatorsDocument;

namespace {

// A manager outside the service table: reads documents, selects nothing.
std::unique_ptr<OperatorManager> parsed(const QByteArray &xml, bool *loaded = nullptr)
{
    // The whole document goes in with one call. The result is handed out apart from the manager,
    // because a document can break off and still leave usable profiles behind.
    auto manager = std::make_unique<OperatorManager>(nullptr, CLString(), CLString());
    const bool result = manager->ParseChunk(buffer(xml), true);
    if (loaded)
        *loaded = result;
    return manager;
}

// Renders the loaded profiles in the order ListOperators() gives them, as name and OpCo index, for
// example "Portugal/0". The tests compare the order as well as the content, so nothing is sorted
// here.
QStringList names(const OperatorManager &manager)
{
    CLList<OperatorListEntry> entries;
    manager.ListOperators(entries);
    QStringList list;
    for (OperatorListEntry *entry : entries)
        list.append(entry->name.toQString() + "/" + QString::number(entry->opCoIndex));
    return list;
}

QString property(const Operator *profile, int id)
{
    const CLString *value = profile ? profile->GetProperties().get(CLInteger(id)) : nullptr;
    return value ? value->toQString() : QStringLiteral("<none>");
}

} // namespace

TEST(OperatorManagerTest, TheReaderStateDecidesWhichProfilesLoad)
{
    // Two valid profiles that the cases below combine with broken parts. Where uk follows a broken
    // profile and the expected list is empty, the case shows that reading stopped there instead of
    // moving on to the next profile.
    const QByteArray pt = profile("Portugal", "KS-PT", "pt_PT");
    const QByteArray uk = profile("United Kingdom", "KS-UK", "en_GB");
    struct Case
    {
        const char *name;
        QByteArray xml;
        // Expected names() output. KS-PT has index 0, KS-UK 1, KS-ES 2 and DI-DI 3, and an id
        // outside these four gets 4. The order is by name, with capitals before small letters, not
        // by position in the document: b, A, a is listed as A, a, b.
        QStringList expected;
    } cases[] = {
        {"two valid profiles", document(pt + uk), {"Portugal/0", "United Kingdom/1"}},
        {"another version", document(pt, "2"), {}},
        {"version written with a blank", document(pt, "1 "), {}},
        {"another root", "<profiles version=\"1\">" + pt + "</profiles>", {}},
        {"a missing language ends the reading", document(profile("First", "KS-ES", "") + uk), {}},
        {"a missing name ends the reading",
            document("<operator id=\"KS-PT\" language=\"pt_PT\" config=\"local\"></operator>" + uk), {}},
        {"remote without configurl ends the reading",
            document(profile("Spain", "KS-ES", "es_ES", "", "").replace("config=\"local\"", "config=\"remote\"") + uk),
            {}},
        {"remote with configurl",
            document(profile("Spain", "KS-ES", "es_ES")
                         .replace("config=\"local\"", "config=\"REMOTE\" configurl=\"http://127.0.0.1/\"")),
            {"Spain/2"}},
        {"an unknown config builds nothing and skips the rest",
            document(profile("Odd", "DI-DI", "it_IT").replace("config=\"local\"", "config=\"cloud\"") + uk), {}},
        {"names in code-unit order, later twin first",
            document(profile("b", "KS-PT", "pt_PT") + profile("A", "KS-UK", "en_GB") + profile("a", "KS-ES", "es_ES")),
            {"A/1", "a/2", "b/0"}},
        {"an unknown OpCo id loads with index 4", document(profile("Other", "XX-XX", "fr_FR")), {"Other/4"}},
        {"an XML error keeps the profiles before it", document(pt + "<operator name=\"broken\"") + uk, {"Portugal/0"}},
        {"a truncated profile never joins", document(pt).left(document(pt).size() - 30), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool loaded = false;
        auto manager = parsed(c.xml, &loaded);
        EXPECT_EQ(names(*manager), c.expected);
        // Loading counts as successful as soon as one profile was kept. The case with the XML
        // error therefore still expects true, since Portugal was complete before the error.
        EXPECT_EQ(loaded, !c.expected.isEmpty());
    }
}

TEST(OperatorManagerTest, TwinsOfOneOpCoAnswerWithTheFirstByName)
{
    // Both profiles belong to the same OpCo although one id is in small letters, so the id is
    // matched without regard to case when the index is worked out. Zeta comes first in the
    // document, Alpha first by name.
    auto manager = parsed(document(profile("Zeta", "KS-PT", "pt_PT") + profile("Alpha", "ks-pt", "pt_PT")));
    ASSERT_EQ(manager->GetOperatorCount(), 2);
    // The lookup by index takes the first match in name order, hence Alpha.
    EXPECT_EQ(manager->GetOperatorByOpCoIndex(OperatorManager::OPCO_KS_PT)->GetName()->toQString(), "Alpha");
    // The lookup by id compares the exact spelling. "KS-PT" is Zeta's id and Alpha's is "ks-pt",
    // so the mixed spelling in the next line finds neither of them.
    EXPECT_EQ(manager->GetOperatorById(CLString(u"KS-PT"))->GetName()->toQString(), "Zeta");
    EXPECT_EQ(manager->GetOperatorById(CLString(u"Ks-Pt")), nullptr);
    EXPECT_EQ(manager->GetOperatorByOpCoIndex(OperatorManager::OPCO_DI_DI), nullptr);
    // Parsing does not select a profile, so the queries about the current operator have to report
    // false even though two profiles are loaded.
    EXPECT_FALSE(manager->HasCurrentOperator());
    int index = -1;
    EXPECT_FALSE(manager->GetCurrentOpCoIndex(&index));
    CLStringList codecs;
    EXPECT_FALSE(manager->GetAudioCodecs(codecs));
}

TEST(OperatorManagerTest, ValuesArriveByPathAsWritten)
{
    // Covers the ways a value can be written: as an attribute, also with capitals in its name
    // (Base_URL), as element text with its blanks kept, as an empty element that yields no
    // property, and as text mixed with a child element.
    const QByteArray content = "<remote-settings required=\"false\" Base_URL=\"http://127.0.0.1:8081/settings\"/>\n"
                               "<sipconfig>\n"
                               "  <sipprops>\n"
                               "    <Domain> x </Domain>\n"
                               "    <port></port>\n"
                               "    <realm>dropped<ignored/></realm>\n"
                               "  </sipprops>\n"
                               "  <codecs><audio><codec>PCMA</codec><codec>G722</codec></audio></codecs>\n"
                               "  <stack-log create=\"true\">dropped<ignored/>line\n</stack-log>\n"
                               "</sipconfig>\n"
                               "<unknown-element>ignored</unknown-element>\n";
    auto manager = parsed(document(profile("Portugal", "KS-PT", "pt_PT", content)));
    const Operator *pt = manager->GetOperatorByOpCoIndex(OperatorManager::OPCO_KS_PT);
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(property(pt, CM_PROP_REMOTE_SETTINGS_REQUIRED), "false");
    EXPECT_EQ(property(pt, CM_PROP_REMOTE_SETTINGS_URL), "http://127.0.0.1:8081/settings");
    EXPECT_EQ(property(pt, CM_PROP_SIP_CONFIG_DOMAIN), " x ");
    EXPECT_EQ(property(pt, CM_PROP_SIP_CONFIG_PORT), "<none>");
    // Text before a child element is dropped; the text after its last child is the element's.
    EXPECT_EQ(property(pt, CM_PROP_SIP_CONFIG_REALM), "<none>");
    EXPECT_EQ(property(pt, CM_PROP_SIP_STACK_LOG), "line\n");
    EXPECT_EQ(property(pt, CM_PROP_SIP_STACK_LOG_CREATE), "true");
    // Repeated codec elements are collected in document order in a list of their own instead of
    // overwriting one another as a property would.
    ASSERT_EQ(pt->GetAudioCodecs().count(), 2);
    EXPECT_EQ(*pt->GetAudioCodecs().get(1), CLString(u"G722"));
    // The profile ids and nothing of the unknown element.
    EXPECT_EQ(pt->GetProperties().count(), 4 + 5);
}

TEST(OperatorManagerTest, AnLdapSectionBuildsItsRepositoriesAtTheEndTags)
{
    // The line break after the phonecapabilities element is the text that lets the first
    // repository close. Joining those lines, as in the second repository, would change the outcome
    // of this test.
    const QByteArray content = "<ldap config_source=\"local\">\n"
                               "  <server><address>127.0.0.1</address><port>3890</port>"
                               "<userdn>cn=reader</userdn><passwd>bind-secret</passwd></server>\n"
                               "  <repository name=\"Company\" base_dn=\"dc=example\" update_attribute=\"mod (x=1)\">\n"
                               "    <attributes key=\"uid\"><string>cn</string><phone>telephoneNumber</phone>"
                               "</attributes>\n"
                               "    <phonecapabilities><sms>telephoneNumber</sms></phonecapabilities>\n"
                               "  </repository>\n"
                               "  <repository name=\"Unclosed\"><attributes><string>cn</string></attributes>"
                               "</repository>\n"
                               "</ldap>\n";
    // Captures from the lowest level and starts before the parsing, so that the last check of this
    // test covers the trace messages written while the server values are read.
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    auto manager = parsed(document(profile("Portugal", "KS-PT", "pt_PT", content)));
    const Operator *pt = manager->GetOperatorByOpCoIndex(OperatorManager::OPCO_KS_PT);
    ASSERT_NE(pt, nullptr);
    // The second repository element has no text before its end tag, so it never closes.
    ASSERT_EQ(pt->GetLdapRepositories().count(), 1);
    // The list holds the general repository type. The cast gives null for another kind of
    // repository, which the next line turns into a clean stop.
    auto *company = dynamic_cast<LDAPContactRepository *>(pt->GetLdapRepositories().get(0));
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->getName()->toQString(), "Company");
    EXPECT_EQ(company->getServerAddress().toQString(), "127.0.0.1");
    EXPECT_EQ(company->getPort().intValue(), 3890);
    // One attribute carries both parts. "mod (x=1)" is divided at the blank before the parenthesis
    // into the attribute "mod" and the filter "(x=1)".
    EXPECT_EQ(company->getUpdateAttribute().toQString(), "mod");
    EXPECT_EQ(company->getUpdateFilter().toQString(), "(x=1)");
    EXPECT_EQ(company->getKeyAttribute().toQString(), "uid");
    // The sms element names an attribute that the phone element has declared before. The
    // capability is attached to that attribute, not to the repository as a whole.
    EXPECT_TRUE(company->isPhoneCapable(CLString(u"telephoneNumber"), ContactAttributeManager::CapabilitySms));
    EXPECT_FALSE(log.mentions("bind-secret"));
}

TEST(OperatorManagerTest, IncludedFilesContinueTheProfileAtTheirPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sipconfig = dir.filePath("sipconfig.xml");
    // This file includes itself. The cases that read it also show that such a circle comes to an
    // end and that the domain read before the inner include is kept.
    ASSERT_TRUE(write(sipconfig,
        "<sipconfig><sipprops><domain>included.example</domain></sipprops>"
        "<include xmlns=\"http://www.w3.org/2001/XInclude\" href=\""
            + sipconfig.toUtf8() + "\"/></sipconfig>"));
    const QString misc = dir.filePath("misc.xml");
    ASSERT_TRUE(write(misc, "<misc><search-min-length>4</search-min-length></misc>"));
    const QByteArray xinclude = "xmlns=\"http://www.w3.org/2001/XInclude\"";
    struct Case
    {
        // An included file is read as if its root stood at the place of the include or at
        // base_path. The misc file thus works directly below the operator, but from inside a misc
        // element its value would sit at misc/misc, a path that no property has.
        const char *name;
        QByteArray include;
        int id;
        const char *value;
        // The message expected in the log, with %1 standing for the included file. Null means that
        // the case does not look at the log.
        const char *log;
    } cases[] = {
        {"at the parent's path", "<include " + xinclude + " href=\"" + sipconfig.toUtf8() + "\"/>",
            CM_PROP_SIP_CONFIG_DOMAIN, "included.example", "DEBUG | OperatorManager | OpConfig | Including file '%1'"},
        {"at its base path",
            "<include " + xinclude + " href=\"" + misc.toUtf8() + "\" base_path=\"/operators/operator\"/>",
            CM_PROP_MISC_SEARCH_MIN_LENGTH, "4", nullptr},
        {"at a base path that matches nothing",
            "<include " + xinclude + " href=\"" + sipconfig.toUtf8() + "\" base_path=\"/operators/operator/misc\"/>",
            CM_PROP_SIP_CONFIG_DOMAIN, "<none>", nullptr},
        {"from inside an element", "<misc><include " + xinclude + " href=\"" + misc.toUtf8() + "\"/></misc>",
            CM_PROP_MISC_SEARCH_MIN_LENGTH, "<none>", nullptr},
        {"another namespace is an ordinary element",
            "<include xmlns=\"http://www.w3.org/2003/XInclude\" href=\"" + sipconfig.toUtf8() + "\"/>",
            CM_PROP_SIP_CONFIG_DOMAIN, "<none>", nullptr},
        {"a missing file", "<include " + xinclude + " href=\"" + dir.filePath("absent.xml").toUtf8() + "\"/>",
            CM_PROP_SIP_CONFIG_DOMAIN, "<none>",
            "WARNING | OperatorManager | OpConfig | Include file does not exist! File name is: %1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        // Ordinary content follows the include, so the profile must go on after it. The profile is
        // expected to load in all cases, even when the included file is absent.
        auto manager = parsed(document(profile("Portugal", "KS-PT", "pt_PT", c.include + "\n<misc/>\n")));
        const Operator *pt = manager->GetOperatorByOpCoIndex(OperatorManager::OPCO_KS_PT);
        ASSERT_NE(pt, nullptr);
        EXPECT_EQ(property(pt, c.id), c.value);
        if (c.log) {
            // Cuts the href out of the element by counting quotation marks. Part 1 is the
            // namespace, part 2 the text " href=" and part 3 the path, so the cases must write
            // xmlns first and href second.
            const QString file = QString::fromUtf8(c.include).section('"', 3, 3);
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.log).arg(file))) << log.lines().join("\n").toStdString();
        }
    }
}

TEST(OperatorManagerTest, SetupDeciphersTheFileInChunksAndIgnoresThePad)
{
    // The file below is enciphered with builtInKey(). A variable left over in the environment of
    // the test run could make Setup() use other key material.
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Long enough for three chunks; not a whole number of blocks, so pad bytes follow the root.
    QByteArray filler = "<!-- " + QByteArray(2500, 'f') + " -->\n";
    // Portugal carries the long filler and a number behind it, so its content reaches over a chunk
    // border. Italy comes second in order to be the profile that is lost when the file is cut
    // short.
    const QByteArray plain = document(profile("Portugal", "KS-PT", "pt_PT",
                                          filler
                                              + "<misc><voicemail><number>"
                                                "45060</number></voicemail></misc>\n")
        + profile("Italy", "DI-DI", "it_IT"));
    // Guards the test data itself. If an edit made the length a multiple of 16, no pad bytes would
    // be needed and the test would pass without covering them.
    ASSERT_NE(plain.size() % 16, 0);
    const QByteArray cipher = encipher(plain, builtInKey());
    // Two full chunks of 1024 bytes hold 2048, so anything longer needs a third one. The filler
    // alone has more than 2500 bytes.
    ASSERT_GT(cipher.size(), 2048);
    const QString path = dir.filePath("operators.cfg");
    ASSERT_TRUE(write(path, cipher));

    // An install source without values, so that nothing set on the machine running the test can
    // influence the manager.
    IniInstallSettings noInstall({});
    // The path is wrapped in blanks and a line break on purpose; Setup() has to strip them before
    // it opens the file.
    OperatorManager manager(nullptr, CLString(QStringLiteral("  %1\n").arg(path)), CLString(), &noInstall);
    EXPECT_TRUE(manager.Setup().isSuccess());
    EXPECT_EQ(names(manager), QStringList({"Italy/3", "Portugal/0"}));
    EXPECT_EQ(property(manager.GetOperatorByOpCoIndex(0), CM_PROP_MISC_VOICEMAIL_NUMBER), "45060");

    // A file cut inside the second profile keeps the first one.
    ASSERT_TRUE(write(path, cipher.left(cipher.size() - 48)));
    // A fresh manager is needed because the first one already holds both profiles. The 48 bytes
    // cut off are three blocks of 16, so the rest is still a whole number of blocks and can be
    // deciphered up to its end.
    OperatorManager truncated(nullptr, CLString(path), CLString(), &noInstall);
    EXPECT_TRUE(truncated.Setup().isSuccess());
    EXPECT_EQ(names(truncated), QStringList({"Portugal/0"}));
}

TEST(OperatorManagerTest, SetupFailsWithoutAReadableDocument)
{
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray plain = document(profile("Portugal", "KS-PT", "pt_PT"));
    const QString otherKey = dir.filePath("other-key.cfg");
    // Correctly enciphered, but with a different key of 16 characters. The file opens and
    // deciphers without complaint and only the parser notices that no profile comes out.
    ASSERT_TRUE(write(otherKey, encipher(plain, CLString(u"ABCDEFGHIJKLMNOP"))));
    const QString plainFile = dir.filePath("plain.cfg");
    // Setup() deciphers this readable text as well, which turns it into something that is no
    // document. It therefore ends with the same message as the wrong key.
    ASSERT_TRUE(write(plainFile, plain));
    struct Case
    {
        const char *name;
        QString file;
        // Only two messages are told apart: no such file, which includes a folder at that path,
        // and a file that yields no profile. The status is -2 for both.
        const char *error;
    } cases[] = {
        {"missing file", dir.filePath("absent.cfg"), "Configuration file does not exist! File name is: %1"},
        {"a folder", dir.path(), "Configuration file does not exist! File name is: %1"},
        {"another key", otherKey, "Parsed failed. No available operators parsed!"},
        {"not enciphered", plainFile, "Parsed failed. No available operators parsed!"},
    };
    IniInstallSettings noInstall({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        OperatorManager manager(nullptr, CLString(c.file), CLString(), &noInstall);
        EXPECT_EQ(manager.Setup(), MakeOperatorManagerStatus(-2));
        EXPECT_EQ(manager.GetOperatorCount(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("ERROR | OperatorManager | OperatorManager::Setup | ")
            + QString::fromUtf8(c.error).arg(c.file)));
    }
}

TEST(OperatorManagerTest, TheInstallFolderVariableNamesTheProgramsFolder)
{
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    // The program folder is shared by test runs, unlike a temporary one, so the process id keeps
    // runs at the same time from using one file.
    const QString name = QStringLiteral("operators-test-%1.cfg").arg(QCoreApplication::applicationPid());
    const QString path = InstallSettings::ProgramDirectory().toQString() + "/" + name;
    ASSERT_TRUE(write(path, encipher(document(profile("United Kingdom", "KS-UK", "en_GB")), builtInKey())));
    IniInstallSettings noInstall({});
    // The placeholder reaches the manager unexpanded; finding the file proves that Setup()
    // replaced it with the folder used for writing above.
    OperatorManager manager(nullptr, CLString(QStringLiteral("${AppInstallDir}/") + name), CLString(), &noInstall);
    EXPECT_TRUE(manager.Setup().isSuccess());
    // Removed before the last check and after expectations that do not leave the test when they
    // fail, so the file does not stay in the program folder.
    QFile::remove(path);
    EXPECT_EQ(names(manager), QStringList({"United Kingdom/1"}));
}

TEST(OperatorManagerTest, TheLocaleProposesAnOpCoByLanguage)
{
    auto manager = parsed(document(profile("Spain", "KS-ES", "es_ES") + profile("United Kingdom", "KS-UK", "en_GB")
        + profile("Portugal", "KS-PT", "pt_PT")));
    // The language decides first: es_MX gets Spain and pt_BR gets Portugal although the countries
    // differ. For gd_GB no profile has the language, and the country it shares with en_GB leads to
    // the United Kingdom. A language alone is enough, while "C" and an empty locale lead nowhere.
    struct Case
    {
        const char16_t *locale;
        int index;
    } cases[] = {
        {u"pt_PT", OperatorManager::OPCO_KS_PT},
        {u"es_MX", OperatorManager::OPCO_KS_ES},
        {u"en_US", OperatorManager::OPCO_KS_UK},
        {u"gd_GB", OperatorManager::OPCO_KS_UK},
        {u"pt_BR", OperatorManager::OPCO_KS_PT},
        {u"fr_FR", OperatorManager::OPCO_NONE},
        {u"es", OperatorManager::OPCO_KS_ES},
        {u"C", OperatorManager::OPCO_NONE},
        {u"", OperatorManager::OPCO_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.locale).toStdString());
        // Starts with a value that is not expected in any case, so a call that forgets to write
        // the status fails in both directions.
        CLStatusCode status(SC_BUSY);
        EXPECT_EQ(manager->OpCoIndexForLocale(CLString(c.locale), &status), c.index);
        EXPECT_EQ(status, c.index == OperatorManager::OPCO_NONE ? CLStatusCode(SC_NOT_FOUND) : CLStatusCode());
    }
}

TEST(OperatorManagerTest, LocalizedDocumentsFallBackToShorterNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // There is a general file and one for "pt", but none for a full code such as "pt_PT". Each
    // lookup that succeeds on disk therefore has to shorten the name at least once.
    ASSERT_TRUE(write(dir.filePath("eula.html"), "generic"));
    ASSERT_TRUE(write(dir.filePath("eula_pt.html"), "portuguese"));
    const CLString base(dir.filePath("eula_${LANGUAGE_CODE}"));
    const QByteArray eula = "<othersettings><eulafile type=\".html\">" + dir.filePath("eula_${LANGUAGE_CODE}").toUtf8()
        + "</eulafile></othersettings>\n";
    // A location of type "url" is handed out as written: no file is searched and the placeholder
    // stays in the text.
    const QByteArray remoteEula
        = "<othersettings><eulafile type=\"url\">${AppDataDir}/eula.html</eulafile></othersettings>\n";
    auto manager = parsed(document(profile("Portugal", "KS-PT", "pt_PT", eula)
        + profile("United Kingdom", "KS-UK", "en_GB", remoteEula) + profile("Spain", "KS-ES", "es_ES")));
    struct Case
    {
        int index;
        const char16_t *language;
        bool found;
        QString location;
        // Spain is loaded but names no document, so the type is cleared. Index 3 has no profile at
        // all, and then the caller's type keeps its old value.
        const char *type;
    } cases[] = {
        {0, u"pt_PT", true, dir.filePath("eula_pt.html"), ".html"},
        {0, u"pt_BR", true, dir.filePath("eula_pt.html"), ".html"},
        {0, u"en_GB", true, dir.filePath("eula.html"), ".html"},
        {1, u"en_GB", true, "${AppDataDir}/eula.html", "url"},
        {2, u"es_ES", false, "", ""},
        {3, u"it_IT", false, "", "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        CLString location;
        CLString type(u"untouched");
        EXPECT_EQ(
            manager->GetDocumentLocation(OperatorManager::DocumentEula, c.index, CLString(c.language), location, &type),
            c.found);
        EXPECT_EQ(location.toQString(), c.location);
        EXPECT_EQ(type.toQString(), c.type);
    }
    // The last argument lists the characters at which the name may be cut. "eula_it_IT" is
    // shortened to "eula_it" and then to "eula", with ".html" added at each try, until a file
    // exists.
    EXPECT_EQ(
        OperatorManager::ResolveLocalizedFile(CLString(dir.filePath("eula_it_IT")), CLString(u".html"), CLString(u"_."))
            .toQString(),
        dir.filePath("eula.html"));
    // With no file under the name and no separator left to cut at, the result is empty and not the
    // name that was asked for.
    EXPECT_TRUE(
        OperatorManager::ResolveLocalizedFile(CLString(u"none"), CLString(u".html"), CLString(u"_.")).isEmpty());
}

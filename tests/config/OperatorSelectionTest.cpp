/*
 * Checks how one of the loaded profiles becomes the current operator, and what that changes in the
 * configuration around it. The tests write an enciphered document, start a complete
 * ConfigurationFixture on it and look at the live values, the stored rows and the recorded events.
 * Stored rows and installer values have to be put into the fixture before Initialize(), because
 * the selection at start-up happens inside that call. Later selections go through
 * SetCurrentOperator() on the running fixture.
 */
#include "ConfigurationProperties.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "OperatorManagerCategory.h"

#include "ConfigurationFixture.h"
#include "LogCapture.h"
#include "OperatorsDocument.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace OperatorsDocument;

namespace {

// Gives each test its own operators file with four profiles. The file lives in a temporary folder
// that goes away with the test object, so a test may delete or replace it freely.
class OperatorSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("operators.cfg");
        // Only Portugal gets a help page and a realm. Finding "pt-realm" in the configuration
        // later proves that the values of this profile were really loaded.
        const QByteArray helpAndDns = "<othersettings><helpfile type=\"url\">http://127.0.0.1/help</helpfile>"
                                      "</othersettings>\n<sipconfig><sipprops><realm>pt-realm</realm></sipprops>"
                                      "</sipconfig>\n";
        ASSERT_TRUE(write(path,
            encipher(document(profile("Portugal", "KS-PT", "pt_PT", helpAndDns) + profile("Spain", "KS-ES", "es_ES")
                         + profile("United Kingdom", "KS-UK", "en_GB") + profile("Italy", "DI-DI", "it_IT")),
                builtInKey())));
    }

    // A fixture whose command line carries "-config" and the given options.
    std::unique_ptr<ConfigurationFixture> make(std::vector<std::string> options = {})
    {
        // The file option goes in front of the options of the test, so a test names only what it
        // is about.
        options.insert(options.begin(), {"-config", path.toStdString()});
        return std::make_unique<ConfigurationFixture>(options, true);
    }

    // Gives the id as the document spells it, which shows whether a choice typed in another case
    // was resolved to the real profile.
    static QString current(ConfigurationFixture &fixture)
    {
        Operator *profile = fixture.operators()->GetCurrentOperator();
        return profile ? profile->GetId()->toQString() : QStringLiteral("<none>");
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(OperatorSelectionTest, TheCommandLineComesBeforeTheStoredOperator)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> options;
        const char *stored; // null: no stored operator
        const char *selected;
        // What CM_PROP_CURRENT_OPERATOR holds after the start. It can differ from the selection:
        // an unknown option selects nothing but leaves the stored KS-UK alone, whereas an unknown
        // stored operator is removed.
        const char *property3;
        const char *log;
    } cases[] = {
        {"option in lower case", {"-opCo", "ks-es"}, "KS-UK", "KS-ES", "KS-ES", nullptr},
        {"unknown option", {"-opCo", "XX-XX"}, "KS-UK", "<none>", "KS-UK",
            "ERROR | OperatorManager | OperatorManager::Setup | Invalid operator ID configured: XX-XX"},
        {"stored operator", {}, "KS-UK", "KS-UK", "KS-UK", nullptr},
        {"stored in another case", {}, "di-di", "DI-DI", "DI-DI", nullptr},
        {"unknown stored operator", {}, "XX-XX", "<none>", "<none>",
            "WARNING | OperatorManager | OperatorManager::Setup | Previously configured operator (XX-XX) not found or "
            "invalid. Reseting..."},
        {"nothing chosen", {}, nullptr, "<none>", "<none>", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        auto fixture = make(c.options);
        // Without a stored operator the row must be absent, not empty, so the null case writes
        // nothing.
        if (c.stored)
            fixture->storage.settings[CM_SCOPE_GLOBAL]["CM_PROP_CURRENT_OPERATOR"] = c.stored;
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        EXPECT_EQ(current(*fixture), c.selected);
        EXPECT_EQ(fixture->value(CM_PROP_CURRENT_OPERATOR), c.property3);
        // The live value and the stored row must agree. For "di-di" this means that the row is
        // rewritten as "DI-DI".
        EXPECT_EQ(fixture->storage.settings[CM_SCOPE_GLOBAL].value("CM_PROP_CURRENT_OPERATOR", "<none>"), c.property3);
        const bool selected = QString(c.selected) != "<none>";
        // A selection at start-up is announced once, with kind 0. Without a selection there must
        // be no event at all.
        EXPECT_EQ(fixture->recorder.operatorEventKinds(), selected ? std::vector<int> {0} : std::vector<int> {});
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << log.lines().join("\n").toStdString();
        }
    }
}

TEST_F(OperatorSelectionTest, SelectingReloadsTheOperatorLayerAndAnnouncesIt)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    auto fixture = make();
    // A row saved for KS-PT only. It should stay invisible until that operator is selected.
    fixture->storage.operatorSettings["KS-PT"]["CM_PROP_SIP_CONFIG_PORT"] = "5080";
    ASSERT_TRUE(fixture->Initialize().isSuccess());
    OperatorManager *operators = fixture->operators();
    // Numbers that stand for no OpCo are refused. Neither call leaves an event, as the list
    // checked further down shows.
    EXPECT_FALSE(operators->SetCurrentOperator(OperatorManager::OPCO_NONE));
    EXPECT_FALSE(operators->SetCurrentOperator(-1));

    ASSERT_TRUE(operators->SetCurrentOperator(OperatorManager::OPCO_DI_DI));
    // The first selection of DI-DI resolves names through the gateway, for this run only.
    EXPECT_EQ(fixture->value(CM_PROP_DNS_METHOD), "0");
    EXPECT_FALSE(fixture->storage.settings[CM_SCOPE_GLOBAL].contains("CM_PROP_DNS_METHOD"));
    EXPECT_TRUE(log.contains("INFO | OperatorManager | SetCurrentOperator | Loaded OpCo 'Italy'"));

    ASSERT_TRUE(operators->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
    // The method was settled by the first selection, and changing the operator does not decide it
    // again.
    EXPECT_EQ(fixture->value(CM_PROP_DNS_METHOD), "0");
    // The two values come from different sources: the realm from the profile in the document, the
    // port from the row saved for this operator.
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_REALM), "pt-realm");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_PORT), "5080");
    // The first selection is announced with kind 0, the change from one operator to another with
    // kind 1. The two refused calls and the start without an operator add nothing.
    EXPECT_EQ(fixture->recorder.operatorEventKinds(), std::vector<int>({0, 1}));
    EXPECT_TRUE(operators->IsCurrentOpCo(OperatorManager::OPCO_KS_PT));
    int index = -1;
    EXPECT_TRUE(operators->GetCurrentOpCoIndex(&index));
    EXPECT_EQ(index, OperatorManager::OPCO_KS_PT);
    CLString name;
    EXPECT_TRUE(operators->GetCurrentOperatorName(name));
    EXPECT_EQ(name.toQString(), "Portugal");
    CLString help;
    CLString type;
    // Documents need the current language.
    EXPECT_FALSE(operators->GetHelpLocation(help, &type));
    fixture->configuration()->SetStringValue(CM_PROP_CURRENT_LANGUAGE, CLString(u"pt_PT"), false);
    EXPECT_TRUE(operators->GetHelpLocation(help, &type));
    EXPECT_EQ(help.toQString(), "http://127.0.0.1/help");

    // Unreadable operator rows: false, CM_PROP_CURRENT_OPERATOR already holds the new id, the current operator stays.
    fixture->storage.failLoad[CM_SCOPE_OPERATOR] = true;
    EXPECT_FALSE(operators->SetCurrentOperator(OperatorManager::OPCO_KS_UK));
    EXPECT_EQ(fixture->value(CM_PROP_CURRENT_OPERATOR), "KS-UK");
    EXPECT_TRUE(operators->IsCurrentOpCo(OperatorManager::OPCO_KS_PT));
    // The failed change was not announced, so the count stays at the two successful selections.
    EXPECT_EQ(fixture->recorder.operatorEventKinds().size(), 2u);
}

TEST_F(OperatorSelectionTest, AFreshInstallationOfAnotherOpCoResolvesThroughTheSystem)
{
    // The counterpart to DI-DI, whose first selection gives "0": for KS-UK the same step gives
    // "1".
    auto fixture = make({"-opCo", "KS-UK"});
    ASSERT_TRUE(fixture->Initialize().isSuccess());
    EXPECT_EQ(fixture->value(CM_PROP_DNS_METHOD), "1");

    auto configured = make({"-opCo", "DI-DI"});
    // A method that is already stored wins over the choice made at the first selection, so DI-DI
    // keeps "2" here instead of getting "0".
    configured->storage.settings[CM_SCOPE_GLOBAL]["CM_PROP_DNS_METHOD"] = "2";
    ASSERT_TRUE(configured->Initialize().isSuccess());
    EXPECT_EQ(configured->value(CM_PROP_DNS_METHOD), "2");
}

TEST_F(OperatorSelectionTest, TheInstallerOpCoComesBeforeTheLocale)
{
    struct Case
    {
        const char *installOperator; // null: absent
        // Tells whether the installer's value is usable. A leading blank is accepted, while 7 and
        // 12345 name no OpCo and count as if the value were absent. The index is not compared in
        // those cases.
        bool fromInstaller;
        int index;
    } cases[] = {
        {"1", true, OperatorManager::OPCO_KS_UK},
        {" 3", true, OperatorManager::OPCO_DI_DI},
        {"0", true, OperatorManager::OPCO_KS_PT},
        {"7", false, -1},
        {"12345", false, -1},
        {nullptr, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.installOperator ? c.installOperator : "absent");
        auto fixture = make();
        if (c.installOperator)
            fixture->install.values["InstallOperator"] = c.installOperator;
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        CLStatusCode status(SC_BUSY);
        const int index = fixture->operators()->GetDefaultOpCoIndex(&status);
        if (c.fromInstaller) {
            EXPECT_EQ(index, c.index);
            EXPECT_TRUE(status.isSuccess());
        } else {
            // Whatever the machine's locale proposes.
            CLStatusCode localeStatus;
            // The machine's locale is not known here, so the expected value is asked from the
            // manager itself. The check is that both calls agree in index and status, whatever
            // they are.
            EXPECT_EQ(
                index, fixture->operators()->OpCoIndexForLocale(CLString(QLocale::system().name()), &localeStatus));
            EXPECT_EQ(status, localeStatus);
        }
    }
}

TEST_F(OperatorSelectionTest, AFailedSetupForgetsTheStoredOperator)
{
    // SetUp() has written the file and the command line still names it, so Setup() meets a path
    // without a file.
    ASSERT_TRUE(QFile::remove(path));
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    auto fixture = make();
    fixture->storage.settings[CM_SCOPE_GLOBAL]["CM_PROP_CURRENT_OPERATOR"] = "KS-PT";
    // The status of the operator manager is passed on unchanged as the result of the whole start.
    EXPECT_EQ(fixture->Initialize(), MakeOperatorManagerStatus(-2));
    EXPECT_FALSE(fixture->storage.settings[CM_SCOPE_GLOBAL].contains("CM_PROP_CURRENT_OPERATOR"));
    // The row has to go by an explicit removal in the storage; writing an empty value would not
    // satisfy this check.
    EXPECT_TRUE(fixture->storage.writes.contains("remove 0 CM_PROP_CURRENT_OPERATOR"));
}

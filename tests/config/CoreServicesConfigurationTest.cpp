/*
 * Starts whole configurations over an enciphered operators file in a temporary folder and checks
 * what the services below the store make of them. SetUp writes a file with two profiles, make()
 * starts the program with one of them chosen by -opCo, and the tests then ask the proxy reader and
 * the logger manager for the outcome. The environment and the log level belong to the whole
 * process, so SetUp redirects HOME and XDG_DATA_HOME before a configuration is made and TearDown
 * puts them back.
 */
#include "ConfigurationProperties.h"
#include "HTTPHelper.h"
#include "LogTag.h"
#include "Logger.h"
#include "LoggerManager.h"
#include "OperatorManager.h"
#include "ServiceId.h"

#include "ConfigurationFixture.h"
#include "OperatorsDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace OperatorsDocument;

namespace {

// The core services below the configuration store read it through the
// interfaces the store and the operator service offer them.
class CoreServicesConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Key material in the environment wins over the built-in key. If it were left set, the
        // file enciphered below with builtInKey() would be read with another key.
        unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
        ASSERT_TRUE(dir.isValid());
        // The old values are saved before the two variables are overwritten, since TearDown has no
        // other source for them.
        m_oldHome = qgetenv("HOME");
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        path = dir.filePath("operators.cfg");
        // Only the Italian profile carries these extra settings, so the United Kingdom profile
        // shows the defaults and each difference between the two comes from here.
        const QByteArray italy = "<log><path>${AppDataDir}/logs</path><level>8</level><maxsize>2</maxsize></log>\n"
                                 "<misc><useautomaticproxy>1</useautomaticproxy></misc>\n";
        ASSERT_TRUE(write(path,
            encipher(document(profile("United Kingdom", "KS-UK", "en_GB") + profile("Italy", "DI-DI", "it_IT", italy)),
                builtInKey())));
    }
    void TearDown() override
    {
        // The log level is reset too, because a LoggerManager started by a test changes the one
        // Logger shared by the whole process.
        qputenv("HOME", m_oldHome);
        qputenv("XDG_DATA_HOME", m_oldData);
        Logger::instance()->setLevel(Logger::kDefaultLevelMask);
    }

    // Runs the program's setup with the given profile. A failed setup gives a null pointer, so
    // callers assert on the result before they use it.
    std::unique_ptr<ConfigurationFixture> make(const char *opCo)
    {
        auto fixture = std::make_unique<ConfigurationFixture>(
            std::vector<std::string> {"-config", path.toStdString(), "-opCo", opCo}, true);
        return fixture->Initialize().isSuccess() ? std::move(fixture) : nullptr;
    }

    QTemporaryDir dir;
    QString path;

private:
    QByteArray m_oldHome;
    QByteArray m_oldData;
};

} // namespace

TEST_F(CoreServicesConfigurationTest, HttpProxyFollowsTheStoreAndTheChosenProfile)
{
    using S = HTTPHelper::ProxySettings;
    // The services fetched from this fixture are plain pointers, so it has to stay alive for as
    // long as they are read.
    auto uk = make("KS-UK");
    ASSERT_NE(uk, nullptr);
    auto *configuration = uk->communicator->GetService<ConfigurationValues>(kConfigurationServiceId);
    auto *operators = uk->communicator->GetService<OperatorQuery>(kOperatorServiceId);
    ASSERT_NE(configuration, nullptr);
    ASSERT_NE(operators, nullptr);
    // Shows that -opCo picked the first profile, which the proxy reader must see as not being
    // DI-DI.
    EXPECT_FALSE(operators->IsCurrentOpCo(OperatorManager::OPCO_DI_DI));
    // The built-in defaults: no automatic proxy, no mode.
    EXPECT_EQ(HTTPHelper::ReadProxySettings(configuration, operators).systemProxy, S::SystemProxyOff);

    // With type 2, host proxy.example and port 3128 are joined to proxy.example:3128. The system
    // proxy stays off, and the stored user name comes back together with the credentials flag.
    uk->configuration()->SetIntValue(CM_PROP_NETWORK_PROXY_TYPE_UI, 2, false);
    uk->configuration()->SetStringValue(CM_PROP_NETWORK_PROXY_HOST, CLString(u"proxy.example"), false);
    uk->configuration()->SetIntValue(CM_PROP_NETWORK_PROXY_PORT, 3128, false);
    uk->configuration()->SetStringValue(CM_PROP_NETWORK_PROXY_USERNAME, CLString(u"alice"), false);
    uk->configuration()->SetStringValue(CM_PROP_NETWORK_PROXY_PASSWORD, CLString(u"secret"), false);
    const S manual = HTTPHelper::ReadProxySettings(configuration, operators);
    EXPECT_EQ(manual.systemProxy, S::SystemProxyOff);
    EXPECT_EQ(manual.explicitProxy, CLString(u"proxy.example:3128"));
    EXPECT_TRUE(manual.withCredentials);
    EXPECT_EQ(manual.user, CLString(u"alice"));

    // The DI-DI profile turns the automatic proxy on and ignores the manual one.
    auto italy = make("DI-DI");
    ASSERT_NE(italy, nullptr);
    // The same type, host and port as above, so only the profile can explain the different result:
    // the system proxy is on and the explicit one is empty.
    italy->configuration()->SetIntValue(CM_PROP_NETWORK_PROXY_TYPE_UI, 2, false);
    italy->configuration()->SetStringValue(CM_PROP_NETWORK_PROXY_HOST, CLString(u"proxy.example"), false);
    italy->configuration()->SetIntValue(CM_PROP_NETWORK_PROXY_PORT, 3128, false);
    const S automatic
        = HTTPHelper::ReadProxySettings(italy->communicator->GetService<ConfigurationValues>(kConfigurationServiceId),
            italy->communicator->GetService<OperatorQuery>(kOperatorServiceId));
    EXPECT_EQ(automatic.systemProxy, S::SystemProxyOn);
    EXPECT_TRUE(automatic.explicitProxy.isEmpty());
}

TEST_F(CoreServicesConfigurationTest, LogSettingsOfTheProfileReachTheLoggerManager)
{
    // The expected folder and mask for each profile. DI-DI expects <application
    // data>/logs/lumadesk.log and mask 8, the level written in its log element; KS-UK has no such
    // element.
    struct Case
    {
        const char *opCo;
        const char *folder; // below the application-data folder
        int mask;
    } cases[] = {
        {"KS-UK", "", 31}, // the built-in defaults: every level, 50 MiB
        {"DI-DI", "/logs", 8}, // the variable, then the rest of the setting, as the system resolves it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opCo);
        auto fixture = make(c.opCo);
        ASSERT_NE(fixture, nullptr);
        const QString appData = fixture->communicator->GetAppDataDir().toQString();
        const QString logFile = appData + QString::fromUtf8(c.folder) + QStringLiteral("/lumadesk.log");
        // Declared after the fixture and so destroyed before it, as it is given a bare pointer to
        // the fixture's communicator.
        LoggerManager manager(fixture->communicator.get());
        ASSERT_TRUE(manager.Init());
        ASSERT_TRUE(manager.Start().isSuccess());
        // Compared as std::string so that a mismatch prints as readable text.
        EXPECT_EQ(manager.GetLogFilePath().toQString().toStdString(), logFile.toStdString());
        EXPECT_EQ(Logger::instance()->level(), c.mask);
        // A debug line passes under both masks, 31 and 8, so the same check serves both profiles.
        LogTag(CLString(u"Test")).debug(CLString(u"Test::Profile"), CLString(QString::fromUtf8(c.opCo)));
        // The file is read while the manager is still running, so the line must have reached the
        // disk by the time the logging call returns.
        QFile file(logFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(QByteArray("Test::Profile | ") + c.opCo + "\n"));
        // Each case starts from the default mask, so a level left by one profile cannot pass for
        // the setting of the next.
        Logger::instance()->setLevel(Logger::kDefaultLevelMask);
    }
}

/*
 * Exercises how a settings document is fetched, cached and applied, with a loopback HTTP server
 * answering the requests. The fixture loads a one-profile operators file from a temporary
 * directory. A test then sets the address, cipher and cache properties, calls Start() on the
 * operator service and reads the outcome back from the configuration and the current operator.
 * Those properties steer the run, so they have to be set before Start(). The test of unusable
 * values hands its text straight to ParseRemoteSettings, and the version test needs no fixture.
 */
#include "RemoteSettings.h"
#include "CLBuffer.h"
#include "ConfigurationProperties.h"
#include "Operator.h"
#include "OperatorManagerCategory.h"

#include "ConfigurationFixture.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "OperatorsDocument.h"
#include "ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace OperatorsDocument;
using fnk::manager_sc::OperatorManagerCategory;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

Response reply(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    // The copy goes by the array's size, not up to a zero byte, so enciphered bodies pass through
    // whole.
    response.body = body.toStdString();
    return response;
}

// A document touching each kind of value, and hostile addresses the program must not take.
const QByteArray kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <sip-connection><outbound-proxy> sbc.orbiline.test:5070 </outbound-proxy></sip-connection>
  <dns-nameservers>10.0.0.53  10.0.0.54</dns-nameservers>
  <calls codecs-note="ignored">
    <facs codec="*99"><fallback-login>*55%1#</fallback-login><queue-pickup>*8</queue-pickup></facs>
    <codecs>PCMA  G722</codecs>
    <dial-plan>
      <entry match="^00" options="4">+</entry>
      <entry options="1">skipped without match</entry>
      <entry match="^112$"></entry>
    </dial-plan>
  </calls>
  <user-interface>
    <display-name></display-name>
    <called-ids-mapping>
      <entry match="^800" options="0"><display-name text="Free %1"><arg>x</arg></display-name></entry>
      <entry match="^900" options="8"/>
      <entry match="^700" search_number="\1" options="8"/>
    </called-ids-mapping>
  </user-interface>
  <application-data>
    <help os="windows" type="../../evil" sync_value="h2">file:///etc/passwd</help>
    <i18n sync_value="t7">https://updates.orbiline.test/i18n.zip</i18n>
  </application-data>
  <auto-update><windows current_version="2.1.0">javascript:alert(1)</windows></auto-update>
</settings>
)";

// Gives a test a configuration with the KS-PT profile selected, a private home directory and a
// cache path at which no file exists yet. Remote settings start out unenciphered; a test that
// serves or caches ciphertext as the answer switches encryption on itself.
class RemoteSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The operators file below is enciphered with the built-in key, so key material inherited
        // from the shell must not be in the environment.
        unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
        ASSERT_TRUE(dir.isValid());
        // Both variables are set before the fixture is built, so the services already see the
        // temporary directory when they start.
        m_home = std::make_unique<ScopedEnvironment>("HOME", dir.path().toUtf8());
        m_data = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        const QString path = dir.filePath("operators.cfg");
        // The profile's id has to equal the -opCo argument below, or KS-PT could not be selected.
        ASSERT_TRUE(write(path, encipher(document(profile("Portugal", "KS-PT", "pt_PT")), builtInKey())));
        fixture = std::make_unique<ConfigurationFixture>(
            std::vector<std::string> {"-config", path.toStdString(), "-opCo", "KS-PT"}, true);
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        // Later tests dereference current() without a check, so a missing selection has to end the
        // test here.
        ASSERT_NE(fixture->operators()->GetCurrentOperator(), nullptr);
        cacheFile = dir.filePath("remote.cache");
        // This sets just the path. A test that wants a cache to be present writes the file itself.
        configuration()->SetStringValue(CM_PROP_REMOTE_SETTINGS_CACHE, CLString(cacheFile), false);
        configuration()->SetStringValue(CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION, CLString(u"false"), false);
    }
    void TearDown() override
    {
        // The fixture goes first, while HOME and XDG_DATA_HOME still name the temporary directory;
        // the variables follow in the reverse order of their setting.
        fixture.reset();
        m_data.reset();
        m_home.reset();
    }

    ConfigurationManager *configuration() const { return fixture->configuration(); }
    Operator *current() const { return fixture->operators()->GetCurrentOperator(); }
    // Splits the address as the program expects it: the server's base address in one property and
    // the paths in another, as a list separated by blanks. An empty list leaves the base address
    // as the one to ask. The server is started before this call in the tests, so that its address
    // is settled.
    void serveFrom(const LoopbackHttpServer &server, const char *paths)
    {
        configuration()->SetStringValue(
            CM_PROP_REMOTE_SETTINGS_URL, CLString(QString::fromStdString(server.url(""))), false);
        configuration()->SetStringValue(CM_PROP_REMOTE_SETTINGS_PATHS, CLString(QString::fromLatin1(paths)), false);
    }

    // Declared first and so destroyed last: the directory with the operators file and the cache
    // outlives the objects that use it.
    QTemporaryDir dir;
    QString cacheFile;
    std::unique_ptr<ConfigurationFixture> fixture;

private:
    std::unique_ptr<ScopedEnvironment> m_home;
    std::unique_ptr<ScopedEnvironment> m_data;
};

} // namespace

TEST_F(RemoteSettingsTest, DocumentFromTheSecondPathIsAppliedAndCached)
{
    // The first path gets a 404, so the document can only arrive if the program goes on to the
    // next path in the list.
    LoopbackHttpServer server([](const Request &request) {
        return request.target == "/good.xml" ? reply(200, kDocument) : reply(404, "missing");
    });
    ASSERT_TRUE(server.start());
    serveFrom(server, "/missing.xml /good.xml");
    EXPECT_TRUE(fixture->operators()->Start().isSuccess());
    // One request for /missing.xml and one for /good.xml. A third would mean a repeated fetch, a
    // single one that the list was not followed.
    ASSERT_EQ(server.requests().size(), 2u);

    // The element's text is " sbc.orbiline.test:5070 ": the blanks around it are dropped, and the
    // colon divides the route from the port.
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ROUTE), "sbc.orbiline.test");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_PORT), "5070");
    // The document names no method; accepting its name servers is what sets this to 2.
    EXPECT_EQ(fixture->value(CM_PROP_DNS_METHOD), "2");
    EXPECT_EQ(fixture->value(CM_PROP_DNS_PRIMARY_ADDRESS), "10.0.0.53");
    EXPECT_EQ(fixture->value(CM_PROP_DNS_SECONDARY_ADDRESS), ""); // two blanks: an empty secondary
    // Taken from the codec attribute of the facs element, not from an element's text.
    EXPECT_EQ(fixture->value(89), "*99");
    EXPECT_EQ(fixture->value(CM_PROP_FAC_3PCC_PICKUP), "*8");
    EXPECT_EQ(fixture->value(63), ""); // an empty element sets an empty text
    EXPECT_EQ(fixture->value(CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL), "https://updates.orbiline.test/i18n.zip");
    // Addresses and file names from an unauthenticated document are taken only in their safe form.
    EXPECT_EQ(fixture->value(CM_PROP_CONF_MANAGEMENT_HELP_TYPE), "<none>");
    // The document offers a file: address for the help and a javascript: address for the update.
    // Neither reaches the configuration, whereas the https address of the i18n element above does.
    EXPECT_EQ(fixture->value(CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL), "<none>");
    EXPECT_EQ(fixture->value(CM_PROP_CONF_MANAGEMENT_UPDATE_URL), "<none>");

    CLStringList codecs;
    ASSERT_TRUE(fixture->operators()->GetAudioCodecs(codecs));
    // "PCMA  G722" has two blanks as well, but here the gap yields no empty entry, unlike in the
    // name server list.
    ASSERT_EQ(codecs.count(), 2);
    EXPECT_EQ(codecs.get(1)->toQString(), "G722");

    const CLList<DialPlanEntry> &plan = current()->GetDialPlan();
    // Two of the three entries in the document survive, as the one without a match attribute is
    // skipped. The third element of the plan comes from the fallback-login code.
    ASSERT_EQ(plan.count(), 3);
    EXPECT_EQ(plan.get(0)->match.toQString(), "^00");
    EXPECT_EQ(plan.get(0)->replacement.toQString(), "+");
    EXPECT_EQ(plan.get(0)->options, 4);
    // An entry with a match but no text is kept, with an empty replacement.
    EXPECT_EQ(plan.get(1)->replacement.toQString(), "");
    // Built from "*55%1#": the star and the hash are escaped to stand for themselves, and %1
    // becomes a pattern for a number, an optional plus and one or more digits. The pattern is
    // anchored at the start only.
    EXPECT_EQ(plan.get(2)->match.toQString(), "^\\*55\\+?[0-9]+\\#");
    EXPECT_EQ(plan.get(2)->options, 12);

    const CLList<CalledIdsMappingEntry> &mapping = current()->GetCalledIdsMapping();
    // The ^900 entry has neither a display name nor a search number, so it is dropped and ^700
    // moves up to index 1.
    ASSERT_EQ(mapping.count(), 2);
    EXPECT_EQ(mapping.get(0)->displayText.toQString(), "Free %1");
    EXPECT_EQ(mapping.get(0)->displayArg.toQString(), "x");
    // The document says 0 here; the entry's display name adds the bit 2.
    EXPECT_EQ(mapping.get(0)->options, 2);
    EXPECT_EQ(mapping.get(1)->searchNumber.toQString(), "\\1");
    // The 8 from the document is kept and the bits 1 and 2 are added, which makes 11.
    EXPECT_EQ(mapping.get(1)->options, 8 | 1 | 2);

    // The cache holds the document enciphered with the built-in key, and reads back.
    QFile cache(cacheFile);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray cached = cache.readAll();
    // AES works in blocks of 16 bytes, so a length with a remainder could not be deciphered again.
    EXPECT_EQ(cached.size() % 16, 0);
    // The element name would be found in the bytes if the document had been stored as plain text.
    EXPECT_FALSE(cached.contains("settings"));
    // Overwriting the route first makes sure that the value seen afterwards comes from the cache
    // and not from the earlier fetch.
    configuration()->SetStringValue(CM_PROP_SIP_CONFIG_ROUTE, CLString(u"changed"), false);
    EXPECT_TRUE(fixture->operators()->LoadRemoteSettingsCache(CLString(cacheFile)).isSuccess());
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ROUTE), "sbc.orbiline.test");
}

TEST_F(RemoteSettingsTest, EncipheredDocumentEndingInALineFeedKeepsItsLastByte)
{
    // 16 bytes a block and a final LF: the cipher adds no pad, and a reader that
    // took the LF (10) for a pad count would cut "</settings>" off.
    QByteArray plain = "<settings><sip-connection><outbound-proxy>sbc2.orbiline.test</outbound-proxy>"
                       "</sip-connection></settings>";
    // The text starts at 105 bytes, so six blanks bring it to 111 and the line feed to 112, which
    // is seven full blocks. The blanks go in before the closing tag, where they keep the XML well
    // formed and touch no value.
    while ((plain.size() + 1) % 16 != 0)
        plain.insert(plain.indexOf("</settings>"), ' ');
    plain += '\n';
    ASSERT_EQ(plain.size() % 16, 0);
    const QByteArray enciphered = encipher(plain, builtInKey());
    // The handler captures the ciphertext by reference, so the array has to be declared before the
    // server and outlive it.
    LoopbackHttpServer server([&](const Request &) { return reply(200, enciphered); });
    ASSERT_TRUE(server.start());
    serveFrom(server, "");
    configuration()->SetStringValue(CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION, CLString(u"true"), false);
    EXPECT_TRUE(fixture->operators()->Start().isSuccess());
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ROUTE), "sbc2.orbiline.test");
    // The proxy has no port in this document, and 5060 is what the setting then holds.
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_PORT), "5060");
}

TEST_F(RemoteSettingsTest, WithoutAUsableAnswerTheCacheOrTheProfileDecides)
{
    // Starts a server merely to learn a port that was free, and lets it go when the lambda
    // returns, so that nothing should answer there afterwards. Port 1 stands in if the probe
    // cannot start.
    const int closedPort = [] {
        LoopbackHttpServer probe([](const Request &) { return reply(200, ""); });
        return probe.start() ? probe.port() : 1;
    }();
    const QByteArray goodCache = encipher(kDocument, builtInKey());
    // The rows show the order of decision: a readable cache wins even if remote settings are
    // required; without a cache file, the required flag picks between error and warning; a cache
    // that cannot be read is an error even if they are optional.
    const struct
    {
        const char *name;
        bool reachable; // the server answers a 33-byte enciphered body
        QByteArray cache; // empty: no cache file
        const char *required;
        int code;
    } cases[] = {
        {"unreachable, good cache", false, goodCache, "true", OperatorManagerCategory::WARN_CACHE_FALLBACK},
        {"unreachable, no cache, required", false, {}, "true", OperatorManagerCategory::ERR_NO_REMOTE_CONFIG},
        {"unreachable, no cache, optional", false, {}, "false", OperatorManagerCategory::WARN_NO_REMOTE_CONFIG},
        {"unreachable, broken cache", false, "not a cache", "false", OperatorManagerCategory::ERR_INVALID_CACHE},
        {"odd length refused, good cache", true, goodCache, "true", OperatorManagerCategory::WARN_CACHE_FALLBACK},
    };
    // 33 is two blocks and one byte over, so with encryption on this body cannot be a whole
    // ciphertext despite its status 200.
    LoopbackHttpServer server([](const Request &) { return reply(200, QByteArray(33, 'x')); });
    ASSERT_TRUE(server.start());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one cache path, so a file left by the row before would change the outcome
        // of a row that expects none.
        QFile::remove(cacheFile);
        if (!c.cache.isEmpty()) {
            ASSERT_TRUE(write(cacheFile, c.cache));
        }
        configuration()->SetStringValue(CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION, CLString(u"true"), false);
        configuration()->SetStringValue(
            CM_PROP_REMOTE_SETTINGS_REQUIRED, CLString(QString::fromLatin1(c.required)), false);
        // Reset for each row, as a cache loaded by an earlier one has already changed the route.
        configuration()->SetStringValue(CM_PROP_SIP_CONFIG_ROUTE, CLString(u"before"), false);
        const std::string url = c.reachable ? server.url("") : "http://127.0.0.1:" + std::to_string(closedPort);
        configuration()->SetStringValue(CM_PROP_REMOTE_SETTINGS_URL, CLString(QString::fromStdString(url)), false);
        const CLStatusCode result = fixture->operators()->Start();
        EXPECT_EQ(result, MakeOperatorManagerStatus(c.code));
        // A cache fallback applies the route from kDocument. The other outcomes must leave the
        // settings as they were.
        EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ROUTE),
            c.code == OperatorManagerCategory::WARN_CACHE_FALLBACK ? "sbc.orbiline.test" : "before");
    }
}

TEST(RemoteSettingsVersionTest, VersionsCompareAsTheUpdateRulesSay)
{
    // The parts are packed into one number, major from bit 24, minor from bit 16 and the third
    // below, so that versions compare as plain integers: 2.1.7 gives 0x02010007.
    EXPECT_EQ(RemoteSettings::VersionNumber(CLString(u"2.1.7")), (2u << 24) | (1u << 16) | 7u);
    // Without a dot the text counts as no version and gives 0, while a trailing dot is enough for
    // the major number to be read.
    EXPECT_EQ(RemoteSettings::VersionNumber(CLString(u"3")), 0u);
    EXPECT_EQ(RemoteSettings::VersionNumber(CLString(u"3.")), 3u << 24);
    // 4097 is 0x1001 and comes out as 1, so the high bit of the third part is lost; the fourth
    // part leaves no trace.
    EXPECT_EQ(RemoteSettings::VersionNumber(CLString(u"1.2.4097.9")), (1u << 24) | (2u << 16) | 1u);
    // The first argument is 2.0.1 throughout. With a required version, the result is 0 if 2.0.1
    // reaches it and -1 if not, whatever the current one is. With none, 2.0.1 is held against the
    // current version: 1 if it is at least as high, -1 if it is lower.
    const struct
    {
        const char16_t *required;
        const char16_t *current;
        int expected;
    } cases[] = {
        {u"", u"2.0.1", 1},
        {u"", u"2.1.0", -1},
        {u"2.0.0", u"2.1.0", 0},
        {u"2.0.1", u"1.0.0", 0},
        {u"2.0.5", u"2.1.0", -1},
        {u"", u"1.9.9", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.current).toStdString());
        EXPECT_EQ(RemoteSettings::CompareAppVersion(CLString(u"2.0.1"), CLString(c.required), CLString(c.current)),
            c.expected);
    }
}

TEST_F(RemoteSettingsTest, UnusableValuesAreIgnoredWithALogLineAndKeepTheirSettings)
{
    // Each row pairs one unusable value with a setting it would have changed. In the second row a
    // good address stands beside a host name, and the pair is refused together, so the secondary
    // stays 10.0.0.8. The port rows cover a letter among the digits, zero, and 99999, which is
    // above 65535.
    const struct
    {
        const char *element;
        int property;
        const char *before;
        const char *warning;
    } cases[] = {
        {"<dns-nameservers>10.0.0.1:53</dns-nameservers>", CM_PROP_DNS_PRIMARY_ADDRESS, "10.0.0.9",
            "Ignoring name servers that are no addresses: '10.0.0.1:53'"},
        {"<dns-nameservers>10.0.0.1 ns.orbiline.test</dns-nameservers>", CM_PROP_DNS_SECONDARY_ADDRESS, "10.0.0.8",
            "Ignoring name servers that are no addresses: '10.0.0.1 ns.orbiline.test'"},
        {"<dns-nameservers>[::1]</dns-nameservers>", CM_PROP_DNS_METHOD, "5",
            "Ignoring name servers that are no addresses: '[::1]'"},
        {"<sip-connection><outbound-proxy>sbc.test:50x0</outbound-proxy></sip-connection>", CM_PROP_SIP_CONFIG_PORT,
            "5061", "Ignoring an unusable outbound proxy 'sbc.test:50x0'"},
        {"<sip-connection><outbound-proxy>sbc test:5060</outbound-proxy></sip-connection>", CM_PROP_SIP_CONFIG_ROUTE,
            "old.test", "Ignoring an unusable outbound proxy 'sbc test:5060'"},
        {"<sip-connection><outbound-proxy>sbc.test:0</outbound-proxy></sip-connection>", CM_PROP_SIP_CONFIG_ROUTE,
            "old.test", "Ignoring an unusable outbound proxy 'sbc.test:0'"},
        {"<auto-reconnect><timer>soon</timer></auto-reconnect>", 74, "30",
            "Ignoring an unusable value of '/settings/auto-reconnect/timer'"},
        {"<address-book><host port=\"99999\">ldap.test</host></address-book>", 163, "389",
            "Ignoring an unusable value of '/settings/address-book/host/@port'"},
        {"<address-book><host>ldap.test/../x</host></address-book>", 162, "ldap.old",
            "Ignoring an unusable value of '/settings/address-book/host'"},
        {"<short-messages><gateway url=\"file:///etc/passwd\"/></short-messages>", 141, "https://sms.test/",
            "Ignoring an unusable value of '/settings/short-messages/gateway/@url'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        // A known earlier value is needed to tell a setting left alone from one that was cleared.
        configuration()->SetStringValue(c.property, CLString(QString::fromLatin1(c.before)), false);
        const QByteArray text = QByteArray("<settings>") + c.element + "</settings>";
        const CLBuffer document(text.constData(), text.size());
        // Created anew in each pass and just before the parse, so the count of one belongs to this
        // row alone.
        LogCapture log;
        // An unusable value does not fail the document: the parse still succeeds, and the log line
        // is the sign of the refusal.
        EXPECT_TRUE(RemoteSettings::ParseRemoteSettings(fixture->communicator.get(), document, CLString(), nullptr));
        EXPECT_EQ(fixture->value(c.property), c.before);
        EXPECT_EQ(log.count("WARNING", c.warning), 1) << log.lines().join("\n").toStdString();
    }

    // Good values of the same kinds are taken, trimmed.
    const QByteArray goodText("<settings><dns-nameservers>10.0.0.1 fd00::53</dns-nameservers>"
                              "<sip-connection><outbound-proxy>sbc-1.test:5070</outbound-proxy></sip-connection>"
                              "<auto-reconnect><timer> 45 </timer></auto-reconnect>"
                              "<address-book><host port=\"636\">10.1.2.3</host></address-book></settings>");
    const CLBuffer good(goodText.constData(), goodText.size());
    EXPECT_TRUE(RemoteSettings::ParseRemoteSettings(fixture->communicator.get(), good, CLString(), nullptr));
    EXPECT_EQ(fixture->value(CM_PROP_DNS_PRIMARY_ADDRESS), "10.0.0.1");
    // An IPv6 address is accepted in its bare form, whereas "[::1]" in brackets is refused above.
    EXPECT_EQ(fixture->value(CM_PROP_DNS_SECONDARY_ADDRESS), "fd00::53");
    EXPECT_EQ(fixture->value(CM_PROP_DNS_METHOD), "2");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_ROUTE), "sbc-1.test");
    EXPECT_EQ(fixture->value(CM_PROP_SIP_CONFIG_PORT), "5070");
    EXPECT_EQ(fixture->value(74), "45");
    EXPECT_EQ(fixture->value(162), "10.1.2.3");
    EXPECT_EQ(fixture->value(163), "636");
}

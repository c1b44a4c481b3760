/*
 * Runs the update service inside a real communicator, with loopback servers in place of the
 * update, file and name servers. A test builds a communicator with make(), starts a server with
 * serve(), writes the settings and calls Start(). File fetches are done when Start() returns,
 * while a check ends later with either an offer event or a result event. The collectors record
 * those events, and the tests compare them with the requests the servers saw and with the settings
 * and files left behind. The last test goes through the communicator's own sign-in and sign-out,
 * to show that an offer holds the sequence.
 */
#include "AutoUpdateManager.h"
#include "ServiceId.h"

#include "AutoUpdateAvailableEvent.h"
#include "CommunicatorCLStatusCategory.h"
#include "ConfigurationProperties.h"
#include "DNSResolver.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "RemoteSettings.h"
#include "ServiceResultEvent.h"
#include "SipCoordinator.h"

#include "ConfigurationFixture.h"
#include "EventCollector.h"
#include "LoopbackHttpServer.h"
#include "OperatorsDocument.h"
#include "ResolverFixture.h"
#include "ScopedEnvironment.h"
#include "TestCertificateAuthority.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

// The login service's part the update service reads: the login of the sign-in.
class FakeLogin : public PlainService, public LoginOperations, public LoginNameSource
{
public:
    explicit FakeLogin(ServiceManager *owner)
        : PlainService(kLoginServiceId, owner)
    { }
    bool SetCredentials(const CLString &login, const CLString &password) override
    {
        // The name is stored even when the call returns false for an empty login or password, so
        // GetLoginName() gives back the last one set.
        m_login = login;
        return !login.isEmpty() && !password.isEmpty();
    }
    CLString GetLoginName() const override { return m_login; }

private:
    CLString m_login;
};

// The configuration and operator services over a test operators file, the
// update service under test and a login that signs in at once; every other
// entry does nothing. Events are dispatched on the posting thread.
class UpdateFixture : public ConfigurationFixture
{
public:
    using ConfigurationFixture::ConfigurationFixture;

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        // The result was set to success above, and these two branches leave it so. Other ids go to
        // the base class, which may write its own result.
        if (id == kAutoUpdateServiceId)
            return new AutoUpdateManager(manager);
        if (id == kLoginServiceId)
            return new FakeLogin(manager);
        return ConfigurationFixture::CreateService(id, manager, result);
    }
    // Looked up at each call, because make() replaces the communicator and an older pointer would
    // dangle.
    AutoUpdateManager *updates() const { return communicator->GetService<AutoUpdateManager>(kAutoUpdateServiceId); }
    FakeLogin *login() const { return communicator->GetService<FakeLogin>(kLoginServiceId); }
};

Response answer(int status, const std::string &body)
{
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

// The default version is newer than the running 2.0.1, so the flags alone decide what the answer
// means.
std::string postAnswer(const std::string &available, const std::string &mandatory, const std::string &url,
    const std::string &version = "2.1.0")
{
    return "<?xml version=\"1.0\"?><CheckUpdateResponse><Update><Available>" + available + "</Available><Mandatory>"
        + mandatory + "</Mandatory><URL>" + url + "</URL><Version>" + version
        + "</Version><Description>Fixes</Description></Update></CheckUpdateResponse>";
}

// The address stands on a line of its own with blanks around it, as in an indented file. The
// reader has to trim it, since the test compares the stored address with the bare one.
std::string staticAnswer(const std::string &attributes, const std::string &url)
{
    return "<?xml version=\"1.0\"?>\n<Settings>\n  <auto-update>\n    <windows " + attributes + ">\n      " + url
        + "\n    </windows>\n  </auto-update>\n</Settings>\n";
}

class AutoUpdateManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(authority.isValid());
        // Points the data folder into the temporary directory. It has to be set before make()
        // creates a communicator, or the tests would work in the user's own data folder.
        dataHome = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        caFile = dir.filePath(QStringLiteral("ca.pem"));
        ASSERT_TRUE(authority.writeCertificate(caFile.toStdString()));
        issued = authority.issue("127.0.0.1", {"localhost"}, {"127.0.0.1"});
        operatorsFile = dir.filePath(QStringLiteral("operators.cfg"));
        using namespace OperatorsDocument;
        // Three operator profiles, one of which make() picks with its opCo argument. Their
        // languages later decide the names of the stored translation files.
        ASSERT_TRUE(write(operatorsFile,
            encipher(document(profile("Portugal", "KS-PT", "pt_PT") + profile("Spain", "KS-ES", "es_ES")
                         + profile("Italy", "DI-DI", "it_IT")),
                builtInKey())));
    }
    // The collectors are declared after the fixture and would be destroyed before it. drop() takes
    // them off the dispatcher while both sides are still alive.
    void TearDown() override { drop(); }

    void make(const std::string &opCo = "KS-PT", const char16_t *login = u"sip:0212345678@example.org")
    {
        // Lets a test call make() once per case: the previous communicator goes first, along with
        // its subscriptions.
        drop();
        fixture = std::make_unique<UpdateFixture>(
            std::vector<std::string> {"-config", operatorsFile.toStdString(), "-opCo", opCo}, true);
        // The collectors are subscribed after this, so events from the initialization are not in
        // their lists.
        ASSERT_TRUE(fixture->Initialize().isSuccess());
        EventDispatcher *events = fixture->communicator->GetEventDispatcher();
        results = std::make_unique<EventCollector<ServiceResultEvent>>();
        offers = std::make_unique<EventCollector<AutoUpdateAvailableEvent>>();
        events->Subscribe(results.get(), ServiceResultEvent::Type);
        events->Subscribe(offers.get(), AutoUpdateAvailableEvent::Type);
        // Sets the login without a sign-in, which is enough for a test that calls Start()
        // directly. The CA file set next lets the service accept the loopback server's
        // certificate, and country code 351 is what turns the local number into an international
        // one.
        fixture->login()->SetCredentials(CLString(login), CLString(u"secret"));
        set(CM_PROP_NETWORK_CURL_CAINFO, caFile);
        set(CM_PROP_SIP_CONFIG_COUNTRYCODE, QStringLiteral("351"));
    }
    void drop()
    {
        // On the first make() there is no fixture yet, and after a failed start there may be no
        // communicator. Then there is nothing to unsubscribe.
        if (fixture && fixture->communicator) {
            fixture->communicator->GetEventDispatcher()->Unsubscribe(results.get(), ServiceResultEvent::Type);
            fixture->communicator->GetEventDispatcher()->Unsubscribe(offers.get(), AutoUpdateAvailableEvent::Type);
        }
        fixture.reset();
    }

    void serve(LoopbackHttpServer::Handler handler)
    {
        // A second call replaces the server, so an address from url() has to be fetched after
        // serve() and not kept across calls.
        server = std::make_unique<LoopbackHttpServer>(std::move(handler));
        ASSERT_TRUE(server->startTls(issued.certificatePem, issued.keyPem));
    }
    std::string url(const std::string &path) const { return server->url(path); }

    void set(int id, const QString &value) { fixture->configuration()->SetStringValue(id, CLString(value), false); }
    QString value(int id) const { return fixture->value(id); }

    // Turns checks on against the server's path, in the given form.
    void checkAt(const std::string &path, bool staticXml)
    {
        set(CM_PROP_UPDATES_CHECK_FOR_UPDATES, QStringLiteral("true"));
        set(CM_PROP_UPDATES_UPDATE_URL, QString::fromStdString(url(path)));
        set(CM_PROP_UPDATES_TYPE, staticXml ? QStringLiteral("staticXML") : QStringLiteral("GUS"));
    }

    // The results the service posted itself (the sequence's own are not async).
    std::vector<CLStatusCode> asyncResults()
    {
        std::vector<CLStatusCode> found;
        for (const ServiceResultEvent &event : results->events()) {
            // Looks at both the service and the async flag, so results of other services and those
            // of the start sequence are left out.
            if (event.GetServiceId() == kAutoUpdateServiceId && event.IsAsync())
                found.push_back(event.GetResult());
        }
        return found;
    }
    // Waits until the check has ended: with an offer, or with a result.
    bool waitForCheck()
    {
        // 150 rounds of 100 ms give the check about 15 seconds. A check that ends with neither
        // event makes this return false, and the test fails instead of hanging.
        for (int i = 0; i < 150; ++i) {
            if (!offers->events().empty() || !asyncResults().empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Declared first and so destroyed last: the folder is removed after the communicator that
    // keeps its data in it.
    QTemporaryDir dir;
    std::unique_ptr<ScopedEnvironment> dataHome;
    QString caFile;
    QString operatorsFile;
    TestCertificateAuthority authority;
    TestCertificateAuthority::Issued issued;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<UpdateFixture> fixture;
    std::unique_ptr<EventCollector<ServiceResultEvent>> results;
    std::unique_ptr<EventCollector<AutoUpdateAvailableEvent>> offers;
};

} // namespace

// What the update server answers decides whether the sign-in is held, and
// with which offer; whatever it answers, the sign-in is never left waiting
// for nothing. The program is version 2.0.1.
TEST_F(AutoUpdateManagerTest, TheCheckAnswerDecidesTheOffer)
{
    const std::string installer = "https://127.0.0.1:9/Lumadesk-2.1.0.run";
    std::string deep;
    // 200 nested elements, to go past the depth the parser accepts.
    for (int i = 0; i < 200; ++i)
        deep += "<a>";
    // Ten letters in "a", and ten times as much with each further entity: "b" is 100, "c" 1000,
    // and "h" comes to 100 million. The document is short, so the limit on its size cannot catch
    // it; the expansion itself has to be refused.
    const std::string laughs
        = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
          "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
          "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
          "<CheckUpdateResponse><Update><Description>&h;</Description></Update></CheckUpdateResponse>";
    struct Case
    {
        const char *name;
        bool staticXml;
        int status;
        // For the oversized case the body is the limit filled with blanks plus the two tags. It is
        // well-formed XML, so its size alone makes it fail.
        std::string body;
        // In the POST form an offer needs "true" in either letter case and an https installer.
        // "yes", an empty address or an http address means no update, and that ends the check with
        // success. A missing Mandatory element counts as optional.
        bool offered;
        bool mandatory;
        const char *version; // of the offer
        // An answer that was understood but offers nothing posts 0. An HTTP error or a text that
        // cannot be read posts warning 1.
        int warning; // the posted result without an offer: 0 success, else the Communicator warning
    };
    // The static form compares versions with the running 2.0.1. Required 2.0.2 is above it, so the
    // update is mandatory; required 2.0.0 or 2.0.1 makes it optional, and with no required version
    // it is mandatory again. A current version of 2.0.1 or 1.9.9 is not newer, so nothing is
    // offered.
    const Case cases[] = {
        {"optional", false, 200, postAnswer("true", "false", installer), true, false, "2.1.0", 0},
        {"mandatory", false, 200, postAnswer("true", "true", installer), true, true, "2.1.0", 0},
        {"indented", false, 200,
            "<CheckUpdateResponse>\n  <Update>\n    <Available>\n      true\n    </Available>\n    <Mandatory> true "
            "</Mandatory>\n    <URL>\n      "
                + installer + "\n    </URL>\n    <Version> 2.1.0 </Version>\n  </Update>\n</CheckUpdateResponse>\n",
            true, true, "2.1.0", 0},
        {"lower-case names", false, 200,
            "<checkupdateresponse><update><available>TRUE</available><url>" + installer
                + "</url><version>2.2.0</version></update></checkupdateresponse>",
            true, false, "2.2.0", 0},
        {"none", false, 200, postAnswer("false", "false", installer), false, false, "", 0},
        {"available without installer", false, 200, postAnswer("true", "true", ""), false, false, "", 0},
        {"installer over http", false, 200, postAnswer("true", "true", "http://127.0.0.1:9/x.run"), false, false, "",
            0},
        {"not a boolean", false, 200, postAnswer("yes", "true", installer), false, false, "", 0},
        {"static optional", true, 200, staticAnswer("required_version=\"2.0.0\" current_version=\"2.1.0\"", installer),
            true, false, "2.1.0", 0},
        {"static mandatory", true, 200, staticAnswer("required_version=\"2.0.2\" current_version=\"2.1.0\"", installer),
            true, true, "2.1.0", 0},
        {"static without required version", true, 200, staticAnswer("current_version=\"2.1.0\"", installer), true, true,
            "2.1.0", 0},
        {"static required is this version", true, 200,
            staticAnswer("required_version=\"2.0.1\" current_version=\"2.1.0\"", installer), true, false, "2.1.0", 0},
        {"static up to date", true, 200,
            staticAnswer("required_version=\"2.0.0\" current_version=\"2.0.1\"", installer), false, false, "", 0},
        {"static older current", true, 200,
            staticAnswer("required_version=\"1.0.0\" current_version=\"1.9.9\"", installer), false, false, "", 0},
        {"server error", false, 500, "oops", false, false, "", 1},
        {"not found", true, 404, "", false, false, "", 1},
        {"empty", false, 200, "", false, false, "", 1},
        {"malformed", false, 200, "<CheckUpdateResponse><Update><Available>true</Available>", false, false, "", 1},
        {"not xml", true, 200, "Settings: none", false, false, "", 1},
        {"oversized", false, 200,
            "<CheckUpdateResponse>" + std::string(AutoUpdateManager::kMaxCheckAnswerBytes, ' ')
                + "</CheckUpdateResponse>",
            false, false, "", 1},
        {"nested too deep", false, 200, deep, false, false, "", 1},
        {"entity expansion", false, 200, laughs, false, false, "", 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        make();
        serve([&](const Request &) { return answer(test.status, test.body); });
        checkAt("/updates/check", test.staticXml);
        // Pending means that the check goes on in the background and the sign-in has to wait for
        // its event.
        EXPECT_EQ(fixture->updates()->Start(), makeStatusCode(SC_PENDING));
        ASSERT_TRUE(waitForCheck());
        // One request even for an error status or a broken answer: a failed check is not tried
        // again.
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_EQ(server->requests()[0].method, test.staticXml ? "GET" : "POST");
        const auto offered = offers->events();
        ASSERT_EQ(offered.size(), test.offered ? 1u : 0u);
        // The service waits for the user exactly when it made an offer. In the other cases the
        // posted result lets the sign-in go on.
        EXPECT_EQ(fixture->updates()->IsWaitingForDecision(), test.offered);
        if (test.offered) {
            // A result next to the offer would let the sign-in continue before the user has
            // decided.
            EXPECT_TRUE(asyncResults().empty());
            EXPECT_EQ(offered[0].IsMandatory(), test.mandatory);
            EXPECT_EQ(offered[0].GetVersion().toQString(), QLatin1String(test.version));
            // The installer's address is handed on through the configuration. For the indented
            // answers it has to arrive without the blanks around it.
            EXPECT_EQ(value(CM_PROP_CONF_MANAGEMENT_UPDATE_URL), QString::fromStdString(installer));
        } else {
            const auto posted = asyncResults();
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0], MakeCommunicatorStatus(test.warning));
        }
        // Ends a wait that an offer left behind, before the next case takes the communicator down.
        fixture->updates()->Stop();
    }
}

// The request tells the server who asks: the program, its version, the
// operator's profile and language, and the user's number in international form.
TEST_F(AutoUpdateManagerTest, TheCheckRequestDescribesTheProgramAndTheUser)
{
    make();
    serve([](const Request &) { return answer(200, postAnswer("false", "false", "")); });
    checkAt("/updates/check", false);
    ASSERT_EQ(fixture->updates()->Start(), makeStatusCode(SC_PENDING));
    ASSERT_TRUE(waitForCheck());
    ASSERT_EQ(server->requests().size(), 1u);
    const Request request = server->requests()[0];
    EXPECT_EQ(request.header("content-type"), "text/xml");
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<request type=\"CheckUpdate\">\r\n"
                                 "<application>\r\n<id>Kestrane Lumadesk</id>\r\n<version>2.0.1</version>\r\n"
                                 "<platform>Linux</platform>\r\n<language>pt_PT</language>\r\n"
                                 "<operator>KS-PT</operator>\r\n<username>+351212345678</username>\r\n"
                                 "</application>\r\n</request>\r\n";
    EXPECT_EQ(request.body, expected);
}

// A second static check in the same run reads its own versions: a file
// without a required version makes an older program's update mandatory even
// when the file before it named one.
TEST_F(AutoUpdateManagerTest, StaticChecksDoNotReuseAnEarlierRequiredVersion)
{
    make();
    // Atomic because the handler that counts does not run on the test's own thread.
    std::atomic<int> served {0};
    serve([&](const Request &) {
        // The first answer names 2.0.1 as current, which is the running version, so that check
        // ends without an offer and its address "x" plays no part. The second names a newer
        // version and no required one.
        return ++served == 1 ? answer(200, staticAnswer("required_version=\"2.0.0\" current_version=\"2.0.1\"", "x"))
                             : answer(200, staticAnswer("current_version=\"2.1.0\"", "https://127.0.0.1:9/new.run"));
    });
    checkAt("/static.xml", true);
    ASSERT_EQ(fixture->updates()->Start(), makeStatusCode(SC_PENDING));
    ASSERT_TRUE(waitForCheck());
    EXPECT_TRUE(offers->events().empty());
    fixture->updates()->Stop();
    results = std::make_unique<EventCollector<ServiceResultEvent>>();
    fixture->communicator->GetEventDispatcher()->Subscribe(results.get(), ServiceResultEvent::Type);

    ASSERT_EQ(fixture->updates()->Start(), makeStatusCode(SC_PENDING));
    // The results collector was renewed above. With the first run's result still in it, this wait
    // would return at once.
    ASSERT_TRUE(waitForCheck());
    ASSERT_EQ(offers->events().size(), 1u);
    // Had the 2.0.0 of the first file been kept, 2.0.1 would be above it and the offer would be
    // optional.
    EXPECT_TRUE(offers->events()[0].IsMandatory());
    EXPECT_EQ(value(CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY), QStringLiteral("true"));
}

// The version rules of the check, edge cases included: only eight bits of
// the minor number count, a two-part version orders as its ".0", and a text
// without a dot is version 0.
TEST_F(AutoUpdateManagerTest, VersionsCompareAsTheUpdateServerExpects)
{
    using RemoteSettings::CompareAppVersion;
    using RemoteSettings::VersionNumber;
    // The major number starts at bit 24, the minor at bit 16 and the third part at bit 0, so 2.0.1
    // is 33554432 + 1.
    EXPECT_EQ(VersionNumber(CLString(u"2.0.1")), (2u << 24) | 1u);
    // The second part counts only when a third one follows it, so 2.1 and 2.0 give the same
    // number.
    EXPECT_EQ(VersionNumber(CLString(u"2.1")), VersionNumber(CLString(u"2.0")));
    EXPECT_EQ(VersionNumber(CLString(u"2")), 0u);
    // 266 - 256 = 10, so both minor numbers leave the same eight bits.
    EXPECT_EQ(VersionNumber(CLString(u"2.10.0")), VersionNumber(CLString(u"2.266.0")));
    // A major part that is no number counts as 0 and the other parts are still read: 65536 + 2.
    EXPECT_EQ(VersionNumber(CLString(u"x.1.2")), (1u << 16) | 2u);
    struct Case
    {
        const char16_t *app;
        const char16_t *required;
        const char16_t *current;
        // 1 means up to date, 0 an optional update and -1 a mandatory one. The current version is
        // compared first: 2.0.1 with required 9.9.9 and current 2.0.1 still gives 1. An empty
        // current version is 0, which no program is below. An empty required version gives -1 once
        // the program is older than the current one.
        int expected;
    };
    const Case cases[] = {
        {u"2.0.1", u"2.0.0", u"2.1.0", 0},
        {u"1.9.9", u"2.0.0", u"2.1.0", -1},
        {u"2.1.0", u"2.0.0", u"2.1.0", 1},
        {u"2.2.0", u"2.0.0", u"2.1.0", 1},
        {u"2.0.1", u"", u"2.1.0", -1},
        {u"2.0.1", u"2.0.1", u"2.1.0", 0},
        {u"2.0.1", u"9.9.9", u"2.0.1", 1},
        {u"2.10.0", u"", u"2.266.0", 1},
        {u"2.0.1", u"2.0.0", u"", 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(QString::fromUtf16(test.app).toStdString() + " " + QString::fromUtf16(test.required).toStdString()
            + " " + QString::fromUtf16(test.current).toStdString());
        EXPECT_EQ(
            CompareAppVersion(CLString(test.app), CLString(test.required), CLString(test.current)), test.expected);
    }
}

// The translation files and the user guide the remote settings name are
// stored in the data folder, under the names each operator profile reads.
// The help points at the stored guide only when every file of it came, and
// a help type can never lead a file out of the folder.
TEST_F(AutoUpdateManagerTest, FetchesTranslationsAndTheUserGuideIntoTheDataFolder)
{
    struct Case
    {
        const char *name;
        std::string opCo;
        // With ${LANGUAGE_CODE} in the path, one file is fetched per language, and the profile
        // decides which. KS-PT gets a Portuguese file and DI-DI an Italian one beside the plain
        // i18n.qm, while KS-ES gets the plain one alone. Without the placeholder there is one
        // file, stored for KS-PT as i18n.pt.qm.
        const char *i18nPath; // empty: no translations offered
        const char *helpType; // null: no user guide offered
        const char *helpPath;
        // The Portuguese guide is the one stored without a language in its name. When it is
        // refused, QB-UserGuide.en.pdf is left on its own, and the help setting must not change.
        bool helpRefused; // the server refuses the Portuguese guide
        QStringList files; // in the data folder afterwards
        bool helpStored; // 130 stored, 104 and 105 point at the stored files
    };
    // Both placeholders stay in the setting as text, so the comparison is with the unexpanded
    // form.
    const QString storedHelp = QStringLiteral("${AppDataDir}/QB-UserGuide.${LANGUAGE_CODE}.pdf");
    const Case cases[] = {
        {"translations KS-PT", "KS-PT", "/i18n/${LANGUAGE_CODE}.qm", nullptr, "", false, {"i18n.pt.qm", "i18n.qm"},
            false},
        {"translations DI-DI", "DI-DI", "/i18n/${LANGUAGE_CODE}.qm", nullptr, "", false, {"i18n.it.qm", "i18n.qm"},
            false},
        {"translations KS-ES", "KS-ES", "/i18n/${LANGUAGE_CODE}.qm", nullptr, "", false, {"i18n.qm"}, false},
        {"one translation file KS-PT", "KS-PT", "/i18n/all.qm", nullptr, "", false, {"i18n.pt.qm"}, false},
        {"user guide", "KS-PT", "", ".pdf", "/help/${LANGUAGE_CODE}.pdf", false,
            {"QB-UserGuide.en.pdf", "QB-UserGuide.pdf"}, true},
        {"user guide partly refused", "KS-PT", "", ".pdf", "/help/${LANGUAGE_CODE}.pdf", true, {"QB-UserGuide.en.pdf"},
            false},
        {"help type leading out of the folder", "KS-PT", "", "/../../escaped", "/help/guide", false, {}, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        make(test.opCo);
        serve([&](const Request &request) {
            if (test.helpRefused && request.target == "/help/pt.pdf")
                return answer(404, "missing");
            // The body repeats the requested path. A stored file that starts with "file /"
            // therefore came from this server and is not an error page.
            return answer(200, "file " + request.target);
        });
        // The cases share one data folder, so files left by the case before would be counted as
        // fetched by this one.
        const QDir data(fixture->communicator->GetAppDataDir().toQString());
        for (const QString &old : data.entryList(QDir::Files))
            QFile::remove(data.filePath(old));
        if (*test.i18nPath)
            set(CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL, QString::fromStdString(url(test.i18nPath)));
        if (test.helpType) {
            set(CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE, QStringLiteral("7"));
            set(CM_PROP_CONF_MANAGEMENT_HELP_TYPE, QLatin1String(test.helpType));
            set(CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, QString::fromStdString(url(test.helpPath)));
        }
        // Read before Start(), since the failing cases have to find the very same value
        // afterwards.
        const QString helpBefore = value(CM_PROP_OTHER_SETTINGS_HELP_LOCATION);

        // Checks are off: the files are fetched all the same.
        EXPECT_EQ(fixture->updates()->Start(), MakeCommunicatorStatus(4));
        // The files are listed without waiting, because the fetches run inside Start() and are
        // over when it returns.
        QStringList files = data.entryList(QDir::Files);
        files.removeAll(QStringLiteral("global.db3"));
        // QDir lists files sorted by name, so the expected lists are written in that order.
        EXPECT_EQ(files, test.files);
        for (const QString &file : files) {
            QFile stored(data.filePath(file));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_TRUE(stored.readAll().startsWith("file /"));
        }
        // The help type climbs two folders up. The list above covers the data folder alone, so the
        // place outside it is checked here.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("data/escaped"))));
        if (test.helpStored) {
            // The new sync value is recorded just when the whole guide is stored. After a partial
            // fetch it stays different from the offered 7.
            EXPECT_EQ(value(CM_PROP_UPDATES_HELP_SYNC_VALUE), QStringLiteral("7"));
            EXPECT_EQ(value(CM_PROP_OTHER_SETTINGS_HELP_LOCATION), storedHelp);
            EXPECT_EQ(value(CM_PROP_OTHER_SETTINGS_HELP_TYPE), QLatin1String(test.helpType));
        } else {
            EXPECT_NE(value(CM_PROP_UPDATES_HELP_SYNC_VALUE), QStringLiteral("7"));
            EXPECT_EQ(value(CM_PROP_OTHER_SETTINGS_HELP_LOCATION), helpBefore);
        }
    }
}

// A sign-out or a quit ends the file fetches' name lookup at once, where a silent
// name server would hold the sign-in's sequence ten seconds per file; the next
// start looks the name up again and fetches.
TEST_F(AutoUpdateManagerTest, AnAbortEndsTheFetchesNameLookupAndTheNextStartFetches)
{
    ASSERT_NE(SipCoordinator::Initialize(true, nullptr), nullptr);
    // Lookups have to go to the loopback name servers below. The setting is global, so it is put
    // back at the end.
    DNSResolver::SetUseSystemResolver(0);
    SilentNameServer silent;
    ASSERT_NE(silent.port(), 0);
    LoopbackDnsServer names;
    names.addAnswer(LoopbackDnsServer::a("updates.lumadesk.test", "127.0.0.1"));
    ASSERT_TRUE(names.start());
    // This server is reached by name, so its certificate carries the host name. The fixture's own
    // certificate does not list it.
    const TestCertificateAuthority::Issued named = authority.issue("updates.lumadesk.test", {"updates.lumadesk.test"});
    LoopbackHttpServer files([](const Request &request) { return answer(200, "file " + request.target); });
    ASSERT_TRUE(files.startTls(named.certificatePem, named.keyPem));
    make("DI-DI");
    set(CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL,
        QString::fromStdString(files.url("/i18n/all.qm", "updates.lumadesk.test")));
    const QString fetched = QDir(fixture->communicator->GetAppDataDir().toQString()).filePath("i18n.it.qm");
    // Removed first, so that the file's presence later proves a fetch of this test.
    QFile::remove(fetched);

    ASSERT_TRUE(useLoopbackNameServer(silent.port()));
    CLStatusCode started;
    // Start() blocks in the name lookup, so it gets a thread of its own while this one sends the
    // abort.
    std::thread start([&] { started = fixture->updates()->Start(); });
    // Waits up to 10 seconds for the first question, so that the abort meets a lookup under way
    // and not one still to come.
    for (int i = 0; i < 1000 && !silent.asked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool asked = silent.asked();
    const auto abort = std::chrono::steady_clock::now();
    fixture->updates()->AbortNameLookups();
    // Joined before the result is read, and before a failed check could leave the test with the
    // thread still running. For the same reason the question is noted in a variable and checked
    // afterwards.
    start.join();
    const auto tookMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - abort).count();
    std::printf("[ measure  ] the start ended %lld ms after the abort\n", static_cast<long long>(tookMs));
    EXPECT_TRUE(asked) << "the start never asked the name server";
    // Far below the ten seconds a silent name server would cost, with room for a slow machine.
    EXPECT_LT(tookMs, 1500);
    // An aborted fetch gives the same result as one that went through with checks off. The missing
    // file is what shows the difference.
    EXPECT_EQ(started, MakeCommunicatorStatus(4));
    EXPECT_FALSE(QFile::exists(fetched));

    // Same communicator, now with a name server that answers. The abort must not carry over into
    // this start.
    ASSERT_TRUE(useLoopbackNameServer(portOf(names)));
    EXPECT_EQ(fixture->updates()->Start(), MakeCommunicatorStatus(4));
    EXPECT_TRUE(QFile::exists(fetched));
    // At least one question shows that the address was looked up anew.
    EXPECT_GE(names.questions("updates.lumadesk.test", LoopbackDnsServer::TypeA), 1);

    // The communicator goes before the coordinator that was set up ahead of it.
    drop();
    DNSResolver::SetUseSystemResolver(1);
    SipCoordinator::DeleteInstance();
}

// Only https is used, and the built-in test account never leaves this machine.
TEST_F(AutoUpdateManagerTest, RefusesPlainHttpAndKeepsTheTestAccountOffTheNetwork)
{
    struct Case
    {
        const char *name;
        // The test account appears once in capitals and once in small letters, so the rule has to
        // ignore letter case.
        const char16_t *login;
        bool plainHttp;
        const char *host;
        bool sent;
    };
    const Case cases[] = {
        {"https", u"0212345678", false, "127.0.0.1", true},
        {"plain http", u"0212345678", true, "127.0.0.1", false},
        {"test account on this machine", u"PLINK", false, "127.0.0.1", true},
        {"test account elsewhere", u"plink", false, "updates.example.invalid", false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        make("KS-PT", test.login);
        // Listens without TLS in each case, so that a request sent in the clear would be seen and
        // not just fail to connect.
        LoopbackHttpServer plain([](const Request &) { return answer(200, postAnswer("false", "false", "")); });
        serve([](const Request &) { return answer(200, postAnswer("false", "false", "")); });
        ASSERT_TRUE(plain.start());
        checkAt("/updates/check", false);
        QString address = QString::fromStdString(test.plainHttp ? plain.url("/updates/check") : url("/updates/check"));
        address.replace(QLatin1String("127.0.0.1"), QLatin1String(test.host));
        set(CM_PROP_UPDATES_UPDATE_URL, address);
        const CLStatusCode started = fixture->updates()->Start();
        if (test.sent) {
            EXPECT_EQ(started, makeStatusCode(SC_PENDING));
            ASSERT_TRUE(waitForCheck());
            EXPECT_EQ(server->requests().size(), 1u);
        } else {
            // A refused address is no error for the sign-in. The result is a success other than
            // pending, so the sequence does not wait for a check that was not sent.
            EXPECT_TRUE(started.isSuccess());
            EXPECT_NE(started, makeStatusCode(SC_PENDING));
        }
        // Holds for the cases that send as well: the plain server hears nothing from them.
        EXPECT_TRUE(plain.requests().empty());
        fixture->updates()->Stop();
    }
}

// A sign-in with an offer waits for the user: postponing lets it go on,
// refusing ends it with "SC_UPDATE_REQUIRED", and signing out while it waits
// ends it cleanly, with nothing left waiting and no demand to quit.
TEST_F(AutoUpdateManagerTest, AnOfferHoldsTheSignInUntilTheUserDecides)
{
    enum Decision { Postpone, Reject, SignOut };
    struct Case
    {
        const char *name;
        Decision decision;
        Communicator::State after;
        CLStatusCode result;
    };
    const Case cases[] = {
        {"postponed", Postpone, Communicator::COMMUNICATOR_STARTED, CLStatusCode()},
        {"refused", Reject, Communicator::COMMUNICATOR_STOPPED, makeStatusCode(SC_UPDATE_REQUIRED)},
        {"signed out while held", SignOut, Communicator::COMMUNICATOR_STOPPED, CLStatusCode()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        make("KS-PT", u"plink");
        // The remote settings' offer, with no check of its own.
        set(CM_PROP_UPDATES_CHECK_FOR_UPDATES, QStringLiteral("true"));
        set(CM_PROP_UPDATES_UPDATE_URL, QString());
        set(CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, QStringLiteral("true"));
        set(CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY, QStringLiteral("true"));
        set(CM_PROP_CONF_MANAGEMENT_UPDATE_URL, QStringLiteral("https://localhost/Lumadesk.run"));
        set(CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION, QStringLiteral("3.0.0"));
        AutoUpdateManager *updates = fixture->updates();
        // With no offer waiting there is nothing to decide, so both calls return false and change
        // nothing.
        EXPECT_FALSE(updates->PostponeUpdate());
        EXPECT_FALSE(updates->RejectUpdate());

        Communicator *communicator = fixture->communicator.get();
        ASSERT_TRUE(communicator->StartRegistration(CLString(u"plink"), CLString(u"secret")));
        // The settings already carry an offer and the check address is empty, so this event comes
        // without a server.
        ASSERT_TRUE(offers->waitFor(1));
        EXPECT_TRUE(offers->events()[0].IsMandatory());
        EXPECT_EQ(offers->events()[0].GetVersion().toQString(), QStringLiteral("3.0.0"));
        // The event can arrive before the service has marked itself as waiting, and an answer in
        // that gap would be refused. This allows up to 2 seconds.
        for (int i = 0; i < 100 && !updates->IsWaitingForDecision(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(updates->IsWaitingForDecision());
        // While the offer is open, the communicator is neither started nor stopped.
        EXPECT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_STARTING);
        // Let the sequence settle into its wait, as it has long done when a user answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        switch (test.decision) {
        case Postpone:
            EXPECT_TRUE(updates->PostponeUpdate());
            break;
        case Reject:
            EXPECT_TRUE(updates->RejectUpdate());
            break;
        case SignOut:
            EXPECT_TRUE(communicator->StopRegistration());
            break;
        }
        // The decision just wakes the waiting sequence, so the state follows later. 250 rounds of
        // 20 ms allow it 5 seconds.
        for (int i = 0; i < 250 && communicator->GetState().state != test.after; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(communicator->GetState().state, test.after);
        if (test.decision == SignOut) {
            // Never a demand to quit; an abort when the sign-out came before the start settled.
            const CLStatusCode result = communicator->GetResult();
            EXPECT_TRUE(result == CLStatusCode() || result == makeStatusCode(SC_ABORTED))
                << result.message().toStdString();
        } else {
            EXPECT_EQ(communicator->GetResult(), test.result);
        }
        // The decision used up the offer, so a second answer is turned away as before the sign-in.
        EXPECT_FALSE(updates->IsWaitingForDecision());
        EXPECT_FALSE(updates->PostponeUpdate());
        // After a postponed offer the communicator is running. It is signed out here so that all
        // three cases reach the next sign-in from the stopped state.
        if (test.after == Communicator::COMMUNICATOR_STARTED) {
            ASSERT_TRUE(communicator->StopRegistration());
            for (int i = 0; i < 250 && communicator->GetState().state != Communicator::COMMUNICATOR_STOPPED; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_STOPPED);
        // The next sign-in starts over.
        ASSERT_TRUE(communicator->StartRegistration(CLString(u"plink"), CLString(u"secret")));
        // The collector still holds the first offer, so the second sign-in has to bring the count
        // to 2. An earlier postponement or refusal is not remembered.
        ASSERT_TRUE(offers->waitFor(2));
        ASSERT_TRUE(communicator->StopRegistration());
        // Waits for the stop to finish, because the next case's make() destroys this communicator.
        for (int i = 0; i < 250 && communicator->GetState().state != Communicator::COMMUNICATOR_STOPPED; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_STOPPED);
    }
}

// The messaging service against a loopback HTTPS gateway: the SOAP requests of
// one-part and split messages, the gateway's failures, Stop with a part in
// flight, and the history entry of a sent message.

#include "MessagingManager.h"
#include "ConfigurationProperties.h"
#include "ServiceId.h"

#include "CLStringList.h"
#include "Communicator.h"
#include "ConnectivityOperations.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LoginNameSource.h"
#include "ServiceManager.h"
#include "ServiceResultEvent.h"
#include "SipCoordinator.h"
#include "SmsCodecCategory.h"
#include "SmsMessageSendReportReceivedEvent.h"
#include "SmsPduCodec.h"
#include "StorageManager.h"

#include "../../communicator/FakeCoreServices.h"
#include "../../communicator/QueuedPoster.h"
#include "../../session/EventCollector.h"
#include "LoopbackHttpServer.h"
#include "PjprojectTsanSuppressions.h"
#include "ResolverFixture.h"
#include "TestCertificateAuthority.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

// The markup characters and quotes in both names make a request that inserts them unescaped
// unparsable or different once parsed, so comparing the parsed elements with these constants
// proves the escaping.
const char kAccountName[] = "gw&<user>";
const char kAccountPassword[] = "p\"w'<&>";
const char kLogin[] = "alice";

// The gateway's answer with the given command status; none at all for null.
std::string submitAnswer(const char *commandStatus)
{
    // A null status leaves the whole element out while error_code stays 0, so a test can show that
    // an answer without command_status counts as a failure. "88" gives
    // <command_status>88</command_status>.
    std::string status = commandStatus ? std::string("<command_status>") + commandStatus + "</command_status>" : "";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<ns1:SubmitResponse xmlns:ns1=\"urn:SoapSmppGW\"><SubmitReturn><message_id>m1</message_id>"
           "<error_code>0</error_code>"
        + status
        + "<sequence_number>1</sequence_number></SubmitReturn>"
          "</ns1:SubmitResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The HTTP status and the body are set independently, so a 500 can carry a body that reports
// success and the status alone must then fail the message.
Response reply(int status, const std::string &body)
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers.push_back({"Content-Type", "application/soap+xml; charset=utf-8"});
    return response;
}

Response accepted()
{
    return reply(200, submitAnswer("0"));
}

// The failure test also reads the noAnswer flag to pick a short time-out, since a request that
// gets this response ends only when the client gives up.
Response silent()
{
    Response response;
    response.noAnswer = true;
    return response;
}

// The text of every element of a request body by its name (the last one wins);
// "esm_class" is absent unless sent.
std::map<std::string, std::string> elementsOf(const std::string &body)
{
    std::map<std::string, std::string> elements;
    QXmlStreamReader reader(QByteArray::fromStdString(body));
    while (!reader.atEnd()) {
        // readNext() steps through every token. After readElementText() the reader stands on that
        // element's end tag, so the next round goes on with its sibling.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() is the local name, so "SOAP-ENV:Envelope" compares as "Envelope" whatever prefix
        // the request uses.
        const std::string name = reader.name().toString().toStdString();
        // These elements hold other elements, and readElementText() raises an error on a child
        // element. A new container in the request has to be added here, or the hasError() check
        // below fails.
        if (name == "Envelope" || name == "Body" || name == "Submit" || name == "sm" || name == "gws")
            continue;
        // The text comes back with CDATA sections joined and character references resolved, which
        // is how the gateway would read it. Tests can therefore compare it with the original
        // strings.
        elements[name] = reader.readElementText().toStdString();
    }
    // A malformed body fails the calling test here, but the elements read up to the error are
    // still returned, so the caller's own checks run as well.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << body;
    return elements;
}

// Writes two upper-case digits per octet, high half first: 0x1B becomes "1B". The split test
// compares this with the request's text and looks for upper-case digits, so the case matters.
std::string hexOf(const CLBuffer &octets)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint32_t i = 0; i < octets.length(); ++i) {
        text += digits[octets.data()[i] >> 4];
        text += digits[octets.data()[i] & 0x0F];
    }
    return text;
}

std::string utf8(const CLString &text)
{
    return text.toQString().toStdString();
}

class Connectivity : public FakeCoreServices::PlainService, public ConnectivityOperations
{
public:
    explicit Connectivity(ServiceManager *manager)
        : PlainService(kConnectivityServiceId, manager)
    { }
    // Does nothing but report success, so the name servers in use are those that the resolver
    // fixture sets directly.
    CLStatusCode configureNameservers() override { return CLStatusCode(); }
    HTTPHelper *CreateHTTPHelper(bool) override { return new HTTPHelper(GetCommunicator()); }
};

class Login : public FakeCoreServices::PlainService, public LoginNameSource
{
public:
    explicit Login(ServiceManager *manager)
        : PlainService(kLoginServiceId, manager)
    { }
    // This name is what the "${username}" of the service type setting turns into, so service_type
    // is expected to be kLogin.
    CLString GetLoginName() const override { return CLString(QString::fromLatin1(kLogin)); }
};

// Storage, history and messaging are the real services, so a test covers the way from SendSMS to
// the stored entry. Connectivity and login are the small classes above, and other ids go to the
// base class, which then sets the result itself.
class Factory : public FakeCoreServices
{
public:
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        switch (id) {
        case kStorageServiceId:
            return new StorageManager(manager->GetCommunicator());
        case kConnectivityServiceId:
            return new Connectivity(manager);
        case kLoginServiceId:
            return new Login(manager);
        case kHistoryServiceId:
            return new HistoryManager(manager);
        case kShortMessagesServiceId:
            return new MessagingManager(manager);
        default:
            return FakeCoreServices::CreateService(id, manager, result);
        }
    }
};

// The gateway answers each request with the next scripted answer, then accepts.
class Gateway
{
public:
    // Starting again at the first answer drops what an earlier script left unused, so the cases of
    // one test do not run into each other.
    void script(std::vector<Response> answers)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_answers = std::move(answers);
        m_next = 0;
    }
    // With the script {accepted, status 88} the first request gets the acceptance, the second the
    // 88 and the third an acceptance again. The lock covers the read and the step of m_next
    // together, so two requests at once cannot take the same answer.
    Response answer()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_next < m_answers.size() ? m_answers[m_next++] : accepted();
    }

private:
    std::mutex m_lock;
    std::vector<Response> m_answers;
    size_t m_next = 0;
};

// Each test sends through messaging, runs the event loop until reports has the outcome, then reads
// what the gateway saw from server->requests() and what was stored from historyEntries(). The
// collectors, the request list and the history grow through the whole test, so loops over cases
// compare with counts taken before each message.
class MessagingManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        ASSERT_TRUE(home.isValid());
        oldData = qgetenv("XDG_DATA_HOME");
        // Set before the storage and history services start, so that their data goes under the
        // temporary directory and not into the data of the user who runs the tests.
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());

        ASSERT_TRUE(authority.isValid());
        caFile = home.filePath(QStringLiteral("ca.pem"));
        ASSERT_TRUE(authority.writeCertificate(caFile.toStdString()));
        // The certificate names only "localhost", which is why the gateway URL below is built with
        // that host name instead of the loopback address.
        const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
        server.reset(new LoopbackHttpServer([this](const Request &) { return gateway.answer(); }));
        ASSERT_TRUE(server->startTls(issued.certificatePem, issued.keyPem));

        communicator.reset(new Communicator(&argc, argv, CLString(u"Lumadesk"), CLString(u"1.0"), &factory));
        ASSERT_TRUE(communicator->Initialize().isSuccess());
        poster.reset(new QueuedPoster(communicator->GetEventDispatcher()));
        // Both collectors subscribe before the services start, because the history reports the end
        // of its start by an event that would otherwise be missed.
        dispatcher()->Subscribe(&reports, SmsMessageSendReportReceivedEvent::Type);
        dispatcher()->Subscribe(&results, ServiceResultEvent::Type);

        factory.configuration->Set(CM_PROP_NETWORK_CURL_CAINFO, caFile); // the CA bundle of the HTTP helper
        factory.configuration->Set(CM_PROP_SMS_GATEWAY_URL, QString::fromStdString(server->url("/soap", "localhost")));
        factory.configuration->Set(CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME, QString::fromLatin1(kAccountName));
        factory.configuration->Set(CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS, QString::fromLatin1(kAccountPassword));
        // The placeholder is stored as it stands; the service puts the login name in its place, as
        // the one-part test checks.
        factory.configuration->Set(CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE, QStringLiteral("${username}"));
        factory.configuration->Set(CM_PROP_SMS_SUBMIT_SM_DATA_CODING_TYPE, QStringLiteral("0"));
        factory.configuration->Set(CM_PROP_SMS_SUBMIT_SM_ADDR_TON, QStringLiteral("1"));
        factory.configuration->Set(CM_PROP_SMS_SUBMIT_SM_ADDR_NPI, QStringLiteral("9"));

        // Signed in as far as the history needs.
        ASSERT_TRUE(communicator->GetStorageManager()->Start().isSuccess());
        // The history starts asynchronously: SC_PENDING only says that the work began. The first
        // ServiceResultEvent ends the wait, for which 30 seconds are allowed.
        ASSERT_EQ(history()->Start(), makeStatusCode(SC_PENDING));
        ASSERT_TRUE(RunEventsUntil([this] { return !results.events().empty(); }, 30000));

        messaging = communicator->GetService<MessagingManager>(kShortMessagesServiceId);
        ASSERT_NE(messaging, nullptr);
        ASSERT_TRUE(messaging->Init());
        // Start comes after the settings because the service takes them over there. A test that
        // changes a setting later has to call Stop and Start again for it to count.
        ASSERT_TRUE(messaging->Start().isSuccess());
    }

    // GoogleTest calls this even when an ASSERT ended SetUp early, so messaging and communicator
    // may still be null.
    void TearDown() override
    {
        if (messaging)
            messaging->Stop();
        if (communicator) {
            // The collectors are members of the fixture and the dispatcher belongs to the
            // communicator, so they are taken off while both still exist.
            dispatcher()->Unsubscribe(&reports, SmsMessageSendReportReceivedEvent::Type);
            dispatcher()->Unsubscribe(&results, ServiceResultEvent::Type);
            history()->Stop();
            communicator->GetStorageManager()->Stop();
        }
        communicator.reset();
        poster.reset();
        server.reset();
        qputenv("XDG_DATA_HOME", oldData);
    }

    EventDispatcher *dispatcher() { return communicator->GetEventDispatcher(); }
    // Goes through the communicator on each call, so it must not be used before SetUp has created
    // it or after TearDown has reset it.
    HistoryManager *history() { return communicator->GetHistoryManager(); }

    // The outcomes reported once count of them came (or the wait ran out).
    std::vector<int> outcomesAfter(size_t count, int timeoutMs = 10000)
    {
        // The result of the wait is not checked here: after a time-out the vector is simply
        // shorter than count, and the caller's comparison fails. It holds all outcomes since the
        // test began, so with one earlier report a caller asks for 2 and looks at the last.
        RunEventsUntil([&] { return reports.events().size() >= count; }, timeoutMs);
        std::vector<int> outcomes;
        for (const SmsMessageSendReportReceivedEvent &event : reports.events())
            outcomes.push_back(event.GetOutcome());
        return outcomes;
    }

    // Events that arrive within a short while after everything settled.
    void settle()
    {
        // The condition is never true, so the loop runs for the full 300 ms. Tests that expect
        // nothing more to happen call this first, to give a stray request or report time to show
        // up.
        RunEventsUntil([] { return false; }, 300);
    }

    // Looks up all ids and copies each entry, so the result stays as it was when later messages
    // are added. Callers take the last element as the newest message.
    std::vector<HistoryEntry> historyEntries()
    {
        CLList<CLInteger> ids;
        history()->FindEntries(ids);
        std::vector<HistoryEntry> entries;
        for (const CLInteger *id : ids)
            entries.push_back(*history()->GetEntry(*id));
        return entries;
    }

    // Declared first and so destroyed last: the directory is deleted only after the members that
    // may still use files in it.
    QTemporaryDir home;
    QByteArray oldData;
    TestCertificateAuthority authority;
    QString caFile;
    Gateway gateway;
    std::unique_ptr<LoopbackHttpServer> server;
    // argc, argv and arg0 are members because the communicator is given their addresses and must
    // find them valid as long as it lives. arg0 has 9 characters, 8 letters and the closing zero,
    // and argv ends with a null pointer.
    int argc = 1;
    char arg0[9] = "lumadesk";
    char *argv[2] = {arg0, nullptr};
    // Declared before the communicator, which holds its address, so it is destroyed after it.
    Factory factory;
    std::unique_ptr<Communicator> communicator;
    std::unique_ptr<QueuedPoster> poster;
    EventCollector<SmsMessageSendReportReceivedEvent> reports;
    EventCollector<ServiceResultEvent> results;
    MessagingManager *messaging = nullptr;
};

} // namespace

TEST_F(MessagingManagerTest, OnePartMessageGoesOutEscapedAndLandsInTheHistory)
{
    // Holds markup, a CDATA end and a euro sign. The euro is in the GSM extension table, so the
    // message still goes out with data coding 0.
    const CLString text(u"Tom & Jerry </short_message> ]]> <b>bold</b> \u20AC");
    ASSERT_TRUE(messaging->SendSMS(CLString(u"+351900000001"), CLString(u"+431234567"), text));
    // Outcome 1 is a message that the gateway accepted; the failure tests expect 2.
    EXPECT_EQ(outcomesAfter(1), std::vector<int>({1}));

    const std::vector<Request> requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/soap");
    EXPECT_EQ(requests[0].header("SOAPAction"), "SubmitRequest");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/soap+xml; charset=utf-8");
    std::map<std::string, std::string> elements = elementsOf(requests[0].body);
    EXPECT_EQ(elements["short_message"], utf8(text));
    // The destination loses its plus sign while the source address, checked next, keeps its own.
    EXPECT_EQ(elements["destination_addr"], "431234567");
    EXPECT_EQ(elements["source_addr"], "+351900000001");
    EXPECT_EQ(elements["service_type"], kLogin);
    EXPECT_EQ(elements["accountName"], kAccountName);
    EXPECT_EQ(elements["accountPassword"], kAccountPassword);
    EXPECT_EQ(elements["source_addr_ton"], "1");
    EXPECT_EQ(elements["dest_addr_npi"], "9");
    EXPECT_EQ(elements["data_coding"], "0");
    EXPECT_EQ(elements.count("esm_class"), 0u);
    // The text is sent whole in CDATA sections cut at "]]>".
    EXPECT_NE(requests[0].body.find("]]]]><![CDATA[>"), std::string::npos);

    const std::vector<HistoryEntry> entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].GetType(), 2);
    EXPECT_FALSE(entries[0].IsIncoming());
    EXPECT_FALSE(entries[0].IsRead());
    // For a sent message the "from" number is the recipient's. It is stored as the caller gave it,
    // with the plus sign that the request dropped.
    EXPECT_EQ(entries[0].GetFromNumber(), CLString(u"+431234567"));
    EXPECT_TRUE(entries[0].GetFromName().isEmpty());
    EXPECT_EQ(entries[0].GetMessage().GetText(), text);
    EXPECT_EQ(entries[0].GetDuration(), 0);
    EXPECT_LE(entries[0].GetEntryTime().toMilliseconds(), CLDateTime::currentTimeMillis());
    EXPECT_GT(entries[0].GetEntryTime().toMilliseconds(), CLDateTime::currentTimeMillis() - 60000);
}

// What XML parsers would change or the request's UTF-8 would drop goes as a
// character reference: the gateway reads the text and settings as they were.
TEST_F(MessagingManagerTest, OnePartTextAndSettingsReachTheGatewayAsWritten)
{
    // An XML parser turns a literal carriage return into a line feed, and the key emoji is a
    // surrogate pair in UTF-16, so the password has one character of each kind that needs a
    // reference.
    const char16_t password[] = u"p\rw\U0001F511";
    factory.configuration->Set(CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS, QString::fromUtf16(password));
    messaging->Stop();
    ASSERT_TRUE(messaging->Start().isSuccess());
    // A literal "\r\n" would reach the gateway as a single line feed. The last text also spells
    // out the five characters "&#13;", which must arrive as those characters and not as a carriage
    // return.
    const struct
    {
        const char *name;
        const char16_t *text;
    } cases[] = {
        {"emoji", u"see you \U0001F600 soon"},
        {"carriage returns", u"one\rtwo\r\nthree"},
        {"tab and line feed", u"a\tb\nc"},
        {"section end beside a carriage return", u"]]>\r]]>&#13;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server->requests().size();
        const CLString text(c.text);
        ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), text));
        // Waits for the request only, not for the report; the four outcomes are checked together
        // after the loop. The exact count below then shows that one message made one request.
        RunEventsUntil([&] { return server->requests().size() > before; });
        ASSERT_EQ(server->requests().size(), before + 1);
        std::map<std::string, std::string> elements = elementsOf(server->requests().back().body);
        EXPECT_EQ(elements["short_message"], utf8(text));
        EXPECT_EQ(elements["accountPassword"], utf8(CLString(password)));
    }
    EXPECT_EQ(outcomesAfter(4), std::vector<int>({1, 1, 1, 1}));
}

// A character XML has no form for, not even a reference, refuses the message
// before anything is sent.
TEST_F(MessagingManagerTest, CharactersXmlCannotCarryRefuseTheMessage)
{
    // XML 1.0 excludes most control characters, surrogates and U+FFFF even as references. The last
    // case has its control character in the source number, so the check has to cover more than the
    // text.
    const struct
    {
        const char *name;
        const char16_t *source;
        const char16_t *text;
    } cases[] = {
        {"form feed", u"1", u"page\fbreak"},
        {"escape", u"1", u"\x1B[0m"},
        {"lone surrogate", u"1", u"half \xD83D pair"},
        {"not a character", u"1", u"\xFFFF"},
        {"control in the source", u"1\x01", u"hi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CLStatusCode error;
        EXPECT_FALSE(messaging->SendSMS(CLString(c.source), CLString(u"2"), CLString(c.text), &error));
        // The refusal comes back from the call itself, so the caller learns of it without waiting
        // for a report.
        EXPECT_EQ(error, makeStatusCode(SC_INVALID_ARGUMENT));
    }
    // A bad account name does not stop the service from starting; the message is refused when it
    // is sent.
    factory.configuration->Set(CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME, QStringLiteral("gw\x07user"));
    messaging->Stop();
    ASSERT_TRUE(messaging->Start().isSuccess());
    EXPECT_FALSE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), CLString(u"hi")));
    settle();
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(reports.events().empty());
}

TEST_F(MessagingManagerTest, DestinationLosesItsInternationalPrefixOnly)
{
    // One prefix at most is removed: "+4312" and "004312" both give "4312", a single leading zero
    // stays, and "+004312" loses only its plus sign and keeps both zeros.
    const struct
    {
        const char16_t *given;
        const char *sent;
    } cases[] = {{u"+4312", "4312"}, {u"004312", "4312"}, {u"04312", "04312"}, {u"+004312", "004312"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        const size_t before = server->requests().size();
        ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(c.given), CLString(u"hi")));
        RunEventsUntil([&] { return server->requests().size() > before; });
        ASSERT_EQ(server->requests().size(), before + 1);
        EXPECT_EQ(elementsOf(server->requests().back().body)["destination_addr"], c.sent);
    }
    EXPECT_EQ(outcomesAfter(4), std::vector<int>({1, 1, 1, 1}));
}

TEST_F(MessagingManagerTest, DataCodingAnnouncesTheCodingActuallyUsed)
{
    // The data coding setting stays "0" from SetUp in all three cases, so an "8" in the request
    // can only come from the coding of the text. Cyrillic letters are not in the GSM alphabet and
    // force UCS-2 even where GSM is configured.
    const struct
    {
        const char *name;
        const char *textEncoding; // CM_PROP_SMS_TEXT_ENCODING
        const char16_t *text;
        int coding;
        const char *dataCoding;
    } cases[] = {
        {"GSM text", "0", u"hello", 0, "0"},
        {"Cyrillic needs UCS-2", "0", u"\u043F\u0440\u0438\u0432\u0435\u0442", 2, "8"},
        {"UCS-2 chosen", "1", u"hello", 2, "8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        factory.configuration->Set(CM_PROP_SMS_TEXT_ENCODING, QString::fromLatin1(c.textEncoding));
        messaging->Stop();
        ASSERT_TRUE(messaging->Start().isSuccess());
        // GetTextCoding() gives the configured coding, not that of a message: in the Cyrillic case
        // it is 0 although the request announces "8".
        EXPECT_EQ(messaging->GetTextCoding(), c.textEncoding[0] == '1' ? 2 : 0);
        const size_t before = server->requests().size();
        ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), CLString(c.text)));
        // Each message here makes one request and one report, so the request count also serves as
        // the count of reports to wait for.
        EXPECT_EQ(outcomesAfter(before + 1).size(), before + 1);
        ASSERT_EQ(server->requests().size(), before + 1);
        EXPECT_EQ(elementsOf(server->requests().back().body)["data_coding"], c.dataCoding);
    }
    EXPECT_EQ(outcomesAfter(3), std::vector<int>({1, 1, 1}));
}

TEST_F(MessagingManagerTest, SplitMessageGoesOutPartByPart)
{
    // A GSM part holds 153 septets beside its header, so 170 characters split into 153 and 17.
    // After 152 letters one septet is left, too few for the two of a euro sign, so the first part
    // ends there. A UCS-2 part holds 67 units; after 66 letters the emoji's two units do not fit
    // and move to the second part.
    const struct
    {
        const char *name;
        CLString text;
        int parts;
        const char *dataCoding;
    } cases[] = {
        {"170 GSM characters", CLString(QString(170, QLatin1Char('x'))), 2, "0"},
        // The euro sign is an escape pair across the first part's end.
        {"escape pair at the boundary", CLString(QString(152, QLatin1Char('a')) + QString(20, QChar(0x20AC))), 2, "0"},
        // The emoji's surrogate pair would straddle the first part's end.
        {"surrogate pair at the boundary",
            CLString(QString(66, QChar(0x0416)) + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(10, QChar(0x0416))),
            2, "8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server->requests().size();
        // Counted apart from the requests, because a split message makes one request per part but
        // only one report.
        const size_t reportsBefore = reports.events().size();
        ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), c.text));
        ASSERT_EQ(outcomesAfter(reportsBefore + 1).back(), 1);

        int coding = 0;
        CLList<CLBuffer> expected;
        // The expected parts come from the same codec that the service uses, so this comparison
        // covers the sending. The header and the cut points are checked separately below.
        ASSERT_TRUE(SmsPduCodec::encodeMessage(c.text, expected, &coding).isSuccess());
        ASSERT_EQ(expected.count(), c.parts);
        const std::vector<Request> requests = server->requests();
        ASSERT_EQ(requests.size(), before + c.parts);
        for (int k = 0; k < c.parts; ++k) {
            SCOPED_TRACE(k);
            std::map<std::string, std::string> elements = elementsOf(requests[before + k].body);
            // 64 is 0x40, the SMPP flag for a user data header at the start of short_message. A
            // one-part message sends no esm_class at all.
            EXPECT_EQ(elements["esm_class"], "64");
            EXPECT_EQ(elements["data_coding"], c.dataCoding);
            // For the first of two parts this is "050003000201": five octets follow, element 0
            // with three octets, reference 0, two parts, part 1. The single "0" before each number
            // works only for values below 10.
            const std::string header
                = "05000300" + std::string("0") + std::to_string(c.parts) + "0" + std::to_string(k + 1);
            EXPECT_EQ(elements["short_message"].substr(0, 12), header);
            EXPECT_EQ(elements["short_message"], hexOf(*expected.get(k)));
            // No part ends inside an escape pair or a surrogate pair.
            const std::string &hex = elements["short_message"];
            // Only a part with a successor can cut a pair. 1B is the GSM escape, which means
            // nothing without the character after it.
            if (k + 1 < c.parts && c.dataCoding[0] == '0') {
                EXPECT_NE(hex.substr(hex.size() - 2), "1B");
            }
            if (k + 1 < c.parts && c.dataCoding[0] == '8') {
                // The last four digits are one UTF-16 unit, and D8 to DB begin a high surrogate.
                // The emoji is D83D DE00, so a part ending in D83D fails here, while one ending in
                // 0416 passes.
                EXPECT_FALSE(hex[hex.size() - 4] == 'D' && hex[hex.size() - 3] >= '8' && hex[hex.size() - 3] <= 'B');
            }
        }
        const std::vector<HistoryEntry> entries = historyEntries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().GetMessage().GetText(), c.text);
    }
}

TEST_F(MessagingManagerTest, GatewayFailureEndsTheMessageWithOneFailedReport)
{
    const CLString twoParts(QString(170, QLatin1Char('y')));
    // The requests column tells how far the two parts get: a failed first part keeps the second
    // from being sent. The HTTP 500 answer reports command status 0 in its body, so only the HTTP
    // status makes it fail. The first 120 characters of the cut answer end well before
    // command_status.
    const struct
    {
        const char *name;
        std::vector<Response> answers;
        size_t requests;
    } cases[] = {
        {"command status at the second part", {accepted(), reply(200, submitAnswer("88"))}, 2},
        {"no command status", {reply(200, submitAnswer(nullptr))}, 1},
        {"unparsable answer", {reply(200, "<html><body>maintenance</body></html>")}, 1},
        {"cut answer", {reply(200, submitAnswer("0").substr(0, 120))}, 1},
        {"HTTP 500", {reply(500, submitAnswer("0"))}, 1},
        {"no answer", {silent()}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the silent gateway needs the time-out to come soon.
        messaging->SetSubmitTimeout(c.answers.back().noAnswer ? 1000 : 60000);
        gateway.script(c.answers);
        const size_t before = server->requests().size();
        const size_t reportsBefore = reports.events().size();
        ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), twoParts));
        std::vector<int> outcomes = outcomesAfter(reportsBefore + 1);
        settle();
        // Reads the outcomes again after the quiet time. The first wait stops at one report, so
        // only this second look would show an extra one for the same message.
        outcomes = outcomesAfter(reportsBefore + 1);
        ASSERT_EQ(outcomes.size(), reportsBefore + 1);
        EXPECT_EQ(outcomes.back(), 2);
        EXPECT_EQ(server->requests().size(), before + c.requests);
    }
    // This holds even for the case whose first part was accepted: an entry is written only for a
    // message that went out whole.
    EXPECT_TRUE(historyEntries().empty());
}

TEST_F(MessagingManagerTest, EveryMessageHasItsOwnIdAlsoWhenTwoAreInFlight)
{
    // Only the first message is scripted; with the script used up, the next two are accepted.
    gateway.script({reply(200, submitAnswer("1"))});
    ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"200"), CLString(u"refused")));
    ASSERT_EQ(outcomesAfter(1), std::vector<int>({2}));

    // Two messages at once: neither request cancels the other.
    ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"201"), CLString(u"first")));
    // No events are run between the two calls, so the second message starts before the outcome of
    // the first can have been reported.
    ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"202"), CLString(u"second")));
    EXPECT_EQ(outcomesAfter(3), std::vector<int>({2, 1, 1}));

    // Keyed by text, so the check does not depend on the order of the entries. The refused message
    // left no entry, or it would appear here too.
    std::map<std::string, int> references;
    for (const HistoryEntry &entry : historyEntries())
        references[utf8(entry.GetMessage().GetText())] = entry.GetMessage().GetReference();
    EXPECT_EQ(references, (std::map<std::string, int> {{"first", 1}, {"second", 2}}));
}

TEST_F(MessagingManagerTest, StopDuringAPartDropsItWithoutALateReport)
{
    // A part left in flight would fail well within the wait below.
    messaging->SetSubmitTimeout(500);
    // 200 characters make two parts, 153 and 47. The first is accepted and the second hangs, so
    // Stop meets a message that is half sent.
    gateway.script({accepted(), silent()});
    ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), CLString(QString(200, QLatin1Char('z')))));
    // The second request at the server proves that the last part is under way; stopping earlier
    // would test a different moment.
    ASSERT_TRUE(RunEventsUntil([this] { return server->requests().size() == 2; }));
    EXPECT_TRUE(messaging->Stop().isSuccess());
    // Three times the submit time-out, so a request that survived Stop would have failed and been
    // reported by now.
    RunEventsUntil([] { return false; }, 1500);
    EXPECT_TRUE(reports.events().empty());
    EXPECT_TRUE(historyEntries().empty());
    EXPECT_FALSE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), CLString(u"stopped")));

    // Started again, the service sends as before.
    messaging->SetSubmitTimeout(60000);
    ASSERT_TRUE(messaging->Start().isSuccess());
    ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), CLString(u"again")));
    // The list holds all outcomes since the test began, so a single 1 also shows that the dropped
    // message still has not reported.
    EXPECT_EQ(outcomesAfter(1), std::vector<int>({1}));
}

TEST_F(MessagingManagerTest, TextNeedingMoreThan255PartsIsRefused)
{
    // 153 * 255 is 39015 characters, the most that fit, and one more needs a 256th part. The
    // header gives the number of parts a single octet, which ends at 255.
    const CLString tooLong(QString(153 * 255 + 1, QLatin1Char('a')));
    CLStatusCode error;
    EXPECT_FALSE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), tooLong, &error));
    EXPECT_EQ(error, MakeSmsCodecStatus(SmsCodecCategory::ERR_TOO_MANY_PARTS));
    const CLString longest(QString(153 * 255, QLatin1Char('a')));
    int remaining = 0;
    int parts = 0;
    // The longest text is only measured, not sent, which is why the server must still have seen no
    // request at the end.
    messaging->GetMessageLength(longest, &remaining, &parts);
    EXPECT_EQ(parts, 255);
    settle();
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(reports.events().empty());
}

namespace {

// The operator's own name servers resolve the gateway's host (one that the
// system does not know); its certificate names only that host.
class MessagingManagerResolverTest : public MessagingManagerTest
{
protected:
    // Runs after the base SetUp, whose gateway on "localhost" is already set up by then. Name
    // servers and ports are parallel lists, here one entry each, with the port on which the test's
    // DNS server listens.
    void SetUp() override
    {
        MessagingManagerTest::SetUp();
        ASSERT_NE(SipCoordinator::Initialize(true, nullptr), nullptr);
        shortenResolverRetries();
        ASSERT_TRUE(dns.start());
        CLStringList addresses;
        addresses.append(CLString(u"127.0.0.1"));
        CLList<CLInteger> ports;
        ports.add(new CLInteger(portOf(dns)));
        // The resolver settings are static and outlive the fixture, so TearDown has to switch the
        // system resolver on again for tests that follow in the same process.
        DNSResolver::SetUseSystemResolver(0);
        ASSERT_TRUE(DNSResolver::SetNameServers(addresses, ports));
    }
    void TearDown() override
    {
        // The base goes first, so messaging and the communicator are gone before the resolver
        // settings, the DNS server and the SIP coordinator under them are taken away.
        MessagingManagerTest::TearDown();
        DNSResolver::SetUseSystemResolver(1);
        dns.stop();
        SipCoordinator::DeleteInstance();
    }

    LoopbackDnsServer dns;
};

} // namespace

TEST_F(MessagingManagerResolverTest, ResolvedGatewayKeepsItsNameForTheCertificateCheck)
{
    // A second server gets its own certificate from the same authority, so the CA file configured
    // in SetUp covers it too.
    const TestCertificateAuthority::Issued issued = authority.issue("sms.lumadesk.test", {"sms.lumadesk.test"});
    LoopbackHttpServer named([](const Request &) { return accepted(); });
    ASSERT_TRUE(named.startTls(issued.certificatePem, issued.keyPem));
    // Only this name has an answer. The other case asks for a name that the DNS server does not
    // know, and must end as a failure without reaching the gateway.
    dns.addAnswer(LoopbackDnsServer::a("sms.lumadesk.test", "127.0.0.1"));
    const struct
    {
        const char *name;
        const char *host;
        size_t requests;
        int outcome;
    } cases[] = {
        {"resolved by the operator's servers", "sms.lumadesk.test", 1, 1},
        {"unknown to them", "unknown.lumadesk.test", 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both URLs lead to the same server and port and differ only in the host name, so the name
        // lookup alone decides the outcome.
        factory.configuration->Set(CM_PROP_SMS_GATEWAY_URL, QString::fromStdString(named.url("/soap", c.host)));
        messaging->Stop();
        ASSERT_TRUE(messaging->Start().isSuccess());
        const size_t before = named.requests().size();
        const size_t reportsBefore = reports.events().size();
        ASSERT_TRUE(messaging->SendSMS(CLString(u"1"), CLString(u"2"), CLString(u"hi")));
        const std::vector<int> outcomes = outcomesAfter(reportsBefore + 1, 20000);
        ASSERT_EQ(outcomes.size(), reportsBefore + 1);
        EXPECT_EQ(outcomes.back(), c.outcome);
        ASSERT_EQ(named.requests().size(), before + c.requests);
        if (c.requests) {
            EXPECT_EQ(named.requests().back().header("Host"), "sms.lumadesk.test:" + std::to_string(named.port()));
        }
    }
}
